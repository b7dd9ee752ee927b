#include "game/Level/RouteKeeper.h"

#include <algorithm>
#include <cmath>

#include "engine/Engine.h"
#include "engine/Fields.h"
#include "engine/Physics.h"
#include "engine/Trace.h"
#include "game/Level/LevelGround.h"
#include "game/Scripts/Managers/GameManager.h"
#include "game/Scripts/Managers/LevelData.h"
#include "game/Scripts/Placement.h"

void RouteKeeper::Describe(engine::FieldTable<RouteKeeper>& t) {
    t.Field("progressBar", &RouteKeeper::progressBar)
        .Field("wrongWaySign", &RouteKeeper::wrongWaySign)
        .Field("resetNotice", &RouteKeeper::resetNotice)
        .Field("wrongWayAfter", &RouteKeeper::wrongWayAfter)
        .Field("noticeTime", &RouteKeeper::noticeTime);
}

namespace {

constexpr float kPi = 3.14159265358979f;
// A jump further than this in one frame is the vehicle being put somewhere: its place along
// the route is looked for along the whole route again.
constexpr float kTeleport = 15.0f;
// How far along the route, either way, the place is looked for from one frame to the next.
constexpr float kFollowWindow = 12.0f;
// Put back this far behind where the trouble began, so the vehicle does not face the same
// rock or the same edge again at once.
constexpr float kBackBy[] = {6.0f, 2.0f, 5.0f};  // stuck, flipped, outside
// Never nearer the finish than this (the trigger lies across the track at its end).
constexpr float kShortOfFinish = 15.0f;
// Room kept round the vehicle's centre from any obstacle.
constexpr float kVehicleReach = 3.0f;
constexpr float kStepBack = 3.0f;   // metres between the spots tried, going back
constexpr int kSpotsTried = 60;
// Facing more than 120 degrees away from the route's direction is facing back along it.
constexpr float kFacingBack = -0.5f;

const char* NoticeOf(vehicle::Trouble why) {
    switch (why) {
        case vehicle::Trouble::Stuck: return "STUCK - BACK ON TRACK";
        case vehicle::Trouble::Flipped: return "ROLLED OVER - BACK ON TRACK";
        case vehicle::Trouble::Outside: return "OUT OF BOUNDS - BACK ON TRACK";
    }
    return "BACK ON TRACK";
}

double Round4(float v) { return std::round(static_cast<double>(v) * 10000.0) / 10000.0 + 0.0; }

bool Frozen(const vehicle::VehicleController& car) {
    const engine::Rigidbody* body = car.body();
    return !car.enabled() || !car.engineRunning() || (body && body->isKinematic);
}

}  // namespace

void RouteKeeper::Awake() { Instance = refAs<RouteKeeper>(); }

void RouteKeeper::Seat(vehicle::VehicleController& car) {
    seated_ = &car;
    following_ = false;
    car.SetRescue([self = refAs<RouteKeeper>()](vehicle::Trouble why) {
        RouteKeeper* keeper = self.get();
        return keeper && keeper->Rescue(why);
    });
}

void RouteKeeper::Update() {
    // 1. A level with its route and its vehicle.
    const GameManager* level = GameManager::Instance.get();
    vehicle::VehicleController* car = level ? level->currentCarScript.get() : nullptr;
    const LevelGround* ground = LevelGround::Instance.get();
    if (!car || !ground || !ground->built()) return;
    if (car != seated_) Seat(*car);
    const vehicle::Route& route = ground->route();
    const float dt = static_cast<float>(engine::Time::deltaTime());

    // 2. Its place along the route, on the HUD's bar.
    const engine::Vec3 p = car->transform().position();
    Follow(route, p);
    if (engine::Image* bar = progressBar.get()) bar->SetFillAmount(progress_);

    // 3. The notice of the last reset goes after a while.
    if (noticeLeft_ > 0 && (noticeLeft_ -= dt) <= 0)
        if (engine::Text* notice = resetNotice.get()) notice->gameObject().SetActive(false);

    // 4. The wrong way, and out of the world: only while it drives.
    if (Frozen(*car)) return ShowWrongWay(false);
    WatchTheWay(route, *car, dt);
    if (!InsideTheWorld(p)) {
        Rescue(vehicle::Trouble::Outside);
        return;
    }
    if (car->telemetry().wheelsTouching > 0) lastInsideS_ = s_;
}

void RouteKeeper::Follow(const vehicle::Route& route, engine::Vec3 p) {
    const float dx = p.x - lastAt_.x, dz = p.z - lastAt_.z;
    const bool jumped = !following_ || dx * dx + dz * dz > kTeleport * kTeleport;
    // Near where it was, so a route that passes near itself does not make the place jump.
    s_ = route.Project(p, jumped ? -1.0f : s_, kFollowWindow).s;
    if (jumped) lastInsideS_ = s_;
    lastAt_ = p;
    following_ = true;
    progress_ = route.length() > 0 ? std::clamp(s_ / route.length(), 0.0f, 1.0f) : 0.0f;
}

