// The raycast vehicle as a player meets it: it stands still when parked, pulls away and
// brakes gradually, reverses, steers less at speed, stops dead when frozen, is put back on
// its wheels, cannot drive through an obstacle, and drives the same way twice.
#include "vehicle/VehicleController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "VehicleKit.h"

namespace {

using vehicletest::Ground;
using vehicletest::Rig;

struct RestCase {
    const char* name;
    float slope;  // rise over run along the vehicle's heading
};

class AtRest : public ::testing::TestWithParam<RestCase> {};

TEST_P(AtRest, AParkedVehicleNeitherCreepsNorJitters) {
    Rig rig(Ground(GetParam().slope));
    rig.Run(2);  // dropped half a metre; settled
    const engine::Vec3 p0 = rig.position();
    float wobble = 0;
    for (int i = 0; i < 600; ++i) {  // ten seconds
        rig.Run(1.0 / 60);
        wobble = std::max(wobble, engine::Length(rig.body->velocity));
    }
    EXPECT_LT(engine::Length(rig.position() - p0), 0.005f) << "no creep";
    EXPECT_LT(wobble, 0.01f) << "no jitter";
    EXPECT_EQ(rig.controller->telemetry().wheelsTouching, 4);
}

INSTANTIATE_TEST_SUITE_P(Vehicle, AtRest,
                         ::testing::Values(RestCase{"Flat", 0}, RestCase{"Slope15Percent", 0.15f},
                                           RestCase{"Slope35Percent", 0.35f}),
                         [](const ::testing::TestParamInfo<RestCase>& p) { return std::string(p.param.name); });

// Full throttle to top speed, then full brake: the distance it takes to stop.
float BrakingDistanceFrom(float topSpeed) {
    Rig rig(Ground());
    rig.controller->maxSpeed = topSpeed;
    rig.controller->enginePower = 1e6f;  // the governor, not the power, sets the top speed
    rig.Run(1);
    rig.Drive(1);
    rig.Run(10);
    rig.Drive(0, 0, 1);
    const float z0 = rig.position().z;
    for (int i = 0; i < 600 && rig.speed() > 0.05f; ++i) rig.Run(1.0 / 60);
    EXPECT_LT(rig.speed(), 0.05f);
    return rig.position().z - z0;
}

TEST(Vehicle, FullThrottlePullsAwayGraduallyToTopSpeedAndBrakingStopsIt) {
    Rig rig(Ground());
    rig.Run(1);
    rig.Drive(1);
    rig.Run(1.0 / 60);
    EXPECT_LT(rig.speed(), 0.5f) << "not at speed in one frame";
    rig.Run(1);
    EXPECT_GT(rig.speed(), 3.0f);
    EXPECT_LT(rig.speed(), rig.controller->maxSpeed * 0.7f);
    rig.Run(10);
    EXPECT_NEAR(rig.speed(), rig.controller->maxSpeed, rig.controller->maxSpeed * 0.08f);

    const float slow = BrakingDistanceFrom(10), fast = BrakingDistanceFrom(20);
    EXPECT_GT(slow, 2.0f);
    EXPECT_GT(fast, slow * 2.5f) << "stopping takes longer from higher speed";
}

TEST(Vehicle, ANegativeThrottleBrakesThenReverses) {
    Rig rig(Ground());
    rig.Run(1);
    rig.Drive(1);
    rig.Run(3);
    rig.Drive(-1);
    rig.Run(0.3);
    EXPECT_GT(rig.speed(), 0.5f) << "still rolling forward while it brakes";
    rig.Run(5);
    EXPECT_NEAR(rig.speed(), -rig.controller->reverseSpeed, 0.5f);
    EXPECT_EQ(rig.controller->telemetry().gear, -1);
}

TEST(Vehicle, SteeringTurnsEachWayAndNarrowsWithSpeed) {
    auto turned = [](float steer) {
        Rig rig(Ground());
        rig.Run(1);
        rig.Drive(0.5f, steer);
        rig.Run(2);
        const float h = rig.controller->heading();
        return h > 180 ? h - 360 : h;
    };
    EXPECT_GT(turned(1), 20.0f) << "right: the heading goes from +z towards +x";
    EXPECT_LT(turned(-1), -20.0f);

    Rig rig(Ground());
    rig.Run(1);
    rig.Drive(0.2f, 1);
    rig.Run(1);
    const float slowLock = rig.controller->telemetry().wheels[0].steer;
    rig.Drive(1, 0);
    rig.Run(10);
    rig.Drive(1, 1);
    rig.Run(0.5);
    const float fastLock = rig.controller->telemetry().wheels[0].steer;
    EXPECT_GT(fastLock, 0.0f);
    EXPECT_GT(slowLock, fastLock * 2) << "less lock at speed";
}

TEST(Vehicle, AFrozenVehicleStopsDeadAndNoLongerReacts) {
    Rig rig(Ground());
    rig.Run(1);
    rig.Drive(1, 0.3f);
    rig.Run(3);
    rig.controller->SetKinematic(true);
    rig.Run(1.0 / 60);
    const engine::Vec3 stopped = rig.position();
    rig.Run(2);  // still on full throttle
    EXPECT_EQ(rig.position(), stopped);
    EXPECT_EQ(rig.body->velocity, engine::Vec3{});
    EXPECT_EQ(rig.speed(), 0) << "what the HUD and the sound read stands still too";
    EXPECT_EQ(rig.controller->telemetry().throttle, 0);

    rig.controller->SetKinematic(false);
    rig.Drive(0);
    rig.Run(1);
    EXPECT_LT(engine::Length(rig.body->velocity), 0.05f) << "released, it starts from rest";
}

TEST(Vehicle, OnItsRoofItIsPutBackOnItsWheelsOnTheRoute) {
    Rig rig(Ground());
    rig.controller->SetRoute({{0, 0, 0}, {0, 0, 100}});
    rig.car->transform().SetPositionAndRotation({6, 2, 30}, engine::Quat::Euler(0, 0, 180));
    rig.Run(1.0);
    EXPECT_LT(rig.car->transform().rotation().Rotate(engine::Vec3::up()).y, 0) << "on its roof";
    rig.Run(rig.controller->recoverAfter + 1.5);
    EXPECT_EQ(rig.controller->telemetry().recoveries, 1u);
    EXPECT_GT(rig.car->transform().rotation().Rotate(engine::Vec3::up()).y, 0.99f);
    EXPECT_NEAR(rig.position().x, 0, 0.05f) << "on the route";
    EXPECT_NEAR(rig.position().z, 30, 0.5f);
    EXPECT_EQ(rig.controller->telemetry().wheelsTouching, 4);
}

// A vehicle in trouble is handed to whoever the game named to put it back, with what the
// trouble is: on its roof for `recoverAfter`, held on the throttle against a wall without
// getting a metre for `stuckAfter`, out of the world (nothing under it).
struct TroubleCase {
    const char* name;
    vehicle::Trouble why;
    double within;  // s until it is handed over
};

void PrintTo(const TroubleCase& c, std::ostream* os) { *os << c.name; }

class InTrouble : public ::testing::TestWithParam<TroubleCase> {};

TEST_P(InTrouble, IsHandedToItsRescueWithWhatTheTroubleIs) {
    const TroubleCase c = GetParam();
    Rig rig(Ground());
    std::vector<vehicle::Trouble> told;
    rig.controller->SetRescue([&](vehicle::Trouble why) {
        told.push_back(why);
        rig.controller->PlaceAt(0, -100, 0);  // out of the way
        return true;
    });
    switch (c.why) {
        case vehicle::Trouble::Flipped:
            rig.car->transform().SetPositionAndRotation({6, 2, 30}, engine::Quat::Euler(0, 0, 180));
            break;
        case vehicle::Trouble::Stuck: {
            engine::GameObject& wall = rig.engine->CreateObject("Wall");
            wall.transform().SetPosition({0, 1.5f, 12});
            wall.AddComponent<engine::Collider>().size = engine::Vec3{20, 3, 1};
            rig.Run(0.5);
            rig.Drive(1);
            break;
        }
        case vehicle::Trouble::Outside:
            rig.controller->PlaceAt(0, 192, 0);
            rig.Drive(1);  // over the ground's end
            break;
    }
    rig.Run(c.within - 0.5);
    EXPECT_TRUE(told.empty()) << "handed over too soon";
    rig.Run(1.5);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], c.why);
    EXPECT_EQ(rig.controller->telemetry().recoveries, 1u);
}

