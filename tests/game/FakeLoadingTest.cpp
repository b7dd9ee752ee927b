// The loading screen against the engine, a fixture scene and the simulated back ends: the
// timeline of its sequence, overlay runs, tips, the loading MREC and what it skips when the
// app-wide singletons are missing.
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "GameTestKit.h"
#include "engine/Audio.h"
#include "engine/Engine.h"
#include "engine/Fields.h"
#include "engine/Ui.h"
#include "game/AdsWrapper/AdsManagerWrapper.h"
#include "game/AdsWrapper/KestrelAdsHelperClass.h"
#include "game/Loading/FakeLoading.h"
#include "game/OnlineServices/QuasarDataManager.h"
#include "game/ProcessState.h"
#include "game/Scripts/Managers/MainMenuManager.h"
#include "game/Scripts/Managers/SoundManager.h"
#include "services/SimWorld.h"

namespace {

using gametest::Json;
using gametest::kFrame;
using gametest::kSlack;
using gametest::Stamped;  // stamped with the seconds since the screen was activated

// Which app-wide singletons the run has; the screen skips the step of each one missing. Its
// runs have no sound manager unless asked, and that one is the screen's own (below).
struct Cast {
    bool analytics = true;
    bool remote = true;
    bool ads = true;
    bool sound = false;
};

// The remote switches the screen reads.
struct Remote {
    int ShowRectBannerOnLoading = 1;
    int ShowDoublebanner = 0;
    int ShowOpenAdInMMScene = 1;
};

class FakeLoadingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProcessState();
        engine::RegisterEngineComponents();
        engine::ComponentRegistry::Register<FakeLoading>();
        gametest::RecordTrace(records_, [this](const engine::Engine& e) { return e.time() - activatedAt_; });
    }

    void TearDown() override {
        gametest::StopRecording();
        gametest::EndProcess(engine_, sims_);
    }

    // Scenes 0 and 1 are the fixture with `screen` merged over its FakeLoading fields (the
    // singletons live in scene 0), scene 2 is empty. The run starts in `scene`, with the ad
    // service up when the cast has the ad manager.
    void Launch(const Json& screen, Cast cast = {}, Remote remote = {}, int scene = 0) {
        engine::EngineConfig cfg;
        cfg.buildScenes = {Scene(screen, cast), Scene(screen, cast), [](engine::Engine&, engine::Scene&) { return true; }};
        engine_ = std::make_unique<engine::Engine>(std::move(cfg));
        sims_.Create(*engine_, world_);
        sims_.Install(gametest::kAdsAndAnalytics);
        gametest::CollectErrors(*engine_, errors_);
        ASSERT_TRUE(engine_->Launch());
        if (auto* data = QuasarDataManager::Instance.get()) {
            data->delayRemote = 1e6f;  // this run keeps the record set here
            data->_ServerGameData.ShowRectBannerOnLoading = remote.ShowRectBannerOnLoading;
            data->_ServerGameData.ShowDoublebanner = remote.ShowDoublebanner;
            data->_ServerGameData.ShowOpenAdInMMScene = remote.ShowOpenAdInMMScene;
            data->_ServerGameData.ShowBanner = 1;  // so the end-of-load banner reaches the SDK
        }
        KestrelAdsHelperClass::InitializeWrapper(false);
        if (scene != 0) engine_->LoadScene(scene);
        // Let the analytics check and the ad service's start-up finish first.
        RunFor(1.0);
        if (auto* ads = AdsManagerWrapper::Instance.get()) {
            ASSERT_TRUE(ads->InitSucceded) << "the ad service did not come up";
        }
        records_.clear();
        errors_.clear();
    }

    engine::SceneFactory Scene(const Json& screen, Cast cast) {
        return [screen, cast](engine::Engine& e, engine::Scene& s) {
            Json data = gametest::ReadFixture("game/loading/loading.json");
            data["objects"][0]["components"][0].update(screen);
            if (!gametest::LoadFixtureScene(e, s, data, "loading.json")) return false;
            if (s.buildIndex() == 0) AddSingletons(e, cast);
            return true;
        };
    }

    // The shared singletons but for the sound manager, which plays the splash clip from one
    // source on its own object.
    static void AddSingletons(engine::Engine& e, Cast cast) {
        gametest::AddSingletons(e, {.analytics = cast.analytics, .remote = cast.remote, .ads = cast.ads, .sound = false});
        if (cast.sound) {
            auto& go = e.CreateObject("SoundManager");
            auto& bg = go.AddComponent<engine::AudioSource>();
            bg.channel = "bg";
            auto& sound = go.AddComponent<SoundManager>();
            sound.bgAudioSource = go.GetComponentRef<engine::AudioSource>();
            sound.splashAudio = e.assets().Clip("splash");
        }
    }

    engine::GameObject& Object() { return *engine_->activeScene()->FindPath("Loading"); }
    FakeLoading& Screen() { return *Object().GetComponent<FakeLoading>(); }
    std::string Tip() { return engine_->activeScene()->FindPath("Loading/Tip")->GetComponent<engine::Text>()->text(); }
    float Fill() { return engine_->activeScene()->FindPath("Loading/Bar")->GetComponent<engine::Image>()->fillAmount(); }

    void Activate() {
        activatedAt_ = engine_->time();
        Object().SetActive(true);
    }

    void RunFor(double seconds) { gametest::RunFor(*engine_, seconds); }

    // Steps until `done` holds (at most `limit` seconds); the time since activation then.
    template <class Done>
    double RunUntil(Done done, double limit = 20) {
        return gametest::RunUntil(*engine_, done, limit) ? engine_->time() - activatedAt_ : -1;
    }

    // The run ended: a scene load was requested or the overlay hid itself.
    double RunToEnd() {
        return RunUntil([this] { return engine_->loadPending() || !Object().activeSelf(); });
    }

    // The screen's own events (an app-open ad's impression is logged too).
    std::vector<Stamped> Events() const {
        std::vector<Stamped> out;
        for (auto& r : OfKind("event")) {
            const std::string name = r.fields.value("name", "");
            if (name.starts_with("ST_LD_") || name.starts_with("END_LD_")) out.push_back(r);
        }
        return out;
    }
    std::vector<std::string> AdOps() const { return gametest::FieldOf(records_, "ad", "op"); }
    std::vector<Stamped> OfKind(std::string_view kind) const { return gametest::OfKind(records_, kind); }

    services::sim::SimWorld world_;
    gametest::SimBackends sims_;
    std::unique_ptr<engine::Engine> engine_;
    std::vector<Stamped> records_;
    std::vector<std::string> errors_;
    double activatedAt_ = 0;
};

