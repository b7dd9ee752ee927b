// The frame loop, lifecycle, delayed calls, scenes and Instantiate.
#include "engine/Engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/Fields.h"
#include "engine/Object.h"
#include "engine/Physics.h"
#include "engine/Trace.h"
#include "EngineTestKit.h"

namespace {

using engine::Engine;
using engine::GameObject;
using engine::Quat;
using engine::Ref;
using engine::Scene;
using engine::Vec3;
using enginetest::ErrorLines;
using enginetest::Journal;
using enginetest::Launched;
using enginetest::Note;
using enginetest::Steps;
using Lines = std::vector<std::string>;

// Writes every lifecycle call and operation to the journal as "<object>.<event>".
class Probe : public engine::Component {
    DUSTLINE_COMPONENT(EngineTestProbe)
public:
    Probe() {
        // Registers the operation under the string that Invoke takes; a name not registered this
        // way is refused with an error. Name() is read when the operation runs, not here.
        Op("Ping", [this] { Note(Name() + ".Ping"); });
        Op("Pong", [this] { Note(Name() + ".Pong"); });
    }
    std::function<void(Probe&)> onUpdate;  // extra work done in Update

    void Awake() override { Note(Name() + ".Awake"); }
    void OnEnable() override { Note(Name() + ".OnEnable"); }
    void Start() override { Note(Name() + ".Start"); }
    void Update() override {
        Note(Name() + ".Update");
        // Stays set and runs in every Update until the closure clears it. Clearing destroys the
        // closure that is running, so the tests do it as their last statement or copy what they
        // still need into locals first.
        if (onUpdate) onUpdate(*this);
    }
    void OnDisable() override { Note(Name() + ".OnDisable"); }
    void OnDestroy() override { Note(Name() + ".OnDestroy"); }
    void OnTriggerEnter(engine::Collider& other) override {
        // The argument is the other side's collider, so the line reads
        // "<receiver>.OnTriggerEnter(<other>)".
        Note(Name() + ".OnTriggerEnter(" + other.gameObject().name() + ")");
    }
    DUSTLINE_NO_FIELDS(Probe)

private:
    std::string Name() const { return gameObject().name(); }
};

// With no inactive parent above it, the new object is active, so Awake and OnEnable are already in
// the journal when this returns. Tests that care only about later events clear the journal after
// spawning.
Probe& Spawn(Engine& e, const std::string& name, engine::Transform* parent = nullptr) {
    return e.CreateObject(name, parent).AddComponent<Probe>();
}

engine::SceneFactory SceneOf(std::vector<std::string> probes) {
    // The names are captured by value because the factory outlives this call and runs at each load
    // of its scene. The probes are made in list order, which is also the order of their updates.
    return [probes](Engine& e, Scene&) {
        for (auto& name : probes) Spawn(e, name);
        return true;
    };
}

// One note for each place a routine can run: inside StartCoroutine, in the phase for due waits,
// and at the end of the frame. The last two fall in the same frame, since the end of that frame is
// still to come when the first wait ends.
engine::Routine ThreeSteps() {
    Note("routine first step");
    co_await engine::NextFrame();
    Note("routine next frame");
    co_await engine::WaitForEndOfFrame();
    Note("routine end of frame");
}

// Steps until `line` is in the journal; the frame it appeared in, or 0.
std::uint64_t FrameOf(Engine& e, const std::string& line, int maxFrames) {
    // The whole journal is searched after each step, so a line written before the call would be
    // reported as found in the first frame stepped.
    for (int i = 0; i < maxFrames; ++i) {
        e.Step();
        if (std::find(Journal().begin(), Journal().end(), line) != Journal().end()) return e.frameCount();
    }
    return 0;
}

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fixture's setup is also called by InstantiateTest, which registers its own component
        // type on top.
        engine::ComponentRegistry::Register<Probe>();
        Journal().clear();
    }
    void TearDown() override { Journal().clear(); }
};

// ---- the frame order ----

