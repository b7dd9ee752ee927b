#include "game/Level/LevelGround.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/Engine.h"
#include "engine/Fields.h"
#include "engine/Log.h"
#include "engine/Physics.h"
#include "game/Level/LevelRoute.h"
#include "game/Scripts/Managers/LevelData.h"

// The landscapes and the route are read only to build the ground: their fields are
// described here, beside its own.
void Landscape::Describe(engine::FieldTable<Landscape>& t) {
    t.Field("mode", &Landscape::mode)
        .Field("landscape", &Landscape::landscape)
        .Field("slopeEasy", &Landscape::slopeEasy)
        .Field("slopeHard", &Landscape::slopeHard)
        .Field("reliefWavelength", &Landscape::reliefWavelength)
        .Field("groundRelief", &Landscape::groundRelief)
        .Field("groundWavelength", &Landscape::groundWavelength)
        .Field("dunes", &Landscape::dunes)
        .Field("humpsPerKmEasy", &Landscape::humpsPerKmEasy)
        .Field("humpsPerKmHard", &Landscape::humpsPerKmHard)
        .Field("humpHeight", &Landscape::humpHeight)
        .Field("humpLength", &Landscape::humpLength)
        .Field("trackGrip", &Landscape::trackGrip)
        .Field("groundGrip", &Landscape::groundGrip)
        .Field("patchesPerKmEasy", &Landscape::patchesPerKmEasy)
        .Field("patchesPerKmHard", &Landscape::patchesPerKmHard)
        .Field("patchLength", &Landscape::patchLength)
        .Field("patchGrip", &Landscape::patchGrip)
        .Field("patchDrag", &Landscape::patchDrag)
        .Field("trackDrag", &Landscape::trackDrag)
        .Field("groundDrag", &Landscape::groundDrag)
        .Field("scenery", &Landscape::scenery)
        .Field("sceneryDensity", &Landscape::sceneryDensity);
}

void LevelRoute::Describe(engine::FieldTable<LevelRoute>& t) {
    t.Field("points", &LevelRoute::points)
        .Field("trackWidth", &LevelRoute::trackWidth)
        .Field("seed", &LevelRoute::seed)
        .Field("difficulty", &LevelRoute::difficulty);
}

void LevelGround::Describe(engine::FieldTable<LevelGround>& t) {
    t.Field("cellSize", &LevelGround::cellSize)
        .Field("margin", &LevelGround::margin)
        .Field("landscapes", &LevelGround::landscapes);
}