// ---- The sequence's timeline ----

struct TimelineCase {
    const char* name;
    Json screen;
    Remote remote;
    double startEventAt;
    double endEventAt;
    double endAt;
    const char* startEvent;
    const char* endEvent;
    int openAds = 0;  // app-open ads shown
};

class FakeLoadingTimeline : public FakeLoadingTest, public ::testing::WithParamInterface<TimelineCase> {};

TEST_P(FakeLoadingTimeline, EventsAndEndFallOnTheirWaits) {
    const TimelineCase& c = GetParam();
    Launch(c.screen, {}, c.remote);
    Activate();
    const double endedAt = RunToEnd();

    const auto events = Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].fields["name"], c.startEvent);
    EXPECT_NEAR(events[0].t, c.startEventAt, kSlack);
    EXPECT_EQ(events[1].fields["name"], c.endEvent);
    EXPECT_NEAR(events[1].t, c.endEventAt, kSlack);
    EXPECT_NEAR(endedAt, c.endAt, kSlack);
    const auto ops = AdOps();
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "ShowAppOpenAd"), c.openAds);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, FakeLoadingTimeline,
    ::testing::Values(
        TimelineCase{"Plain", Json::object(), {}, 1.5, 3.0, 3.25, "ST_LD_1", "END_LD_1"},
        TimelineCase{"Overlay", Json{{"JustShowLoadingPanel", true}}, {}, 1.5, 3.0, 3.25, "ST_LD_1", "END_LD_1"},
        TimelineCase{"LoadingNumber", Json{{"LoadingNumber", 2}}, {}, 1.5, 3.0, 3.25, "ST_LD_2", "END_LD_2"},
        TimelineCase{"ShortTime", Json{{"loadNextSceneTime", 1}}, {}, 0.5, 1.0, 1.25, "ST_LD_1", "END_LD_1"},
        TimelineCase{"InterPause", Json{{"ShowInterOnLoading", true}}, {}, 1.5, 3.25, 3.5, "ST_LD_1", "END_LD_1"},
        TimelineCase{"BannerCreation", Json{{"createBannerInSplash", true}}, {}, 1.5, 9.0, 9.25, "ST_LD_1", "END_LD_1"},
        TimelineCase{"OpenAd", Json{{"showOpenAd", true}}, {}, 1.5, 4.0, 4.25, "ST_LD_1", "END_LD_1", 1},
        TimelineCase{"OpenAdSwitchedOff", Json{{"showOpenAd", true}}, Remote{.ShowOpenAdInMMScene = 0}, 1.5, 3.0,
                     3.25, "ST_LD_1", "END_LD_1"}),
    [](const ::testing::TestParamInfo<TimelineCase>& p) { return std::string(p.param.name); });

