/*
 * Drives the simulated ad SDK on a clock that moves only when a test calls RunTo, and checks which
 * callbacks it raises, at what time and on which thread. The Rig turns callbacks into timestamped
 * strings, so a test issues requests, moves the clock and compares the timeline as a whole; a
 * callback too many, too few, early or late shows up as a differing line. The recorders beside it
 * catch the trace records and log lines that requests leave. Tables of member pointers run one
 * script over several ad formats. Initialisation has to be complete before a load takes effect,
 * which is why many tests begin with the Rig's Initialize.
 */
#include "services/ads/SimAdSdk.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "SimHarness.h"

namespace {

using services::ads::AdInfo;
using services::ads::AdPosition;
using services::ads::AdSdk;
using services::ads::Reward;
using services::sim::SimAdSdk;
using services::sim::testing::Harness;
using services::sim::testing::LogRecorder;
using services::sim::testing::TraceRecorder;
using Lines = std::vector<std::string>;
using AdEvent = engine::Event<std::string, AdInfo> AdSdk::*;

// A simulated SDK on a hand-driven clock, with every callback it raises written down as
// "<real time> <what> <unit> ...".
struct Rig {
    // The harness comes first because the SDK is built from its dispatcher, clock and world, and
    // members are destroyed in reverse, so the SDK goes before what it was given.
    Harness h;
    SimAdSdk sdk{h.dispatcher, h.Clock(), h.world};
    Lines timeline;

    // The handlers capture this, so a Rig has to stay where it was built. Only interstitial and
    // rewarded closes are noted: an app-open or view timeline holds no "hidden" line.
    Rig() {
        sdk.OnSdkInitializedEvent.Subscribe(
            [this](services::ads::SdkConfiguration c) { Note("initialized " + c.countryCode); });
        Paid(&AdSdk::OnInterstitialRevenuePaidEvent);
        Paid(&AdSdk::OnRewardedAdRevenuePaidEvent);
        Paid(&AdSdk::OnAppOpenRevenuePaidEvent);
        Paid(&AdSdk::OnBannerRevenuePaidEvent);
        Paid(&AdSdk::OnMRecRevenuePaidEvent);
        sdk.OnInterstitialHiddenEvent.Subscribe([this](std::string unit, AdInfo) { Note("hidden " + unit); });
        sdk.OnRewardedAdHiddenEvent.Subscribe([this](std::string unit, AdInfo) { Note("hidden " + unit); });
        sdk.OnRewardedAdReceivedRewardEvent.Subscribe(
            [this](std::string unit, Reward, AdInfo) { Note("reward " + unit); });
    }

    // Takes a pointer to the event member, so that one handler serves the five formats whose paid
    // events share a signature. The expectations run on every paid callback in every test that
    // uses a Rig, while the timeline keeps only the unit and the format.
    void Paid(AdEvent event) {
        (sdk.*event).Subscribe([this](std::string unit, AdInfo info) {
            EXPECT_EQ(info.adUnitIdentifier, unit);
            EXPECT_EQ(info.networkName, "SimNetwork");
            EXPECT_GT(info.revenue, 0.0);
            Note("paid " + unit + " " + info.adFormat);
        });
    }

    // The stamp is the harness time at delivery, not at the request: a show at 2.0 whose payment
    // arrives at 2.05 gives "2.05 paid u INTER". Two decimals keep tiny floating-point differences
    // in the clock out of the string comparisons.
    void Note(const std::string& what) {
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%.2f ", h.now);
        timeline.push_back(stamp + what);
    }

