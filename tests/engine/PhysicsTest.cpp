// The physics world: bodies fall and rest on solid colliders and the terrain, a fixed step,
// and bodies that run into colliders raise one trigger contact per meeting.
#include "engine/Physics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/PhysicsWorld.h"
#include "EngineTestKit.h"

// Bullet's process-wide contact hook, declared as Bullet declares it (its headers are the
// engine's own).
class btManifoldPoint;
struct btCollisionObjectWrapper;
typedef bool (*ContactAddedCallback)(btManifoldPoint&, const btCollisionObjectWrapper*, int, int,
                                     const btCollisionObjectWrapper*, int, int);
extern ContactAddedCallback gContactAddedCallback;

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

enum class As { Static, Kinematic, Dynamic };

GameObject& Box(engine::Engine& e, const std::string& name, Vec3 position, Vec3 size, As as,
                Quat rotation = Quat::identity(), bool trigger = false) {
    GameObject& g = e.CreateObject(name);
    g.transform().SetPositionAndRotation(position, rotation);
    auto& c = g.AddComponent<engine::Collider>();
    c.size = size;
    c.isTrigger = trigger;
    if (as != As::Static) g.AddComponent<engine::Rigidbody>().isKinematic = as == As::Kinematic;
    g.AddComponent<ContactProbe>();
    return g;
}

// A flat grid of 3 x 3 samples, 10 apart, at height h, from (-10, -10); grip 0.5 on the
// +x half.
engine::HeightGrid FlatGrid(float h) {
    engine::HeightGrid g;
    g.columns = g.rows = 3;
    g.cellSize = 10;
    g.origin = {-10, 0, -10};
    g.heights.assign(9, h);
    g.grip = {1, 1, 0.5f, 1, 1, 0.5f, 1, 1, 0.5f};
    return g;
}

class PhysicsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Journal().clear();
        e_ = enginetest::Launched();
    }
    std::unique_ptr<engine::Engine> e_;
};

struct OverlapCase {
    const char* name;
    Vec3 position;  // of a 2 x 2 x 2 collider; the body is a 2 x 2 x 2 box at the origin
    Vec3 size;
    Quat rotation;
    bool contact;
};

template <class C>
std::string CaseName(const ::testing::TestParamInfo<C>& param) {
    return param.param.name;
}

class OverlapCases : public PhysicsTest, public ::testing::WithParamInterface<OverlapCase> {};

TEST_P(OverlapCases, ABodyOverlappingAColliderRaisesAContactToBothSides) {
    const OverlapCase& c = GetParam();
    Box(*e_, "Body", {}, {2, 2, 2}, As::Kinematic);
    Box(*e_, "Other", c.position, c.size, As::Static, c.rotation, true);
    Steps(*e_, 1);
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
    CaseName<OverlapCase>);

TEST_F(PhysicsTest, OneContactPerMeetingUntilTheyHaveSeparated) {
    GameObject& body = Box(*e_, "Body", {-5, 0, 0}, {2, 2, 2}, As::Kinematic);
    Box(*e_, "Rock", {}, {2, 2, 2}, As::Static, Quat::identity(), true);
    Steps(*e_, 2);
    EXPECT_TRUE(Journal().empty());

    body.transform().SetPosition({0.5f, 0, 0});
    Steps(*e_, 5);  // stays inside
    EXPECT_EQ(Journal(), (Lines{"Body<-Rock", "Rock<-Body"}));

    body.transform().SetPosition({5, 0, 0});
    Steps(*e_, 30);  // off for half a second, as a bounce is
    body.transform().SetPosition({0.5f, 0, 0});
    Steps(*e_, 1);  // back against it: the same meeting
    EXPECT_EQ(Journal().size(), 2u);

    body.transform().SetPosition({5, 0, 0});
    Steps(*e_, 120);  // apart for two seconds
    body.transform().SetPosition({-0.5f, 0, 0});
    Steps(*e_, 1);  // a second meeting
    EXPECT_EQ(Journal().size(), 4u);
}

TEST_F(PhysicsTest, TwoBodiesMeetOnce) {
    Box(*e_, "A", {}, {2, 2, 2}, As::Kinematic);
    Box(*e_, "B", {1, 0, 0}, {2, 2, 2}, As::Kinematic);
    Steps(*e_, 3);
    EXPECT_EQ(Journal(), (Lines{"A<-B", "B<-A"}));
}

