// The ad manager: start-up, revenue reporting, interstitial pacing behind the ad-loading
// panel, rewarded videos, banner/MREC/app-open views, and its process-wide state.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <optional>

#include "SingletonsTestKit.h"
#include "engine/PlayerPrefs.h"
#include "engine/Ui.h"
#include "game/AdsWrapper/KestrelAdsHelperClass.h"

namespace {

using namespace singletons_test;
using services::ads::AdInfo;
using services::ads::AdPosition;

constexpr double kFrame = 1.0 / 60.0;

// A null reference counts as inactive, so a panel or bar that was never wired up fails an
// EXPECT_TRUE instead of crashing the test.
bool Active(const engine::Ref<engine::GameObject>& go) { return go.get() && go->activeSelf(); }

// Keeps the order of the calls, so a test can compare a whole sequence such as the alternating
// interstitial units. Each record passed in must carry a string "unit".
std::vector<std::string> Units(const std::vector<Json>& calls) {
    std::vector<std::string> out;
    for (const auto& c : calls) out.push_back(c["unit"].get<std::string>());
    return out;
}

// Walks the whole engine rather than the active scene, which is how the surviving manager is found
// after a scene change. An object is counted once even if it holds several components of type T.
template <class T>
int CountOf(const engine::Engine& e) {
    int n = 0;
    e.ForEachObject([&](engine::GameObject& g) {
        if (g.GetComponent<T>()) ++n;
    });
    return n;
}

// Sets an environment variable for the life of a test.
class ScopedEnv {
public:
    // The old value is copied into a string before setenv runs, because the pointer getenv returns
    // may stop being valid once the environment changes. The name is kept as a bare pointer and
    // must outlive this object; a string literal does.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    // Empty means the variable did not exist. That is different from a variable set to an empty
    // string, which the destructor sets back rather than removing.
    std::optional<std::string> old_;
};

// ---- Start-up ----------------------------------------------------------------------------

TEST(AdsManagerWrapperStartUp, InitializeSetsUpTheSdkAndTheReportLoadsEveryFullScreenUnit) {
    World w;
    w.Launch();
    w.Frames(1);
    // The mark is taken after launch and one frame, so the list below holds what initialize itself
    // asked of the SDK and nothing from earlier.
    const auto mark = w.Mark();
    w.Manager().initialize(false);

    std::vector<std::string> ops;
    for (const auto& r : w.Since(mark))
        if (r.kind == "ad") ops.push_back(r.fields["op"].get<std::string>());
    // The whole vector is compared, so order matters: consent, key and test devices must all be
    // handed over before InitializeSdk, and no further ad call may slip in.
    EXPECT_EQ(ops, (std::vector<std::string>{"SetHasUserConsent", "SetSdkKey", "SetTestDeviceAdvertisingIdentifiers",
                                             "InitializeSdk"}));
    // Consent is given whatever the argument says.
    EXPECT_EQ(w.ads->consent, std::vector<bool>{true});
    EXPECT_EQ(w.ads->sdkKeys, std::vector<std::string>{"fixture-sdk-key-7f3a9c"});
    EXPECT_EQ(w.ads->testDevices, (std::vector<std::vector<std::string>>{{"fixture-test-device"}}));
    EXPECT_EQ(w.Lines(engine::LogLevel::Info), std::vector<std::string>{"InitCalled"});
    EXPECT_EQ(w.Manager()._log->text(), "InitCalled");
    EXPECT_TRUE(w.AdCalls("ShowMediationDebugger").empty());

    // Nothing loads until the SDK reports, 0.5 s later.
    w.RunRealtime(0.45);
    EXPECT_FALSE(w.Manager().InitSucceded);
    EXPECT_TRUE(w.AdCalls("LoadInterstitial").empty());
    // The two waits bracket the SDK's report: at 0.45 s nothing may have loaded, and at 0.45 + 0.1
    // = 0.55 s the 0.5 s delay is over.
    w.RunRealtime(0.1);
    EXPECT_TRUE(w.Manager().InitSucceded);
    EXPECT_EQ(w.Manager()._log->text(), "InitSuccess");
    // Built as "operation unit" strings so that one comparison checks the kind of load, the unit
    // and the order together. Searching backwards from position 0 makes rfind a plain prefix test
    // for "Load".
    std::vector<std::string> loads;
    for (const auto& r : w.Of("ad"))
        if (std::string(r["op"]).rfind("Load", 0) == 0) loads.push_back(std::string(r["op"]) + " " + std::string(r["unit"]));
    EXPECT_EQ(loads, (std::vector<std::string>{"LoadInterstitial fixture-inter-1", "LoadInterstitial fixture-inter-2",
                                               "LoadRewardedAd fixture-rewarded", "LoadAppOpenAd fixture-appopen"}));
    // Start-up leaves the two view formats alone; they are created by separate calls, as the view
    // fixture further down does.
    EXPECT_TRUE(w.AdCalls("CreateBanner").empty());
    EXPECT_TRUE(w.AdCalls("CreateMRec").empty());
}

TEST(AdsManagerWrapperStartUp, TheMediationDebuggerOpensOnceRightAfterTheInitialisationRequest) {
    // The flag is set on the authored scene, before the manager is launched from it, so it is
    // already in place when initialisation is requested.
    World w(Authoring([](engine::Scene& s) { ComponentAt<AdsManagerWrapper>(s, "AdsManager")->isDebugger = true; }));
    w.Launch();
    w.StartAds();
    const auto ops = w.AdOps();
    ASSERT_EQ(w.AdCalls("ShowMediationDebugger").size(), 1u);
    const auto init = std::find(ops.begin(), ops.end(), "InitializeSdk");
    // Stops the test before the iterator is advanced and read, which would be undefined if
    // InitializeSdk had not been found.
    ASSERT_NE(init, ops.end());
    EXPECT_EQ(*(init + 1), "ShowMediationDebugger");
}

TEST(AdsManagerWrapperStartUp, TheSdkKeyNeverReachesTheLogOrTheTrace) {
    World w;
    w.Launch();
    w.StartAds();
    // These calls and the six seconds after them drive a banner and a full interstitial round
    // (about 4 s of panel and 1 s on screen), so the trace and log hold more than start-up lines
    // when they are searched.
    KestrelAdsHelperClass::CreateBanner();
    KestrelAdsHelperClass::ShowBanner();
    KestrelAdsHelperClass::ShowInterstitial();
    w.RunRealtime(6);
    // Checked first because the searches below would pass trivially if the key had not been used
    // at all.
    ASSERT_EQ(w.ads->sdkKeys, std::vector<std::string>{"fixture-sdk-key-7f3a9c"});
    EXPECT_FALSE(w.TraceMentions("fixture-sdk-key-7f3a9c"));
    // Looks for the beginning of the key rather than the full string, so a log line with a
    // shortened key fails as well.
    for (const auto& [level, text] : w.logs) EXPECT_EQ(text.find("fixture-sdk-key"), std::string::npos) << text;
}

TEST(AdsManagerWrapperStartUp, AKeyFromTheEnvironmentReplacesTheAuthoredOne) {
    // Declared before the World, so the variable is set while the game launches. Locals are
    // destroyed in reverse order, so it also stays set until the World is gone.
    ScopedEnv env("DUSTLINE_AD_SDK_KEY", "env-sdk-key-51d0");
    World w;
    w.Launch();
    w.StartAds();
    EXPECT_EQ(w.ads->sdkKeys, std::vector<std::string>{"env-sdk-key-51d0"});
    EXPECT_EQ(w.Manager().SdkKey, "fixture-sdk-key-7f3a9c");  // the authored field is left alone
    EXPECT_FALSE(w.TraceMentions("env-sdk-key"));
    EXPECT_TRUE(w.Manager().InitSucceded);
}

TEST(AdsManagerWrapperStartUp, WithoutAnAdSdkInitializeIsAnErrorLineAndNothingElse) {
    World w(Without(&Options::ads));
    w.Launch();
    w.Manager().initialize(false);
    // Waits well past the 0.5 s an SDK would take to report, so a late success would be noticed.
    // The empty Info list then shows that even "InitCalled" is not logged on this path.
    w.RunRealtime(1.1);
    EXPECT_FALSE(w.Manager().InitSucceded);
    EXPECT_EQ(w.Lines(engine::LogLevel::Error).size(), 1u);
    EXPECT_TRUE(w.Lines(engine::LogLevel::Info).empty());
}

TEST(AdsManagerWrapperStartUp, ASecondCopyDestroysItselfAndTheFirstStaysInCharge) {
    World w;
    w.Launch();
    w.StartAds();
    // The address is kept because both copies have the same type and scene settings; comparing
    // pointers is what tells the first from the second.
    AdsManagerWrapper* first = &w.Manager();
    // Leaving scene 0 and coming back creates its authored AdsManager again while the first
    // manager is still alive. The frame that follows gives the copy time to be removed before
    // objects are counted.
    w.engine->LoadScene(1);
    w.engine->LoadScene(0);
    w.Frames(1);
    EXPECT_EQ(AdsManagerWrapper::Instance.get(), first);
    EXPECT_EQ(CountOf<AdsManagerWrapper>(*w.engine), 1);
    EXPECT_TRUE(first->InitSucceded);
    // The copy's scene object went with it.
    EXPECT_EQ(w.engine->activeScene()->FindRoot("AdsManager"), nullptr);
}

TEST(AdsManagerWrapperStartUp, LetsGoOfTheSdkEventsWhenItGoes) {
    World w;
    w.Launch();
    w.StartAds();
    // A rewarded request is made first, with an empty action, so that the manager is destroyed
    // after it has been put to use and not just started.
    w.Manager().ShowRewardedVideo({});
    // Without this check the zero below would prove nothing, since it would also hold if no
    // handler had ever been attached.
    ASSERT_GT(w.ads->GameSubscribers(), 0u);
    engine::Destroy(w.Manager().gameObject());
    w.Frames(1);
    EXPECT_EQ(w.ads->GameSubscribers(), 0u);
    // Callbacks after that reach nobody and break nothing.
    const auto reports = w.Of("attribution").size();
    w.ads->OnBannerRevenuePaidEvent.Raise("fixture-banner", AdInfo{"fixture-banner", "BANNER", "Net", "", 0.1});
    EXPECT_EQ(w.Of("attribution").size(), reports);
}

TEST(AdsManagerWrapperStartUp, ResetStaticsStartsTheProcessWideStateOver) {
    World w;
    w.Launch();
    // Each static is moved off its starting value first, so the checks after ResetStatics can fail
    // if one of them is skipped. A new static that has to start over needs a line here too.
    AdsManagerWrapper::isBannerAdCall = true;
    AdsManagerWrapper::isMRectAdCall = true;
    AdsManagerWrapper::Time1ForAds = 5;
    AdsManagerWrapper::TimeForInterAds = 5;
    AdsManagerWrapper::onInitializeEvent.Subscribe([] {});
    AdsManagerWrapper::ResetStatics();
    EXPECT_FALSE(AdsManagerWrapper::isBannerAdCall);
    EXPECT_FALSE(AdsManagerWrapper::isMRectAdCall);
    EXPECT_EQ(AdsManagerWrapper::Time1ForAds, engine::kUtcMin);
    // Going back to the earliest time matters for pacing: it lets the first interstitial delay
    // query of the next run pass at once.
    EXPECT_EQ(AdsManagerWrapper::TimeForInterAds, engine::kUtcMin);
    EXPECT_EQ(AdsManagerWrapper::onInitializeEvent.SubscriberCount(), 0u);
    EXPECT_FALSE(AdsManagerWrapper::Instance.alive());
}

TEST(AdsManagerWrapperStartUp, AuthoredFieldsAreTheSceneSettingsInDeclaredOrder) {
    // Compares names and order exactly, so adding, renaming or moving an authored field in the
    // manager means updating this list along with the scene data.
    EXPECT_EQ(AuthoredFieldNames<AdsManagerWrapper>(),
              (std::vector<std::string>{"isDebugger", "SdkKey", "InterID", "SecondInterID", "RewardedID", "BannerID",
                                        "RectBannerID", "AppOpenID", "TestDevices", "_log", "adLoadingPanel",
                                        "adLoadingFiller", "loadingAdText", "rectBg", "rectTRBg", "topBar",
                                        "bottomBar"}));
}

// ---- Revenue -----------------------------------------------------------------------------

struct RevenueCase {
    const char* format;
    // A pointer to a member of the SDK, so one test body can raise the paid event of whichever
    // format the case names. It is applied to the live SDK object with ->*.
    engine::Event<std::string, AdInfo> services::ads::AdSdk::*event;
    bool analyticsUp;
};

class AdsManagerWrapperRevenue : public testing::TestWithParam<RevenueCase> {};

TEST_P(AdsManagerWrapperRevenue, EachPaidImpressionIsOneEventAndOneAttributionReport) {
    const RevenueCase& c = GetParam();
    World w;
    // Set before Launch, so that analytics comes up, or fails to, with the outcome this case asks
    // for. The assertion after StartAds confirms it took effect.
    w.sim.analytics = c.analyticsUp ? services::sim::Outcome::Ok : services::sim::Outcome::Fail;
    w.Launch();
    w.StartAds();
    ASSERT_EQ(w.Analytics().firebaseInitialized, c.analyticsUp);
    // Counted as a baseline, so that events sent during launch and start-up do not affect the
    // result.
    const auto events = w.Of("event").size();

    // The callback's unit id and the impression's own are told apart on purpose.
    (w.ads.get()->*c.event).Raise("callback-unit", AdInfo{"impression-unit", c.format, "NetA", "place-1", 0.25});

    const auto sent = w.Of("event");
    if (c.analyticsUp) {
        ASSERT_EQ(sent.size(), events + 1);
        // The analytics event takes its unit name from the impression (AdInfo), not from the
        // callback argument. Network, format and revenue come from there too, while platform and
        // currency are fixed text.
        const Json expected = {{"name", "ad_impression"},
                               {"params",
                                {{"ad_platform", "AppLovin"},
                                 {"ad_source", "NetA"},
                                 {"ad_unit_name", "impression-unit"},
                                 {"ad_format", c.format},
                                 {"value", 0.25},
                                 {"currency", "USD"}}}};
        EXPECT_EQ(sent.back(), expected);
        EXPECT_EQ(sent.back()["params"].dump(), expected["params"].dump());  // member order too
    } else {
        EXPECT_EQ(sent.size(), events);
    }
    const auto reports = w.Of("attribution");
    // Expected in both analytics states: a failed analytics start must not hold back the
    // attribution report.
    ASSERT_EQ(reports.size(), 1u);
    // Here the unit is the callback's id, the opposite of the analytics event. The comparison is
    // on the dumped text, so member order counts as well as the values.
    const Json expected = {{"network", "NetA"},
                           {"revenue", 0.25},
                           {"currency", "USD"},
                           {"params",
                            {{"country", "US"},
                             {"ad_unit", "callback-unit"},
                             {"ad_type", c.format},
                             {"placement", "place-1"},
                             {"ecpm_payload", "encrypt"}}}};
    EXPECT_EQ(reports[0].dump(), expected.dump());
}

using Sdk = services::ads::AdSdk;
// Five formats, each with analytics up and down, give ten runs. A new ad format with its own paid
// event needs both of its rows here.
INSTANTIATE_TEST_SUITE_P(
    Formats, AdsManagerWrapperRevenue,
    testing::Values(RevenueCase{"INTER", &Sdk::OnInterstitialRevenuePaidEvent, true},
                    RevenueCase{"REWARDED", &Sdk::OnRewardedAdRevenuePaidEvent, true},
                    RevenueCase{"BANNER", &Sdk::OnBannerRevenuePaidEvent, true},
                    RevenueCase{"MREC", &Sdk::OnMRecRevenuePaidEvent, true},
                    RevenueCase{"APPOPEN", &Sdk::OnAppOpenRevenuePaidEvent, true},
                    RevenueCase{"INTER", &Sdk::OnInterstitialRevenuePaidEvent, false},
                    RevenueCase{"REWARDED", &Sdk::OnRewardedAdRevenuePaidEvent, false},
                    RevenueCase{"BANNER", &Sdk::OnBannerRevenuePaidEvent, false},
                    RevenueCase{"MREC", &Sdk::OnMRecRevenuePaidEvent, false},
                    RevenueCase{"APPOPEN", &Sdk::OnAppOpenRevenuePaidEvent, false}));

TEST(AdsManagerWrapperRevenueWithoutAttribution, IsOneErrorLineForTheRunAndTheEventStillGoes) {
    World w(Without(&Options::attribution));
    w.Launch();
    w.StartAds();
    // Three impressions without an attribution service must give three analytics events but a
    // single error line, which shows that the complaint is made once and not per impression.
    for (int i = 0; i < 3; ++i)
        w.ads->OnMRecRevenuePaidEvent.Raise("fixture-mrec", AdInfo{"fixture-mrec", "MREC", "NetA", "", 0.1});
    EXPECT_EQ(w.Lines(engine::LogLevel::Error).size(), 1u);
    EXPECT_EQ(w.EventNames(), std::vector<std::string>(3, "ad_impression"));
}

// ---- Interstitials -----------------------------------------------------------------------

TEST(AdsManagerWrapperInterstitials, FourInARowAlternateTheUnitsAndCountFourInStore) {
    World w;
    w.Launch();
    // A count from earlier runs. It must be added to, not overwritten: 3 + 4 = 7 in the store,
    // while the in-memory counter of this run goes from 0 to 4. The odd start also shows that the
    // stored number does not pick the unit, since the first unit still goes first.
    engine::PlayerPrefs::SetInt("InterCount", 3);
    w.StartAds();
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(KestrelAdsHelperClass::IsInterstitialAvailable()) << i;
        KestrelAdsHelperClass::ShowInterstitial();
        // Panel, interstitial on screen, closed, next one of that unit loaded.
        w.RunRealtime(4.0 + 1.0 + 0.6);
    }
    EXPECT_EQ(Units(w.AdCalls("ShowInterstitial")),
              (std::vector<std::string>{"fixture-inter-1", "fixture-inter-2", "fixture-inter-1", "fixture-inter-2"}));
    EXPECT_EQ(engine::PlayerPrefs::GetInt("InterCount"), 7);
    EXPECT_EQ(w.Manager().interCount, 4);
    // Each close reloads the unit that was started.
    EXPECT_EQ(w.Lines(engine::LogLevel::Error),
              (std::vector<std::string>{"First Inter Ad Loaded True", "Second Inter Ad Loaded True",
                                        "First Inter Ad Loaded True", "Second Inter Ad Loaded True"}));
    // Two loads from start-up plus one reload after each of the four closes make six, in the same
    // alternating order.
    EXPECT_EQ(Units(w.AdCalls("LoadInterstitial")),
              (std::vector<std::string>{"fixture-inter-1", "fixture-inter-2", "fixture-inter-1", "fixture-inter-2",
                                        "fixture-inter-1", "fixture-inter-2"}));
    EXPECT_FALSE(w.Manager().firstAdCalled);
    EXPECT_FALSE(w.Manager().secondAdCalled);
    // One paid impression each, reported once.
    EXPECT_EQ(w.Of("attribution").size(), 4u);
}

