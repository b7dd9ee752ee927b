#include "app/render/Camera.h"

#include <algorithm>
#include <cmath>

#include "app/render/Geometry.h"

namespace app::render {

namespace {

using view::ObjectKind;

// Low or open things the camera may look through.
bool SeenThrough(ObjectKind kind) {
    return kind == ObjectKind::GrassTuft || kind == ObjectKind::Bush || kind == ObjectKind::FinishGate ||
           kind == ObjectKind::StartMarker;
}

float GroundAt(const view::Ground* ground, float x, float z) {
    return ground && !ground->empty() ? ground->HeightAt(x, z) : -1e9f;
}

// Lifted until every point of the line from focus to eye is clear of the ground.
glm::vec3 OverTheGround(glm::vec3 focus, glm::vec3 eye, const view::Ground* ground) {
    if (!ground || ground->empty()) return eye;
    eye.y = std::max(eye.y, GroundAt(ground, eye.x, eye.z) + kEyeOverGround);
    constexpr int kSamples = 12;
    constexpr float kClearance = 0.5f, kHighest = 25.0f;
    float lift = eye.y;
    for (int i = 1; i <= kSamples; ++i) {
        const float t = float(i) / kSamples;
        const glm::vec3 p = focus + (eye - focus) * t;
        const float need = GroundAt(ground, p.x, p.z) + kClearance;
        // The height the eye needs for this point of the line to clear the ground.
        if (p.y < need) lift = std::max(lift, focus.y + (need - focus.y) / t);
    }
    eye.y = std::min(lift, std::max(eye.y, focus.y + kHighest));
    return eye;
}

}  // namespace

glm::vec3 ClearView(glm::vec3 focus, glm::vec3 eye, const view::Ground* ground,
                    const std::vector<view::WorldObject>& objects) {
    eye = OverTheGround(focus, eye, ground);
    const glm::vec3 line = eye - focus;
    const float length = glm::length(line);
    if (length <= kNearestEye) return eye;
    const glm::vec3 along = line / length;
    float reach = length;
    for (const view::WorldObject& o : objects) {
        if (SeenThrough(o.kind)) continue;
        const float groundY = ground && !ground->empty() ? ground->HeightAt(o.position.x, o.position.z) : o.position.y;
        Bounds b = BoundsOf(o, groundY);
        b.radius *= 0.8f;  // the ball is loose round the shape
        const glm::vec3 toCentre = b.centre - focus;
        const float ahead = glm::dot(toCentre, along);
        const float off2 = glm::dot(toCentre, toCentre) - ahead * ahead;
        const float r2 = b.radius * b.radius;
        // Behind the focus, beside the line, or round the focus itself (nothing to gain).
        if (ahead < 0 || off2 > r2 || glm::dot(toCentre, toCentre) < r2) continue;
        const float entry = ahead - std::sqrt(r2 - off2);
        if (entry < reach) reach = std::max(kNearestEye, entry - 0.4f);
    }
    if (reach >= length) return eye;
    return OverTheGround(focus, focus + along * reach, ground);
}

}  // namespace app::render