TEST_F(PhysicsTest, OnlyActiveBodiesAndEnabledCollidersTakePart) {
    Box(*e_, "Body", {}, {2, 2, 2}, As::Kinematic);
    Box(*e_, "Hidden", {}, {2, 2, 2}, As::Static, Quat::identity(), true).SetActive(false);
    Box(*e_, "Disabled", {}, {2, 2, 2}, As::Static, Quat::identity(), true)
        .GetComponent<engine::Collider>()
        ->SetEnabled(false);
    Box(*e_, "StillA", {0.5f, 0, 0}, {2, 2, 2}, As::Static, Quat::identity(), true);
    Box(*e_, "StillB", {-0.5f, 0, 0}, {2, 2, 2}, As::Static, Quat::identity(), true);  // statics never meet
    Steps(*e_, 1);
    EXPECT_EQ(Journal(), (Lines{"Body<-StillA", "StillA<-Body", "Body<-StillB", "StillB<-Body"}));
    EXPECT_EQ(e_->physics().objectCount(), 3u);
}

// Entries are found by object and by id: after some are taken out from the middle and
// others added (one where a removed one stood), a contact names the right objects, and an
// object switched off and on again keeps a single entry.
TEST_F(PhysicsTest, EntriesTakenOutAndAddedAreFoundAgain) {
    GameObject& body = Box(*e_, "Body", {0, 0, -50}, {2, 2, 2}, As::Kinematic);
    std::vector<GameObject*> rocks;
    for (int i = 0; i < 5; ++i)
        rocks.push_back(&Box(*e_, "R" + std::to_string(i), {10.0f * i, 0, 0}, {2, 2, 2}, As::Static,
                             Quat::identity(), true));
    Steps(*e_, 1);
    engine::Destroy(*rocks[1]);
    engine::Destroy(*rocks[3]);
    Steps(*e_, 1);
    Box(*e_, "R5", {50, 0, 0}, {2, 2, 2}, As::Static, Quat::identity(), true);
    Box(*e_, "R6", {10, 0, 0}, {2, 2, 2}, As::Static, Quat::identity(), true);
    auto* first = rocks[0]->GetComponent<engine::Collider>();
    first->SetEnabled(false);
    first->SetEnabled(true);
    Steps(*e_, 1);
    EXPECT_EQ(e_->physics().objectCount(), 6u);
    EXPECT_TRUE(Journal().empty());

    for (float x : {0.0f, 10.0f, 30.0f, 40.0f, 50.0f}) {
        body.transform().SetPosition({x + 0.5f, 0, 0});
        Steps(*e_, 1);
    }
    EXPECT_EQ(Journal(), (Lines{"Body<-R0", "R0<-Body", "Body<-R6", "R6<-Body", "Body<-R4", "R4<-Body", "Body<-R5",
                                "R5<-Body"}));
}

TEST_F(PhysicsTest, ADeliveredContactAddsNothingToAnObjectWithoutACollider) {
    GameObject& a = Box(*e_, "A", {}, {2, 2, 2}, As::Static);
    GameObject& b = e_->CreateObject("B");
    b.AddComponent<ContactProbe>();
    e_->QueueTriggerEnter(a, b);
    Steps(*e_, 1);
    EXPECT_EQ(b.GetComponent<engine::Collider>(), nullptr);
    EXPECT_EQ(Journal(), (Lines{"B<-A"})) << "only the side that has a collider to be handed is told";
}

TEST_F(PhysicsTest, TwoFixedStepsAFrame) {
    Steps(*e_, 30);
    EXPECT_EQ(e_->physics().steps(), 60u);
}

TEST_F(PhysicsTest, ABodyFallsOntoASolidBoxRestsOnItAndMeetsItOnce) {
    GameObject& crate = Box(*e_, "Crate", {0, 3, 0}, {1, 1, 1}, As::Dynamic);
    Box(*e_, "Rock", {}, {4, 1, 4}, As::Static);
    Steps(*e_, 120);
    EXPECT_NEAR(crate.transform().position().y, 1.0f, 0.02f) << "on top of the rock, not through it";
    EXPECT_NEAR(crate.GetComponent<engine::Rigidbody>()->velocity.y, 0.0f, 0.05f);
    EXPECT_EQ(Journal(), (Lines{"Crate<-Rock", "Rock<-Crate"}));
}