INSTANTIATE_TEST_SUITE_P(Troubles, InTrouble,
                         ::testing::Values(TroubleCase{"OnItsRoof", vehicle::Trouble::Flipped, 3.8},
                                           TroubleCase{"AgainstAWall", vehicle::Trouble::Stuck, 6.5},
                                           TroubleCase{"OverTheEdge", vehicle::Trouble::Outside, 2.5}),
                         [](const auto& p) { return std::string(p.param.name); });

class Counter : public engine::Component {
    DUSTLINE_COMPONENT(VehicleTestCounter)
public:
    int contacts = 0;
    void OnTriggerEnter(engine::Collider&) override { ++contacts; }
    DUSTLINE_NO_FIELDS(Counter)
};

// Held on the throttle against a rock the vehicle bounces off it and presses against it:
// one meeting, one contact.
TEST(Vehicle, DrivingIntoAnObstacleRaisesItsContactAndDoesNotPassThrough) {
    Rig rig(Ground());
    engine::GameObject& rock = rig.engine->CreateObject("Rock");
    rock.SetTag("Obstacle");
    rock.transform().SetPosition({0, 0.75f, 25});
    rock.AddComponent<engine::Collider>().size = {3, 1.5f, 2};
    auto& counter = rock.AddComponent<Counter>();
    rig.Run(1);
    rig.Drive(1);
    rig.Run(6);
    EXPECT_EQ(counter.contacts, 1);
    EXPECT_LT(rig.position().z, 25 - 1 - 1.5f) << "stopped at the rock, not through it";
    EXPECT_GE(rig.controller->telemetry().impacts, 1u);
}

TEST(Vehicle, TheSameInputsDriveTheSameWay) {
    auto drive = [] {
        Rig rig(Ground(0.05f));
        rig.Run(1);
        rig.Drive(1, 0.4f);
        rig.Run(3);
        rig.Drive(-1, -0.7f, 0.2f);
        rig.Run(2);
        rig.Drive(0.8f, -1);
        rig.Run(3);
        const engine::Vec3 p = rig.position();
        return std::to_string(p.x) + " " + std::to_string(p.y) + " " + std::to_string(p.z);
    };
    EXPECT_EQ(drive(), drive());
}

}  // namespace
