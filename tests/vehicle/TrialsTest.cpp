// The test track's figures follow the tuning they measure: each knob moves its own figure
// the right way (and a vehicle that cannot be built is an error, not figures).
#include "vehicle/Trials.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/Physics.h"

namespace {

using vehicle::TrialFigures;

// A mid-sized vehicle as the level's templates build one, with `tune` applied.
vehicle::TrialVehicle Car(std::function<void(vehicle::VehicleController&, engine::Rigidbody&)> tune = {}) {
    // The lambda holds its own copy of `tune`, so the builder stays usable after this function has
    // returned.
    return [tune](engine::Engine& e, engine::Scene&, std::string&) {
        engine::GameObject& car = e.CreateObject("Car");
        auto& controller = car.AddComponent<vehicle::VehicleController>();
        auto& body = car.AddComponent<engine::Rigidbody>();
        body.mass = 1200;
        body.centerOfMass = {0, 0.55f, 0};
        auto& chassis = car.AddComponent<engine::Collider>();
        chassis.size = {2.0f, 1.0f, 4.0f};
        chassis.center = {0, 1.02f, 0};
        controller.trackWidth = 1.8f;
        controller.wheelBase = 2.9f;
        // Runs after the values above are set, so a knob scales them: 1.5 times the mass gives
        // 1800, not a change that is then overwritten. An empty `tune` must be skipped, as calling
        // an empty std::function throws.
        if (tune) tune(controller, body);
        return true;
    };
}

struct Knob {
    const char* name;
    std::function<void(vehicle::VehicleController&, engine::Rigidbody&)> tune;
    // A pointer to member, so one loop can compare a different figure for each row.
    float TrialFigures::*figure;
    float better;  // +1: the figure must grow, -1: shrink
};

TEST(Trials, EachKnobMovesItsOwnFigure) {
    const vehicle::TrialResult base = vehicle::RunTrials(Car());
    ASSERT_TRUE(base.ok) << base.error;
    const Knob knobs[] = {
        {"MorePower", [](auto& c, auto&) { c.enginePower *= 1.4f; }, &TrialFigures::acceleration, -1},
        {"Heavier", [](auto&, auto& b) { b.mass = b.mass * 1.5f; }, &TrialFigures::acceleration, +1},
        {"HigherTopSpeed", [](auto& c, auto&) { c.maxSpeed *= 1.3f; }, &TrialFigures::topSpeed, +1},
        {"LessGrip", [](auto& c, auto&) { c.grip *= 0.7f; }, &TrialFigures::cornering, -1},
        {"WeakerBrakes", [](auto& c, auto&) { c.brakeForce *= 0.5f; }, &TrialFigures::stopping, +1},
    };
    for (const Knob& k : knobs) {
        const vehicle::TrialResult r = vehicle::RunTrials(Car(k.tune));
        ASSERT_TRUE(r.ok) << k.name << ": " << r.error;
        // The sign turns a wanted drop into a positive gain, which must exceed 5% of the base
        // figure. With a base of 10 and `better` -1, a result of 9 gives 1 > 0.5 and passes, while
        // 9.6 gives 0.4 and fails.
        EXPECT_GT(k.better * (r.figures.*k.figure - base.figures.*k.figure), 0.05f * base.figures.*k.figure) << k.name;
    }
    // Compared exactly, without a tolerance, so any drift between two identical runs fails.
    EXPECT_EQ(vehicle::RunTrials(Car()).figures.cornering, base.figures.cornering) << "the same vehicle, the same figures";
}

TEST(Trials, AVehicleThatCannotBeBuiltIsAnError) {
    const vehicle::TrialResult r = vehicle::RunTrials([](engine::Engine&, engine::Scene&, std::string& error) {
        error = "broken";
        return false;
    });
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "broken");
    // This builder reports success but creates nothing, which must still end as an error with some
    // message; its wording is left open.
    const vehicle::TrialResult none = vehicle::RunTrials([](engine::Engine&, engine::Scene&, std::string&) { return true; });
    EXPECT_FALSE(none.ok);
    EXPECT_FALSE(none.error.empty());
}

}  // namespace