TEST_F(PhysicsTest, TheTerrainHoldsBodiesUpAndRaisesNoContact) {
    GameObject& ground = e_->CreateObject("Ground");
    ground.AddComponent<engine::Terrain>().SetGrid(FlatGrid(2));
    GameObject& crate = Box(*e_, "Crate", {0, 6, 0}, {1, 1, 1}, As::Dynamic);
    Steps(*e_, 120);
    EXPECT_NEAR(crate.transform().position().y, 2.5f, 0.02f);
    EXPECT_TRUE(Journal().empty());

    engine::RaycastHit hit;
    ASSERT_TRUE(engine::Physics::Raycast({5, 10, 3}, {0, -1, 0}, 20, hit));
    EXPECT_NEAR(hit.point.y, 2.0f, 1e-3);
    EXPECT_EQ(hit.object, &ground);
    EXPECT_FLOAT_EQ(hit.grip, 0.5f);
    EXPECT_FALSE(engine::Physics::Raycast({5, 10, 3}, {0, -1, 0}, 5, hit)) << "out of reach";
}

TEST_F(PhysicsTest, GameCodeMovesBodiesAndFreezesThem) {
    GameObject& crate = Box(*e_, "Crate", {0, 50, 0}, {1, 1, 1}, As::Dynamic);
    Steps(*e_, 30);
    auto* rb = crate.GetComponent<engine::Rigidbody>();
    EXPECT_LT(rb->velocity.y, -4.0f) << "falling";

    crate.transform().SetPosition({10, 80, 0});
    rb->velocity = {};
    Steps(*e_, 1);
    EXPECT_NEAR(crate.transform().position().x, 10, 1e-4);
    EXPECT_GT(crate.transform().position().y, 79.9f) << "moved there, from rest";

    rb->isKinematic = true;
    Steps(*e_, 30);
    EXPECT_NEAR(crate.transform().position().y, 80 - 0.5f * 9.81f * (1.0f / 60) * (1.0f / 60), 0.05f);
    EXPECT_EQ(rb->velocity, Vec3{}) << "a kinematic body stands dead still";
}

// What a body or the terrain is built from is taken in when game code changes it after the
// build, as with every other field the world builds from.
TEST_F(PhysicsTest, DampingAndTheTerrainSizeChangedAfterTheBuildAreTakenIn) {
    GameObject& crate = Box(*e_, "Crate", {0, 100, 0}, {1, 1, 1}, As::Dynamic);
    auto* rb = crate.GetComponent<engine::Rigidbody>();
    Steps(*e_, 1);
    rb->linearDamping = 1.0f;
    rb->velocity = {20, 0, 0};
    Steps(*e_, 60);
    EXPECT_LT(rb->velocity.x, 1.0f) << "a second of full damping all but stops it";

    GameObject& ground = e_->CreateObject("Ground");
    auto& terrain = ground.AddComponent<engine::Terrain>();
    terrain.size = 4;
    Steps(*e_, 1);
    terrain.size = 40;
    crate.transform().SetPosition({15, 3, 0});
    rb->velocity = {};
    rb->linearDamping = 0.0f;
    Steps(*e_, 120);
    EXPECT_NEAR(crate.transform().position().y, 0.5f, 0.05f) << "held up by the grown square, 15 m out";
}

// A write to a collider's field counts up that collider's version alone: it is rebuilt at
// the next step and nothing else is (a crate asleep on another rock sleeps on); a write of
// the value it already has rebuilds nothing.
TEST_F(PhysicsTest, AFieldWrittenRebuildsOnlyItsOwnCollider) {
    GameObject& crate = Box(*e_, "Crate", {0, 1.5f, 0}, {1, 1, 1}, As::Dynamic);
    GameObject& under = Box(*e_, "Under", {}, {4, 1, 4}, As::Static);
    GameObject& far = Box(*e_, "Far", {20, 0, 0}, {4, 1, 4}, As::Static);
    Steps(*e_, 300);
    const Vec3 rest = crate.transform().position();

    far.GetComponent<engine::Collider>()->size = Vec3{4, 3, 4};
    under.GetComponent<engine::Collider>()->size = Vec3{4, 1, 4};
    Steps(*e_, 1);
    engine::RaycastHit hit;
    ASSERT_TRUE(engine::Physics::Raycast({20, 10, 0}, {0, -1, 0}, 20, hit));
    EXPECT_NEAR(hit.point.y, 1.5f, 1e-3) << "the far rock grew";
    Steps(*e_, 30);
    EXPECT_EQ(crate.transform().position(), rest) << "the crate's rock was not rebuilt: it sleeps on";
}