TEST(AdsManagerWrapperInterstitials, AUnitThatIsNotReadyIsAskedToLoadAndTheTurnStillMovesOn) {
    World w;
    // Set before Launch so that the start-up load of the first unit already comes back without an
    // ad, while the second unit fills normally.
    w.sim.fill["inter1"] = false;
    w.Launch();
    w.StartAds();
    // Only the unit whose turn it is counts, although the other one is ready.
    EXPECT_FALSE(KestrelAdsHelperClass::IsInterstitialAvailable());
    const auto loads = w.AdCalls("LoadInterstitial").size();

    KestrelAdsHelperClass::ShowInterstitial();
    EXPECT_EQ(w.AdCalls("LoadInterstitial").size(), loads + 1);
    EXPECT_EQ(w.AdCalls("LoadInterstitial").back()["unit"], "fixture-inter-1");
    EXPECT_FALSE(Active(w.Manager().adLoadingPanel));
    // The run's counter moves on with the request even though nothing was shown, and that hands
    // the next turn to the second unit. The stored count stays at 0 because no ad appeared.
    EXPECT_EQ(w.Manager().interCount, 1);
    EXPECT_FALSE(w.Manager().firstAdCalled);
    EXPECT_EQ(engine::PlayerPrefs::GetInt("InterCount"), 0);

    EXPECT_TRUE(KestrelAdsHelperClass::IsInterstitialAvailable());
    KestrelAdsHelperClass::ShowInterstitial();
    // Just past the 4 s panel but within the second the ad stays on screen, so the close has not
    // arrived and the second unit's flag is still set.
    w.RunRealtime(4.1);
    EXPECT_EQ(Units(w.AdCalls("ShowInterstitial")), std::vector<std::string>{"fixture-inter-2"});
    EXPECT_TRUE(w.Manager().secondAdCalled);
}

