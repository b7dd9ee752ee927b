#include "game/Level/ChaseCamera.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "engine/Engine.h"
#include "engine/Fields.h"
#include "engine/Physics.h"
#include "game/Level/LevelGround.h"
#include "game/Scripts/Managers/CompleteLevelOnCollision.h"
#include "game/Scripts/Managers/GameManager.h"
#include "game/Scripts/Managers/LevelData.h"
#include "vehicle/VehicleController.h"

void ChaseCamera::Describe(engine::FieldTable<ChaseCamera>& t) {
    t.Field("distance", &ChaseCamera::distance)
        .Field("distanceAtSpeed", &ChaseCamera::distanceAtSpeed)
        .Field("elevation", &ChaseCamera::elevation)
        .Field("nearest", &ChaseCamera::nearest)
        .Field("largestStep", &ChaseCamera::largestStep)
        .Field("follow", &ChaseCamera::follow);
}

namespace camera {

namespace {

constexpr float kDegrees = 3.14159265358979f / 180.0f;

float GroundAt(const World& world, float x, float z) {
    return world.ground && !world.ground->empty() ? world.ground->HeightAt(x, z) : -1e9f;
}

// Where along the flat segment a->b (0..1) the line comes within `r` of (cx, cz): the span
// [enter, leave]; false when it never does.
bool CircleSpan(float ax, float az, float bx, float bz, const Solid& s, float& enter, float& leave) {
    const float dx = bx - ax, dz = bz - az, fx = ax - s.x, fz = az - s.z;
    const float a = dx * dx + dz * dz, b = 2 * (fx * dx + fz * dz), c = fx * fx + fz * fz - s.radius * s.radius;
    if (a < 1e-8f) {
        if (c > 0) return false;
        enter = 0, leave = 1;
        return true;
    }
    const float disc = b * b - 4 * a * c;
    if (disc < 0) return false;
    const float root = std::sqrt(disc);
    enter = std::max(0.0f, (-b - root) / (2 * a));
    leave = std::min(1.0f, (-b + root) / (2 * a));
    return enter <= leave;
}

// The places the camera may rise or swing to, cheapest first: rising costs less than
// swinging, and swinging far costs more than swinging a little.
struct Place {
    float up, round;  // degrees added to the elevation, and round from the azimuth asked for
};
const std::vector<Place>& Places() {
    static const std::vector<Place> places = [] {
        const std::array<float, 6> ups{0, 10, 20, 32, 45, 60};
        const std::array<float, 5> rounds{0, 25, 50, 80, 115};
        struct Costed {
            Place place;
            float cost;
        };
        std::vector<Costed> all;
        for (std::size_t u = 0; u < ups.size(); ++u)
            for (std::size_t r = 0; r < rounds.size(); ++r)
                for (const float side : {1.0f, -1.0f}) {
                    if (r == 0 && side < 0) continue;
                    all.push_back({{ups[u], rounds[r] * side}, float(u) + 1.25f * float(r) + (side < 0 ? 0.01f : 0.0f)});
                }
        std::stable_sort(all.begin(), all.end(), [](const Costed& a, const Costed& b) { return a.cost < b.cost; });
        std::vector<Place> out;
        for (const Costed& c : all) out.push_back(c.place);
        return out;
    }();
    return places;
}

engine::Vec3 EyeAt(engine::Vec3 focus, engine::Vec3 forward, float distance, float elevation, float azimuth) {
    const float el = std::clamp(elevation, -10.0f, 80.0f) * kDegrees, az = azimuth * kDegrees;
    // Behind the vehicle, turned round the vertical by the azimuth (positive: to its right).
    const float bx = -forward.x, bz = -forward.z;
    const float c = std::cos(az), s = std::sin(az);
    const float dx = bx * c - bz * s, dz = bx * s + bz * c;
    const float flat = std::cos(el) * distance;
    return {focus.x + dx * flat, focus.y + std::sin(el) * distance, focus.z + dz * flat};
}

bool Fits(const World& world, engine::Vec3 eye, engine::Vec3 focus) {
    return eye.y >= GroundAt(world, eye.x, eye.z) + kOverGround && !Inside(world, eye) && LineClear(world, eye, focus);
}

}  // namespace

bool Inside(const World& world, engine::Vec3 p) {
    if (p.y < GroundAt(world, p.x, p.z)) return true;
    for (const std::vector<Solid>* list : {world.scenery, world.obstacles}) {
        if (!list) continue;
        for (const Solid& s : *list) {
            const float dx = p.x - s.x, dz = p.z - s.z, r = s.RadiusAt(p.y);
            if (dx * dx + dz * dz < r * r && p.y >= s.bottom && p.y <= s.top) return true;
        }
    }
    return false;
}

bool LineClear(const World& world, engine::Vec3 eye, engine::Vec3 focus, float spare) {
    const engine::Vec3 line = focus - eye;
    const float length = engine::Length(line);
    if (length < 1e-4f) return true;
    const float reach = std::max(0.0f, 1.0f - spare / length);  // of the way, looked at
    // The ground, a sample every metre or so.
    if (world.ground && !world.ground->empty()) {
        const int samples = std::clamp(int(length * reach), 4, 24);
        for (int i = 0; i <= samples; ++i) {
            const float t = reach * float(i) / float(samples);
            const engine::Vec3 p = eye + line * t;
            if (p.y < world.ground->HeightAt(p.x, p.z) + kLineOverGround) return false;
        }
    }
    const engine::Vec3 end = eye + line * reach;
    for (const std::vector<Solid>* list : {world.scenery, world.obstacles}) {
        if (!list) continue;
        for (const Solid& s : *list) {
            // The crown (or the whole cylinder), then the trunk under it.
            const float crown = std::max(s.bottom, std::min(s.crown, s.top));
            const struct {
                float radius, bottom, top;
            } parts[2] = {{s.radius, crown, s.top}, {s.trunk, s.bottom, crown}};
            for (const auto& part : parts) {
                if (part.top <= part.bottom || part.radius <= 0) continue;
                float enter = 0, leave = 0;
                if (!CircleSpan(eye.x, eye.z, end.x, end.z, {s.x, s.z, part.radius}, enter, leave)) continue;
                // The line's height is straight in t: inside the circle it spans these heights.
                const float y0 = eye.y + (end.y - eye.y) * enter, y1 = eye.y + (end.y - eye.y) * leave;
                if (std::max(y0, y1) >= part.bottom && std::min(y0, y1) <= part.top) return false;
            }
        }
    }
    return true;
}

Aim ChooseEye(const World& world, engine::Vec3 focus, engine::Vec3 forward, float distance, float elevation,
              float azimuth, int preferred) {
    const std::vector<Place>& places = Places();
    auto eyeOf = [&](int i) {
        const Place& p = places[std::size_t(i)];
        return EyeAt(focus, forward, distance, elevation + p.up, azimuth + p.round);
    };
    // 1. Where it is asked to stand, when that is clear.
    const engine::Vec3 asked = eyeOf(0);
    if (Fits(world, asked, focus)) return {asked, 0, true};
    // 2. Where it stood the frame before, while that stays clear (no swinging to and fro).
    if (preferred > 0 && preferred < int(places.size()))
        if (const engine::Vec3 eye = eyeOf(preferred); Fits(world, eye, focus)) return {eye, preferred, true};
    // 3. The cheapest place that is.
    for (int i = 1; i < int(places.size()); ++i)
        if (const engine::Vec3 eye = eyeOf(i); Fits(world, eye, focus)) return {eye, i, true};
    return {asked, 0, false};
}

}  // namespace camera

