#pragma once
// Fills the view model (app/view/ViewModel.h) from what the session's scenes hold: the
// only place that knows which game objects make the HUD, the level, the showroom.
#include <cstdint>
#include <memory>

#include "app/view/ViewModel.h"

class GameManager;

namespace app {
class Session;
}

namespace app::view {

class SceneView {
public:
    SceneView();
    ~SceneView();
    SceneView(const SceneView&) = delete;
    SceneView& operator=(const SceneView&) = delete;

    // The screen of the session's current frame at width x height pixels; texts are
    // measured with `measure` (a renderer's font), so the layout fits what it draws.
    void Fill(Session& session, int width, int height, ViewModel& out,
              const window::MeasureText& measure = window::EstimateText);

private:
    void AnswerHit(const ::GameManager& gm, ViewModel& out);

    struct Cache;
    std::unique_ptr<Cache> cache_;
};

// Which ad views the simulated SDK shows now, and whether the banner sits at the bottom.
window::AdsOnScreen AdsShown(const Session& session);

// A terrain for a level route where the scene holds none: gentle ground of the landscape
// round the straight line from start to end, level with that line along the track.
engine::HeightGrid RouteTerrain(engine::Vec3 start, engine::Vec3 end, Landscape landscape, std::uint32_t seed);

// Scenery beside a route (trees, rocks, grass, as the landscape grows them), clear of the
// track; stable for a seed.
std::vector<WorldObject> RouteScenery(const engine::HeightGrid& ground, const std::vector<engine::Vec3>& track,
                                      float trackWidth, Landscape landscape, std::uint32_t seed);

// The kind of an obstacle from its object's name ("Rock_2" -> Rock); Block when unknown.
ObjectKind ObstacleKind(const std::string& name);

}  // namespace app::view