TEST_F(FakeLoadingTest, LoadRunTargetsTheSceneAfterTheActiveOne) {
    Launch(Json::object());
    Activate();
    EXPECT_EQ(Screen().sceneIndex, 0);  // set up from the active scene, advanced at the end
    RunToEnd();
    EXPECT_EQ(Screen().sceneIndex, 1);
    EXPECT_TRUE(Object().activeSelf());  // the screen stays up until the scene changes

    RunUntil([this] { return engine_->activeScene()->buildIndex() == 1; }, 1);
    EXPECT_EQ(engine_->activeScene()->buildIndex(), 1);
}

TEST_F(FakeLoadingTest, CallerSetIndexIsLoadedAsIsWithoutNextScene) {
    Launch(Json{{"loadNextScene", false}});
    Screen().sceneIndex = 2;
    Activate();
    RunToEnd();
    RunUntil([this] { return engine_->activeScene()->buildIndex() == 2; }, 1);
    EXPECT_EQ(engine_->activeScene()->buildIndex(), 2);
}

TEST_F(FakeLoadingTest, BannerCreationBlockCreatesBothViewsBeforeTheEnd) {
    Launch(Json{{"createBannerInSplash", true}});
    Activate();
    RunToEnd();
    std::vector<Stamped> creations;
    for (auto& r : OfKind("ad"))
        if (r.fields.value("op", "") == "CreateBanner" || r.fields.value("op", "") == "CreateMRec") creations.push_back(r);
    ASSERT_EQ(creations.size(), 2u);
    EXPECT_EQ(creations[0].fields["op"], "CreateBanner");
    EXPECT_NEAR(creations[0].t, 5.0, kSlack);
    EXPECT_EQ(creations[1].fields["op"], "CreateMRec");
    EXPECT_NEAR(creations[1].t, 7.0, kSlack);
}

// ---- Overlay runs ----

TEST_F(FakeLoadingTest, OverlayRunInTheMenuHidesResetsAndRecomputesTheIndexNextTime) {
    Launch(Json{{"JustShowLoadingPanel", true}, {"ShowRectBanner", true}}, {}, {}, 1);
    Activate();
    EXPECT_EQ(Screen().sceneIndex, 1);
    RunToEnd();

    EXPECT_FALSE(Object().activeSelf());
    EXPECT_FALSE(Screen().JustShowLoadingPanel);
    EXPECT_FALSE(Screen().ShowRectBanner);
    EXPECT_EQ(Screen().sceneIndex, 2);
    RunFor(0.5);
    EXPECT_FALSE(engine_->loadPending());
    EXPECT_EQ(engine_->activeScene()->buildIndex(), 1);

    Screen().JustShowLoadingPanel = true;
    Activate();
    EXPECT_EQ(Screen().sceneIndex, 1);
    EXPECT_NEAR(RunToEnd(), 3.25, kSlack);
    EXPECT_EQ(Screen().sceneIndex, 2);
    EXPECT_EQ(Events().size(), 4u);  // each run logs its start and end
}

