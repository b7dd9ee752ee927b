// The chase camera's clear view: the ground under it and between it and the vehicle, and
// the rocks and trees in the way, on small grounds of their own.
#ifdef DUSTLINE_HAS_RENDERER
#include "app/render/Camera.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using app::render::ClearView;
using app::view::ObjectKind;
using app::view::WorldObject;

// The heights of a 60 m square of ground round the origin, a sample a metre, at (x, z) as
// `height` says.
std::vector<float> Heights(const std::function<float(float x, float z)>& height) {
    std::vector<float> heights;
    for (int r = 0; r <= 60; ++r)
        for (int c = 0; c <= 60; ++c) heights.push_back(height(float(c) - 30, float(r) - 30));
    return heights;
}

WorldObject Object(ObjectKind kind, float x, float z) {
    WorldObject o;
    o.kind = kind;
    o.position = {x, 0, z};
    return o;
}

enum class Expect { Unmoved, Higher, Nearer };

struct Case {
    std::string name;
    std::function<float(float, float)> height;
    std::vector<WorldObject> objects;
    Expect expect;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The vehicle at the origin heading +z, the camera behind and above it.
const glm::vec3 kFocus{0, 1, 0}, kEye{0, 3.6f, -8.5f};

class ChaseView : public ::testing::TestWithParam<Case> {};

TEST_P(ChaseView, TheCameraStandsOverTheGroundWithTheVehicleInView) {
    const Case& c = GetParam();
    const std::vector<float> heights = Heights(c.height);
    const app::view::Ground ground{61, 61, 1.0f, {-30, 0, -30}, heights, {}};
    const glm::vec3 eye = ClearView(kFocus, kEye, &ground, c.objects);

    EXPECT_GE(eye.y, ground.HeightAt(eye.x, eye.z) + app::render::kEyeOverGround - 1e-3f);
    for (int i = 1; i < 50; ++i) {
        const glm::vec3 p = kFocus + (eye - kFocus) * (float(i) / 50);
        EXPECT_GT(p.y, ground.HeightAt(p.x, p.z)) << "the ground hides the vehicle at " << i << "/50 of the way";
    }
    switch (c.expect) {
        case Expect::Unmoved:
            EXPECT_FLOAT_EQ(glm::distance(eye, kEye), 0);
            break;
        case Expect::Higher:
            EXPECT_GT(eye.y, kEye.y + 0.5f);
            EXPECT_NEAR(eye.z, kEye.z, 1e-3f) << "it rises rather than closing in";
            break;
        case Expect::Nearer:
            // In front of the object's near side, still behind the vehicle.
            EXPECT_LT(glm::distance(eye, kFocus), 4.0f - 1.0f);
            EXPECT_GE(glm::distance(eye, kFocus), app::render::kNearestEye - 1e-3f);
            EXPECT_LT(eye.z, 0);
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Grounds, ChaseView,
    ::testing::Values(
        Case{"OpenGround", [](float, float) { return 0.0f; }, {}, Expect::Unmoved},
        Case{"ABankUnderTheCamera", [](float, float z) { return z < -6 ? 4.0f : 0.0f; }, {}, Expect::Higher},
        Case{"ARidgeBetween", [](float, float z) { return z > -6 && z < -3 ? 3.5f : 0.0f; }, {}, Expect::Higher},
        Case{"ABoulderBetween", [](float, float) { return 0.0f; }, {Object(ObjectKind::Boulder, 0, -4)}, Expect::Nearer},
        Case{"ATreeBetween", [](float, float) { return 0.0f; }, {Object(ObjectKind::Tree, 0, -5)}, Expect::Nearer},
        Case{"ABushBetweenIsSeenOver", [](float, float) { return 0.0f; }, {Object(ObjectKind::Bush, 0, -4)},
             Expect::Unmoved},
        Case{"ARockBesideTheLine", [](float, float) { return 0.0f; }, {Object(ObjectKind::Boulder, 8, -4)},
             Expect::Unmoved},
        Case{"ARockAhead", [](float, float) { return 0.0f; }, {Object(ObjectKind::Boulder, 0, 6)}, Expect::Unmoved}),
    [](const ::testing::TestParamInfo<Case>& p) { return p.param.name; });

TEST(ChaseViewWithoutGround, KeepsTheEyeWhereItWas) {
    EXPECT_FLOAT_EQ(glm::distance(ClearView(kFocus, kEye, nullptr, {}), kEye), 0);
}

}  // namespace
#endif