// A first-unit interstitial that the SDK never reports closed leaves its flag set; the
// second unit's close is still the second unit's (the SDK names it), so it reloads itself
// and the second unit goes on showing on its turns.
TEST(AdsManagerWrapperInterstitials, AFirstUnitShowThatNeverClosesStopsNoLaterInterstitial) {
    World w;
    // The simulated SDK shows this unit but holds back the close report, so nothing clears the
    // first unit's flag.
    w.sim.silentShows.insert("inter1");
    w.Launch();
    w.StartAds();
    KestrelAdsHelperClass::ShowInterstitial();  // the first unit: shown, never reported closed
    w.RunRealtime(4.0 + 1.0 + 0.6);
    EXPECT_TRUE(w.Manager().firstAdCalled);
    w.sim.silentShows.clear();

    // Turn 1 was the silent show above, so the even turns 2, 4 and 6 belong to the second unit.
    // Each wait of 5.6 s covers panel, ad, close and reload, so the unit is ready again on its
    // next turn.
    for (int turn = 2; turn <= 6; ++turn) {
        KestrelAdsHelperClass::ShowInterstitial();
        w.RunRealtime(4.0 + 1.0 + 0.6);
    }
    const auto shown = Units(w.AdCalls("ShowInterstitial"));
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "fixture-inter-2"), 3) << "turns 2, 4 and 6";
    const auto lines = w.Lines(engine::LogLevel::Error);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Second Inter Ad Loaded True") << "the close of turn 2 is the second unit's";
    EXPECT_FALSE(w.Manager().secondAdCalled);
}