namespace {

constexpr float kJump = 5.0f;         // the vehicle moved this far in a frame: it was put there
constexpr float kGatherReach = 45.0f;  // solids gathered this far round the vehicle...
constexpr float kGatherAgain = 6.0f;   // ... again once it has moved this far
constexpr float kTopSpeed = 30.0f;     // m/s at which the camera stands furthest back

bool LookedThrough(const std::string& name) { return name.starts_with("Barrel") || name.starts_with("Crate"); }

// The trees and rocks beside the track, as the renderer builds them.
bool ScenerySolid(const std::string& kind, float scale, camera::Solid& out) {
    // Trees: a trunk under the crown, which a vehicle beside the trunk is seen under.
    if (kind == "Pine") out.radius = 2.2f * scale, out.top = 7.0f * scale, out.crown = 1.2f * scale, out.trunk = 0.3f * scale;
    else if (kind == "Oak" || kind == "Tree")
        out.radius = 1.8f * scale, out.top = 5.6f * scale, out.crown = 2.2f * scale, out.trunk = 0.35f * scale;
    else if (kind == "Rock" || kind == "Boulder") out.radius = 1.7f * scale, out.top = 2.2f * scale;
    else if (kind == "Cactus") out.radius = 0.7f, out.top = 3.2f * scale;
    else return false;  // bushes and grass are looked through
    return true;
}

float FlatDistance(engine::Vec3 a, engine::Vec3 b) { return std::hypot(a.x - b.x, a.z - b.z); }

}  // namespace

