// Liveness handles, and a dangling use inside each kind of engine callback.
#include "engine/Object.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "EngineTestKit.h"
#include "engine/Engine.h"
#include "engine/Ui.h"

namespace {

using engine::Engine;
using engine::GameObject;
using engine::MissingReferenceError;
using engine::Ref;
using enginetest::ErrorLines;
using enginetest::Journal;
using enginetest::Launched;
using enginetest::Note;
using enginetest::Steps;

// These tests check that a Ref notices when its object or component is destroyed, and that using a
// dead one throws without stopping the frame. Destruction is only queued by Destroy, so each test
// runs a Step before it expects a Ref to be dead. The last test arms a Dangler with a dead Ref in
// one of several callbacks, then reads three shared results: the logged error lines, the journal
// and a Counter's updates.
class Marker : public engine::Component {
    DUSTLINE_COMPONENT(EngineTestMarker)
public:
    DUSTLINE_NO_FIELDS(Marker)
};

TEST(LivenessTest, RefToADestroyedObjectIsAbsentAndUsingItThrows) {
    auto e = Launched();
    GameObject& go = e->CreateObject("Gone");
    Marker& marker = go.AddComponent<Marker>();
    Ref<GameObject> object = go.ref();
    Ref<Marker> component = marker.refAs<Marker>();
    Ref<engine::Transform> transform = engine::TransformRef(go);

    // From the Step below on, go and marker are dangling C++ references, so the checks after it go
    // through the Refs alone.
    e->Destroy(go);
    EXPECT_TRUE(object.alive()) << "the destroy is carried out at the end of a phase";
    e->Step();

    EXPECT_FALSE(object.alive());
    EXPECT_FALSE(component.alive());
    EXPECT_FALSE(transform.alive());
    EXPECT_FALSE(object);
    EXPECT_EQ(object.get(), nullptr);
    EXPECT_EQ(component.get(), nullptr);
    EXPECT_THROW(object->name(), MissingReferenceError);
    EXPECT_THROW(component->enabled(), MissingReferenceError);
    EXPECT_THROW(transform->position(), MissingReferenceError);
    EXPECT_THROW(*object, MissingReferenceError);
    // A Ref that was never bound throws the same error as one whose object has died.
    EXPECT_THROW(Ref<GameObject>()->name(), MissingReferenceError);
}

TEST(LivenessTest, RefToADestroyedComponentIsAbsentWhileItsObjectLives) {
    auto e = Launched();
    GameObject& go = e->CreateObject("Kept");
    Ref<Marker> component = go.AddComponent<Marker>().refAs<Marker>();
    // Copied to the base type before the destroy, so this shows that a converted Ref expires along
    // with the one it came from.
    Ref<engine::Component> asBase = component;
    e->Destroy(*component);
    e->Step();
    EXPECT_FALSE(component.alive());
    EXPECT_FALSE(asBase.alive());
    EXPECT_TRUE(go.ref().alive());
    EXPECT_FALSE(go.GetComponentRef<Marker>().alive());
}

// Uses a reference to a destroyed object from whichever callback it is told to.
class Dangler : public engine::Component {
    DUSTLINE_COMPONENT(EngineTestDangler)
public:
    Dangler() {
        // Registers Touch under the name that Invoke and the button binding look up; the strings
        // in the cases below must match it.
        Op("Touch", [this] { Touch(); });
    }
    Ref<GameObject> gone;
    std::string in;  // "Start" or "Update"

    // The dead Ref throws while the argument is being built, before Note is entered, so the
    // journal stays empty.
    void Touch() { Note("touched " + gone->name()); }
    void Start() override {
        if (in == "Start") Touch();
    }
    void Update() override {
        if (in == "Update") Touch();
    }
    engine::Routine TouchNextFrame() {
        // Suspending first makes the throw happen when the engine resumes the routine in a later
        // frame.
        co_await engine::NextFrame();
        Touch();
    }
    DUSTLINE_NO_FIELDS(Dangler)
};

class Counter : public engine::Component {
    DUSTLINE_COMPONENT(EngineTestCounter)
public:
    int updates = 0;
    void Update() override { ++updates; }
    DUSTLINE_NO_FIELDS(Counter)
};

TEST(LivenessTest, DanglingUseInACallbackIsALoggedErrorAndTheFrameGoesOn) {
    struct Case {
        const char* name;
        const char* prefix;  // the error line starts with the callback's name
        std::function<void(Dangler&)> arm;
    };
    const Case cases[] = {
        {"Start", "Start: ", [](Dangler& d) { d.in = "Start"; }},
        {"Update", "Update: ", [](Dangler& d) { d.in = "Update"; }},
        {"routine", "Routine: ", [](Dangler& d) { d.StartCoroutine(d.TouchNextFrame()); }},
        {"delayed call", "Touch: ", [](Dangler& d) { d.Invoke("Touch", 0.05); }},
        {"button binding", "Touch: ",
         [](Dangler& d) {
             auto& button = d.gameObject().AddComponent<engine::Button>();
             button.onClick.push_back({d.gameObject().ref(), "", "Touch", ""});
             // Click runs during arming, before any frame, so the button itself has to catch the
             // throw or it would escape into the test.
             button.Click();
         }},
        {"button listener", "button listener: ",
         [](Dangler& d) {
             auto& button = d.gameObject().AddComponent<engine::Button>();
             button.AddListener([&d] { d.Touch(); });
             button.Click();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Journal().clear();
        auto e = Launched();
        GameObject& target = e->CreateObject("Target");
        Ref<GameObject> gone = target.ref();
        e->Destroy(target);
        e->Step();
        ASSERT_FALSE(gone.alive());

        // Declared after the engine so that it is destroyed first and removes its sink while the
        // logger still exists.
        ErrorLines errors(e->logger());
        Dangler& dangler = e->CreateObject("Dangler").AddComponent<Dangler>();
        Counter& after = e->CreateObject("After").AddComponent<Counter>();  // updated after the dangler
        dangler.gone = gone;
        c.arm(dangler);
        Steps(*e, 6);

        ASSERT_FALSE(errors.lines.empty());
        // rfind from position 0 can match only at the start, so 0 means the line begins with the
        // prefix. Only the first line is checked, as the Update case throws again every frame.
        EXPECT_EQ(errors.lines[0].rfind(c.prefix, 0), 0u) << errors.lines[0];
        EXPECT_NE(errors.lines[0].find("destroyed"), std::string::npos) << errors.lines[0];
        EXPECT_TRUE(Journal().empty()) << "the rest of the callback is skipped";
        EXPECT_EQ(after.updates, 6) << "every frame ran to the end";
    }
    // The journal is shared by the whole process, so it is left empty for later tests.
    Journal().clear();
}

}  // namespace
