#pragma once
// The chase camera of the level: on the level scene's camera object, it follows the
// player's vehicle from behind and above, and the renderer draws the world from where it
// stands. It keeps its distance (never nearer than `nearest` to the vehicle's centre), and
// stays out of the ground and of everything solid; when a rise, a rock or a tree comes
// between it and the vehicle it rises over it or swings round it rather than closing in.
// Light props (barrels, crates), bushes, grass and the finish gate are looked through. Its
// moves are smoothed: it never jumps more than `largestStep` in a frame, except when the
// vehicle itself is put somewhere else. At the finish it circles the vehicle slowly; on the
// fail and revive screens it looks down on it from higher up.
//
// Nothing here draws: the rule runs in the game's frame, with or without a window, so a
// scenario can read where the camera is (`state.camera`).
#include <cstdint>
#include <vector>

#include "engine/FieldTable.h"
#include "engine/HeightGrid.h"
#include "engine/Math.h"
#include "engine/Object.h"

namespace camera {

// Something solid, as the camera keeps clear of it: an upright cylinder, or a tree: a
// narrow trunk up to `crown`, the crown's full radius above it.
struct Solid {
    float x = 0, z = 0, radius = 1;
    float bottom = 0, top = 1;
    float crown = -1e9f;  // below this height only the trunk stands
    float trunk = 0;      // the trunk's radius
    float RadiusAt(float y) const { return y < crown ? trunk : radius; }
};

// What the camera must stay out of and see past: the ground, the trees and rocks beside
// the track, and the solid obstacles on it.
struct World {
    const engine::HeightGrid* ground = nullptr;
    const std::vector<Solid>* scenery = nullptr;
    const std::vector<Solid>* obstacles = nullptr;
};

// The camera stays this far over the ground under it, and the line to the vehicle this far
// over the ground along the way.
inline constexpr float kOverGround = 1.2f;
inline constexpr float kLineOverGround = 0.25f;

bool Inside(const World& world, engine::Vec3 p);
// The line from `eye` to `focus` passes over the ground and through nothing solid (the last
// `spare` metres before the focus, where the vehicle itself stands, are not looked at).
bool LineClear(const World& world, engine::Vec3 eye, engine::Vec3 focus, float spare = 0.8f);

// Where the camera wants to stand round `focus`: at `distance`, `elevation` degrees up,
// `azimuth` degrees round from behind the vehicle (positive to its right). Among the places
// it may rise or swing to, the cheapest one with a clear view of the focus, and out of
// everything; `preferred` is the choice of the frame before (kept while it stays clear).
struct Aim {
    engine::Vec3 eye;
    int choice = 0;     // which place was taken (0: the one asked for)
    bool clear = true;  // false: none was clear, the one asked for is given
};
Aim ChooseEye(const World& world, engine::Vec3 focus, engine::Vec3 forward, float distance, float elevation,
              float azimuth, int preferred);

}  // namespace camera

class ChaseCamera : public engine::Component {
    DUSTLINE_COMPONENT(ChaseCamera)
public:
    float distance = 9.0f;      // metres from the vehicle's centre, at rest...
    float distanceAtSpeed = 12.5f;  // ... and at 30 m/s
    float elevation = 17.0f;    // degrees over the vehicle's centre
    float nearest = 3.6f;       // never nearer to the vehicle's centre than this
    float largestStep = 0.95f;  // metres the camera moves in a frame at most
    float follow = 5.0f;        // 1/s: how quickly it catches up with where it wants to be

    static inline engine::Ref<ChaseCamera> Instance;

    void Awake() override;
    void Update() override;

    bool placed() const { return placed_; }
    engine::Vec3 eye() const { return eye_; }
    engine::Vec3 aim() const { return aim_; }
    engine::Vec3 focus() const { return focus_; }
    // A ray from the camera to the vehicle's centre meets nothing solid (the physics world's
    // colliders and ground, light props looked through, and the trees and rocks beside the
    // track).
    bool Sees() const;

    static void Describe(engine::FieldTable<ChaseCamera>& t);

private:
    void GatherSolids(engine::Vec3 around);
    camera::World World() const { return {ground_, &scenery_, &obstacles_}; }
    void KeepOut(engine::Vec3 forward);

    bool placed_ = false;
    engine::Vec3 eye_, aim_, focus_;
    int choice_ = 0;
    float orbit_ = 0;  // degrees swung round the vehicle at the finish
    // The solids near the vehicle, gathered again once it has moved on.
    std::vector<camera::Solid> scenery_, obstacles_;
    engine::Vec3 gatheredAt_;
    bool gathered_ = false;
    const engine::HeightGrid* ground_ = nullptr;
    const void* level_ = nullptr;
};
