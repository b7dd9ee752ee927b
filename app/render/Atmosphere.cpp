/*
 * Holds the colours and fog of each landscape and projects two things at infinity, the horizon and
 * the sun, onto the screen. Both projections pass directions with w = 0 through the
 * view-projection matrix, so the eye's position drops out. A clip w that is not clearly positive
 * means the direction is not ahead of the view, and is refused before the division.
 */
#include "app/render/Atmosphere.h"

#include <algorithm>
#include <cmath>
#include <limits>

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
    // Unprojects the middle of the far plane to find where the view looks; dropping the y of that
    // direction leaves the level one whose screen height is wanted.
    const glm::vec4 far = glm::inverse(viewProj) * glm::vec4(0, 0, 1, 1);
    glm::vec3 ahead = glm::vec3(far) / far.w - eye;
    ahead.y = 0;
    if (glm::length(ahead) < 1e-6f) return -1;
    const glm::vec4 clip = viewProj * glm::vec4(ahead, 0);
    if (clip.w <= 1e-6f) return -1;
    return std::clamp(clip.y / clip.w, -1.0f, 1.0f);
}

bool SunSquare(const glm::mat4& viewProj, glm::vec4& square) {
    // The disc is the directions within about 2 degrees of the sun's; the square reaches 3.
    const float reach = std::tan(3.0f * 3.14159265f / 180.0f);
    // The cross product needs a sun that is not straight overhead, or side would have no length to
    // normalize.
    const glm::vec3 side = glm::normalize(glm::cross(kSun, glm::vec3(0, 1, 0)));
    const glm::vec3 up = glm::cross(side, kSun);
    glm::vec2 low(std::numeric_limits<float>::max()), high(std::numeric_limits<float>::lowest());
    for (float a : {-1.0f, 1.0f})
        for (float b : {-1.0f, 1.0f}) {
            // A direction, so a point at infinity: the eye's place does not move it.
            const glm::vec4 clip = viewProj * glm::vec4(kSun + reach * (a * side + b * up), 0.0f);
            // One corner behind the view is enough to give up, and square is then left as it was.
            if (clip.w <= 1e-6f) return false;
            const glm::vec2 p = glm::vec2(clip) / clip.w;
            low = glm::min(low, p);
            high = glm::max(high, p);
        }
    square = {low.x, low.y, high.x, high.y};
    return low.x < 1 && low.y < 1 && high.x > -1 && high.y > -1;
}

}  // namespace app::render