struct PanelCase {
    const char* name;
    bool remoteLengthApplied;  // the loading screen has run loadingAdtime
    int mrecOnLoading;
    double timeScale;
    // Expected panel time in real seconds: 4.0 with the authored setting, 2.5 once loadingAdtime
    // has been applied.
    double length;
};

class AdsManagerWrapperPanel : public testing::TestWithParam<PanelCase> {};

TEST_P(AdsManagerWrapperPanel, LastsItsLengthInRealTimeWithTheMrecStepsWhenAsked) {
    const PanelCase& c = GetParam();
    World w;
    w.Launch();
    w.StartAds();
    w.Remote()._ServerGameData.ShowMrectAdOnAdLoading = c.mrecOnLoading;
    if (c.remoteLengthApplied) w.Manager().loadingAdtime();
    w.engine->SetTimeScale(c.timeScale);
    AdsManagerWrapper& m = w.Manager();

    // Taken after the length and time scale are set up, so the recorded operations are those of
    // the show alone.
    const auto mark = w.Mark();
    // Both clocks are read because the panel must follow real time; game time is compared later to
    // prove that the scale really was in force.
    const double realStart = w.engine->realtimeSinceStartup();
    const double gameStart = w.engine->time();
    KestrelAdsHelperClass::ShowInterstitial();

    // Up at once, with an empty bar, and the MREC first when asked (banner hidden for it).
    EXPECT_TRUE(Active(m.adLoadingPanel));
    EXPECT_FLOAT_EQ(m.adLoadingFiller->fillAmount(), 0.0f);
    EXPECT_EQ(Active(m.rectBg), c.mrecOnLoading == 1);
    EXPECT_EQ(AdsManagerWrapper::isMRectAdCall, c.mrecOnLoading == 1);

    // Steps a frame at a time so the panel is checked in each frame up to the show. The 10 s limit
    // turns a show that never comes into a failed assertion instead of an endless loop.
    while (w.AdCalls("ShowInterstitial").empty() && w.engine->realtimeSinceStartup() < realStart + 10) {
        EXPECT_TRUE(Active(m.adLoadingPanel));
        w.Frames(1);
    }
    ASSERT_EQ(w.AdCalls("ShowInterstitial").size(), 1u);
    const double realElapsed = w.engine->realtimeSinceStartup() - realStart;
    EXPECT_GE(realElapsed, c.length - 1e-6);
    // The end of the panel is noticed on a frame boundary, so up to one frame more is accepted:
    // for a 4.0 s panel, anything below about 4.017 s. The tiny extra term absorbs floating-point
    // rounding.
    EXPECT_LT(realElapsed, c.length + kFrame + 1e-6);
    // At half speed, 4 real seconds are about 2 game seconds. A panel timed by the game clock
    // would take 8 real seconds and fail the upper bound above.
    EXPECT_NEAR(w.engine->time() - gameStart, realElapsed * c.timeScale, 1e-6);
    EXPECT_FALSE(Active(m.adLoadingPanel));
    EXPECT_FLOAT_EQ(m.adLoadingFiller->fillAmount(), 1.0f);

    std::vector<std::string> ops;
    for (const auto& r : w.Since(mark))
        if (r.kind == "ad") ops.push_back(r.fields["op"].get<std::string>());
    // The MREC must be hidden before the interstitial is requested, so the two are not on screen
    // together.
    if (c.mrecOnLoading == 1)
        EXPECT_EQ(ops, (std::vector<std::string>{"HideBanner", "ShowMRec", "HideMRec", "ShowInterstitial"}));
    else
        EXPECT_EQ(ops, std::vector<std::string>{"ShowInterstitial"});
    EXPECT_FALSE(AdsManagerWrapper::isMRectAdCall);
    EXPECT_FALSE(Active(m.rectBg));
}