// Bodies taken out of the world from among others (Bullet moves its last object into the
// gap) and new ones added: each body is still solved as itself, falling and coming to rest
// on the rock.
TEST_F(PhysicsTest, BodiesTakenOutFromAmongOthersLeaveTheRestSolvedAsThemselves) {
    Box(*e_, "Rock", {}, {20, 1, 4}, As::Static);
    std::vector<GameObject*> crates;
    for (int i = 0; i < 5; ++i)
        crates.push_back(&Box(*e_, "C" + std::to_string(i), {-8.0f + 4 * i, 1.5f, 0}, {1, 1, 1}, As::Dynamic));
    Steps(*e_, 30);
    engine::Destroy(*crates[1]);
    Box(*e_, "Rock2", {0, -5, 20}, {2, 1, 2}, As::Static);
    engine::Destroy(*crates[3]);
    Steps(*e_, 1);
    GameObject& late = Box(*e_, "Late", {2, 4, 0}, {1, 1, 1}, As::Dynamic);
    crates[0]->GetComponent<engine::Rigidbody>()->velocity = {0, 5, 0};
    Steps(*e_, 180);
    for (GameObject* g : {crates[0], crates[2], crates[4], &late}) {
        EXPECT_NEAR(g->transform().position().y, 1.0f, 0.02f) << g->name() << " rests on the rock";
        EXPECT_NEAR(g->transform().position().z, 0.0f, 0.02f) << g->name();
    }
    EXPECT_NEAR(crates[2]->transform().position().x, 0.0f, 0.02f);
    EXPECT_NEAR(late.transform().position().x, 2.0f, 0.02f);
}

// A wheel stands on the nearest solid thing under it: a collider lying on the terrain (with
// grip 1, and a contact), the terrain itself through a trigger (with the terrain's grip: the
// right wheels stand where the grid's grip is 0.5).
TEST_F(PhysicsTest, AWheelStandsOnTheNearestSolidThingUnderIt) {
    e_->CreateObject("Ground").AddComponent<engine::Terrain>().SetGrid(FlatGrid(0));
    Box(*e_, "Plank", {5.5f, 0.15f, 1.5f}, {3, 0.3f, 1}, As::Static);
    Box(*e_, "Mist", {4.7f, 0.25f, -1.5f}, {1, 0.5f, 1}, As::Static, Quat::identity(), true);
    GameObject& car = Box(*e_, "Body", {5.5f, 1.2f, 0}, {2, 0.5f, 4}, As::Dynamic);
    auto* rb = car.GetComponent<engine::Rigidbody>();
    rb->mass = 1000.0f;
    for (Vec3 mount : {Vec3{-0.8f, -0.25f, 1.5f}, Vec3{0.8f, -0.25f, 1.5f}, Vec3{-0.8f, -0.25f, -1.5f},
                       Vec3{0.8f, -0.25f, -1.5f}}) {
        engine::Wheel w;
        w.mount = mount;
        w.radius = 0.3f;
        w.restLength = 0.4f;
        rb->wheels.push_back(w);
    }
    Steps(*e_, 90);
    const auto& w = rb->wheels;
    for (const engine::Wheel& wheel : w) ASSERT_TRUE(wheel.touching);
    EXPECT_NEAR(w[0].contactPoint.y, 0.3f, 0.01f) << "front wheels on the plank";
    EXPECT_NEAR(w[1].contactPoint.y, 0.3f, 0.01f);
    EXPECT_EQ(w[0].surfaceGrip, 1.0f);
    EXPECT_NEAR(w[2].contactPoint.y, 0.0f, 0.01f) << "through the trigger, on the ground";
    EXPECT_EQ(w[2].surfaceGrip, 1.0f);
    EXPECT_NEAR(w[3].contactPoint.y, 0.0f, 0.01f);
    EXPECT_EQ(w[3].surfaceGrip, 0.5f) << "the ground's own grip";
    EXPECT_NE(std::find(Journal().begin(), Journal().end(), "Body<-Plank"), Journal().end());
}

bool HostContactHook(btManifoldPoint&, const btCollisionObjectWrapper*, int, int, const btCollisionObjectWrapper*, int,
                     int) {
    return false;
}