TEST_F(EngineTest, OneFrameRunsEveryPhaseInTheDocumentedOrder) {
    // The scenes get build indices 0 and 1 in list order, and the engine starts in the first.
    auto e = Launched({SceneOf({"Probe", "Other", "Doomed"}), SceneOf({"Next"})});
    e->Step();  // Probe and Doomed have started
    Scene* first = e->activeScene();
    GameObject& probeObject = *first->FindRoot("Probe");
    Probe& probe = *probeObject.GetComponent<Probe>();
    GameObject& doomed = *first->FindRoot("Doomed");
    // A contact hands each side the other's collider.
    probeObject.AddComponent<engine::Collider>().isTrigger = true;
    first->FindRoot("Other")->AddComponent<engine::Collider>().isTrigger = true;
    // The first frame's Awake, OnEnable, Start and Update lines go, so that the journal holds only
    // what is requested from here on.
    Journal().clear();

    // Everything the next frame has to do, requested between frames.
    Spawn(*e, "Late");
    e->QueueTriggerEnter(probeObject, *first->FindRoot("Other"));
    // The closure reads the frame count when it runs. "dispatch in frame 2" therefore shows that
    // the clocks have advanced before outside callbacks are run.
    e->dispatcher().Post([&] { Note("dispatch in frame " + std::to_string(e->frameCount())); });
    // Even with no delay the call is not made here; it waits for the delayed-call phase of the
    // next frame.
    probe.Invoke("Ping", 0);
    probe.StartCoroutine(ThreeSteps());
    // Probe updates first and destroys Doomed, which has not had its turn yet. Doomed.Update still
    // appears in the expected lines because the removal waits until the walk is over.
    probe.onUpdate = [&](Probe& self) {
        engine::Destroy(doomed);
        self.onUpdate = nullptr;
    };
    ASSERT_TRUE(e->LoadSceneAsync(1));
    // Only creation and the routine's first step act at once. The contact, the posted callback,
    // the delayed call and the scene load all wait for Step.
    EXPECT_EQ(Journal(), (Lines{"Late.Awake", "Late.OnEnable", "routine first step"}));
    Journal().clear();

    e->Step();

    EXPECT_EQ(Journal(), (Lines{
                             "dispatch in frame 2",          // clocks advanced, then outside callbacks
                             "Late.Start",                   // Start for what became active
                             "Probe.OnTriggerEnter(Other)",  // contacts, to both sides
                             "Other.OnTriggerEnter(Probe)",
                             "Probe.Update",                 // Update; a destroy waits for the phase end
                             "Other.Update",
                             "Doomed.Update",
                             "Late.Update",
                             "Doomed.OnDisable",
                             "Doomed.OnDestroy",
                             "Probe.Ping",                  // due delayed calls
                             "routine next frame",          // due routine waits
                             "routine end of frame",        // end-of-frame waits
                             "Probe.OnDisable",             // the loaded scene replaces the old one
                             "Probe.OnDestroy",
                             "Other.OnDisable",
                             "Other.OnDestroy",
                             "Late.OnDisable",
                             "Late.OnDestroy",
                             "Next.Awake",
                             "Next.OnEnable",
                         }));
    EXPECT_EQ(e->activeScene()->buildIndex(), 1);
    EXPECT_FALSE(e->loadPending());
}

// The request is made inside Update of frame 2 and the scene changes at the end of frame 3, so the
// old scene gets one more full frame. A request made between frames, as in the test above, is
// carried out at the end of the very next one.
TEST_F(EngineTest, AsyncLoadReplacesTheSceneAtTheEndOfTheFollowingFrame) {
    auto e = Launched({SceneOf({"First"}), SceneOf({"Second"})});
    e->Step();
    Probe& first = *e->activeScene()->FindRoot("First")->GetComponent<Probe>();
    first.onUpdate = [](Probe& self) {
        engine::SceneManager::LoadSceneAsync(1);
        self.onUpdate = nullptr;
    };
    e->Step();  // the request
    EXPECT_EQ(engine::SceneManager::GetActiveSceneBuildIndex(), 0);
    EXPECT_TRUE(e->loadPending());
    e->Step();
    EXPECT_EQ(engine::SceneManager::GetActiveSceneBuildIndex(), 1);
    EXPECT_NE(e->activeScene()->FindRoot("Second"), nullptr);
    EXPECT_EQ(e->activeScene()->FindRoot("First"), nullptr);
}

TEST_F(EngineTest, LoadingAnIndexWithoutASceneIsAnErrorAndSchedulesNothing) {
    auto e = Launched({SceneOf({"Only"})});
    // Only index 0 exists here: the values are one below the range, one past its end and one far
    // outside.
    for (int index : {-1, 1, 7}) {
        // A new collector for each index, so that every refusal has to log its own error.
        ErrorLines errors(e->logger());
        EXPECT_FALSE(e->LoadSceneAsync(index)) << index;
        EXPECT_FALSE(e->loadPending()) << index;
        EXPECT_TRUE(errors.Any("build index " + std::to_string(index))) << index;
    }
    Steps(*e, 2);
    EXPECT_EQ(e->activeScene()->buildIndex(), 0);
}