    // Initialised at 0.5 s; the timeline starts empty after it.
    void Initialize() {
        sdk.InitializeSdk();
        h.RunTo(0.5);
        // A failed ASSERT returns from this helper only; the calling test carries on, with the
        // timeline not cleared.
        ASSERT_TRUE(sdk.Initialized());
        timeline.clear();
    }
};

// The recorders are fixture members, so they exist before the test body builds its Rig and catch
// its first request. Each test gets fresh ones.
class SimAdSdkTest : public ::testing::Test {
protected:
    TraceRecorder trace;
    LogRecorder log;
};

// --- Initialisation ---------------------------------------------------------------------

TEST_F(SimAdSdkTest, InitialisationIsReportedHalfASecondAfterTheRequestWithCountryUS) {
    // The two checks bracket the delay: at 0.45 s neither the flag nor the country is set, and by
    // 3 s there is one report, stamped 0.50. Running on to 3 s leaves room for a second report to
    // show itself if the repeated request had caused one.
    Rig rig;
    rig.sdk.InitializeSdk({"unit"});
    rig.sdk.InitializeSdk();  // asked twice while pending: still one report
    rig.h.RunTo(0.45);
    EXPECT_FALSE(rig.sdk.Initialized());
    EXPECT_EQ(rig.sdk.Configuration().countryCode, "");
    rig.h.RunTo(3);
    EXPECT_EQ(rig.timeline, (Lines{"0.50 initialized US"}));
    EXPECT_EQ(rig.sdk.Configuration().countryCode, "US");
}

TEST_F(SimAdSdkTest, InitialisationSwitchedToNeverNeverReportsUntilAskedAgainWithItOn) {
    // Turning the switch back on does not revive the request made at 0. A new one at 5.0 is
    // needed, and its half second counts from there, giving 5.50.
    Rig rig;
    rig.h.world.adsInitializes = false;
    rig.sdk.InitializeSdk();
    rig.h.RunTo(5);
    EXPECT_TRUE(rig.timeline.empty());
    EXPECT_FALSE(rig.sdk.Initialized());

    rig.h.world.adsInitializes = true;
    rig.sdk.InitializeSdk();
    rig.h.RunTo(6);
    EXPECT_EQ(rig.timeline, (Lines{"5.50 initialized US"}));
}

TEST_F(SimAdSdkTest, RequestsBeforeInitialisationAreTracedButLoadNothing) {
    // Early requests are not kept for later: half a second after initialisation and beyond, no
    // unit has become ready, and showing the two views at 2.0 pays nothing.
    Rig rig;
    rig.sdk.LoadInterstitial("I");
    rig.sdk.LoadRewardedAd("R");
    rig.sdk.LoadAppOpenAd("A");
    rig.sdk.CreateBanner("B", AdPosition::BottomCenter);
    rig.sdk.CreateMRec("M", AdPosition::Centered);
    rig.sdk.InitializeSdk();
    rig.sdk.LoadInterstitial("I2");  // initialising is not initialised
    rig.h.RunTo(2);
    rig.sdk.ShowBanner("B");
    rig.sdk.ShowMRec("M");
    rig.h.RunTo(3);

    EXPECT_FALSE(rig.sdk.IsInterstitialReady("I"));
    EXPECT_FALSE(rig.sdk.IsInterstitialReady("I2"));
    EXPECT_FALSE(rig.sdk.IsRewardedAdReady("R"));
    EXPECT_FALSE(rig.sdk.IsAppOpenAdReady("A"));
    EXPECT_EQ(rig.timeline, (Lines{"0.50 initialized US"}));
    // Five requests before InitializeSdk, that call itself, the load of I2 and the two view shows
    // make nine. The readiness queries add none.
    EXPECT_EQ(trace.Of("ad").size(), 9u);
}

// --- Full-screen formats ----------------------------------------------------------------

struct FullScreenCase {
    const char* name;
    void (AdSdk::*load)(const std::string&);
    bool (AdSdk::*ready)(const std::string&);
    // The show calls can take further arguments, so captureless lambdas passing only the unit give
    // the three formats one plain signature.
    void (*show)(AdSdk&, const std::string&);
    // Goes into the world's adsReward switch. Among these rows it changes only the rewarded
    // result.
    bool watched;
    Lines afterShowAt2;
};

// Counted from the show at 2.0, payment comes after 0.05 s, the reward after 0.90 s and the close
// after 1.00 s. Skipping a rewarded ad loses the reward but not the payment. The app-open row ends
// at its payment because the Rig does not listen for that format's close.
const FullScreenCase kFullScreen[] = {
    {"interstitial", &AdSdk::LoadInterstitial, &AdSdk::IsInterstitialReady,
     [](AdSdk& s, const std::string& u) { s.ShowInterstitial(u); }, true,
     {"2.05 paid u INTER", "3.00 hidden u"}},
    {"rewarded, watched", &AdSdk::LoadRewardedAd, &AdSdk::IsRewardedAdReady,
     [](AdSdk& s, const std::string& u) { s.ShowRewardedAd(u); }, true,
     {"2.05 paid u REWARDED", "2.90 reward u", "3.00 hidden u"}},
    {"rewarded, skipped", &AdSdk::LoadRewardedAd, &AdSdk::IsRewardedAdReady,
     [](AdSdk& s, const std::string& u) { s.ShowRewardedAd(u); }, false,
     {"2.05 paid u REWARDED", "3.00 hidden u"}},
    {"app-open", &AdSdk::LoadAppOpenAd, &AdSdk::IsAppOpenAdReady,
     [](AdSdk& s, const std::string& u) { s.ShowAppOpenAd(u); }, true,
     {"2.05 paid u APPOPEN"}},
};

TEST_F(SimAdSdkTest, AFullScreenAdIsReadyHalfASecondAfterItsLoadAndPaysOncePerShow) {
    for (const auto& c : kFullScreen) {
        SCOPED_TRACE(c.name);
        // A recorder for each case, since the fixture's own would add up the warnings of all four
        // and spoil the count below.
        LogRecorder warnings;
        Rig rig;
        rig.h.world.adsReward = c.watched;
        rig.Initialize();
        rig.h.RunTo(1.0);
        (rig.sdk.*c.load)("u");
        (rig.sdk.*c.load)("u");  // a load while loading keeps the first one's timing
        // The loads were asked for at 1.0, so 1.45 is just short of the half second and 1.5 is the
        // moment it completes.
        rig.h.RunTo(1.45);
        EXPECT_FALSE((rig.sdk.*c.ready)("u"));
        rig.h.RunTo(1.5);
        EXPECT_TRUE((rig.sdk.*c.ready)("u"));
        (rig.sdk.*c.load)("u");  // nor does a load while ready

        rig.h.RunTo(2.0);
        c.show(rig.sdk, "u");
        // Readiness drops within the show call itself, before any callback, and that is what makes
        // the second show a refusal.
        EXPECT_FALSE((rig.sdk.*c.ready)("u"));
        EXPECT_TRUE(rig.timeline.empty()) << "nothing is delivered from inside the request";
        c.show(rig.sdk, "u");  // the ad is spent: this one is refused
        // Runs well past the close at 3.00, so that a payment or close caused by the second show
        // would land in the timeline.
        rig.h.RunTo(6);
        EXPECT_EQ(rig.timeline, c.afterShowAt2);
        // The single warning belongs to the refused second show; the repeated loads are ignored
        // without one.
        EXPECT_EQ(warnings.Texts(engine::LogLevel::Warning).size(), 1u);
    }
}

TEST_F(SimAdSdkTest, ShowingAnAdThatIsNotReadyDoesNothingButWarn) {
    Rig rig;
    rig.Initialize();
    rig.sdk.ShowInterstitial("never-loaded");
    // The refused show does not disturb the load in progress: requested at 0.5, the ad is still
    // there to be ready when the test looks at 3.
    rig.sdk.LoadRewardedAd("loading");
    rig.sdk.ShowRewardedAd("loading");
    rig.h.RunTo(3);
    EXPECT_TRUE(rig.timeline.empty());
    EXPECT_TRUE(rig.sdk.IsRewardedAdReady("loading"));
    EXPECT_EQ(log.Texts(engine::LogLevel::Warning),
              (Lines{"ShowInterstitial: never-loaded is not ready", "ShowRewardedAd: loading is not ready"}));
}

// --- Fill switches ----------------------------------------------------------------------

TEST_F(SimAdSdkTest, AFillSwitchedOffLeavesOnlyTheUnitsOfItsRoleEmpty) {
    // unit id -> role
    const std::vector<std::pair<std::string, std::string>> units = {
        {"I1", "inter1"}, {"I2", "inter2"}, {"R", "rewarded"}, {"A", "appopen"}, {"B", "banner"}, {"M", "mrec"}};
    // Each pass turns off one role and expects the other five units to pay. The two interstitials
    // have separate roles, so the passes for inter1 and inter2 show that the switch goes by role
    // and not by format.
    for (const auto& [offUnit, offRole] : units) {
        SCOPED_TRACE(offRole);
        Rig rig;
        for (const auto& [unit, role] : units) rig.sdk.SetUnitRole(unit, role);
        rig.h.world.fill[offRole] = false;
        rig.Initialize();
        rig.sdk.LoadInterstitial("I1");
        rig.sdk.LoadInterstitial("I2");
        rig.sdk.LoadRewardedAd("R");
        rig.sdk.LoadAppOpenAd("A");
        rig.sdk.CreateBanner("B", AdPosition::BottomCenter);
        rig.sdk.CreateMRec("M", AdPosition::Centered);
        rig.h.RunTo(2);
        rig.sdk.ShowInterstitial("I1");
        rig.sdk.ShowInterstitial("I2");
        rig.sdk.ShowRewardedAd("R");
        rig.sdk.ShowAppOpenAd("A");
        rig.sdk.ShowBanner("B");
        rig.sdk.ShowMRec("M");
        // Stops at the moment of payment. Running on to 3.0 would add the "hidden" lines of the
        // interstitials and the rewarded ad.
        rig.h.RunTo(2.05);

        // Built in the same order as the shows above, because payments due at the same moment
        // arrive in the order they were asked for. A new unit has to go into both lists at the
        // matching place.
        Lines expected;
        for (const auto& [unit, format] : std::vector<std::pair<std::string, std::string>>{
                 {"I1", "INTER"}, {"I2", "INTER"}, {"R", "REWARDED"}, {"A", "APPOPEN"}, {"B", "BANNER"}, {"M", "MREC"}}) {
            if (unit != offUnit) expected.push_back("2.05 paid " + unit + " " + format);
        }
        EXPECT_EQ(rig.timeline, expected);
    }
}

TEST_F(SimAdSdkTest, AFillSwitchGovernsTheLoadsRequestedAfterItChanges) {
    Rig rig;
    rig.sdk.SetUnitRole("I", "inter1");
    rig.Initialize();
    rig.h.world.fill["inter1"] = false;
    rig.sdk.LoadInterstitial("I");
    rig.h.world.fill["inter1"] = true;  // too late for that load
    rig.h.RunTo(2);
    EXPECT_FALSE(rig.sdk.IsInterstitialReady("I"));
    rig.sdk.LoadInterstitial("I");
    rig.h.RunTo(2.5);
    EXPECT_TRUE(rig.sdk.IsInterstitialReady("I"));
}

// --- Banners and MRECs ------------------------------------------------------------------

struct ViewCase {
    const char* name;
    // Views are created rather than loaded: creating one starts its load, and hiding keeps the
    // loaded ad for a later show. Unlike the full-screen shows, these calls take just the unit, so
    // plain member pointers are enough.
    void (AdSdk::*create)(const std::string&, AdPosition);
    void (AdSdk::*show)(const std::string&);
    void (AdSdk::*hide)(const std::string&);
    void (AdSdk::*destroy)(const std::string&);
    const char* format;
};

const ViewCase kViews[] = {
    {"banner", &AdSdk::CreateBanner, &AdSdk::ShowBanner, &AdSdk::HideBanner, &AdSdk::DestroyBanner, "BANNER"},
    {"mrec", &AdSdk::CreateMRec, &AdSdk::ShowMRec, &AdSdk::HideMRec, &AdSdk::DestroyMRec, "MREC"},
};

TEST_F(SimAdSdkTest, AViewPaysOnceEachTimeItIsShownLoaded) {
    for (const auto& c : kViews) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.Initialize();
        // Moves the clock to t and then makes the request, so the steps below have to be written
        // in order of time.
        auto at = [&](double t, auto op, const std::string& unit) {
            rig.h.RunTo(t);
            (rig.sdk.*op)(unit);
        };
        rig.h.RunTo(1.0);
        (rig.sdk.*c.show)("never-created");
        (rig.sdk.*c.create)("loaded-first", AdPosition::BottomCenter);
        (rig.sdk.*c.create)("shown-early", AdPosition::TopCenter);
        (rig.sdk.*c.create)("hidden-early", AdPosition::TopCenter);
        (rig.sdk.*c.create)("destroyed-early", AdPosition::TopCenter);
        // The three early views are shown while still loading, their loads being due at 1.5. The
        // one left alone pays at that very moment, 1.50, without the 0.05 s a show of a loaded
        // view takes. The one hidden at 1.2 and the one destroyed at 1.2 pay nothing.
        at(1.1, c.show, "shown-early");
        at(1.1, c.show, "hidden-early");
        at(1.1, c.show, "destroyed-early");
        at(1.2, c.hide, "hidden-early");
        at(1.2, c.destroy, "destroyed-early");
        at(2.0, c.show, "loaded-first");
        at(2.2, c.show, "loaded-first");  // already showing: no new impression
        at(2.5, c.hide, "loaded-first");
        // Hiding ended the first impression, so this show begins a new one and pays at 3.05. The
        // destroyed view, shown at the same time, stays without an ad.
        at(3.0, c.show, "loaded-first");
        at(3.0, c.show, "destroyed-early");
        rig.h.RunTo(5);

        const std::string f = c.format;
        EXPECT_EQ(rig.timeline, (Lines{"1.50 paid shown-early " + f, "2.05 paid loaded-first " + f,
                                       "3.05 paid loaded-first " + f}));
    }
}

