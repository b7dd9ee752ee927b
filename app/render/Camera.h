#pragma once
// Where the renderer's own camera may stand, for a view that brings no camera of its own
// (the menus' backdrop, a small scene without the level's ChaseCamera). It looks at a point
// on the vehicle; the ground rising between them lifts it, and a rock or a tree between
// them pulls it in, so the vehicle stays in view. The level's chase camera is the game's
// (game/Level/ChaseCamera.h). No GL here, so the rule can be checked without a context.
#include <vector>

#include <glm/glm.hpp>

#include "app/view/ViewModel.h"

namespace app::render {

// The camera keeps at least this far over the ground under it.
inline constexpr float kEyeOverGround = 1.5f;
// ...and comes no nearer to what it looks at than this when something is in the way.
inline constexpr float kNearestEye = 2.5f;

// The eye moved (up, or in toward `focus`) until the line from it to `focus` is clear of
// the ground and of the world's solid objects; `eye` itself when it already is.
glm::vec3 ClearView(glm::vec3 focus, glm::vec3 eye, const view::Ground* ground,
                    const std::vector<view::WorldObject>& objects);

}  // namespace app::render
