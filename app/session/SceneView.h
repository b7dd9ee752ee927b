#pragma once
// Fills the view model (app/view/ViewModel.h) from what the session's scenes hold: the
// only place that knows which game objects make the HUD, the level, the showroom, and the
// one that maps a button's number in the view model back to the game's button.
#include <cstdint>
#include <memory>
#include <string>

#include "app/view/ViewModel.h"
#include "engine/HeightGrid.h"

class GameManager;

namespace app {

class Session;

class SceneView {
public:
    SceneView();
    ~SceneView();
    SceneView(const SceneView&) = delete;
    SceneView& operator=(const SceneView&) = delete;

    // The screen of the session's current frame at width x height pixels; texts are
    // measured with `measure` (a renderer's font), so the layout fits what it draws.
    void Fill(Session& session, int width, int height, view::ViewModel& out,
              const view::MeasureText& measure = view::EstimateText);

    // Taps the button numbered `button` in the last view model filled, as a player's tap
    // would (nothing when it is gone or no longer interactable); false when nothing was
    // tapped.
    bool Press(int button);
    // Whether the button numbered `button` runs the operation `op` (with `arg`, when given).
    bool BoundTo(int button, const std::string& op, const std::string* arg = nullptr) const;

private:
    void AnswerHit(const ::GameManager& gm, view::ViewModel& out);

    struct Cache;
    std::unique_ptr<Cache> cache_;
};

// Which ad views the simulated SDK shows now, and whether the banner sits at the bottom.
view::AdsOnScreen AdsShown(const Session& session);

// The view of a height grid: it reads the grid's samples where they are.
view::Ground GroundOf(const engine::HeightGrid& grid);

// A terrain for a level route where the scene holds none: gentle ground of the landscape
// round the straight line from start to end, level with that line along the track.
engine::HeightGrid RouteTerrain(engine::Vec3 start, engine::Vec3 end, view::Landscape landscape, std::uint32_t seed);

// Scenery beside a route (trees, rocks, grass, as the landscape grows them), clear of the
// track; stable for a seed.
std::vector<view::WorldObject> RouteScenery(const engine::HeightGrid& ground, const std::vector<engine::Vec3>& track,
                                            float trackWidth, view::Landscape landscape, std::uint32_t seed);

// The kind of an obstacle from its object's name ("Rock_2" -> Rock); Block when unknown.
view::ObjectKind ObstacleKind(const std::string& name);

}  // namespace app