// --- Trace and the mediation debugger ---------------------------------------------------

TEST_F(SimAdSdkTest, EveryRequestIsTracedOnceAndTheSdkKeyIsWrittenNowhere) {
    const std::string key = "sdk-key-7f3a9c";
    Rig rig;
    rig.sdk.SetSdkKey(key);
    rig.sdk.SetHasUserConsent(true);
    rig.sdk.SetTestDeviceAdvertisingIdentifiers({"device-1"});
    rig.sdk.InitializeSdk({"I", "R"});
    rig.h.RunTo(1);
    rig.sdk.LoadInterstitial("I");
    rig.sdk.LoadRewardedAd("R");
    rig.sdk.LoadAppOpenAd("A");
    rig.sdk.CreateBanner("B", AdPosition::BottomCenter);
    rig.sdk.SetBannerExtraParameter("B", "adaptive_banner", "false");
    rig.sdk.CreateMRec("M", AdPosition::Centered);
    rig.h.RunTo(2);
    EXPECT_TRUE(rig.sdk.IsInterstitialReady("I"));  // queries are not requests
    rig.sdk.Configuration();
    rig.sdk.ShowInterstitial("I", "placement", "custom");
    rig.sdk.ShowRewardedAd("R");
    rig.sdk.ShowAppOpenAd("A");
    rig.sdk.ShowBanner("B");
    rig.sdk.UpdateBannerPosition("B", AdPosition::TopRight);
    rig.sdk.HideBanner("B");
    rig.sdk.DestroyBanner("B");
    rig.sdk.ShowMRec("M");
    rig.sdk.HideMRec("M");
    rig.sdk.DestroyMRec("M");
    rig.sdk.ShowMediationDebugger();
    rig.h.RunTo(4);

    Lines records;
    // The comparison is of dumped text, so the order of the fields counts: "op", "unit", "pos" is
    // the order they were written in, not the alphabetical one.
    for (const auto& r : trace.records) records.push_back(r.kind + " " + r.fields.dump());
    // Some arguments are left out of the trace: the key, the device identifiers, the placement and
    // custom data of a show, and the name and value of a banner parameter appear in no record,
    // only the request and its unit where it has one.
    EXPECT_EQ(records, (Lines{
                           R"(ad {"op":"SetSdkKey"})",
                           R"(ad {"op":"SetHasUserConsent","value":true})",
                           R"(ad {"op":"SetTestDeviceAdvertisingIdentifiers"})",
                           R"(ad {"op":"InitializeSdk"})",
                           R"(ad {"op":"LoadInterstitial","unit":"I"})",
                           R"(ad {"op":"LoadRewardedAd","unit":"R"})",
                           R"(ad {"op":"LoadAppOpenAd","unit":"A"})",
                           R"(ad {"op":"CreateBanner","unit":"B","pos":"bottom-center"})",
                           R"(ad {"op":"SetBannerExtraParameter","unit":"B"})",
                           R"(ad {"op":"CreateMRec","unit":"M","pos":"centered"})",
                           R"(ad {"op":"ShowInterstitial","unit":"I"})",
                           R"(ad {"op":"ShowRewardedAd","unit":"R"})",
                           R"(ad {"op":"ShowAppOpenAd","unit":"A"})",
                           R"(ad {"op":"ShowBanner","unit":"B"})",
                           R"(ad {"op":"UpdateBannerPosition","unit":"B","pos":"top-right"})",
                           R"(ad {"op":"HideBanner","unit":"B"})",
                           R"(ad {"op":"DestroyBanner","unit":"B"})",
                           R"(ad {"op":"ShowMRec","unit":"M"})",
                           R"(ad {"op":"HideMRec","unit":"M"})",
                           R"(ad {"op":"DestroyMRec","unit":"M"})",
                           R"(ad {"op":"ShowMediationDebugger"})",
                       }));
    for (const auto& line : records) EXPECT_EQ(line.find(key), std::string::npos) << line;
    // Without at least one log line the loop below would pass having checked nothing. The
    // mediation debugger's listing supplies some.
    ASSERT_FALSE(log.lines.empty());
    for (const auto& [level, text] : log.lines) EXPECT_EQ(text.find(key), std::string::npos) << text;
}