// ---- lifecycle ----

TEST_F(EngineTest, ActiveObjectAwakesAtCreationAndStartsOnceBeforeItsFirstUpdate) {
    // The journal shows one Start for three Updates: Awake and OnEnable come with the component's
    // creation, Start only in the first frame.
    auto e = Launched();
    Spawn(*e, "A");
    EXPECT_EQ(Journal(), (Lines{"A.Awake", "A.OnEnable"}));
    Steps(*e, 3);
    EXPECT_EQ(Journal(), (Lines{"A.Awake", "A.OnEnable", "A.Start", "A.Update", "A.Update", "A.Update"}));
}

TEST_F(EngineTest, InactiveObjectWaitsForItsFirstActivation) {
    struct Case {
        const char* name;
        // Makes the object "C" with a Probe, inactive; returns the object to switch on.
        std::function<GameObject&(Engine&)> make;
    };
    // The first object is switched off before it gets its Probe. In the second case C is switched
    // on itself and only its parent is off, which must hold back Awake just the same.
    const Case cases[] = {
        {"inactive itself",
         [](Engine& e) -> GameObject& {
             GameObject& c = e.CreateObject("C");
             c.SetActive(false);
             c.AddComponent<Probe>();
             return c;
         }},
        {"under an inactive parent",
         [](Engine& e) -> GameObject& {
             GameObject& parent = e.CreateObject("P");
             parent.SetActive(false);
             e.CreateObject("C", &parent.transform()).AddComponent<Probe>();
             return parent;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = Launched();
        // The cases share one journal, so the lines of the case before are dropped.
        Journal().clear();
        GameObject& toggle = c.make(*e);
        Steps(*e, 2);
        EXPECT_EQ(Journal(), Lines{});

        toggle.SetActive(true);
        EXPECT_EQ(Journal(), (Lines{"C.Awake", "C.OnEnable"}));
        e->Step();
        toggle.SetActive(false);
        e->Step();
        toggle.SetActive(true);
        e->Step();
        // Awake and Start happen once in a lifetime; OnEnable comes with each activation. The
        // frame stepped while the object was off adds nothing between OnDisable and the second
        // OnEnable.
        EXPECT_EQ(Journal(), (Lines{"C.Awake", "C.OnEnable", "C.Start", "C.Update", "C.OnDisable", "C.OnEnable",
                                    "C.Update"}));
    }
}

TEST_F(EngineTest, DestroyWaitsForTheEndOfThePhaseAndTakesChildrenFirst) {
    auto e = Launched();
    Probe& killer = Spawn(*e, "Killer");
    GameObject& parent = Spawn(*e, "Parent").gameObject();
    Spawn(*e, "Child", &parent.transform());
    // Refs can be asked whether their object is alive after it has gone, which the plain reference
    // to parent cannot.
    Ref<GameObject> parentRef = parent.ref();
    Ref<GameObject> childRef = parent.transform().GetChild(0)->gameObject().ref();
    // Gets the Start calls out of the way, so the next frame shows only updates and the
    // destruction.
    e->Step();
    bool aliveRightAfterDestroy = false;
    killer.onUpdate = [&](Probe& self) {
        engine::Destroy(parent);
        // Checked inside Update straight after the request: both objects have to live until the
        // phase ends.
        aliveRightAfterDestroy = parentRef.alive() && childRef.alive();
        self.onUpdate = nullptr;
    };
    Journal().clear();

    e->Step();

    EXPECT_TRUE(aliveRightAfterDestroy);
    EXPECT_FALSE(parentRef.alive());
    EXPECT_FALSE(childRef.alive());
    // Disabling goes from the parent down and OnDestroy from the child up, so a parent's OnDestroy
    // runs after its children's.
    EXPECT_EQ(Journal(), (Lines{"Killer.Update", "Parent.Update", "Child.Update",  // still updated this frame
                                "Parent.OnDisable", "Child.OnDisable", "Child.OnDestroy", "Parent.OnDestroy"}));
    EXPECT_EQ(e->activeScene()->FindRoot("Parent"), nullptr);
}

TEST_F(EngineTest, DestroyingAComponentLeavesItsObject) {
    auto e = Launched();
    Probe& probe = Spawn(*e, "A");
    Ref<Probe> probeRef = probe.refAs<Probe>();
    Ref<GameObject> object = probe.gameObject().ref();
    e->Step();
    Journal().clear();
    // Requested between frames, the removal comes before the next Update walk: the expected lines
    // have no A.Update.
    e->Destroy(probe);
    e->Step();
    EXPECT_EQ(Journal(), (Lines{"A.OnDisable", "A.OnDestroy"}));
    EXPECT_FALSE(probeRef.alive());
    ASSERT_TRUE(object.alive());
    EXPECT_EQ(object->GetComponent<Probe>(), nullptr);
}

TEST_F(EngineTest, ObjectsCreatedDuringUpdateAreFirstUpdatedInTheNextFrame) {
    auto e = Launched();
    Probe& spawner = Spawn(*e, "Spawner");
    spawner.onUpdate = [](Probe& self) {
        Spawn(self.gameObject().engine(), "Spawned");
        self.onUpdate = nullptr;
    };
    Journal().clear();
    e->Step();
    // The new object awakes within the running Update, but the walk in progress does not reach it.
    // In the next frame its Start comes before the updates of all objects, the older Spawner's
    // included.
    EXPECT_EQ(Journal(), (Lines{"Spawner.Start", "Spawner.Update", "Spawned.Awake", "Spawned.OnEnable"}));
    Journal().clear();
    e->Step();
    EXPECT_EQ(Journal(), (Lines{"Spawned.Start", "Spawner.Update", "Spawned.Update"}));
}

TEST_F(EngineTest, TheUpdateWalkGoesOnPastComponentsThatDieDuringIt) {
    // A, B and C update in that order; A's first Update ends B one way or another.
    struct Case {
        const char* name;
        std::function<void(Engine&, Probe& b)> end;
        Lines frame;  // the frame in which A ends B, then the next one
        Lines next;
    };
    // A destroy waits for the end of the phase, so B still gets its update in the first two cases.
    // LoadScene acts at once: the old scene goes after A's update alone, and D awakes in this
    // frame but is started and updated only in the next.
    const Case cases[] = {
        {"object destroyed", [](Engine& e, Probe& b) { e.Destroy(b.gameObject()); },
         {"A.Update", "B.Update", "C.Update", "B.OnDisable", "B.OnDestroy"}, {"A.Update", "C.Update"}},
        {"component destroyed", [](Engine& e, Probe& b) { e.Destroy(b); },
         {"A.Update", "B.Update", "C.Update", "B.OnDisable", "B.OnDestroy"}, {"A.Update", "C.Update"}},
        // The scene goes at once, in the middle of the walk: B and C are freed before their turn.
        {"scene replaced at once", [](Engine& e, Probe&) { e.LoadScene(1); },
         {"A.Update", "A.OnDisable", "A.OnDestroy", "B.OnDisable", "B.OnDestroy", "C.OnDisable", "C.OnDestroy",
          "D.Awake", "D.OnEnable"},
         {"D.Start", "D.Update"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = Launched({SceneOf({"A", "B", "C"}), SceneOf({"D"})});
        // Step once so that the three Start calls are over and the two frames compared below hold
        // updates only.
        e->Step();
        Probe* b = e->activeScene()->FindRoot("B")->GetComponent<Probe>();
        e->activeScene()->FindRoot("A")->GetComponent<Probe>()->onUpdate = [&c, &e, b](Probe& self) {
            auto end = c.end;
            Engine& engine = *e;
            Probe& target = *b;
            self.onUpdate = nullptr;  // frees this closure: only locals from here on
            // Must come last: in the scene case A's own probe goes through OnDestroy during this
            // call, so self is not to be used after it.
            end(engine, target);
        };
        Journal().clear();
        e->Step();
        EXPECT_EQ(Journal(), c.frame);
        Journal().clear();
        e->Step();
        EXPECT_EQ(Journal(), c.next);
    }
}

TEST_F(EngineTest, ComponentsFreedWithoutADestroyLeaveTheUpdateWalk) {
    // A template's components go with its scene, never destroyed one by one; a component
    // held past its engine's end is freed after the walk it was on is gone.
    std::shared_ptr<engine::Component> heldPastTheEngine;
    {
        // This scope ends the engine before the component held outside it is released.
        auto e = Launched({SceneOf({"A"}), SceneOf({"B"})});
        e->CreateTemplate("Crate").AddComponent<Probe>();
        e->Step();
        // Replaces the scene at once, and the template made in the first scene goes with it. Any
        // later step that still had the template's Probe in its walk would reach a freed
        // component.
        e->LoadScene(1);
        Journal().clear();
        Steps(*e, 2);
        EXPECT_EQ(Journal(), (Lines{"B.Start", "B.Update", "B.Update"}));
        // Copies the shared pointer, so this component of B stays in memory after its scene and
        // engine have gone.
        heldPastTheEngine = e->activeScene()->FindRoot("B")->components().front();
    }
    // The last reference goes here, with no engine left. Freeing the component must not reach back
    // into the walk it used to be part of.
    heldPastTheEngine.reset();
}

// ---- delayed calls ----

TEST_F(EngineTest, DelayedCallRunsOnTheFirstFrameAtOrAfterItsTime) {
    struct Case {
        double seconds;
        double timeScale;
        std::uint64_t frame;  // with fixed 1/60 s frames, requested before frame 1
    };
    // At 60 frames a second, 0.5 s is 30 frames and 1.5 s is 90. At half speed each frame adds
    // only 1/120 s of game time, so 0.5 s takes 60. No delay still means frame 1, not a call from
    // inside Invoke.
    const Case cases[] = {
        {0.0, 1.0, 1},
        {0.5, 1.0, 30},
        {1.5, 1.0, 90},
        {0.5, 0.5, 60},  // scaled game time
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.seconds << " s at time scale " << c.timeScale);
        auto e = Launched();
        e->SetTimeScale(c.timeScale);
        Probe& probe = Spawn(*e, "A");
        probe.Invoke("Ping", c.seconds);
        // True for the case with no delay as well, since the call is pending until a frame has run
        // it.
        EXPECT_TRUE(probe.IsInvoking());
        EXPECT_EQ(FrameOf(*e, "A.Ping", 200), c.frame);
        EXPECT_FALSE(probe.IsInvoking());
        // Clears away the one expected call, so the count below covers only the hundred frames
        // after it.
        Journal().clear();
        Steps(*e, 100);
        EXPECT_EQ(std::count(Journal().begin(), Journal().end(), "A.Ping"), 0) << "ran once only";
    }
}

TEST_F(EngineTest, DueDelayedCallsRunInTheOrderOfTheirTimes) {
    auto e = Launched();
    Probe& probe = Spawn(*e, "A");
    // Requested in the reverse of their due order. Frame 1 ends at about 0.017 s and frame 2 at
    // about 0.033 s, so both come due in frame 2 and must be sorted by time, not by request.
    probe.Invoke("Pong", 0.03);
    probe.Invoke("Ping", 0.02);
    Journal().clear();
    Steps(*e, 2);  // both are due in frame 2
    // The delayed calls come after Update, so they are the last two lines of the frame; the
    // lifecycle lines before them do not matter here.
    auto last = Lines(Journal().end() - 2, Journal().end());
    EXPECT_EQ(last, (Lines{"A.Ping", "A.Pong"}));
}

TEST_F(EngineTest, DelayedCallIsDroppedWithItsComponent) {
    struct Case {
        const char* name;
        std::function<void(Engine&, Probe&)> end;
    };
    const Case cases[] = {
        {"component destroyed", [](Engine& e, Probe& p) { e.Destroy(p); }},
        {"object destroyed", [](Engine& e, Probe& p) { e.Destroy(p.gameObject()); }},
        {"scene replaced", [](Engine& e, Probe&) { e.LoadScene(0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = Launched();
        Probe& probe = Spawn(*e, "A");
        // Due in frame 6. The component is ended after frame 1, and the 30 frames below go well
        // past the time at which the call would have run.
        probe.Invoke("Ping", 0.1);
        e->Step();
        c.end(*e, probe);
        Steps(*e, 30);
        EXPECT_EQ(std::count(Journal().begin(), Journal().end(), "A.Ping"), 0);
    }
}

TEST_F(EngineTest, DelayedCallByAnUnknownNameIsAnErrorAndSchedulesNothing) {
    auto e = Launched();
    Probe& probe = Spawn(*e, "Gate");
    ErrorLines errors(e->logger());
    // Probe registers only Ping and Pong, so this name cannot be resolved. The error is given by
    // Invoke itself, before any frame runs, and must name both the operation and the object.
    probe.Invoke("NextBtn", 0.1);
    // An ASSERT, because the lines below index errors.lines[0].
    ASSERT_EQ(errors.lines.size(), 1u);
    EXPECT_NE(errors.lines[0].find("'NextBtn'"), std::string::npos) << errors.lines[0];
    EXPECT_NE(errors.lines[0].find("'Gate'"), std::string::npos) << errors.lines[0];
    EXPECT_FALSE(probe.IsInvoking());
}

// ---- a surviving singleton ----

// The usual singleton: the first copy survives scene changes, later copies remove themselves.
class Keeper : public engine::Component {
    DUSTLINE_COMPONENT(EngineTestKeeper)
public:
    // Static, so it outlives each engine and each test. It refers to the object without proving it
    // exists, which is why Awake asks alive() and not just whether it was ever set.
    inline static Ref<Keeper> Instance;
    void Awake() override {
        // Once the object referred to has gone, the next copy takes its place; Is(this) keeps the
        // current instance from removing itself.
        if (Instance.alive() && !Instance.Is(this)) {
            // The early return leaves Instance with the first copy. The duplicate's object is
            // removed only when the engine next carries out its destroys, so for a short while two
            // exist.
            engine::Destroy(gameObject());
            return;
        }
        Instance = refAs<Keeper>();
        // Moves the object into the engine's persistent scene, so replacing the active scene does
        // not take it along.
        engine::DontDestroyOnLoad(gameObject());
    }
    DUSTLINE_NO_FIELDS(Keeper)
};

engine::SceneFactory SceneWithKeeper(std::string other) {
    // Each load makes another Keeper, so every scene change puts a second copy next to the
    // survivor.
    return [other](Engine& e, Scene&) {
        e.CreateObject("Keeper").AddComponent<Keeper>();
        e.CreateObject(other);
        return true;
    };
}

TEST_F(EngineTest, SecondCopyOfASurvivingSingletonRemovesItself) {
    struct Case {
        const char* name;
        std::function<void(Engine&)> change;
    };
    const Case cases[] = {
        {"LoadScene(0) again", [](Engine& e) { e.LoadScene(0); }},
        {"LoadSceneAsync(0) again",
         [](Engine& e) {
             e.LoadSceneAsync(0);
             // Asked for between frames, the load happens at the end of the first step; the second
             // gives the new copy a frame in which to be removed.
             Steps(e, 2);
         }},
        {"a scene with a copy of its own", [](Engine& e) { e.LoadScene(1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The static may still be set from an earlier case, so each one starts without an
        // instance.
        Keeper::Instance.reset();
        auto e = Launched({SceneWithKeeper("Level0"), SceneWithKeeper("Level1")});
        e->Step();
        ASSERT_TRUE(Keeper::Instance.alive());
        // Kept as an address to compare with: the survivor must be the same object, not a new one
        // that took over its role.
        GameObject* original = &Keeper::Instance->gameObject();

        // The second round changes scene when the singleton has already survived one change and
        // lives in the persistent scene.
        for (int round = 0; round < 2; ++round) {
            c.change(*e);
            // Lets the duplicate's pending destroy take effect before the copies are counted.
            e->Step();
            int keepers = 0;
            // Adds 1 for each object with that name. The survivor is counted too, so the walk
            // takes in the persistent scene as well as the active one.
            e->ForEachObject([&](GameObject& g) { keepers += g.name() == "Keeper"; });
            EXPECT_EQ(keepers, 1) << "round " << round;
            ASSERT_TRUE(Keeper::Instance.alive());
            EXPECT_EQ(&Keeper::Instance->gameObject(), original);
            EXPECT_EQ(original->scene(), &e->persistentScene());
        }
    }
    Keeper::Instance.reset();
}

// ---- Instantiate ----

// References of every kind, to check how a copy remaps them.
class Links : public engine::Component {
    DUSTLINE_COMPONENT(EngineTestLinks)
public:
    int count = 0;
    std::string label;
    Ref<GameObject> self;
    Ref<engine::Transform> lid;
    Ref<Links> lidLinks;
    Ref<GameObject> outside;
    // Starts at a value no template uses, so a copy whose Awake has not run can be told from one
    // that read a count.
    int countAtAwake = -1;

    // Records what count held at the time of Awake. A 7 here shows that the fields were filled in
    // before Awake ran; a 0 would mean that they came later.
    void Awake() override { countAtAwake = count; }
    // The table names the fields by which a copy is compared with its template. countAtAwake is
    // not among them, because each copy sets its own in Awake.
    static void Describe(engine::FieldTable<Links>& t) {
        t.Field("count", &Links::count)
            .Field("label", &Links::label)
            .Field("self", &Links::self)
            .Field("lid", &Links::lid)
            .Field("lidLinks", &Links::lidLinks)
            .Field("outside", &Links::outside);
    }
};

// A template "Crate" (tag Cargo, at 1,2,3) with a child "Lid", under it an inactive "Hinge";
// and a scene object "Shelf" outside the template.
bool CrateScene(Engine& e, Scene&) {
    GameObject& shelf = e.CreateObject("Shelf");
    GameObject& crate = e.CreateTemplate("Crate");
    crate.SetTag("Cargo");
    crate.transform().SetLocalPosition({1, 2, 3});
    // Giving it the template as parent puts Lid, and Hinge below it, in the template's tree, so a
    // copy of Crate brings them along.
    GameObject& lid = e.CreateObject("Lid", &crate.transform());
    lid.transform().SetLocalPosition({0, 1, 0});
    e.CreateObject("Hinge", &lid.transform()).SetActiveSilently(false);

    // Lid's component is made first because the crate's own Links refers to it further down.
    Links& lidLinks = lid.AddComponent<Links>();
    lidLinks.self = lid.ref();
    lidLinks.outside = crate.ref();  // the root, seen from inside the tree
    Links& links = crate.AddComponent<Links>();
    links.count = 7;
    links.label = "crate";
    links.self = crate.ref();
    links.lid = engine::TransformRef(lid);
    links.lidLinks = lidLinks.refAs<Links>();
    // The one reference that leaves the template's tree; a copy must go on pointing at this same
    // Shelf.
    links.outside = shelf.ref();
    return true;
}

class InstantiateTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // Done before Launched, which runs CrateScene and so creates the first Links.
        engine::ComponentRegistry::Register<Links>();
        e = Launched({CrateScene});
        crate = e->activeScene()->FindTemplate("Crate");
        // A fatal failure in SetUp keeps the test body from running, so the tests can use crate
        // without checking it.
        ASSERT_NE(crate, nullptr);
    }
    std::unique_ptr<Engine> e;
    // Owned by the engine's active scene, so it is valid only while e lives and that scene stays
    // loaded.
    GameObject* crate = nullptr;
};

// For positions that went through a rotation, where rounding rules out an exact comparison.
void ExpectNear(Vec3 actual, Vec3 expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-5);
    EXPECT_NEAR(actual.y, expected.y, 1e-5);
    EXPECT_NEAR(actual.z, expected.z, 1e-5);
}

TEST_F(InstantiateTest, CopyIsNamedCloneWithFieldsCopiedAndInnerReferencesRemapped) {
    GameObject* copy = e->Instantiate(*crate, {5, 0, 0}, Quat::identity());
    ASSERT_NE(copy, nullptr);
    GameObject& lid = copy->transform().GetChild(0)->gameObject();
    GameObject& hinge = lid.transform().GetChild(0)->gameObject();
    Links& links = *copy->GetComponent<Links>();
    Links& lidLinks = *lid.GetComponent<Links>();

    EXPECT_EQ(copy->name(), "Crate(Clone)");
    EXPECT_EQ(lid.name(), "Lid");
    EXPECT_EQ(copy->tag(), "Cargo");
    EXPECT_EQ(e->activeScene()->FindRoot("Crate(Clone)"), copy);
    EXPECT_TRUE(copy->activeInHierarchy());
    // Hinge was switched off in the template, and its copy keeps that flag although the copy's
    // root is active.
    EXPECT_FALSE(hinge.activeSelf());

    EXPECT_EQ(links.count, 7);
    EXPECT_EQ(links.label, "crate");
    EXPECT_EQ(links.countAtAwake, 7) << "fields are copied before Awake";
    // References to something inside the template must lead to its counterpart in the copy. Copied
    // as they stand, they would have each copy working on the template's own parts. The references
    // from Lid, to itself and up to the root, are checked the same way below.
    EXPECT_EQ(links.self.get(), copy);
    EXPECT_EQ(links.lid.get(), &lid.transform());
    EXPECT_EQ(links.lidLinks.get(), &lidLinks);
    EXPECT_EQ(links.outside.get(), e->activeScene()->FindRoot("Shelf")) << "a reference out of the tree stays";
    EXPECT_EQ(lidLinks.self.get(), &lid);
    EXPECT_EQ(lidLinks.outside.get(), copy);

    // The template is untouched and stays out of the hierarchy.
    Links& original = *crate->GetComponent<Links>();
    // Changing the copy must leave the template's value at 7, which shows that the two share no
    // storage.
    links.count = 1;
    EXPECT_EQ(original.count, 7);
    EXPECT_EQ(original.self.get(), crate);
    EXPECT_EQ(e->activeScene()->FindRoot("Crate"), nullptr);
    EXPECT_FALSE(crate->activeInHierarchy());
}

TEST_F(InstantiateTest, UnderAParentTheCopyKeepsItsLocalPlacement) {
    GameObject& rack = e->CreateObject("Rack");
    rack.transform().SetPositionAndRotation({10, 0, 0}, Quat::Euler(0, 90, 0));
    GameObject* copy = e->Instantiate(*crate, &rack.transform());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->transform().parent(), &rack.transform());
    // Compared exactly: the local position is taken over from the template without any arithmetic.
    EXPECT_EQ(copy->transform().localPosition(), (Vec3{1, 2, 3}));
    // A quarter turn about y takes (x, y, z) to (z, y, -x), so (1, 2, 3) becomes (3, 2, -1);
    // adding the rack's (10, 0, 0) gives (13, 2, -1).
    ExpectNear(copy->transform().position(), {13, 2, -1});  // (1,2,3) turned a quarter about y
    EXPECT_EQ(copy->Path(), "Rack/Crate(Clone)");
}

TEST_F(InstantiateTest, AtAPositionAndRotationTheCopyIsPlacedInTheWorld) {
    const Quat turn = Quat::Euler(0, 180, 0);
    GameObject* copy = e->Instantiate(*crate, {4, 5, 6}, turn);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->transform().parent(), nullptr);
    // The position given replaces the template's own (1, 2, 3) and is not added to it.
    ExpectNear(copy->transform().position(), {4, 5, 6});
    const Quat r = copy->transform().rotation();
    // q and -q are the same rotation, so the dot product of the two unit quaternions may be 1 or
    // -1; its absolute value is 1 when they agree.
    EXPECT_NEAR(std::abs(r.x * turn.x + r.y * turn.y + r.z * turn.z + r.w * turn.w), 1.0, 1e-5);
    GameObject& lid = copy->transform().GetChild(0)->gameObject();
    EXPECT_EQ(lid.transform().localPosition(), (Vec3{0, 1, 0}));
    // Lid sits at (0, 1, 0), on the axis of the turn, so the half turn leaves its offset alone:
    // (4, 5, 6) + (0, 1, 0) = (4, 6, 6).
    ExpectNear(lid.transform().position(), {4, 6, 6});
}

}  // namespace

namespace {

// A second engine (a tool, a test) goes and the first is current again, its log with it.
TEST(EngineNesting, TheEngineBeforeIsCurrentAgainWhenALaterOneGoes) {
    auto first = enginetest::Launched();
    std::vector<std::string> heard;
    first->logger().AddSink([&](engine::LogLevel, std::string_view text) { heard.emplace_back(text); });
    {
        auto second = enginetest::Launched();
        // The engine launched last is the current one; it goes at the end of this scope, and the
        // first has to take over again.
        EXPECT_EQ(engine::Engine::TryCurrent(), second.get());
    }
    EXPECT_EQ(engine::Engine::TryCurrent(), first.get());
    engine::LogInfo("after the second");
    // LogInfo names no engine and goes to the current one's log. An exact match also shows that
    // nothing logged during the second engine's life reached the first one's sink.
    EXPECT_EQ(heard, std::vector<std::string>{"after the second"});
    // The first engine must still be able to run frames, not merely be reported as current.
    enginetest::Steps(*first, 2);
}

}  // namespace

namespace {

// A service callback that throws is a fault like any other callback's: counted, logged,
// and the frame goes on with the other due callbacks and every later phase.
TEST(EngineFaults, AServiceCallbackThatThrowsDropsNothingElse) {
    auto e = enginetest::Launched();
    std::vector<std::string> ran;
    e->dispatcher().Post([&] { ran.push_back("first"); });
    e->dispatcher().Post([]() -> void { throw std::runtime_error("SDK callback broke"); });
    e->dispatcher().Post([&] { ran.push_back("third"); });
    // Both counters are read beforehand, so the checks below measure this one step whatever the
    // launch has already counted.
    const std::uint64_t before = e->faults();
    const std::uint64_t frame = e->frameCount();
    e->Step();
    // The callback posted after the throwing one still runs in the same step, and in its order.
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "third"}));
    EXPECT_EQ(e->faults(), before + 1);
    EXPECT_EQ(e->frameCount(), frame + 1);
    // The callback that threw is taken off the queue like the others, so it is not tried again in
    // the next frame.
    EXPECT_EQ(e->dispatcher().Pending(), 0u);
}

}  // namespace
