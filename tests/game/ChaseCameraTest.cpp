// The chase camera's choice of where to stand, on small grounds of its own: where it is
// asked to when that is clear; over a rock or a rise that would hide the vehicle; round a
// wall too high to rise over; never nearer to the vehicle than it was asked to stand.
#include "game/Level/ChaseCamera.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// A 120 m square of ground round the origin, its height at (x, z) as `height` says.
engine::HeightGrid Ground(const std::function<float(float x, float z)>& height) {
    engine::HeightGrid g;
    g.columns = g.rows = 121;
    g.cellSize = 1;
    g.origin = {-60, 0, -60};
    for (int r = 0; r < g.rows; ++r)
        for (int c = 0; c < g.columns; ++c) g.heights.push_back(height(float(c) - 60, float(r) - 60));
    return g;
}

enum class Expect { Asked, Higher, SwungRound };

struct Case {
    std::string name;
    std::function<float(float, float)> height;
    std::vector<camera::Solid> solids;
    Expect expect;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The vehicle's centre at the origin, heading +z; the camera asked for 9 m behind, 17
// degrees up.
const engine::Vec3 kFocus{0, 1, 0}, kForward{0, 0, 1};
constexpr float kDistance = 9, kElevation = 17;

class ChaseCameraPlace : public ::testing::TestWithParam<Case> {};

TEST_P(ChaseCameraPlace, SeesTheVehicleFromItsDistance) {
    const Case& c = GetParam();
    const engine::HeightGrid ground = Ground(c.height);
    const camera::World world{&ground, &c.solids, nullptr};
    const camera::Aim aim = camera::ChooseEye(world, kFocus, kForward, kDistance, kElevation, 0, 0);
    const camera::Aim asked = camera::ChooseEye({nullptr, nullptr, nullptr}, kFocus, kForward, kDistance, kElevation, 0, 0);

    ASSERT_TRUE(aim.clear);
    EXPECT_NEAR(engine::Length(aim.eye - kFocus), kDistance, 1e-3f) << "it keeps its distance";
    EXPECT_TRUE(camera::LineClear(world, aim.eye, kFocus));
    EXPECT_FALSE(camera::Inside(world, aim.eye));
    EXPECT_GE(aim.eye.y, ground.HeightAt(aim.eye.x, aim.eye.z) + camera::kOverGround - 1e-3f);
    switch (c.expect) {
        case Expect::Asked:
            EXPECT_EQ(aim.choice, 0);
            EXPECT_NEAR(engine::Length(aim.eye - asked.eye), 0, 1e-4f);
            break;
        case Expect::Higher:
            EXPECT_GT(aim.eye.y, asked.eye.y + 0.5f);
            EXPECT_NEAR(aim.eye.x, 0, 1e-3f) << "it rises rather than swinging";
            break;
        case Expect::SwungRound:
            EXPECT_GT(std::fabs(aim.eye.x), 2.0f) << "round to one side";
            break;
    }
    // Kept while the asked place stays blocked: the frame after, the same choice.
    EXPECT_EQ(camera::ChooseEye(world, kFocus, kForward, kDistance, kElevation, 0, aim.choice).choice, aim.choice);
}

INSTANTIATE_TEST_SUITE_P(
    Grounds, ChaseCameraPlace,
    ::testing::Values(
        Case{"FlatAndOpen", [](float, float) { return 0.0f; }, {}, Expect::Asked},
        Case{"ARockBehind", [](float, float) { return 0.0f; }, {{0, -4, 1.2f, 0, 2.2f}}, Expect::Higher},
        Case{"ARiseBehind", [](float, float z) { return z < -3 ? std::min(3.5f, (-3 - z) * 0.8f) : 0.0f; }, {},
             Expect::Higher},
        Case{"AWallBehindTooHighToRiseOver", [](float, float) { return 0.0f; },
             {{0, -5, 1.5f, 0, 40}, {-1.5f, -5, 1.5f, 0, 40}, {1.5f, -5, 1.5f, 0, 40}}, Expect::SwungRound}),
    [](const auto& p) { return p.param.name; });

}  // namespace
