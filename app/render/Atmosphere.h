#pragma once
// The look of each landscape (its sky, sun, ambient light, fog and dust) and where a view
// sees the horizon.
#include <glm/glm.hpp>

#include "app/view/ViewModel.h"

namespace app::render {

struct Atmosphere {
    glm::vec3 zenith, horizon, sunColour, skyAmbient, groundAmbient;
    float fogDensity;
    glm::vec3 dust;
};

Atmosphere AtmosphereOf(view::Landscape landscape);

// The sky behind the menus.
inline constexpr view::Landscape kBackdropLandscape = view::Landscape::Hills;

// The direction the sunlight comes from.
inline const glm::vec3 kSun = glm::normalize(glm::vec3(0.45f, 0.75f, 0.35f));

// What a frame is cleared to where nothing is drawn over it.
inline const glm::vec3 kBackground(0.08f, 0.09f, 0.12f);

// The height on the screen (in clip space, -1 at the bottom, 1 at the top) of the horizon a
// view without roll sees: where level directions ahead of the eye go. -1 when the view
// looks straight up or down.
float HorizonOnScreen(const glm::mat4& viewProj, glm::vec3 eye);

// The square round the sun's disc on the screen (its corners in clip space: left, bottom,
// right, top), a little wider than the disc; false when no part of it is on the screen.
bool SunSquare(const glm::mat4& viewProj, glm::vec4& square);

}  // namespace app::render