void ChaseCamera::Awake() { Instance = refAs<ChaseCamera>(); }

void ChaseCamera::GatherSolids(engine::Vec3 around) {
    scenery_.clear();
    obstacles_.clear();
    gatheredAt_ = around;
    gathered_ = true;
    auto near = [&](float x, float z, float r) { return std::hypot(x - around.x, z - around.z) < kGatherReach + r; };
    // The level's obstacles, where they stand (light props are looked through).
    if (const LevelGround* ground = LevelGround::Instance.get())
        for (const engine::GameObject* child : ground->obstacles()) {
            if (!child->activeInHierarchy() || LookedThrough(child->name())) continue;
            const engine::Collider* c = child->GetComponent<engine::Collider>();
            if (!c) continue;
            const engine::Vec3 size = c->size.get(), at = child->transform().position();
            camera::Solid s{at.x, at.z, 0.5f * std::hypot(size.x, size.z), at.y - size.y * 0.5f, at.y + size.y * 0.5f};
            if (near(s.x, s.z, s.radius)) obstacles_.push_back(s);
        }
    // The trees and rocks beside the track.
    if (const LevelGround* ground = LevelGround::Instance.get(); ground && ground->built())
        if (const Landscape* land = ground->landscape())
            for (const SceneryItem& item : ground->ground().scenery) {
                if (item.kind < 0 || std::size_t(item.kind) >= land->scenery.size()) continue;
                camera::Solid s;
                if (!ScenerySolid(land->scenery[std::size_t(item.kind)], item.scale, s)) continue;
                s.x = item.position.x, s.z = item.position.z;
                s.bottom = item.position.y - 0.5f;
                s.top += item.position.y;
                s.crown += item.position.y;
                if (near(s.x, s.z, s.radius)) scenery_.push_back(s);
            }
}

void ChaseCamera::Update() {
    // 1. The vehicle to follow, and the ground it drives on.
    const GameManager* gm = GameManager::Instance.get();
    const engine::GameObject* car = gm ? gm->currentCar.get() : nullptr;
    if (!car || !car->activeInHierarchy()) return;
    const LevelGround* built = LevelGround::Instance.get();
    ground_ = built && built->built() ? &built->ground().grid : nullptr;
    if (const void* level = gm->currentLevel.get(); level != level_) level_ = level, gathered_ = false;
    const engine::Transform& body = car->transform();
    engine::Vec3 centre = body.position();
    if (const engine::Collider* c = car->GetComponent<engine::Collider>()) centre = centre + body.rotation().Rotate(c->center);
    engine::Vec3 forward = body.forward();
    forward.y = 0;
    forward = engine::Length(forward) > 1e-3f ? engine::Normalized(forward) : engine::Vec3::forward();
    const float dt = static_cast<float>(engine::Time::deltaTime());
    const bool jumped = !placed_ || engine::Length(centre - focus_) > kJump;
    focus_ = centre;
    if (!gathered_ || FlatDistance(centre, gatheredAt_) > kGatherAgain) GatherSolids(centre);

    // 2. Where it wants to stand: behind and above while driving (further back with speed),
    //    circling the vehicle at the finish, high over it on the fail and revive screens.
    const CompleteLevelOnCollision* finish = nullptr;
    if (const engine::GameObject* trigger = gm->levelEndTrigger.get())
        finish = trigger->GetComponent<CompleteLevelOnCollision>();
    const auto shown = [](const engine::Ref<engine::GameObject>& g) { return g.alive() && g->activeInHierarchy(); };
    float want = distance, up = elevation, round = 0;
    engine::Vec3 ahead = forward * 4.0f;
    if (finish && finish->once) {
        orbit_ += dt * 18.0f;
        up = elevation + 6.0f, round = orbit_, ahead = {};
    } else if (shown(gm->levelRevivePanel) || shown(gm->levelFailPanel)) {
        // Looking at a point short of the vehicle, so it shows above the panel in the middle.
        want = distance + 2.0f, up = 48.0f, ahead = forward * -2.5f + engine::Vec3{0, -0.5f, 0};
    } else {
        const vehicle::VehicleController* script = gm->currentCarScript.get();
        const float speed = script ? std::fabs(script->telemetry().forwardSpeed) : 0.0f;
        want = distance + (distanceAtSpeed - distance) * std::min(1.0f, speed / kTopSpeed);
        orbit_ = 0;
    }
    const camera::Aim aim = camera::ChooseEye(World(), centre, forward, std::max(want, nearest), up, round, choice_);
    choice_ = aim.choice;

    // 3. There, smoothly: a part of the way each frame, never more than a step.
    if (jumped) {
        eye_ = aim.eye;
        aim_ = centre + ahead;
    } else {
        engine::Vec3 step = (aim.eye - eye_) * (1.0f - std::exp(-dt * follow));
        float length = engine::Length(step);
        // Something in the way from where it stands now (it lags behind a sharp turn): it
        // hurries to its clear place, a full step a frame.
        const float left = engine::Length(aim.eye - eye_);
        if (length < left && !camera::LineClear(World(), eye_, centre))
            step = (aim.eye - eye_) * (std::min(left, largestStep) / left), length = std::min(left, largestStep);
        if (length > largestStep) step = step * (largestStep / length);
        eye_ = eye_ + step;
        aim_ = aim_ + (centre + ahead - aim_) * (1.0f - std::exp(-dt * follow * 1.6f));
    }
    KeepOut(forward);
    placed_ = true;
    transform().SetPosition(eye_);
}

