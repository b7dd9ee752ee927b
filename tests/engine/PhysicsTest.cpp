// The overlap step: bodies that run into colliders raise one trigger contact per meeting.
#include "engine/Physics.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "EngineTestKit.h"

namespace {

using engine::GameObject;
using engine::Quat;
using engine::Vec3;
using enginetest::Journal;
using enginetest::Note;
using enginetest::Steps;
using Lines = std::vector<std::string>;

class ContactProbe : public engine::Component {
    DUSTLINE_COMPONENT(PhysicsTestContactProbe)
public:
    void OnTriggerEnter(engine::Collider& other) override {
        Note(gameObject().name() + "<-" + other.gameObject().name());
    }
    DUSTLINE_NO_FIELDS(ContactProbe)
};

std::unique_ptr<engine::Engine> EngineWithContacts(bool detect) {
    engine::RegisterEngineComponents();
    engine::EngineConfig cfg;
    cfg.buildScenes = {enginetest::EmptyScene()};
    cfg.detectTriggerContacts = detect;
    auto e = std::make_unique<engine::Engine>(std::move(cfg));
    e->Launch();
    return e;
}

GameObject& Box(engine::Engine& e, const std::string& name, Vec3 position, Vec3 size, bool body,
                Quat rotation = Quat::identity()) {
    GameObject& g = e.CreateObject(name);
    g.transform().SetPositionAndRotation(position, rotation);
    g.AddComponent<engine::Collider>().size = size;
    if (body) g.AddComponent<engine::Rigidbody>();
    g.AddComponent<ContactProbe>();
    return g;
}

class OverlapStepTest : public ::testing::Test {
protected:
    void SetUp() override { Journal().clear(); }
};

struct OverlapCase {
    const char* name;
    Vec3 position;  // of a 2 x 2 x 2 collider; the body is a 2 x 2 x 2 box at the origin
    Vec3 size;
    Quat rotation;
    bool contact;
};

std::string CaseName(const ::testing::TestParamInfo<OverlapCase>& param) { return param.param.name; }

class OverlapCases : public OverlapStepTest, public ::testing::WithParamInterface<OverlapCase> {};

TEST_P(OverlapCases, BoxesThatOverlapRaiseAContactToBothSides) {
    const OverlapCase& c = GetParam();
    auto e = EngineWithContacts(true);
    Box(*e, "Body", {}, {2, 2, 2}, true);
    Box(*e, "Other", c.position, c.size, false, c.rotation);
    Steps(*e, 1);
    const Lines both = {"Body<-Other", "Other<-Body"};
    EXPECT_EQ(Journal(), c.contact ? both : Lines{});
}

INSTANTIATE_TEST_SUITE_P(
    Physics, OverlapCases,
    ::testing::Values(OverlapCase{"Overlapping", {1.5f, 0, 0}, {2, 2, 2}, Quat::identity(), true},
                      OverlapCase{"Apart", {3, 0, 0}, {2, 2, 2}, Quat::identity(), false},
                      OverlapCase{"FacesTouching", {2, 0, 0}, {2, 2, 2}, Quat::identity(), false},
                      OverlapCase{"AboveOnly", {0, 2.5f, 0}, {2, 2, 2}, Quat::identity(), false},
                      // A 6-long plank 3.5 away along z reaches the body only when turned to lie along z.
                      OverlapCase{"PlankAcross", {0, 0, 3.5f}, {6, 1, 1}, Quat::identity(), false},
                      OverlapCase{"PlankTurnedTowards", {0, 0, 3.5f}, {6, 1, 1}, Quat::Euler(0, 90, 0), true}),
    CaseName);

TEST_F(OverlapStepTest, OneContactPerMeetingUntilTheBoxesSeparate) {
    auto e = EngineWithContacts(true);
    GameObject& body = Box(*e, "Body", {-5, 0, 0}, {2, 2, 2}, true);
    Box(*e, "Rock", {}, {2, 2, 2}, false);
    Steps(*e, 2);
    EXPECT_TRUE(Journal().empty());

    body.transform().SetPosition({0.5f, 0, 0});
    Steps(*e, 5);  // stays inside
    EXPECT_EQ(Journal(), (Lines{"Body<-Rock", "Rock<-Body"}));

    body.transform().SetPosition({5, 0, 0});
    Steps(*e, 1);
    body.transform().SetPosition({-0.5f, 0, 0});
    Steps(*e, 1);  // a second meeting
    EXPECT_EQ(Journal().size(), 4u);
}

TEST_F(OverlapStepTest, TwoBodiesMeetOnce) {
    auto e = EngineWithContacts(true);
    Box(*e, "A", {}, {2, 2, 2}, true);
    Box(*e, "B", {1, 0, 0}, {2, 2, 2}, true);
    Steps(*e, 3);
    EXPECT_EQ(Journal(), (Lines{"A<-B", "B<-A"}));
}

TEST_F(OverlapStepTest, OnlyActiveBodiesAndEnabledCollidersTakePart) {
    auto e = EngineWithContacts(true);
    Box(*e, "Body", {}, {2, 2, 2}, true);
    Box(*e, "Hidden", {}, {2, 2, 2}, false).SetActive(false);
    Box(*e, "Disabled", {}, {2, 2, 2}, false).GetComponent<engine::Collider>()->SetEnabled(false);
    Box(*e, "StillA", {0.5f, 0, 0}, {2, 2, 2}, false);
    Box(*e, "StillB", {-0.5f, 0, 0}, {2, 2, 2}, false);  // two colliders without a body never meet
    Steps(*e, 1);
    EXPECT_EQ(Journal(), (Lines{"Body<-StillA", "StillA<-Body", "Body<-StillB", "StillB<-Body"}));
}

TEST_F(OverlapStepTest, OffByDefault) {
    auto e = EngineWithContacts(false);
    Box(*e, "Body", {}, {2, 2, 2}, true);
    Box(*e, "Rock", {}, {2, 2, 2}, false);
    Steps(*e, 3);
    EXPECT_TRUE(Journal().empty());
}

}  // namespace
