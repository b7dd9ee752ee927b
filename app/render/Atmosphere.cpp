#include "app/render/Atmosphere.h"

#include <algorithm>

namespace app::render {

using view::Landscape;

Atmosphere AtmosphereOf(Landscape l) {
    switch (l) {
        case Landscape::Desert:
            return {{0.24f, 0.50f, 0.86f}, {0.93f, 0.84f, 0.70f}, {1.05f, 0.95f, 0.80f}, {0.42f, 0.46f, 0.55f},
                    {0.40f, 0.32f, 0.24f}, 1.0f / 260.0f, {0.86f, 0.72f, 0.52f}};
        case Landscape::Hills:
            return {{0.20f, 0.46f, 0.86f}, {0.74f, 0.84f, 0.93f}, {1.0f, 0.96f, 0.86f}, {0.40f, 0.46f, 0.56f},
                    {0.26f, 0.28f, 0.20f}, 1.0f / 320.0f, {0.70f, 0.62f, 0.50f}};
        case Landscape::Forest:
        default:
            return {{0.26f, 0.48f, 0.80f}, {0.72f, 0.80f, 0.80f}, {1.0f, 0.92f, 0.78f}, {0.38f, 0.44f, 0.50f},
                    {0.22f, 0.22f, 0.16f}, 1.0f / 210.0f, {0.58f, 0.48f, 0.36f}};
    }
}

float HorizonOnScreen(const glm::mat4& viewProj, glm::vec3 eye) {
    const glm::vec4 far = glm::inverse(viewProj) * glm::vec4(0, 0, 1, 1);
    glm::vec3 ahead = glm::vec3(far) / far.w - eye;
    ahead.y = 0;
    if (glm::length(ahead) < 1e-6f) return -1;
    const glm::vec4 clip = viewProj * glm::vec4(ahead, 0);
    if (clip.w <= 1e-6f) return -1;
    return std::clamp(clip.y / clip.w, -1.0f, 1.0f);
}

}  // namespace app::render