namespace {

std::vector<engine::GameObject*> ObstaclesOf(engine::GameObject& root) {
    std::vector<engine::GameObject*> out;
    for (auto& child : root.children())
        if (child->CompareTag("Obstacle")) out.push_back(child.get());
    return out;
}

engine::Vec3 SizeOf(const engine::GameObject& g) {
    const engine::Collider* c = g.GetComponent<engine::Collider>();
    return c ? c->size.get() : engine::Vec3{1, 1, 1};
}

// The furthest a route may reach from its first point (the longest level runs 1.2 km): the
// ground's grid grows with the square of it.
constexpr float kFurthest = 10000;
constexpr float kWidestTrack = 100;

bool Finite(engine::Vec3 p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// What is wrong with a route, in words ("" when it can be built).
std::string RouteProblem(const std::vector<engine::Vec3>& points, float trackWidth) {
    if (points.size() < 2) return "has a route of fewer than two points";
    for (const engine::Vec3& p : points) {
        if (!Finite(p)) return "has a route point that is not a number";
        if (std::hypot(p.x - points[0].x, p.z - points[0].z) > kFurthest)
            return "has a route point more than " + std::to_string(int(kFurthest / 1000)) + " km from its first";
    }
    if (!std::isfinite(trackWidth) || trackWidth <= 0 || trackWidth > kWidestTrack)
        return "has a track width of " + std::to_string(trackWidth) + " m";
    return "";
}

void SetOnGround(engine::Transform& t, const engine::HeightGrid& grid, float lift) {
    const engine::Vec3 p = t.position();
    t.SetPosition({p.x, grid.HeightAt(p.x, p.z) + lift, p.z});
}

}  // namespace

void LevelGround::Awake() { Instance = refAs<LevelGround>(); }

int LevelGround::LandscapeFor(const std::string& mode) const {
    for (std::size_t i = 0; i < landscapes.size(); ++i)
        if (landscapes[i].mode == mode) return int(i);
    return landscapes.empty() ? -1 : 0;
}

engine::GameObject* LevelGround::LayoutOf(engine::GameObject& levelRoot, const std::string& mode) {
    // Each landscape's layout is a child named after its mode, with a route of its own; the
    // others are not played and go. A root without such children is its own layout.
    engine::GameObject* chosen = nullptr;
    for (auto& child : levelRoot.children())
        if (!child->destroyed() && child->GetComponent<LevelRoute>() && child->name() == mode) chosen = child.get();
    if (!chosen)  // none for this mode: the first there is
        for (auto& child : levelRoot.children())
            if (!chosen && !child->destroyed() && child->GetComponent<LevelRoute>()) chosen = child.get();
    for (auto& child : levelRoot.children())
        if (!child->destroyed() && child->GetComponent<LevelRoute>() && child.get() != chosen)
            engine::Destroy(*child);
    return chosen ? chosen : &levelRoot;
}

void LevelGround::LayOut(engine::GameObject& levelRoot, const std::string& mode) {
    // 1. The landscape, and the level's layout in it; a level without a route stays as
    //    authored.
    landscape_ = LandscapeFor(mode);
    obstacles_.clear();
    if (landscape_ < 0) return;
    engine::GameObject& layout = *LayoutOf(levelRoot, landscapes[std::size_t(landscape_)].mode);
    const LevelRoute* route = layout.GetComponent<LevelRoute>();
    if (!route) return;
    LevelData* level = levelRoot.GetComponent<LevelData>();

    // 2. The route in world coordinates. One that cannot be built is said so, naming the
    //    level, and the level is laid out straight from its start marker to its end marker
    //    instead, so that it can still be played and finished.
    const engine::Transform& frame = layout.transform();
    RoutePlan plan;
    for (const engine::Vec3& p : route->points) plan.points.push_back(frame.position() + frame.rotation().Rotate(p));
    plan.trackWidth = route->trackWidth;
    bool straight = false;
    if (const std::string problem = RouteProblem(plan.points, plan.trackWidth); !problem.empty()) {
        const engine::Transform* start = level ? level->startPosition.get() : nullptr;
        const engine::Transform* end = level ? level->endPosition.get() : nullptr;
        plan.points.clear();
        if (start && end) plan.points = {start->position(), end->position()};
        plan.trackWidth = LevelRoute{}.trackWidth;
        if (!RouteProblem(plan.points, plan.trackWidth).empty()) {
            engine::LogError("LevelGround: " + layout.Path() + " " + problem + "; no ground");
            return;
        }
        engine::LogError("LevelGround: " + layout.Path() + " " + problem +
                         "; laid out straight from its start to its finish");
        straight = true;
    }

    // 3. The ground, from the route and where the obstacles stand (those of the root and
    //    those of the layout).
    plan.seed = static_cast<std::uint32_t>(route->seed);
    plan.difficulty = route->difficulty;
    std::vector<engine::GameObject*> obstacles = ObstaclesOf(levelRoot);
    if (&layout != &levelRoot)
        for (engine::GameObject* o : ObstaclesOf(layout)) obstacles.push_back(o);
    for (engine::GameObject* o : obstacles)
        if (Finite(o->transform().position())) plan.obstacles.push_back(o->transform().position());
    ground_ = BuildGround(plan, landscapes[std::size_t(landscape_)], {cellSize, margin});
    const engine::HeightGrid& grid = ground_.grid;
    // The physics world's ground is the same grid.
    engine::Terrain* terrain = gameObject().GetComponent<engine::Terrain>();
    if (!terrain) terrain = &gameObject().AddComponent<engine::Terrain>();
    terrain->SetGrid(grid);

    // 4. The markers at the route's ends, on the ground (the vehicle is spawned half a
    //    metre above the start), facing along it.
    vehicle::Route& line = ground_.route;
    if (level) {
        auto mark = [&](engine::Transform* marker, float s) {
            if (!marker) return;
            if (!straight) {
                const engine::Vec3 at = line.PointAt(s), along = line.TangentAt(s);
                const float heading = std::atan2(along.x, along.z) * 180.0f / 3.14159265f;
                marker->SetPositionAndRotation(at, engine::Quat::AxisAngle(engine::Vec3::up(), heading * 3.14159265f / 180.0f));
            }
            SetOnGround(*marker, grid, 0);
        };
        mark(level->startPosition.get(), 0);
        mark(level->endPosition.get(), line.length());
    }

    // 5. The obstacles standing on the ground, and where each lies on the route. One that
    //    stands outside the world (or nowhere) is said so and left out.
    line.obstacles.clear();
    for (engine::GameObject* o : obstacles) {
        const engine::Vec3 p = o->transform().position();
        if (!Finite(p) || p.x < ground_.edgeMin.x || p.x > ground_.edgeMax.x || p.z < ground_.edgeMin.z ||
            p.z > ground_.edgeMax.z) {
            engine::LogError("LevelGround: " + o->Path() + " has a position (" + std::to_string(p.x) + ", " +
                             std::to_string(p.y) + ", " + std::to_string(p.z) + ") outside the world; left out");
            engine::Destroy(*o);
            continue;
        }
        const engine::Vec3 size = SizeOf(*o);
        SetOnGround(o->transform(), grid, size.y * 0.5f);
        // A loose prop (a barrel, a crate) rests where it is set down until it is hit.
        if (engine::Rigidbody* rb = o->GetComponent<engine::Rigidbody>()) rb->Sleep();
        const vehicle::Route::Projection at = line.Project(o->transform().position());
        const engine::Vec3 tangent = line.TangentAt(at.s), right = line.RightAt(at.s);
        const engine::Quat q = o->transform().rotation();
        const engine::Vec3 ax = q.Rotate({1, 0, 0}), az = q.Rotate({0, 0, 1});
        vehicle::RouteObstacle placed;
        placed.s = at.s;
        placed.lateral = at.lateral;
        placed.halfWidth = 0.5f * (std::fabs(size.x * Dot(ax, right)) + std::fabs(size.z * Dot(az, right)));
        placed.halfLength = 0.5f * (std::fabs(size.x * Dot(ax, tangent)) + std::fabs(size.z * Dot(az, tangent)));
        line.obstacles.push_back(placed);
        obstacles_.push_back(o->ref());
    }
    std::sort(line.obstacles.begin(), line.obstacles.end(),
              [](const vehicle::RouteObstacle& a, const vehicle::RouteObstacle& b) { return a.s < b.s; });
}

std::vector<engine::GameObject*> LevelGround::obstacles() const {
    std::vector<engine::GameObject*> out;
    for (const engine::Ref<engine::GameObject>& o : obstacles_)
        if (engine::GameObject* g = o.get(); g && !g->destroyed()) out.push_back(g);
    return out;
}