// Both lengths run at full and at half speed, with the MREC switched on in one of the two. The
// name of each case becomes part of the test name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Lengths, AdsManagerWrapperPanel,
                         testing::Values(PanelCase{"Authored", false, 0, 1.0, 4.0},
                                         PanelCase{"AuthoredHalfSpeed", false, 1, 0.5, 4.0},
                                         PanelCase{"Remote", true, 1, 1.0, 2.5},
                                         PanelCase{"RemoteHalfSpeed", true, 0, 0.5, 2.5}),
                         [](const testing::TestParamInfo<PanelCase>& p) { return p.param.name; });

TEST(AdsManagerWrapperInterstitials, WithTheMrecAskedForItComesUpRightAfterTheInterstitialRequest) {
    // With the setting at 1 the banner may stay beside the MREC, so no HideBanner is expected;
    // with 0 the banner has to go first.
    for (const int doubleBanner : {0, 1}) {
        SCOPED_TRACE(doubleBanner);
        World w;
        w.Launch();
        w.StartAds();
        w.Remote()._ServerGameData.ShowDoublebanner = doubleBanner;
        KestrelAdsHelperClass::ShowInterstitialWithRectBanner();
        // Stops shortly before the 4 s panel ends. The mark and the next 0.2 s then capture just
        // the calls made around the end of the panel, from 3.9 to 4.1 s.
        w.RunRealtime(3.9);
        const auto mark = w.Mark();
        w.RunRealtime(0.2);
        std::vector<std::string> ops;
        for (const auto& r : w.Since(mark))
            if (r.kind == "ad") ops.push_back(r.fields["op"].get<std::string>());
        if (doubleBanner == 1)
            EXPECT_EQ(ops, (std::vector<std::string>{"ShowInterstitial", "ShowMRec"}));
        else
            EXPECT_EQ(ops, (std::vector<std::string>{"ShowInterstitial", "HideBanner", "ShowMRec"}));
        EXPECT_TRUE(AdsManagerWrapper::isMRectAdCall);
        // It stays up after the interstitial closes; the caller takes it down.
        w.RunRealtime(1.5);
        EXPECT_TRUE(AdsManagerWrapper::isMRectAdCall);
        EXPECT_TRUE(Active(w.Manager().rectBg));
    }
}

