#include "vehicle/Autopilot.h"

#include <algorithm>
#include <cmath>

namespace vehicle {

namespace {

bool engaged = false;

constexpr float kEaseIn = 16;    // metres over which the line moves aside before an obstacle
constexpr float kEaseOut = 10;   // ... and back after it
constexpr float kAheadOf = 6;    // fully aside this far before the obstacle's near end (the nose and a margin)
constexpr float kPastIt = 4;     // ... until this far past its far end (the tail)
constexpr float kStuckAfter = 1.5f;  // seconds of asking for speed without moving
constexpr float kBackUpFor = 1.8f;
constexpr float kWrongWay = 1.75f;   // radians off the route's direction that need a turn

float Ease(float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return 0.5f - 0.5f * std::cos(t * 3.14159265f);
}

float FlatLength(engine::Vec3 v) { return std::sqrt(v.x * v.x + v.z * v.z); }

// Curvature of the circle through three points (ground plane).
float Curvature(engine::Vec3 a, engine::Vec3 b, engine::Vec3 c) {
    const float ab = FlatLength(b - a), bc = FlatLength(c - b), ca = FlatLength(a - c);
    const float cross = (b.x - a.x) * (c.z - a.z) - (b.z - a.z) * (c.x - a.x);
    const float product = ab * bc * ca;
    return product > 1e-6f ? 2.0f * std::fabs(cross) / product : 0.0f;
}

}  // namespace

void Autopilot::Engage(bool on) { engaged = on; }
bool Autopilot::Engaged() { return engaged; }

float Autopilot::PassOffset(const Route& route, const RouteObstacle& o) const {
    // The vehicle's centre must be this far from the obstacle's centre line, on one side.
    const float need = o.halfWidth + settings_.vehicleHalfWidth + settings_.clearance;
    const float edge = route.halfWidth() - settings_.vehicleHalfWidth * 0.5f;
    const float left = std::min(0.0f, o.lateral - need), right = std::max(0.0f, o.lateral + need);
    const bool leftFits = left >= -edge, rightFits = right <= edge;
    if (leftFits && rightFits) return -left <= right ? left : right;
    if (leftFits) return left;
    if (rightFits) return right;
    // Neither side has room on the track: the wider side, a little off it.
    const float reach = route.halfWidth() + 0.5f;
    return (o.lateral - o.halfWidth + route.halfWidth() > route.halfWidth() - (o.lateral + o.halfWidth))
               ? std::max(left, -reach)
               : std::min(right, reach);
}

float Autopilot::LineOffset(const Route& route, float s) const {
    float weighted = 0, weights = 0;
    for (const RouteObstacle& o : route.obstacles) {
        const float from = o.s - o.halfLength - kAheadOf, to = o.s + o.halfLength + kPastIt;
        if (s < from - kEaseIn || s > to + kEaseOut) continue;
        const float w = s < from ? Ease((s - (from - kEaseIn)) / kEaseIn) : s > to ? Ease(1 - (s - to) / kEaseOut) : 1.0f;
        weighted += w * PassOffset(route, o);
        weights += w;
    }
    return weights > 1 ? weighted / weights : weighted;
}

Autopilot::Stretch Autopilot::StretchAt(const Route& route, float s) const {
    Stretch out;
    // Bends of the drive line (the route's own and the ones round obstacles).
    const float span = 5;
    const engine::Vec3 a = route.OffsetPoint(s - span, LineOffset(route, s - span)),
                       b = route.OffsetPoint(s, LineOffset(route, s)),
                       c = route.OffsetPoint(s + span, LineOffset(route, s + span));
    out.bend = std::max(Curvature(a, b, c), route.CurvatureAt(s, 8));
    // Crests: slow enough that the wheels stay down, or nearly.
    const float crest = route.CrestAt(s);
    if (crest > 1e-4f) out.cap = std::min(out.cap, std::sqrt(settings_.crestAccel / crest));
    // Steep drops: slow enough to brake on them.
    const float grade = route.GradeAt(s);
    if (grade < -0.1f) out.cap = std::min(out.cap, std::max(6.0f, 12.0f + 30.0f * (grade + 0.1f)));
    return out;
}

float Autopilot::Limit(const Stretch& stretch) const {
    float limit = std::min(topSpeed_, stretch.cap);
    if (stretch.bend > 1e-4f) limit = std::min(limit, std::sqrt(settings_.lateralAccel * grip_ / stretch.bend));
    return limit;
}

float Autopilot::SpeedLimitAt(const Route& route, float s) const { return Limit(StretchAt(route, s)); }

const Autopilot::Stretch& Autopilot::CachedStretch(const Route& route, float s) {
    // The route's shape is worked out once a metre, the first time the driver sees it.
    const bool same = stretchesOf_ == &route && stretchesLength_ == route.length() &&
                      stretchesObstacles_ == route.obstacles.size();
    if (!same) {
        stretchesOf_ = &route;
        stretchesLength_ = route.length();
        stretchesObstacles_ = route.obstacles.size();
        stretches_.clear();
        for (float at = 0; at <= route.length() + 1; at += 1) stretches_.push_back(StretchAt(route, at));
    }
    const std::size_t i = static_cast<std::size_t>(std::clamp(s, 0.0f, route.length()));
    return stretches_[std::min(i, stretches_.size() - 1)];
}

DriveInput Autopilot::Drive(const Route& route, const VehicleSense& vehicle, float dt) {
    DriveInput out;
    if (route.empty()) return out;
    grip_ = std::clamp(vehicle.grip * std::clamp(vehicle.tyreGrip, 0.3f, 2.0f), 0.3f, 2.0f);
    topSpeed_ = vehicle.topSpeed > 0 ? vehicle.topSpeed * settings_.topSpeedShare : settings_.topSpeed;

    // 1. Where the vehicle is on the route, and how it faces.
    const Route::Projection at = route.Project(vehicle.position, s_, 30);
    s_ = at.s;
    const engine::Vec3 nose = FlatLength(vehicle.forward) > 1e-4f
                                  ? engine::Vec3{vehicle.forward.x, 0, vehicle.forward.z} * (1.0f / FlatLength(vehicle.forward))
                                  : engine::Vec3::forward();
    const engine::Vec3 side{nose.z, 0, -nose.x};

    // 2. The point to aim at: on the drive line, further ahead the faster the vehicle goes;
    //    past the finish, straight on along the route's last direction.
    const float speed = vehicle.speed;
    const float lookahead = std::clamp(4.0f + 0.5f * std::fabs(speed), 5.0f, 18.0f);
    const float ahead = s_ + lookahead;
    engine::Vec3 target;
    if (ahead <= route.length()) {
        target = route.OffsetPoint(ahead, LineOffset(route, ahead));
    } else {
        target = route.PointAt(route.length()) + route.TangentAt(route.length()) * (ahead - route.length());
    }
    const engine::Vec3 toTarget{target.x - vehicle.position.x, 0, target.z - vehicle.position.z};
    const float distance = std::max(1.0f, FlatLength(toTarget));
    const float alpha = std::atan2(toTarget.x * side.x + toTarget.z * side.z, toTarget.x * nose.x + toTarget.z * nose.z);

    // 3. Pure pursuit: the arc through the target point, as a wheel angle.
    const float wheelbase = vehicle.wheelbase > 0 ? vehicle.wheelbase : settings_.wheelbase;
    const float maxSteer = vehicle.maxSteer > 0 ? vehicle.maxSteer : settings_.maxSteer;
    const float wheel = std::atan(2.0f * wheelbase * std::sin(alpha) / distance);
    const float steer = std::clamp(wheel / maxSteer, -1.0f, 1.0f);

    // 4. Backing up, while it lasts: the wheels turned the other way swing the nose round.
    if (reverseFor_ > 0) {
        reverseFor_ -= dt;
        out = {-0.8f, reverseSteer_, 0};
        lastThrottle_ = 0;
        return out;
    }

    // 5. Stuck (asking for speed, not moving) or facing the wrong way at low speed: back up.
    const bool crawling = std::fabs(speed) < 0.5f;
    stuckFor_ = (lastThrottle_ > 0.3f && crawling) ? stuckFor_ + dt : 0.0f;
    const bool wrongWay = std::fabs(alpha) > kWrongWay && std::fabs(speed) < 2.0f;
    if (stuckFor_ > kStuckAfter || wrongWay) {
        stuckFor_ = 0;
        reverseFor_ = kBackUpFor;
        reverseSteer_ = alpha > 0 ? -1.0f : 1.0f;
        out = {-0.8f, reverseSteer_, 0};
        lastThrottle_ = 0;
        return out;
    }

    // 6. The speed to hold: the lowest of what each stretch ahead allows, less what braking
    //    can take off before it; slower when far off the line or badly misaligned.
    const float brake = settings_.braking * grip_;
    const float preview = std::max(speed, 0.0f) * std::max(speed, 0.0f) / (2 * brake) + 10.0f;
    float wanted = topSpeed_;
    for (float d = 0; d <= preview; d += 2.0f) {
        const float s = s_ + d;
        if (s > route.length()) break;
        const float v = Limit(CachedStretch(route, s));
        wanted = std::min(wanted, std::sqrt(v * v + 2 * brake * d));
    }
    if (std::fabs(alpha) > 0.6f) wanted = std::min(wanted, 5.0f);
    if (std::fabs(at.lateral) > route.halfWidth() + 2) wanted = std::min(wanted, 7.0f);

    // 7. Throttle or brake towards it; more throttle uphill.
    const float error = wanted - speed;
    const float grade = route.GradeAt(s_);
    if (speed < -0.5f) {
        out.throttle = 1;  // rolling back: drive out of it
    } else if (error < -1.5f) {
        out.brake = std::clamp(-0.3f * error, 0.2f, 1.0f);
    } else {
        out.throttle = std::clamp(0.3f + 0.4f * error + 1.5f * grade, 0.0f, 1.0f);
    }
    out.steer = steer;
    lastThrottle_ = out.throttle;
    return out;
}

}  // namespace vehicle