void RouteKeeper::WatchTheWay(const vehicle::Route& route, const vehicle::VehicleController& car, float dt) {
    const engine::Vec3 forward = car.transform().forward(), along = route.TangentAt(s_);
    const float flat = std::hypot(forward.x, forward.z);
    const float facing = flat > 1e-3f ? (forward.x * along.x + forward.z * along.z) / flat : 1.0f;
    if (facing < kFacingBack) backwards_ += dt;
    else if (facing > 0) backwards_ = 0;  // turned round (in between, it holds)
    ShowWrongWay(backwards_ > wrongWayAfter);
}

void RouteKeeper::ShowWrongWay(bool value) {
    if (value == wrongWayShown_) return;
    wrongWayShown_ = value;
    placement::SetActive(wrongWaySign, value);
}

bool RouteKeeper::InsideTheWorld(engine::Vec3 p) const {
    const LevelGround* ground = LevelGround::Instance.get();
    if (!ground || !ground->built()) return true;
    const Ground& g = ground->ground();
    return p.x >= g.edgeMin.x && p.x <= g.edgeMax.x && p.z >= g.edgeMin.z && p.z <= g.edgeMax.z;
}

RouteKeeper::Spot RouteKeeper::ClearSpot(const vehicle::Route& route, float s) const {
    // The obstacles where they stand now (a prop that was hit may have moved).
    struct Round {
        float x, z, radius;
    };
    std::vector<Round> solids;
    if (const LevelGround* ground = LevelGround::Instance.get())
        for (const engine::GameObject* child : ground->obstacles()) {
            if (!child->activeInHierarchy()) continue;
            const engine::Collider* c = child->GetComponent<engine::Collider>();
            const engine::Vec3 size = c ? c->size.get() : engine::Vec3{1, 1, 1};
            const engine::Vec3 at = child->transform().position();
            solids.push_back({at.x, at.z, 0.5f * std::hypot(size.x, size.z)});
        }
    auto clear = [&](engine::Vec3 p) {
        return std::all_of(solids.begin(), solids.end(), [&](const Round& o) {
            return std::hypot(p.x - o.x, p.z - o.z) > o.radius + kVehicleReach;
        });
    };
    // On the track, going back from s until a spot is clear: on the centre line, or to one
    // side of it where the track is wide enough.
    const float last = std::max(0.0f, route.length() - kShortOfFinish);
    const float side = std::max(0.0f, route.halfWidth() - 2.0f);
    Spot spot;
    spot.s = std::clamp(s, 0.0f, last);
    for (int k = 0; k < kSpotsTried; ++k) {
        const float at = std::clamp(s - kStepBack * float(k), 0.0f, last);
        for (const float lateral : {0.0f, -side, side}) {
            const engine::Vec3 p = route.OffsetPoint(at, lateral);
            if (!clear(p)) continue;
            spot.s = at;
            spot.at = p;
            const engine::Vec3 t = route.TangentAt(at);
            spot.heading = std::atan2(t.x, t.z) * 180.0f / kPi;
            return spot;
        }
        if (at <= 0) break;
    }
    // Nothing clear (a track full of obstacles): the centre line there.
    spot.at = route.PointAt(spot.s);
    const engine::Vec3 t = route.TangentAt(spot.s);
    spot.heading = std::atan2(t.x, t.z) * 180.0f / kPi;
    return spot;
}

bool RouteKeeper::Rescue(vehicle::Trouble why) {
    const GameManager* level = GameManager::Instance.get();
    vehicle::VehicleController* car = level ? level->currentCarScript.get() : nullptr;
    const LevelGround* ground = LevelGround::Instance.get();
    if (!car || !ground || !ground->built() || ground->route().empty()) return false;
    const vehicle::Route& route = ground->route();

    // 1. Behind where the trouble began: where it is, or, out of the world, where it last
    //    was on the ground inside it.
    if (car != seated_) Seat(*car);
    if (!following_) Follow(route, car->transform().position());
    const float from = why == vehicle::Trouble::Outside ? lastInsideS_ : s_;
    const Spot spot = ClearSpot(route, from - kBackBy[static_cast<int>(why)]);

    // 2. Put down there, at rest, facing along the route.
    car->PlaceAt(spot.at.x, spot.at.z, spot.heading);
    const engine::Vec3 put = car->transform().position();
    s_ = lastInsideS_ = spot.s;
    lastAt_ = put;
    backwards_ = 0;
    ShowWrongWay(false);

    // 3. Said: on the HUD, and in the trace.
    Tell(why);
    engine::trace::Emit("reset", {{"why", vehicle::TroubleName(why)},
                                  {"position", {Round4(put.x), Round4(put.y), Round4(put.z)}}});
    return true;
}

void RouteKeeper::Tell(vehicle::Trouble why) {
    engine::Text* notice = resetNotice.get();
    if (!notice) return;
    notice->SetText(NoticeOf(why));
    notice->gameObject().SetActive(true);
    noticeLeft_ = noticeTime;
}