TEST_F(SimAdSdkTest, PositionsAreTracedByTheirSdkNames) {
    const std::pair<AdPosition, const char*> positions[] = {
        {AdPosition::TopLeft, "top-left"},         {AdPosition::TopCenter, "top-center"},
        {AdPosition::TopRight, "top-right"},       {AdPosition::Centered, "centered"},
        {AdPosition::CenterLeft, "center-left"},   {AdPosition::CenterRight, "center-right"},
        {AdPosition::BottomLeft, "bottom-left"},   {AdPosition::BottomCenter, "bottom-center"},
        {AdPosition::BottomRight, "bottom-right"},
    };
    // The SDK is not initialised and no banner "B" exists, yet the request is traced, which is all
    // this test needs.
    Rig rig;
    for (const auto& [position, name] : positions) {
        // Emptying the list makes the first record the one for this position; the size is asserted
        // before it is indexed.
        trace.records.clear();
        rig.sdk.UpdateBannerPosition("B", position);
        ASSERT_EQ(trace.records.size(), 1u);
        EXPECT_EQ(trace.records[0].fields["pos"], name);
    }
}

TEST_F(SimAdSdkTest, TheMediationDebuggerLogsEveryKnownUnitsState) {
    Rig rig;
    rig.sdk.SetUnitRole("empty", "inter2");
    rig.h.world.fill["inter2"] = false;
    rig.sdk.InitializeSdk({"listed"});
    rig.h.RunTo(1);
    rig.sdk.LoadInterstitial("shown");
    rig.sdk.LoadRewardedAd("ready");
    rig.sdk.CreateBanner("banner", AdPosition::BottomCenter);
    rig.sdk.LoadInterstitial("empty");
    rig.h.RunTo(1.5);
    rig.sdk.ShowInterstitial("shown");
    rig.sdk.ShowBanner("banner");
    rig.sdk.LoadAppOpenAd("loading");
    rig.sdk.ShowMediationDebugger();
    // Units appear in the order a request first named them. "empty" was given its role before
    // anything else but comes fifth, after the banner, so setting a role alone does not put a unit
    // on the list. It is idle because its load found no fill, while "loading" was asked for at
    // this very moment.
    EXPECT_EQ(log.Texts(engine::LogLevel::Info), (Lines{
                                                     "Mediation debugger: listed idle",
                                                     "Mediation debugger: shown showing",
                                                     "Mediation debugger: ready ready",
                                                     "Mediation debugger: banner showing",
                                                     "Mediation debugger: empty idle",
                                                     "Mediation debugger: loading loading",
                                                 }));
}

