// The autopilot drives a simple vehicle (a kinematic bicycle with limited grip, drive and
// brakes) along fixture routes: it finishes, stays on the track, passes obstacles on the
// side with room and backs out when it is stuck.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vehicle/Autopilot.h"

namespace {

using engine::Vec3;
using vehicle::Autopilot;
using vehicle::DriveInput;
using vehicle::Route;
using vehicle::RouteObstacle;

// A kinematic bicycle: the steering input turns the front wheels up to 30 degrees
// (narrowing with speed), throttle pushes at up to 4 m/s², brakes take up to 7 m/s², and a
// bend taken faster than its grip allows slides wide (the turn is capped at a_max / v).
struct Bicycle {
    Vec3 position;
    float heading = 0;  // radians, 0 along +z, positive towards +x
    float speed = 0;
    float grip = 1;
    static constexpr float kWheelbase = 2.6f, kTop = 18, kLateral = 7;

    Vec3 forward() const { return {std::sin(heading), 0, std::cos(heading)}; }
    void Step(const DriveInput& in, float dt) {
        const float steer = in.steer * (0.55f - 0.35f * std::min(1.0f, std::fabs(speed) / kTop));
        float accel = in.throttle * 4.0f * grip - in.brake * 7.0f * grip * (speed > 0 ? 1.0f : -1.0f) - 0.02f * speed;
        if (in.throttle < 0 && speed > 0.3f) accel = in.throttle * 7.0f * grip;  // throttle against motion brakes
        speed = std::clamp(speed + accel * dt, -5.0f, kTop);
        if (std::fabs(speed) < 0.05f && in.throttle == 0) speed = 0;
        float turn = speed / kWheelbase * std::tan(steer);
        const float maxTurn = kLateral * grip / std::max(1.0f, std::fabs(speed));
        turn = std::clamp(turn, -maxTurn, maxTurn);
        heading += turn * dt;
        position = position + forward() * (speed * dt);
    }
};

Route Polyline(const std::vector<Vec3>& corners, float halfWidth, float step = 1) {
    // Straight legs between corners, with each corner rounded by a 20 m arc of samples.
    std::vector<Vec3> points;
    for (std::size_t i = 0; i + 1 < corners.size(); ++i) {
        const Vec3 a = corners[i], b = corners[i + 1];
        const float len = std::hypot(b.x - a.x, b.z - a.z);
        for (float d = 0; d < len; d += step) points.push_back(a + (b - a) * (d / len));
    }
    points.push_back(corners.back());
    // Smooth the corners by averaging neighbours a few times.
    for (int pass = 0; pass < 40; ++pass)
        for (std::size_t i = 1; i + 1 < points.size(); ++i)
            points[i] = (points[i - 1] + points[i] * 2.0f + points[i + 1]) * 0.25f;
    return Route(points, halfWidth);
}

struct Outcome {
    bool finished = false;
    float time = 0;
    float worstOffTrack = 0;  // metres beyond the track's edge at worst
    int obstaclesTouched = 0;
    float fastest = 0;  // m/s
};

// What the bicycle tells the driver of itself beyond where it is and how fast it goes.
struct Told {
    float topSpeed = 0;     // 0: nothing
    float tyreGrip = 1;
    float surfaceGrip = 0;  // 0: the bicycle's grip, all of it put down to the surface
};

// Whether the bicycle (a 2.4 m wide, 4 m long box about its position) overlaps an obstacle.
bool Touches(const Route& route, const Bicycle& b, const RouteObstacle& o) {
    const Route::Projection at = route.Project(b.position);
    return std::fabs(at.s - o.s) < o.halfLength + 2.0f && std::fabs(at.lateral - o.lateral) < o.halfWidth + 1.2f;
}

Outcome Drive(const Route& route, float seconds, Bicycle bike = {}, Told told = {}) {
    Autopilot pilot;
    Outcome run;
    std::vector<bool> touched(route.obstacles.size(), false);
    const float dt = 1.0f / 60.0f;
    for (; run.time < seconds; run.time += dt) {
        const DriveInput in = pilot.Drive(
            route, {bike.position, bike.forward(), bike.speed, told.surfaceGrip > 0 ? told.surfaceGrip : bike.grip, 0, 0, told.topSpeed, told.tyreGrip},
            dt);
        for (int k = 0; k < 2; ++k) bike.Step(in, dt / 2);
        run.fastest = std::max(run.fastest, bike.speed);
        const Route::Projection at = route.Project(bike.position);
        run.worstOffTrack = std::max(run.worstOffTrack, std::fabs(at.lateral) - route.halfWidth());
        for (std::size_t i = 0; i < route.obstacles.size(); ++i)
            if (!touched[i] && Touches(route, bike, route.obstacles[i])) touched[i] = true, ++run.obstaclesTouched;
        if (at.s >= route.length() - 0.5f) {
            run.finished = true;
            break;
        }
    }
    return run;
}

struct Course {
    const char* name;
    std::vector<Vec3> corners;
    float halfWidth;
    std::vector<RouteObstacle> obstacles;
    float grip;
    float within;  // seconds
};

class Courses : public ::testing::TestWithParam<Course> {};

TEST_P(Courses, AreDrivenToTheEndOnTheTrackClearOfObstacles) {
    const Course& c = GetParam();
    Route route = Polyline(c.corners, c.halfWidth);
    route.obstacles = c.obstacles;
    Bicycle bike;
    bike.grip = c.grip;
    bike.position = route.PointAt(0);
    const Vec3 t = route.TangentAt(0);
    bike.heading = std::atan2(t.x, t.z);
    const Outcome run = Drive(route, 120, bike);
    EXPECT_TRUE(run.finished) << "after " << run.time << " s";
    EXPECT_LT(run.time, c.within);
    EXPECT_LT(run.worstOffTrack, 0.6f);
    EXPECT_EQ(run.obstaclesTouched, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, Courses,
    ::testing::Values(
        Course{"Straight", {{0, 0, 0}, {0, 0, 200}}, 5, {}, 1, 20},
        Course{"Zigzag", {{0, 0, 0}, {0, 0, 60}, {40, 0, 100}, {0, 0, 140}, {-40, 0, 180}, {-40, 0, 240}}, 4.5f, {}, 1, 40},
        Course{"HairpinOnSand", {{0, 0, 0}, {0, 0, 80}, {40, 0, 100}, {40, 0, 20}}, 4.5f, {}, 0.6f, 50},
        // Obstacles on alternate sides and one in the middle: passed on the side with room.
        Course{"Slalom",
               {{0, 0, 0}, {0, 0, 260}},
               4.5f,
               {{50, 1.5f, 1, 1}, {80, -1.8f, 0.6f, 0.6f}, {110, 2.0f, 2, 0.5f}, {150, 0, 0.75f, 0.75f}, {200, -1.5f, 1, 1}},
               1,
               40}),
    [](const auto& param) { return std::string(param.param.name); });

// Each vehicle is driven to what it can do: never above its own top speed, and round bends
// as fast as its tyres allow.
TEST(Autopilot, DrivesEachVehicleToItsOwnTopSpeedAndGrip) {
    const Route straight = Polyline({{0, 0, 0}, {0, 0, 200}}, 5);
    const Outcome open = Drive(straight, 60), capped = Drive(straight, 60, {}, {10, 1});
    EXPECT_TRUE(capped.finished);
    EXPECT_GT(open.fastest, 14.0f);
    EXPECT_LT(capped.fastest, 10.2f);

    const Route zigzag = Polyline({{0, 0, 0}, {0, 0, 60}, {40, 0, 100}, {0, 0, 140}, {-40, 0, 180}, {-40, 0, 240}}, 4.5f);
    auto start = [&](float grip) {
        Bicycle b;
        b.grip = grip;
        b.position = zigzag.PointAt(0);
        return b;
    };
    const Outcome ordinary = Drive(zigzag, 120, start(1.4f), {0, 1, 1}),
                  grippy = Drive(zigzag, 120, start(1.4f), {0, 1.4f, 1});
    ASSERT_TRUE(ordinary.finished && grippy.finished);
    EXPECT_LT(grippy.time, ordinary.time * 0.95f) << "grippier tyres, faster bends";
    EXPECT_LT(grippy.worstOffTrack, 0.6f);
}

TEST(Autopilot, PassesAnObstacleOnTheSideWithRoom) {
    Route route = Polyline({{0, 0, 0}, {0, 0, 100}}, 4);
    route.obstacles = {{50, 1.6f, 1.0f, 1.0f}};  // right of the centre line: room on the left
    Autopilot pilot;
    EXPECT_EQ(pilot.LineOffset(route, 10), 0);
    EXPECT_LT(pilot.LineOffset(route, 50), 0.6f - 1.2f - 0.5f) << "its side half a metre clear";
    EXPECT_GT(pilot.LineOffset(route, 50), -4.0f) << "still on the track";
    route.obstacles = {{50, -1.6f, 1.0f, 1.0f}};
    EXPECT_GT(pilot.LineOffset(route, 50), -0.6f + 1.2f + 0.5f);
}

TEST(Autopilot, SlowsForBendsAndCrests) {
    const Route straight = Polyline({{0, 0, 0}, {0, 0, 300}}, 5);
    const Route bend = Polyline({{0, 0, 0}, {0, 0, 100}, {60, 0, 100}}, 5);
    std::vector<Vec3> crest;
    for (float z = 0; z <= 200; z += 1) crest.push_back({0, 3.0f * std::exp(-(z - 100) * (z - 100) / 200.0f), z});
    const Route hump(crest, 5);
    Autopilot pilot;
    const float open = pilot.SpeedLimitAt(straight, 100);
    EXPECT_LT(pilot.SpeedLimitAt(bend, 100), 0.6f * open);
    EXPECT_LT(pilot.SpeedLimitAt(hump, 100), 0.6f * open);
}

TEST(Autopilot, BacksUpWhenStuckThenDrivesOn) {
    const Route route = Polyline({{0, 0, 0}, {0, 0, 100}}, 5);
    Autopilot pilot;
    const float dt = 1.0f / 60.0f;
    DriveInput in;
    float firstReverse = -1;
    // Held against a wall: asking for speed, going nowhere.
    for (float t = 0; t < 3 && firstReverse < 0; t += dt) {
        in = pilot.Drive(route, {{0, 0, 10}, {0, 0, 1}, 0}, dt);
        if (in.throttle < 0) firstReverse = t;
    }
    EXPECT_GT(firstReverse, 1.0f);
    EXPECT_LT(firstReverse, 2.5f);
    EXPECT_TRUE(pilot.reversing());
    for (float t = 0; t < 2.5f; t += dt) in = pilot.Drive(route, {{0, 0, 9}, {0, 0, 1}, -1.0f}, dt);
    EXPECT_FALSE(pilot.reversing());
    EXPECT_GT(in.throttle, 0);
}

TEST(Autopilot, TurnsRoundWhenFacingTheWrongWay) {
    const Route route = Polyline({{0, 0, 0}, {0, 0, 200}}, 5);
    Bicycle bike;
    bike.position = {0, 0, 20};
    bike.heading = 3.14159f;  // facing the start
    const Outcome run = Drive(route, 60, bike);
    EXPECT_TRUE(run.finished);
}

}  // namespace

namespace {

// Before its start and past its finish a route runs on as it ends: a straight line eastward
// has no bend at either end, whichever way it points.
TEST(Route, RunsOnAsItEndsBeforeTheStartAndPastTheFinish) {
    const Route east = Polyline({{0, 0, 0}, {100, 0, 0}}, 5);
    for (const float s : {-10.0f, 0.0f, 50.0f, 100.0f, 110.0f}) {
        EXPECT_NEAR(east.TangentAt(s).x, 1, 1e-5f) << s;
        EXPECT_NEAR(east.CurvatureAt(s, 10), 0, 1e-5f) << s;
    }
}

}  // namespace