TEST_F(FakeLoadingTest, MenuPendingWindowIsResolvedAtTheEnd) {
    Launch(Json{{"JustShowLoadingPanel", true}}, {}, {}, 1);
    auto& menuObject = engine_->CreateObject("MainMenuManager");
    auto& menu = menuObject.AddComponent<MainMenuManager>();
    for (auto* window : {&menu.mainMenuWindow, &menu.carSelectionWindow, &menu.modeSelectionWindow,
                         &menu.levelSelectionWindow})
        *window = engine_->CreateObject("Window").ref();
    RunFor(0.1);
    MainMenuManager::VehicleSelectionCall = true;
    MainMenuManager::ModeSelectionCall = true;

    Activate();
    RunFor(3.0);
    EXPECT_TRUE(MainMenuManager::VehicleSelectionCall);  // nothing resolved before the end
    RunToEnd();
    EXPECT_FALSE(MainMenuManager::VehicleSelectionCall);
    EXPECT_TRUE(MainMenuManager::ModeSelectionCall);  // one flag per run
    EXPECT_TRUE(menu.carSelectionWindow->activeSelf());
}

// ---- Bar and tips ----

TEST_F(FakeLoadingTest, BarStartsEmptyAndIsFullByTheFillTime) {
    Launch(Json{{"isFakeLoading", true}});
    ASSERT_FLOAT_EQ(Fill(), 1);  // as authored
    Activate();
    EXPECT_FLOAT_EQ(Fill(), 0);
    RunFor(0.5);
    const float early = Fill();
    EXPECT_GT(early, 0);
    EXPECT_LT(early, 1);
    RunFor(1.5);
    EXPECT_FLOAT_EQ(Fill(), 1);
}

TEST_F(FakeLoadingTest, TipsRotateEveryTwoSecondsAndCarryOverToTheNextRun) {
    Launch(Json{{"JustShowLoadingPanel", true}});
    Activate();
    EXPECT_EQ(Tip(), "HOLD THE BRAKE DOWNHILL");

    const double second = RunUntil([this] { return Tip() == "MIND THE ROCKS"; });
    EXPECT_NEAR(second, 2.0, 3 * kFrame);
    RunToEnd();  // the overlay hides at 3.25 s, on the second tip
    EXPECT_EQ(Tip(), "MIND THE ROCKS");

    Screen().isFakeLoading = true;  // stays up, so the rotation can be watched to its wrap
    Activate();
    EXPECT_EQ(Tip(), "MIND THE ROCKS");
    EXPECT_NEAR(RunUntil([this] { return Tip() == "KEEP AN EYE ON THE TICKS"; }), 2.0, 3 * kFrame);
    EXPECT_NEAR(RunUntil([this] { return Tip() == "HOLD THE BRAKE DOWNHILL"; }), 4.0, 6 * kFrame);
}

TEST_F(FakeLoadingTest, EmptyTipsLeaveTheLabelAlone) {
    Launch(Json{{"loadingTips", Json::array()}, {"isFakeLoading", true}});
    Activate();
    RunFor(5);
    EXPECT_EQ(Tip(), "authored");
    EXPECT_TRUE(OfKind("text").empty());
    EXPECT_TRUE(errors_.empty()) << errors_.front();
}

TEST_F(FakeLoadingTest, ShortenedTipListWrapsToItsStart) {
    Launch(Json{{"isFakeLoading", true}});
    Activate();
    RunUntil([this] { return Tip() == "KEEP AN EYE ON THE TICKS"; });  // the last of three
    Object().SetActive(false);
    Screen().loadingTips = {"only one"};
    Activate();
    EXPECT_EQ(Tip(), "ONLY ONE");
    RunFor(4.5);
    EXPECT_EQ(Tip(), "ONLY ONE");
}

// ---- Fake loading, missing singletons ----

TEST_F(FakeLoadingTest, FakeLoadingRunsNoSequence) {
    Launch(Json{{"isFakeLoading", true}, {"ShowRectBanner", true}});
    Activate();
    RunFor(12);
    EXPECT_TRUE(Events().empty());
    EXPECT_FALSE(engine_->loadPending());
    EXPECT_TRUE(Object().activeSelf());
    EXPECT_EQ(AdOps(), (std::vector<std::string>{"HideBanner", "ShowMRec"}));  // the loading MREC only
}

