#pragma once
// Keeps the player on the level's route. Every frame it follows the vehicle's place along
// the route (the HUD's progress bar shows it from start to finish), puts up the wrong-way
// sign once the vehicle has faced back along the route for `wrongWayAfter` seconds, and
// puts the vehicle back on the route when it is in trouble: stuck or on its roof (the
// vehicle says so) or out of the world (past the fence round the ground, or fallen off
// it). A vehicle put back stands on the route behind where it got into trouble, facing
// along the route, clear of the obstacles and short of the finish, and the HUD says what
// happened ("STUCK - BACK ON TRACK"). Each time a `reset` record is traced. Held by the
// level scene's `Ground` object, beside the `LevelGround` whose route it reads.
#include <string>
#include <vector>

#include "engine/FieldTable.h"
#include "engine/Object.h"
#include "engine/Ui.h"
#include "vehicle/VehicleController.h"

namespace vehicle {
class Route;
}

class RouteKeeper : public engine::Component {
    DUSTLINE_COMPONENT(RouteKeeper)
public:
    engine::Ref<engine::Image> progressBar;   // filled from start (0) to finish (1)
    engine::Ref<engine::GameObject> wrongWaySign;
    engine::Ref<engine::Text> resetNotice;    // shown for `noticeTime` seconds after a reset
    float wrongWayAfter = 2.0f;
    float noticeTime = 3.0f;

    static inline engine::Ref<RouteKeeper> Instance;

    void Awake() override;
    void Update() override;

    // 0 at the start, 1 at the finish: the vehicle's place projected on the route.
    float progress() const { return progress_; }
    bool wrongWay() const { return wrongWayShown_; }

    // Puts the player's vehicle back on the route; false when there is no route to put it on.
    bool Rescue(vehicle::Trouble why);

    static void Describe(engine::FieldTable<RouteKeeper>& t);

private:
    struct Spot {
        float s = 0;
        engine::Vec3 at;
        float heading = 0;  // degrees, as for VehicleController::PlaceAt
    };
    void Seat(vehicle::VehicleController& car);
    void Follow(const vehicle::Route& route, engine::Vec3 p);
    void WatchTheWay(const vehicle::Route& route, const vehicle::VehicleController& car, float dt);
    bool InsideTheWorld(engine::Vec3 p) const;
    Spot ClearSpot(const vehicle::Route& route, float s) const;
    void ShowWrongWay(bool value);
    void Tell(vehicle::Trouble why);

    const vehicle::VehicleController* seated_ = nullptr;
    float s_ = 0;             // the vehicle's place along the route, metres
    engine::Vec3 lastAt_;     // where the vehicle was in the frame before
    bool following_ = false;  // s_ and lastAt_ hold
    float lastInsideS_ = 0;   // where it last was on the ground inside the world
    float progress_ = 0;
    float backwards_ = 0;     // s the vehicle has faced back along the route
    bool wrongWayShown_ = false;
    float noticeLeft_ = 0;
};