TEST(AdsManagerWrapperInterstitials, TheDelayQueryPassesFirstThenOnlyAfterMoreThanTwentySeconds) {
    auto clock = std::make_unique<engine::ManualUtcClock>();
    // The raw pointer is taken before ownership of the clock moves into the options and on to the
    // World. It is valid only while that World lives, and lets the test set the time by hand.
    engine::ManualUtcClock* utc = clock.get();
    Options options;
    options.utc = std::move(clock);
    World w(std::move(options));
    w.Launch();
    AdsManagerWrapper& m = w.Manager();

    EXPECT_TRUE(m.isDealayCompleteForInterAds());  // from the earliest time: the first query of a run
    EXPECT_EQ(AdsManagerWrapper::TimeForInterAds, utc->Now());
    const double start = utc->Now();
    utc->Set(start + 10.0);
    EXPECT_FALSE(m.isDealayCompleteForInterAds());
    utc->Set(start + 20.0);
    EXPECT_FALSE(m.isDealayCompleteForInterAds());  // exactly the threshold is not past it
    utc->Set(start + 20.25);
    // Passing at 20.25 s also shows that the refused queries at 10 and 20 s did not move the
    // stamp; otherwise only 0.25 s would have gone by.
    EXPECT_TRUE(m.isDealayCompleteForInterAds());
    utc->Set(start + 30.0);
    // The pass at 20.25 s became the new starting point, so just 9.75 s have elapsed here,
    // although 30 s have gone by since the first query.
    EXPECT_FALSE(m.isDealayCompleteForInterAds());  // counted again from the last pass

    // The other stamp is only written.
    EXPECT_TRUE(m.CallOp("setTime1ForAds"));
    EXPECT_EQ(AdsManagerWrapper::Time1ForAds, start + 30.0);
}

// ---- Rewarded videos ---------------------------------------------------------------------

struct RewardProbe {
    int runs = 0;
    // Empty until the reward report arrives; having a value is what ends the polling loop in the
    // test below.
    std::optional<std::uint64_t> reportFrame;
    // Starts at -1 so that a report that never came cannot be mistaken for one that came before
    // the action ran, which is 0.
    int runsAtReport = -1;
};

// An owner component in the current scene and an action that counts.
engine::Text& Owner(World& w) { return w.engine->CreateObject("RewardOwner").AddComponent<engine::Text>(); }

TEST(AdsManagerWrapperRewarded, AWatchedVideoRunsItsActionOnceFromTheFrameLoopHoweverOftenItWasAskedFor) {
    World w;
    w.Launch();
    w.StartAds();
    engine::Text& owner = Owner(w);
    RewardProbe probe;
    // Counts runs of the actions passed with the refused requests. Staying at 0 shows that they
    // neither replace the armed action nor wait in line behind it.
    int dropped = 0;
    // Runs after the manager's handler: the report has arrived, the action has not run yet.
    w.ads->OnRewardedAdReceivedRewardEvent.Subscribe([&](std::string, services::ads::Reward, AdInfo) {
        probe.reportFrame = w.engine->frameCount();
        probe.runsAtReport = probe.runs;
    });

    ASSERT_TRUE(KestrelAdsHelperClass::isRewardedAvailable());
    KestrelAdsHelperClass::ShowRewardedVideo(RewardAction(owner, [&] { ++probe.runs; }));
    // While that video plays the unit is not ready: these requests only load.
    KestrelAdsHelperClass::ShowRewardedVideo(RewardAction(owner, [&] { ++dropped; }));
    KestrelAdsHelperClass::ShowRewardedVideo(RewardAction(owner, [&] { ++dropped; }));
    EXPECT_EQ(w.AdCalls("ShowRewardedAd").size(), 1u);

    while (!probe.reportFrame && w.engine->realtimeSinceStartup() < 10) w.Frames(1);
    ASSERT_TRUE(probe.reportFrame);
    EXPECT_EQ(probe.runsAtReport, 0);
    // The polling loop stops after the frame in which the report came, so a count of 1 here means
    // the action ran later in that same frame, not inside the SDK callback.
    EXPECT_EQ(probe.runs, 1);  // by the end of the frame the report arrived in
    w.RunRealtime(3);
    EXPECT_EQ(probe.runs, 1);
    EXPECT_EQ(dropped, 0);
    // The reward handler went on once, however many requests were made.
    EXPECT_EQ(w.ads->OnRewardedAdReceivedRewardEvent.SubscriberCount(), 2u);
    // The close asked for the next video.
    EXPECT_EQ(w.AdCalls("LoadRewardedAd").back()["unit"], "fixture-rewarded");
    EXPECT_TRUE(KestrelAdsHelperClass::isRewardedAvailable());
}