TEST_F(FakeLoadingTest, WithoutTheSingletonsTheRunStillLoads) {
    Launch(Json{{"changeAudio", true}, {"ShowRectBanner", true}, {"showOpenAd", true}, {"createBannerInSplash", true}},
           Cast{.analytics = false, .remote = false, .ads = false});
    Activate();
    // Skipped steps take no time: the banner block's waits remain, the open ad's does not.
    EXPECT_NEAR(RunToEnd(), 9.25, kSlack);
    EXPECT_TRUE(engine_->loadPending());
    EXPECT_TRUE(Events().empty());
    EXPECT_TRUE(AdOps().empty());
    EXPECT_TRUE(OfKind("audio").empty());
    EXPECT_TRUE(errors_.empty()) << errors_.front();
}

TEST_F(FakeLoadingTest, SplashMusicPlaysOnTheFirstActivationOnly) {
    Launch(Json{{"changeAudio", true}, {"JustShowLoadingPanel", true}}, Cast{.sound = true});
    Activate();
    RunToEnd();
    Screen().JustShowLoadingPanel = true;
    Activate();
    RunToEnd();
    int splashPlays = 0;
    for (auto& r : OfKind("audio"))
        if (r.fields.value("op", "") == "play" && r.fields["clip"] == "splash") ++splashPlays;
    EXPECT_EQ(splashPlays, 1);
}

// ---- The loading MREC ----

struct MrecCase {
    const char* name;
    bool showRectBanner;
    Remote remote;
    std::vector<std::string> atHalfSecond;  // ad requests 0.5 s after activation
    bool handOver;                          // MREC swapped for the banner at the end
};

class FakeLoadingMrec : public FakeLoadingTest, public ::testing::WithParamInterface<MrecCase> {};

TEST_P(FakeLoadingMrec, ShownOnlyWhenAskedAndSwitchedOn) {
    const MrecCase& c = GetParam();
    Launch(Json{{"ShowRectBanner", c.showRectBanner}}, {}, c.remote);
    Activate();
    RunFor(0.5 - 1.5 * kFrame);
    EXPECT_TRUE(AdOps().empty());
    RunFor(kFrame);
    EXPECT_EQ(AdOps(), c.atHalfSecond);

    records_.clear();
    RunToEnd();
    std::vector<Stamped> handOver;
    for (auto& r : OfKind("ad"))
        if (r.fields.value("op", "") == "HideMRec" || r.fields.value("op", "") == "ShowBanner") handOver.push_back(r);
    if (c.handOver) {
        ASSERT_EQ(handOver.size(), 2u);
        EXPECT_EQ(handOver[0].fields["op"], "HideMRec");
        EXPECT_EQ(handOver[1].fields["op"], "ShowBanner");
        EXPECT_NEAR(handOver[1].t, 3.0, kSlack);  // 0.25 s before the end
    } else {
        EXPECT_TRUE(handOver.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Switches, FakeLoadingMrec,
    ::testing::Values(MrecCase{"BannerHidden", true, Remote{}, {"HideBanner", "ShowMRec"}, true},
                      MrecCase{"DoubleBanner", true, Remote{.ShowDoublebanner = 1}, {"ShowMRec"}, true},
                      MrecCase{"RemoteOff", true, Remote{.ShowRectBannerOnLoading = 0}, {}, true},
                      MrecCase{"NotAsked", false, Remote{}, {}, false}),
    [](const ::testing::TestParamInfo<MrecCase>& p) { return std::string(p.param.name); });

// ---- Authored fields ----

TEST(FakeLoadingFields, WrittenInDeclaredOrder) {
    FakeLoading screen;
    std::vector<std::string> names;
    const Json written = engine::WriteFields(screen);
    for (auto it = written.begin(); it != written.end(); ++it) names.push_back(it.key());
    EXPECT_EQ(names, (std::vector<std::string>{"LoadingNumber", "changeAudio", "showOpenAd", "ShowRectBanner",
                                               "ShowInterOnLoading", "loadNextScene", "sceneIndex",
                                               "loadNextSceneTime", "isFakeLoading", "loadingBar", "loadingFillTime",
                                               "loadingText", "loadingTips", "tipsShowSpeed", "createBannerInSplash",
                                               "JustShowLoadingPanel"}));
}

}  // namespace