TEST_F(SimAdSdkTest, TheMediationDebuggerListsEachUnitsStateAndLastEventUntilTheBackKeyClosesIt) {
    Rig rig;
    rig.sdk.SetUnitRole("failing", "rewarded");
    rig.h.world.failLoads.insert("rewarded");
    rig.sdk.SetUnitRole("silent", "appopen");
    rig.h.world.silentShows.insert("appopen");
    rig.sdk.SetUnitRole("unfilled", "inter2");
    rig.h.world.fill["inter2"] = false;
    rig.sdk.LoadInterstitial("early");  // before initialisation
    rig.sdk.InitializeSdk({"listed"});
    rig.h.RunTo(1);
    rig.sdk.LoadInterstitial("shown");
    rig.sdk.LoadRewardedAd("failing");
    rig.sdk.LoadAppOpenAd("silent");
    rig.sdk.LoadInterstitial("unfilled");
    rig.sdk.CreateBanner("banner", AdPosition::BottomCenter);
    rig.sdk.CreateMRec("mrec", AdPosition::Centered);
    // The loads and views requested at 1.0 have finished by 1.5, whether filled, failed or empty.
    // The shows that follow at 1.6 therefore meet settled units, and only "loading" is still under
    // way.
    rig.h.RunTo(1.6);
    rig.sdk.ShowInterstitial("shown");
    rig.sdk.ShowAppOpenAd("silent");
    rig.sdk.ShowRewardedAd("failing");
    rig.sdk.ShowBanner("banner");
    rig.sdk.HideMRec("mrec");
    rig.sdk.LoadInterstitial("loading");
    EXPECT_FALSE(rig.sdk.DebuggerShown());
    EXPECT_FALSE(rig.sdk.CloseMediationDebugger()) << "nothing to close";
    rig.sdk.ShowMediationDebugger();
    ASSERT_TRUE(rig.sdk.DebuggerShown());

    Lines rows;
    for (const auto& u : rig.sdk.DebuggerList()) rows.push_back(u.unit + " | " + u.format + " | " + u.state + " | " + u.lastEvent);
    // State and last event are separate. The failed unit stays "failed" while its last event is
    // the refused show; the silent one stays "ready" because its show used nothing up; the MREC
    // was hidden without having been shown and is still "ready". "listed" has no format, as it was
    // only named at initialisation, and "early" is listed although its load came too soon to
    // count.
    EXPECT_EQ(rows, (Lines{
                        "early | interstitial | idle | load requested before initialisation",
                        "listed |  | idle | listed at initialisation",
                        "shown | interstitial | showing | shown",
                        "failing | rewarded | failed | show refused: not ready",
                        "silent | app-open | ready | show did nothing",
                        "unfilled | interstitial | idle | load requested, no fill",
                        "banner | banner | showing | shown",
                        "mrec | mrec | ready | hidden",
                        "loading | interstitial | loading | load requested",
                    }));

    // Later events reach the open view; the back key closes it, once.
    rig.h.RunTo(3);
    // The indexes follow the rows above: 2 is "shown", 6 the banner, 8 "loading". From 1.6 the
    // interstitial closes at 2.60 and the new load completes at 2.10, so both have happened by 3.
    const auto later = rig.sdk.DebuggerList();
    EXPECT_EQ(later[2].state, "idle");
    EXPECT_EQ(later[2].lastEvent, "hidden");
    EXPECT_EQ(later[6].lastEvent, "paid impression");
    EXPECT_EQ(later[8].state, "ready");
    EXPECT_EQ(later[8].lastEvent, "loaded");
    EXPECT_TRUE(rig.sdk.CloseMediationDebugger());
    EXPECT_FALSE(rig.sdk.DebuggerShown());
    EXPECT_FALSE(rig.sdk.CloseMediationDebugger());
}