// SDKs have been seen to report one reward twice, in one frame or in two: the armed action
// is let go of as it runs, so the reward is granted once.
TEST(AdsManagerWrapperRewarded, ARewardReportedTwiceRunsTheActionOnce) {
    for (const bool sameFrame : {true, false}) {
        SCOPED_TRACE(sameFrame ? "in one frame" : "in two frames");
        World w;
        w.Launch();
        w.StartAds();
        int runs = 0;
        KestrelAdsHelperClass::ShowRewardedVideo(RewardAction(Owner(w), [&] { ++runs; }));
        // Raises the SDK event directly, so the test decides how many reports arrive and when. It
        // refers to this round's World and must not be used after it.
        auto report = [&] {
            w.ads->OnRewardedAdReceivedRewardEvent.Raise(w.Manager().RewardedID, services::ads::Reward{"reward", 1},
                                                         AdInfo{});
        };
        report();
        // With a frame in between, the first report has already run the action when the second
        // arrives. Without it, both are in before the frame loop has handled either, so both
        // orders are covered.
        if (!sameFrame) w.Frames(1);
        report();
        w.Frames(2);
        EXPECT_EQ(runs, 1);
        // The handle must be empty afterwards: that is what leaves a repeated report with nothing
        // to run.
        EXPECT_FALSE(w.Manager().RewardHandle);
    }
}

TEST(AdsManagerWrapperRewarded, AVideoClosedBeforeItsRewardNeverRunsTheAction) {
    World w;
    // The simulated video plays and closes but grants no reward, as when a player leaves early.
    w.sim.adsReward = false;
    w.Launch();
    w.StartAds();
    int runs = 0;
    const auto loads = w.AdCalls("LoadRewardedAd").size();
    KestrelAdsHelperClass::ShowRewardedVideo(RewardAction(Owner(w), [&] { ++runs; }));
    w.RunRealtime(3);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(w.AdCalls("LoadRewardedAd").size(), loads + 1);  // reloaded on close
}

TEST(AdsManagerWrapperRewarded, TheActionOfAnOwnerDestroyedMeanwhileIsDropped) {
    World w;
    w.Launch();
    w.StartAds();
    int runs = 0;
    // Created in the current scene, so it goes away with that scene, while the manager carries on
    // and still receives the reward report.
    engine::Text& owner = Owner(w);
    KestrelAdsHelperClass::ShowRewardedVideo(RewardAction(owner, [&] { ++runs; }));
    // The owner's scene goes while the video plays.
    w.engine->LoadScene(1);
    w.RunRealtime(3);
    EXPECT_EQ(runs, 0);
    // The reward mark must be cleared even though nothing ran, so it cannot set off the action of
    // a later request.
    EXPECT_FALSE(w.Manager().isRewarded);
}

TEST(AdsManagerWrapperRewarded, WithNoVideoReadyALoadIsAskedForAndTheActionNeverRuns) {
    World w;
    w.sim.fill["rewarded"] = false;
    w.Launch();
    w.StartAds();
    int runs = 0;
    EXPECT_FALSE(KestrelAdsHelperClass::isRewardedAvailable());
    const auto loads = w.AdCalls("LoadRewardedAd").size();
    KestrelAdsHelperClass::ShowRewardedVideo(RewardAction(Owner(w), [&] { ++runs; }));
    EXPECT_EQ(w.AdCalls("LoadRewardedAd").size(), loads + 1);
    EXPECT_TRUE(w.AdCalls("ShowRewardedAd").empty());
    // The action is not kept when no video could start. Otherwise a reward from a later video
    // might run it for a request that had already been refused.
    EXPECT_FALSE(w.Manager().RewardHandle);
    w.RunRealtime(3);
    EXPECT_EQ(runs, 0);
}

// ---- Banner, MREC, app-open --------------------------------------------------------------

class AdsManagerWrapperViews : public testing::Test {
protected:
    void SetUp() override {
        w.Launch();
        w.StartAds();
        m = &w.Manager();
        // The tests rely on these positions: the banner view starts at the top and the MREC at the
        // bottom right. The wait after them gives the new views time to load.
        m->CreateBanner(AdPosition::TopCenter);
        m->CreateRectBanner(AdPosition::BottomRight);
        w.RunRealtime(0.6);
    }
    World w;
    // Points into the engine owned by the World above and is set in SetUp. GoogleTest builds a new
    // fixture for each test, so no views or flags carry over within it.
    AdsManagerWrapper* m = nullptr;
};

TEST_F(AdsManagerWrapperViews, AShowPositionPicksOnlyTheBarAndBarsAddUpUntilHidden) {
    m->ShowBanner(AdPosition::BottomCenter);
    EXPECT_TRUE(Active(m->bottomBar));
    EXPECT_FALSE(Active(m->topBar));
    EXPECT_TRUE(w.AdCalls("UpdateBannerPosition").empty());  // the view stays at the top

    m->ShowBanner(AdPosition::TopCenter);
    EXPECT_TRUE(Active(m->topBar));
    // The second show adds its bar without taking down the first, so after two positions both bars
    // are up and a single HideBanner has to clear them.
    EXPECT_TRUE(Active(m->bottomBar));
    EXPECT_TRUE(AdsManagerWrapper::isBannerAdCall);

    m->HideBanner();
    EXPECT_FALSE(Active(m->topBar));
    EXPECT_FALSE(Active(m->bottomBar));
    EXPECT_FALSE(AdsManagerWrapper::isBannerAdCall);
    EXPECT_EQ(w.AdCalls("HideBanner").size(), 1u);
}