void ChaseCamera::KeepOut(engine::Vec3 forward) {
    for (int pass = 0; pass < 2; ++pass) {
        // Never nearer than `nearest` to the vehicle's centre (nor inside the vehicle).
        engine::Vec3 away = eye_ - focus_;
        float length = engine::Length(away);
        if (length < nearest) {
            away = length > 1e-3f ? away * (1.0f / length) : engine::Normalized(engine::Vec3{-forward.x, 0.5f, -forward.z});
            eye_ = focus_ + away * nearest;
        }
        // Out of a tree or a rock: to its side.
        for (const camera::Solid& s : scenery_) {
            const float dx = eye_.x - s.x, dz = eye_.z - s.z, d = std::hypot(dx, dz), r = s.RadiusAt(eye_.y);
            if (d >= r || eye_.y < s.bottom || eye_.y > s.top) continue;
            const float push = r + 0.2f;
            if (d > 1e-3f) eye_.x = s.x + dx / d * push, eye_.z = s.z + dz / d * push;
            else eye_.y = s.top + 0.2f;
        }
        // Out of an obstacle: over it (one it is already above leaves it where it is).
        for (const camera::Solid& s : obstacles_)
            if (std::hypot(eye_.x - s.x, eye_.z - s.z) < s.radius && eye_.y >= s.bottom && eye_.y < s.top + 0.3f)
                eye_.y = s.top + 0.3f;
        // Over the ground.
        if (ground_ && !ground_->empty())
            eye_.y = std::max(eye_.y, ground_->HeightAt(eye_.x, eye_.z) + camera::kOverGround);
    }
}

bool ChaseCamera::Sees() const {
    if (!placed_) return false;
    const GameManager* gm = GameManager::Instance.get();
    const engine::GameObject* car = gm ? gm->currentCar.get() : nullptr;
    // 1. The physics world: its ground and colliders, the vehicle itself and light props
    //    looked through.
    const engine::Vec3 line = focus_ - eye_;
    const float length = engine::Length(line);
    if (length < 1e-3f) return true;
    const engine::Vec3 dir = line * (1.0f / length);
    engine::Vec3 from = eye_;
    float left = length;
    for (int i = 0; i < 8 && left > 0; ++i) {
        engine::RaycastHit hit;
        if (!engine::Physics::Raycast(from, dir, left, hit, car)) break;
        if (!hit.object || !LookedThrough(hit.object->name())) return false;
        from = hit.point + dir * 0.05f;
        left -= hit.distance + 0.05f;
    }
    // 2. The trees and rocks beside the track, which the physics world does not hold (the
    //    obstacles were seen to by the ray).
    return camera::LineClear({nullptr, &scenery_, nullptr}, eye_, focus_, 0.0f);
}