// The world sets Bullet's hook for its terrain while it lives; a program's own hook is
// back when the world goes.
TEST(PhysicsHook, TheProcessWideContactHookIsPutBackWhenTheWorldGoes) {
    gContactAddedCallback = HostContactHook;
    {
        auto e = enginetest::Launched();
        EXPECT_NE(gContactAddedCallback, HostContactHook);
    }
    EXPECT_EQ(gContactAddedCallback, HostContactHook);
    gContactAddedCallback = nullptr;
}

// A body that has come to rest sleeps: it stands dead still, exactly, until something asks
// it to move, and then it moves at once.
struct WakeCase {
    const char* name;
    void (*poke)(GameObject& crate, GameObject& rock);
};

class Sleep : public PhysicsTest, public ::testing::WithParamInterface<WakeCase> {};

TEST_P(Sleep, ABodyAtRestStandsStillUntilAskedToMove) {
    GameObject& crate = Box(*e_, "Crate", {0, 1.5f, 0}, {1, 1, 1}, As::Dynamic);
    GameObject& rock = Box(*e_, "Rock", {}, {4, 1, 4}, As::Static);
    auto* rb = crate.GetComponent<engine::Rigidbody>();
    Steps(*e_, 300);
    const Vec3 rest = crate.transform().position();
    EXPECT_NEAR(rest.y, 1.0f, 0.02f);
    Steps(*e_, 120);
    EXPECT_EQ(crate.transform().position(), rest) << "not a hair's breadth of creep";
    EXPECT_EQ(rb->velocity, Vec3{});
    EXPECT_EQ(rb->angularVelocity, Vec3{});

    GetParam().poke(crate, rock);
    Steps(*e_, 10);
    EXPECT_GT(Length(crate.transform().position() - rest), 0.01f) << "woke and moved";
}

INSTANTIATE_TEST_SUITE_P(
    Physics, Sleep,
    ::testing::Values(
        WakeCase{"AForce", [](GameObject& c, GameObject&) { c.GetComponent<engine::Rigidbody>()->AddForce({0, 2000, 0}); }},
        WakeCase{"AForceAtAPoint",
                 [](GameObject& c, GameObject&) {
                     c.GetComponent<engine::Rigidbody>()->AddForceAtPosition({400, 0, 0}, c.transform().position());
                 }},
        WakeCase{"AVelocity", [](GameObject& c, GameObject&) { c.GetComponent<engine::Rigidbody>()->velocity = {3, 0, 0}; }},
        WakeCase{"AWheelInput",
                 [](GameObject& c, GameObject&) { c.GetComponent<engine::Rigidbody>()->wheels.push_back({}); }},
        WakeCase{"PutElsewhere", [](GameObject& c, GameObject&) { c.transform().SetPosition({0, 4, 0}); }},
        WakeCase{"ItsGroundTakenAway", [](GameObject&, GameObject& r) { r.transform().SetPosition({50, 0, 0}); }},
        WakeCase{"ItsGroundDisabled", [](GameObject&, GameObject& r) { r.GetComponent<engine::Collider>()->SetEnabled(false); }},
        // Fields of what it rests on, set while nothing in the world moves.
        WakeCase{"ItsGroundMadeATrigger", [](GameObject&, GameObject& r) { r.GetComponent<engine::Collider>()->isTrigger = true; }},
        WakeCase{"ItsGroundMadeThinner", [](GameObject&, GameObject& r) { r.GetComponent<engine::Collider>()->size = Vec3{4, 0.2f, 4}; }},
        WakeCase{"ItsGroundsShapeMovedDown",
                 [](GameObject&, GameObject& r) { r.GetComponent<engine::Collider>()->center = Vec3{0, -0.5f, 0}; }},
        WakeCase{"ItsGroundMadeABody", [](GameObject&, GameObject& r) { r.AddComponent<engine::Rigidbody>().mass = 50.0f; }},
        WakeCase{"ItsGroundsParentMoved",
                 [](GameObject&, GameObject& r) {
                     GameObject& ledge = r.engine().CreateObject("Ledge");
                     r.transform().SetParent(&ledge.transform());
                     r.engine().Step();  // the world takes the new parent in and is quiet again
                     ledge.transform().SetPosition({0, -2, 0});
                 }}),
    CaseName<WakeCase>);

}  // namespace
