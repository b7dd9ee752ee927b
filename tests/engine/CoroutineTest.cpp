// Routines: each kind of wait, the first step inside StartCoroutine, and routines ending
// with their host.
#include "engine/Coroutine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EngineTestKit.h"
#include "engine/Engine.h"

namespace {

using engine::Engine;
using engine::GameObject;
using enginetest::ErrorLines;
using enginetest::Journal;
using enginetest::Launched;
using enginetest::Note;
using enginetest::Steps;
using Lines = std::vector<std::string>;
using Wait = decltype(engine::NextFrame());

// The component the tests start their routines on. Most tests start one between frames; setting
// onUpdate starts it from inside Update instead, so that a wait begins part-way through a frame,
// with some phases already over and others still to come.
class Host : public engine::Component {
    DUSTLINE_COMPONENT(EngineTestRoutineHost)
public:
    std::function<void(Host&)> onUpdate;  // run once, in the next Update
    void Update() override {
        if (!onUpdate) return;
        // The closure is taken out and the member cleared before the call, so it runs in one
        // Update only and may set a new onUpdate for the next. A moved-from std::function has an
        // unspecified value, hence the explicit null.
        auto fn = std::move(onUpdate);
        onUpdate = nullptr;
        fn(*this);
    }
    DUSTLINE_NO_FIELDS(Host)
};

// Notes the frame its wait ended on.
engine::Routine WaitOnce(Wait wait, std::uint64_t* resumedAt) {
    // If the wait never ends, *resumedAt keeps the caller's 0, which the case tables use for "not
    // resumed".
    co_await wait;
    *resumedAt = Engine::Current().frameCount();
}

// A token handed to a routine, held by its coroutine frame: over once the frame is freed.
class Life {
public:
    // Moves out the only strong reference, so the receiver alone keeps the token alive and over()
    // turns true when the receiver drops it. A second call would hand out an empty pointer.
    std::shared_ptr<int> Give() { return std::move(token_); }
    bool over() const { return watch_.expired(); }

private:
    // Must stay declared before watch_: members are initialised in this order and watch_ is made
    // from token_.
    std::shared_ptr<int> token_ = std::make_shared<int>();
    std::weak_ptr<int> watch_ = token_;
};

// Counts its turns until it is ended from outside.
engine::Routine Ticker(Wait wait, int* ticks, std::shared_ptr<int> /*life*/ = {}) {
    // The count goes up before the wait, so the first turn is already counted when StartCoroutine
    // returns. The loop has no exit, so the coroutine frame, and the life token in it, goes only
    // when someone else ends the routine.
    for (;;) {
        ++*ticks;
        co_await wait;
    }
}

Host& SpawnHost(Engine& e, engine::Transform* parent = nullptr) {
    return e.CreateObject("Host", parent).AddComponent<Host>();
}

class CoroutineTest : public ::testing::Test {
protected:
    // The journal is shared by the tests, so it is emptied on both sides of each one.
    void SetUp() override { Journal().clear(); }
    void TearDown() override { Journal().clear(); }
};

TEST_F(CoroutineTest, EachWaitEndsOnTheFirstFrameAtOrAfterItsTime) {
    struct Case {
        const char* name;
        Wait wait;
        double timeScale;
        std::uint64_t frame;  // 0: not within 300 frames (fixed 1/60 s frames; started before frame 1)
    };
    // The routine starts at frame 0, so 1.5 s is 1.5 * 60 = 90 frames. At half speed a frame adds
    // 1/120 s of game time and the same wait takes 180, while the realtime wait still takes 90. A
    // wait of 0 s ends in frame 1, not inside StartCoroutine.
    const Case cases[] = {
        {"WaitForSeconds(1.5)", engine::WaitForSeconds(1.5), 1.0, 90},
        {"WaitForSeconds(0.1)", engine::WaitForSeconds(0.1), 1.0, 6},
        {"WaitForSeconds(1.5) at half speed", engine::WaitForSeconds(1.5), 0.5, 180},
        {"WaitForSeconds(1.5) with time stopped", engine::WaitForSeconds(1.5), 0.0, 0},
        {"WaitForSeconds(0)", engine::WaitForSeconds(0), 1.0, 1},
        {"WaitForSecondsRealtime(1.5) at half speed", engine::WaitForSecondsRealtime(1.5), 0.5, 90},
        {"WaitForSecondsRealtime(1.5) with time stopped", engine::WaitForSecondsRealtime(1.5), 0.0, 90},
        {"NextFrame", engine::NextFrame(), 1.0, 1},
        {"WaitForEndOfFrame", engine::WaitForEndOfFrame(), 1.0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new engine for each case, so that frame numbers count from 0 again.
        auto e = Launched();
        e->SetTimeScale(c.timeScale);
        std::uint64_t resumedAt = 0;
        SpawnHost(*e).StartCoroutine(WaitOnce(c.wait, &resumedAt));
        // Well past the longest expected wait of 180 frames, so a 0 afterwards means that the wait
        // did not end.
        Steps(*e, 300);
        EXPECT_EQ(resumedAt, c.frame);
    }
}

TEST_F(CoroutineTest, WaitsStartedDuringUpdateCountFromThatFrame) {
    struct Case {
        const char* name;
        Wait wait;
        std::uint64_t frame;  // started in the Update of frame 3
    };
    // Half a second is 30 frames, counted from frame 3: 3 + 30 = 33. The end of frame 3 is still
    // ahead when Update runs, so that wait ends in the same frame; a wait of 0 s does not and goes
    // on to frame 4.
    const Case cases[] = {
        {"NextFrame", engine::NextFrame(), 4},
        {"WaitForSeconds(0)", engine::WaitForSeconds(0), 4},
        {"WaitForEndOfFrame", engine::WaitForEndOfFrame(), 3},
        {"WaitForSeconds(0.5)", engine::WaitForSeconds(0.5), 33},
        {"WaitForSecondsRealtime(0.5)", engine::WaitForSecondsRealtime(0.5), 33},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = Launched();
        Host& host = SpawnHost(*e);
        // Two frames pass first, so the first of the 40 steps below is frame 3, where onUpdate
        // starts the routine.
        Steps(*e, 2);
        std::uint64_t resumedAt = 0;
        host.onUpdate = [&](Host& h) { h.StartCoroutine(WaitOnce(c.wait, &resumedAt)); };
        Steps(*e, 40);
        EXPECT_EQ(resumedAt, c.frame);
    }
}

TEST_F(CoroutineTest, RoutineLoopingOnAWaitTakesOneTurnPerWait) {
    auto e = Launched();
    Host& host = SpawnHost(*e);
    int everyFrame = 0, everyEnd = 0, everyTenth = 0;
    host.StartCoroutine(Ticker(engine::NextFrame(), &everyFrame));
    host.StartCoroutine(Ticker(engine::WaitForEndOfFrame(), &everyEnd));
    // A wait of ten frames: turns fall in frames 10, 20, 30, 40, 50 and 60, which with the one
    // inside StartCoroutine makes 7.
    host.StartCoroutine(Ticker(engine::WaitForSeconds(10.0 / 60.0), &everyTenth));
    Steps(*e, 60);
    EXPECT_EQ(everyFrame, 61);  // the first turn runs inside StartCoroutine
    EXPECT_EQ(everyEnd, 61);
    EXPECT_EQ(everyTenth, 7);
}

engine::Routine NotesAroundOneWait() {
    Note("first step");
    co_await engine::NextFrame();
    Note("second step");
}

engine::Routine NeverWaits() {
    // The co_return below is what makes this a coroutine. Without it the body would run as a plain
    // function call, before StartCoroutine got anything to start.
    Note("whole routine");
    co_return;
}

TEST_F(CoroutineTest, FirstStepRunsInsideStartCoroutine) {
    auto e = Launched();
    Host& host = SpawnHost(*e);
    engine::Routine r = NotesAroundOneWait();
    EXPECT_EQ(Journal(), Lines{}) << "building a routine runs none of it";
    host.StartCoroutine(std::move(r));
    EXPECT_EQ(Journal(), (Lines{"first step"}));
    host.StartCoroutine(NeverWaits());
    EXPECT_EQ(Journal(), (Lines{"first step", "whole routine"}));
    e->Step();
    EXPECT_EQ(Journal(), (Lines{"first step", "whole routine", "second step"}));
}

TEST_F(CoroutineTest, StartingOnAnInactiveHostIsAnErrorAndRunsNothing) {
    auto e = Launched();
    Host& host = SpawnHost(*e);
    host.gameObject().SetActive(false);
    ErrorLines errors(e->logger());
    int ticks = 0;
    Life life;
    // The token is a parameter, so it sits in the coroutine frame even though the body never runs;
    // over() therefore tells whether the refused routine was freed or kept for later.
    host.StartCoroutine(Ticker(engine::NextFrame(), &ticks, life.Give()));
    EXPECT_EQ(ticks, 0);
    EXPECT_TRUE(life.over()) << "the routine is freed at once";
    EXPECT_TRUE(errors.Any("inactive")) << testing::PrintToString(errors.lines);
}

TEST_F(CoroutineTest, RoutineEndsWithItsHost) {
    struct Case {
        const char* name;
        std::function<void(Engine&, Host&)> end;
        bool reactivate;  // switch the object back on afterwards
    };
    const Case cases[] = {
        {"host object destroyed", [](Engine& e, Host& h) { e.Destroy(h.gameObject()); }, false},
        {"host component destroyed", [](Engine& e, Host& h) { e.Destroy(h); }, false},
        {"host object deactivated", [](Engine&, Host& h) { h.gameObject().SetActive(false); }, true},
        {"parent deactivated",
         [](Engine&, Host& h) { h.transform().parent()->gameObject().SetActive(false); }, true},
        {"StopAllCoroutines", [](Engine&, Host& h) { h.StopAllCoroutines(); }, false},
        {"scene replaced", [](Engine& e, Host&) { e.LoadScene(0); }, false},
    };
    // One ticker for each kind of wait; waits, ticks and lives share an index. The 0.05 s waits
    // last three frames, so they too get several turns in the ten frames before the end.
    const Wait waits[] = {engine::NextFrame(), engine::WaitForEndOfFrame(), engine::WaitForSeconds(0.05),
                          engine::WaitForSecondsRealtime(0.05)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = Launched();
        GameObject& parent = e->CreateObject("Parent");
        Host& host = SpawnHost(*e, &parent.transform());
        int ticks[4] = {};
        Life lives[4];
        for (int i = 0; i < 4; ++i) host.StartCoroutine(Ticker(waits[i], &ticks[i], lives[i].Give()));
        Steps(*e, 10);
        // More than the one turn taken inside StartCoroutine: the wait is known to resume, so
        // standing still later is the work of the ending.
        for (int t : ticks) EXPECT_GT(t, 1);

        c.end(*e, host);
        // Taken before another frame runs, so even one last turn in the frame that carries out a
        // destroy would show as a difference.
        const std::vector<int> before(std::begin(ticks), std::end(ticks));
        Steps(*e, 10);
        // Switching the objects back on must not revive the routines. The flag is off where the
        // host or its object is destroyed or its scene replaced, since the references would then
        // dangle.
        if (c.reactivate) {
            parent.SetActive(true);
            host.gameObject().SetActive(true);
            Steps(*e, 10);
        }
        EXPECT_EQ(std::vector<int>(std::begin(ticks), std::end(ticks)), before);
        for (const Life& life : lives) EXPECT_TRUE(life.over()) << "the coroutine frame is freed";
    }
}

engine::Routine SwitchesItsHostOff(GameObject& host) {
    Note("before");
    co_await engine::NextFrame();
    // The routine switches off the host it is running on. It is not cut off here: it runs on to
    // its next co_await and is dropped there.
    host.SetActive(false);
    Note("after deactivation");
    co_await engine::NextFrame();
    Note("after the next wait");
}

TEST_F(CoroutineTest, CodeAfterADeactivationRunsUpToTheNextWait) {
    auto e = Launched();
    Host& host = SpawnHost(*e);
    host.StartCoroutine(SwitchesItsHostOff(host.gameObject()));
    Steps(*e, 5);
    // Reactivation does not pick the routine up again, so the note after the second wait stays out
    // of the journal.
    host.gameObject().SetActive(true);
    Steps(*e, 5);
    EXPECT_EQ(Journal(), (Lines{"before", "after deactivation"}));
}

TEST_F(CoroutineTest, StopAllCoroutinesLeavesRoutinesStartedAfterIt) {
    auto e = Launched();
    Host& host = SpawnHost(*e);
    int stopped = 0, later = 0;
    Life laterLife;
    host.StartCoroutine(Ticker(engine::NextFrame(), &stopped));
    host.StopAllCoroutines();
    host.StartCoroutine(Ticker(engine::NextFrame(), &later, laterLife.Give()));
    Steps(*e, 5);
    // Just the turn taken inside StartCoroutine; the other ticker has that turn plus one for each
    // of the five frames, 6 in all.
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(later, 6);
    EXPECT_FALSE(laterLife.over());
}

}  // namespace