TEST_F(SimAdSdkTest, DeliveriesStillQueuedWhenTheSdkIsGoneAreDropped) {
    // Built by hand instead of through a Rig, because the SDK has to be destroyed while its
    // dispatcher lives on. The report due at 0.5 then comes up with no SDK behind it and must
    // leave the queue without reaching it.
    Harness h;
    auto sdk = std::make_unique<SimAdSdk>(h.dispatcher, h.Clock(), h.world);
    sdk->InitializeSdk();
    sdk.reset();
    h.RunTo(1);
    EXPECT_EQ(h.dispatcher.Pending(), 0u);
}

// --- The hazards of real SDKs ------------------------------------------------------------

using World = services::sim::SimWorld;

struct HazardCase {
    const char* name;
    // Applied to the world before initialisation, so the hazard is in place for the load as well
    // as the show.
    std::function<void(World&)> set;
    Lines onMain;        // the rewarded unit loaded at 1.0 and shown at 2.0
    Lines onBackground;  // the same with callbacks raised on the SDK's own thread
};

// Each hazard as the SDK raises it, on the main thread and on a thread of the SDK's own.
// From the SDK's thread every callback reaches the caller on the main thread, one pump
// after it was raised, whatever the hazard.
TEST_F(SimAdSdkTest, EachHazardIsRaisedAsRealSdksDoAndAlwaysReachesTheMainThread) {
    using Timing = World::RewardTiming;
    // In each row the second timeline is the first moved by 0.05 s, the one pump a callback waits
    // to cross to the main thread: a reward raised inside the show at 2.00 is heard at 2.05. The
    // order of events stays the same. For failing loads the show at 2.0 is refused and adds no
    // line.
    const std::vector<HazardCase> cases = {
        {"normal", [](World&) {}, {"2.05 paid u REWARDED", "2.90 reward u", "3.00 hidden u"},
         {"2.10 paid u REWARDED", "2.95 reward u", "3.05 hidden u"}},
        {"reward twice", [](World& w) { w.rewardTiming = Timing::Twice; },
         {"2.05 paid u REWARDED", "2.90 reward u", "2.95 reward u", "3.00 hidden u"},
         {"2.10 paid u REWARDED", "2.95 reward u", "3.00 reward u", "3.05 hidden u"}},
        {"reward after the close", [](World& w) { w.rewardTiming = Timing::AfterClose; },
         {"2.05 paid u REWARDED", "3.00 hidden u", "3.10 reward u"},
         {"2.10 paid u REWARDED", "3.05 hidden u", "3.15 reward u"}},
        {"reward from inside the show", [](World& w) { w.rewardTiming = Timing::Early; },
         {"2.00 reward u", "2.05 paid u REWARDED", "3.00 hidden u"},
         {"2.05 reward u", "2.10 paid u REWARDED", "3.05 hidden u"}},
        {"silent show", [](World& w) { w.silentShows.insert("rewarded"); }, {}, {}},
        {"failing loads", [](World& w) { w.failLoads.insert("rewarded"); }, {"1.50 load failed u"},
         {"1.55 load failed u"}},
    };
    for (const auto& c : cases) {
        for (const bool background : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (background ? " on the SDK's thread" : " on the main thread"));
            Rig rig;
            // Counts paid, hidden and reward callbacks heard on a thread other than the test's,
            // through handlers added beside the Rig's own, so that the timeline stays purely about
            // order and time.
            int offMain = 0;
            const auto main = std::this_thread::get_id();
            rig.sdk.OnRewardedAdLoadFailedEvent.Subscribe([&](std::string unit, services::ads::ErrorInfo) {
                rig.Note("load failed " + unit);
            });
            for (AdEvent event : {&AdSdk::OnRewardedAdRevenuePaidEvent, &AdSdk::OnRewardedAdHiddenEvent}) {
                (rig.sdk.*event).Subscribe([&](std::string, AdInfo) { offMain += std::this_thread::get_id() != main; });
            }
            rig.sdk.OnRewardedAdReceivedRewardEvent.Subscribe(
                [&](std::string, Reward, AdInfo) { offMain += std::this_thread::get_id() != main; });
            rig.sdk.SetUnitRole("u", "rewarded");
            if (background) rig.h.world.callbackThread = World::CallbackThread::Background;
            c.set(rig.h.world);
            rig.sdk.InitializeSdk();
            // The Rig's Initialize would not do here: with background callbacks the report raised
            // at 0.5 arrives a pump later, after the timeline had been cleared, and would stand in
            // front of every expected line. By 1.0 it has arrived in both modes.
            rig.h.RunTo(1.0);
            ASSERT_TRUE(rig.sdk.Initialized());
            rig.timeline.clear();

            rig.sdk.LoadRewardedAd("u");
            rig.h.RunTo(2.0);
            // Taken before the show, so the silent case can compare both sides of it: the ad is
            // ready before and still ready afterwards, with nothing on screen.
            const bool ready = rig.sdk.IsRewardedAdReady("u");
            rig.sdk.ShowRewardedAd("u");
            rig.h.RunTo(4);
            EXPECT_EQ(rig.timeline, background ? c.onBackground : c.onMain);
            EXPECT_EQ(offMain, 0);
            if (c.name == std::string("silent show")) {
                EXPECT_TRUE(ready && rig.sdk.IsRewardedAdReady("u")) << "it reports ready, before the show and after";
                EXPECT_TRUE(rig.sdk.FullScreenShowing().empty());
            }
            if (c.name == std::string("failing loads")) {
                EXPECT_FALSE(ready);
            }
        }
    }
}

// A callback raised on the SDK's thread for a back end that is gone before the main thread
// hears it is dropped.
TEST_F(SimAdSdkTest, AMarshalledCallbackOfAnSdkThatIsGoneIsDropped) {
    Harness h;
    h.world.callbackThread = World::CallbackThread::Background;
    auto sdk = std::make_unique<SimAdSdk>(h.dispatcher, h.Clock(), h.world);
    int initialised = 0;
    sdk->OnSdkInitializedEvent.Subscribe([&](services::ads::SdkConfiguration) { ++initialised; });
    sdk->InitializeSdk();
    h.RunTo(0.5);  // raised on the SDK's thread, handed to the main thread for the next pump
    // The SDK's own state changes when it raises the report, while the subscriber has not heard it
    // yet: that callback is the one item pending. Destroying the SDK at this point tests the gap
    // between the two.
    EXPECT_TRUE(sdk->Initialized());
    EXPECT_EQ(h.dispatcher.Pending(), 1u);
    sdk.reset();
    h.RunTo(1);
    EXPECT_EQ(initialised, 0);
    EXPECT_EQ(h.dispatcher.Pending(), 0u);
}

}  // namespace