TEST_F(AdsManagerWrapperViews, UnHideShowsTheBannerWithoutItsFlagSoTheNextShowStillGoesThrough) {
    m->ShowBanner(AdPosition::TopCenter);
    m->HideBanner();
    m->UnHideBanner(false);
    EXPECT_EQ(w.AdCalls("ShowBanner").size(), 2u);
    EXPECT_FALSE(Active(m->topBar));
    EXPECT_FALSE(Active(m->bottomBar));
    // The flag staying false is what lets the helper's ShowBanner below reach the SDK and bring
    // the count from 2 to 3.
    EXPECT_FALSE(AdsManagerWrapper::isBannerAdCall);

    KestrelAdsHelperClass::ShowBanner();
    EXPECT_EQ(w.AdCalls("ShowBanner").size(), 3u);
    EXPECT_TRUE(AdsManagerWrapper::isBannerAdCall);
    m->UnHideBanner(true);
    EXPECT_TRUE(Active(m->topBar));
}

TEST_F(AdsManagerWrapperViews, ChangingThePositionMovesTheBannerAndSwapsTheBarsButNotTheFlag) {
    m->ShowBanner(AdPosition::TopCenter);
    // False means bottom and true means top. Unlike ShowBanner with a position, this call moves
    // the SDK view itself and leaves only the matching bar up.
    m->ChangeBannerPosition(false);
    ASSERT_EQ(w.AdCalls("UpdateBannerPosition").size(), 1u);
    EXPECT_EQ(w.AdCalls("UpdateBannerPosition")[0]["pos"], "bottom-center");
    EXPECT_FALSE(Active(m->topBar));
    EXPECT_TRUE(Active(m->bottomBar));
    EXPECT_TRUE(AdsManagerWrapper::isBannerAdCall);
    m->ChangeBannerPosition(true);
    EXPECT_EQ(w.AdCalls("UpdateBannerPosition")[1]["pos"], "top-center");
    EXPECT_TRUE(Active(m->topBar));
    EXPECT_FALSE(Active(m->bottomBar));
}

TEST_F(AdsManagerWrapperViews, EveryBannerShowIsPrecededByTheAdaptiveParameter) {
    m->ShowBanner(AdPosition::TopCenter);
    m->ShowBanner(AdPosition::BottomCenter);
    m->HideBanner();
    m->UnHideBanner(true);
    const auto ops = w.AdOps();
    int shows = 0;
    for (std::size_t i = 0; i < ops.size(); ++i) {
        if (ops[i] != "ShowBanner") continue;
        ++shows;
        // The index is unsigned, so reading the entry before position 0 would wrap around; the
        // assertion stops the test first.
        ASSERT_GT(i, 0u);
        EXPECT_EQ(ops[i - 1], "SetBannerExtraParameter");
    }
    // Two ShowBanner calls and one UnHideBanner. Both paths must set the parameter again, which is
    // why three extras are expected and not one.
    EXPECT_EQ(shows, 3);
    ASSERT_EQ(w.ads->extras.size(), 3u);
    for (const auto& e : w.ads->extras) {
        EXPECT_EQ(e.unit, "fixture-banner");
        EXPECT_EQ(e.key, "adaptive_banner");
        EXPECT_EQ(e.value, "true");
    }
}

TEST_F(AdsManagerWrapperViews, TheMrecBackingFollowsThePositionAndBothGoWhenHiddenOrDestroyed) {
    m->ShowRectBanner(AdPosition::TopRight);
    EXPECT_TRUE(Active(m->rectTRBg));
    EXPECT_FALSE(Active(m->rectBg));
    EXPECT_TRUE(AdsManagerWrapper::isMRectAdCall);
    // Shown at a second corner without hiding in between, so the one HideRectBanner below has to
    // leave both backings down.
    m->ShowRectBanner(AdPosition::BottomRight);
    m->HideRectBanner();
    EXPECT_FALSE(Active(m->rectTRBg));
    EXPECT_FALSE(Active(m->rectBg));
    EXPECT_FALSE(AdsManagerWrapper::isMRectAdCall);

    // Shown again so that DestroyRectBanner is tested on a visible view: it must take down the
    // backing and clear the flag without a hide before it.
    m->ShowRectBanner(AdPosition::BottomRight);
    m->DestroyRectBanner();
    EXPECT_FALSE(Active(m->rectBg));
    EXPECT_FALSE(AdsManagerWrapper::isMRectAdCall);
    EXPECT_EQ(w.AdCalls("DestroyMRec").size(), 1u);

    m->ShowBanner(AdPosition::TopCenter);
    m->DestroyBanner();
    EXPECT_FALSE(Active(m->topBar));
    EXPECT_FALSE(AdsManagerWrapper::isBannerAdCall);
    EXPECT_EQ(w.AdCalls("DestroyBanner").size(), 1u);
}

TEST_F(AdsManagerWrapperViews, AnAppOpenShowAlwaysAsksForTheNextOne) {
    // Baseline after start-up, which already asked for one app-open ad. Both calls below add one
    // load each, whether or not an ad could be shown.
    const auto loads = w.AdCalls("LoadAppOpenAd").size();
    m->ShowAppOpen();
    EXPECT_EQ(w.AdCalls("ShowAppOpenAd").size(), 1u);
    EXPECT_EQ(w.AdCalls("LoadAppOpenAd").size(), loads + 1);
    // Right after a show nothing is ready: only the load goes out.
    m->ShowAppOpen();
    EXPECT_EQ(w.AdCalls("ShowAppOpenAd").size(), 1u);
    EXPECT_EQ(w.AdCalls("LoadAppOpenAd").size(), loads + 2);
}

}  // namespace
