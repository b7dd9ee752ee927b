// The ads facade: its guards (an ad manager present, the ad service up, the shown-flags and
// the remote banner switch) and the positions it passes on.
#include <gtest/gtest.h>

#include "SingletonsTestKit.h"
#include "game/AdsWrapper/KestrelAdsHelperClass.h"

namespace {

using namespace singletons_test;
using K = KestrelAdsHelperClass;

// A ref without an object counts as inactive, so EXPECT_FALSE on this also passes when the object
// is missing.
bool Active(const engine::Ref<engine::GameObject>& go) { return go.get() && go->activeSelf(); }

// Every facade operation, as a scene would call it. `ran` counts reward actions.
struct FacadeOp {
    const char* name;
    // `ran` must outlive any frame in which the reward could still run, since the action keeps a
    // reference to it.
    std::function<bool(World&, int& ran)> call;  // the result of a query; false otherwise
};

// Makes a fresh owner object on each call, as a RewardAction is tied to a component. The counter
// is captured by reference and belongs to the caller.
RewardAction CountingAction(World& w, int& ran) {
    engine::Text& owner = w.engine->CreateObject("Owner").AddComponent<engine::Text>();
    return RewardAction(owner, [&ran] { ++ran; });
}

const std::vector<FacadeOp>& AllOperations() {
    // The comma form calls an operation without a result and then yields false. Only the two
    // availability queries return an answer of their own.
    static const std::vector<FacadeOp> ops = {
        {"InitializeWrapper", [](World&, int&) { return K::InitializeWrapper(true), false; }},
        {"CreateBanner", [](World&, int&) { return K::CreateBanner(), false; }},
        {"ShowBanner", [](World&, int&) { return K::ShowBanner(), false; }},
        {"ShowDownBanner", [](World&, int&) { return K::ShowDownBanner(), false; }},
        {"ChangeBannerPosition", [](World&, int&) { return K::ChangeBannerPosition(false), false; }},
        {"HideBanner", [](World&, int&) { return K::HideBanner(), false; }},
        {"UnHideBanner", [](World&, int&) { return K::UnHideBanner(true), false; }},
        {"DestoryBanner", [](World&, int&) { return K::DestoryBanner(), false; }},
        {"ShowOpenAd", [](World&, int&) { return K::ShowOpenAd(), false; }},
        {"IsInterstitialAvailable", [](World&, int&) { return K::IsInterstitialAvailable(); }},
        {"ShowInterstitial", [](World&, int&) { return K::ShowInterstitial(), false; }},
        {"ShowInterstitialWithRectBanner", [](World&, int&) { return K::ShowInterstitialWithRectBanner(), false; }},
        {"isRewardedAvailable", [](World&, int&) { return K::isRewardedAvailable(); }},
        {"ShowRewardedVideo", [](World& w, int& ran) { return K::ShowRewardedVideo(CountingAction(w, ran)), false; }},
        {"CreateRectBanner", [](World&, int&) { return K::CreateRectBanner(), false; }},
        {"ShowRectBanner", [](World&, int&) { return K::ShowRectBanner(), false; }},
        {"HideRectBanner", [](World&, int&) { return K::HideRectBanner(), false; }},
        {"DestoryRectBanner", [](World&, int&) { return K::DestoryRectBanner(), false; }},
    };
    return ops;
}

// Calls the operation, lets the world run, and finds no trace of it: no SDK request, no
// background change, no interstitial counted, no reward run, no flag set.
void ExpectNoEffect(World& w, const FacadeOp& op) {
    // The callers loop over many operations, so a failure has to name the one it came from.
    SCOPED_TRACE(op.name);
    const auto mark = w.Mark();
    int ran = 0;
    EXPECT_FALSE(op.call(w, ran));
    // Effects may come late, so the records are read only after six seconds of real time and not
    // straight after the call.
    w.RunRealtime(6);
    for (const auto& r : w.Since(mark)) {
        EXPECT_NE(r.kind, "ad") << r.fields.dump();
        EXPECT_NE(r.kind, "active") << r.fields.dump();
        // The kind is tested first, so "key" is looked up only in pref records; other kinds need
        // not have that field.
        EXPECT_FALSE(r.kind == "pref" && r.fields["key"] == "InterCount") << r.fields.dump();
    }
    EXPECT_EQ(ran, 0);
    // Both flags are static and shared by all the operations of a loop. One that is wrongly set
    // also fails the operations after it, so the first failure is the one to look at.
    EXPECT_FALSE(AdsManagerWrapper::isBannerAdCall);
    EXPECT_FALSE(AdsManagerWrapper::isMRectAdCall);
}

TEST(KestrelAdsHelperClass, WithoutAnAdManagerEveryOperationIsANoOpAndBothQueriesAreFalse) {
    // Guards the table itself: an entry lost from it would otherwise go untested without notice.
    ASSERT_EQ(AllOperations().size(), 18u);
    // The object is switched off before launch, so the manager never registers itself as the
    // instance; the assertion below confirms it.
    World w(Authoring([](engine::Scene& s) { s.FindRoot("AdsManager")->SetActiveSilently(false); }));
    w.Launch();
    w.Frames(2);
    ASSERT_FALSE(AdsManagerWrapper::Instance.alive());
    for (const auto& op : AllOperations()) ExpectNoEffect(w, op);
}

TEST(KestrelAdsHelperClass, AnAdManagerWhoseSceneObjectIsDestroyedCountsAsAbsent) {
    World w;
    w.Launch();
    // The service is brought up first, so the missing manager is the only reason left for the
    // calls to do nothing.
    w.StartAds();
    engine::Destroy(w.Manager().gameObject());
    w.Frames(1);
    for (const auto& op : AllOperations()) ExpectNoEffect(w, op);
}

TEST(KestrelAdsHelperClass, BeforeTheAdServiceIsUpOnlyInitializeWrapperDoesAnything) {
    World w;
    w.sim.adsInitializes = false;
    w.Launch();
    w.Frames(1);
    // Called before the loop, so that its own requests fall before the first mark. Inside the loop
    // it is left out because those requests would count as an effect.
    K::InitializeWrapper(false);
    for (const auto& op : AllOperations())
        if (std::string(op.name) != "InitializeWrapper") ExpectNoEffect(w, op);
    // Still false after 17 operations of six seconds each, about 102 seconds of real time, so the
    // service did not come up late and spoil the checks.
    EXPECT_FALSE(w.Manager().InitSucceded);
}

TEST(KestrelAdsHelperClass, ABannerAskedForBeforeTheServiceWasUpIsShownOnceItIs) {
    World w;
    w.Launch();
    K::InitializeWrapper(false);
    K::ShowBanner();
    // The early call must leave the flag clear. If it were set, the second ShowBanner would be
    // taken for a repeat and skipped.
    EXPECT_FALSE(AdsManagerWrapper::isBannerAdCall);
    w.RunRealtime(0.6);
    K::ShowBanner();
    EXPECT_EQ(w.AdCalls("ShowBanner").size(), 1u);
    EXPECT_TRUE(AdsManagerWrapper::isBannerAdCall);
}

TEST(KestrelAdsHelperClass, InitializeWrapperStartsTheServiceTheSameWayWhateverItIsGiven) {
    std::vector<std::vector<std::string>> runs;
    for (const bool status : {true, false}) {
        // Each status gets a new World, so the second run does not find the service already
        // started by the first.
        World w;
        w.Launch();
        K::InitializeWrapper(status);
        w.RunRealtime(0.6);
        EXPECT_TRUE(w.Manager().InitSucceded);
        // Consent is passed as true in both runs, even when the wrapper is given false.
        EXPECT_EQ(w.ads->consent, std::vector<bool>{true});
        runs.push_back(w.AdOps());
    }
    EXPECT_EQ(runs[0], runs[1]);
}

// Starts each test with the service up and both banners created but not yet shown, so the counts
// of show requests begin at zero.
class KestrelAdsHelperClassUp : public testing::Test {
protected:
    void SetUp() override {
        w.Launch();
        w.StartAds();
        // Creation has to follow StartAds, since both calls do nothing until the service is up.
        K::CreateBanner();
        K::CreateRectBanner();
        w.RunRealtime(0.6);
    }
    AdsManagerWrapper& m() { return w.Manager(); }
    World w;
};

TEST_F(KestrelAdsHelperClassUp, CreatesTheBannerAtTheTopAndTheMrecAtTheBottomRight) {
    // An assertion and not an expectation, because the lines below index the first element.
    ASSERT_EQ(w.AdCalls("CreateBanner").size(), 1u);
    EXPECT_EQ(w.AdCalls("CreateBanner")[0]["pos"], "top-center");
    EXPECT_EQ(w.AdCalls("CreateBanner")[0]["unit"], "fixture-banner");
    ASSERT_EQ(w.AdCalls("CreateMRec").size(), 1u);
    EXPECT_EQ(w.AdCalls("CreateMRec")[0]["pos"], "bottom-right");
    EXPECT_EQ(w.AdCalls("CreateMRec")[0]["unit"], "fixture-mrec");
}

TEST_F(KestrelAdsHelperClassUp, ShowBannerSkipsWhileShownAndWorksAgainAfterHide) {
    K::ShowBanner();
    K::ShowBanner();
    // Two calls but one request: the first sets the shown-flag and the second stops at it.
    // HideBanner clears the flag, so the third call makes the second request.
    EXPECT_EQ(w.AdCalls("ShowBanner").size(), 1u);
    EXPECT_TRUE(Active(m().topBar));
    K::HideBanner();
    EXPECT_FALSE(AdsManagerWrapper::isBannerAdCall);
    K::ShowBanner();
    EXPECT_EQ(w.AdCalls("ShowBanner").size(), 2u);
    EXPECT_TRUE(AdsManagerWrapper::isBannerAdCall);
}

TEST_F(KestrelAdsHelperClassUp, ShowDownBannerGoesThroughWhileTheBannerIsShown) {
    K::ShowBanner();
    K::ShowDownBanner();
    // Unlike ShowBanner, this one does not stop at the shown-flag. The top bar stays on as well,
    // so both backgrounds are active afterwards.
    EXPECT_EQ(w.AdCalls("ShowBanner").size(), 2u);
    EXPECT_TRUE(Active(m().topBar));
    EXPECT_TRUE(Active(m().bottomBar));
}

TEST_F(KestrelAdsHelperClassUp, TheBannerSwitchMustBeExactlyOne) {
    // 2 and -1 would pass a plain non-zero test, and 2 would pass "at least one"; only an exact
    // comparison with 1 turns them all away.
    for (const int value : {0, 2, -1}) {
        w.Remote()._ServerGameData.ShowBanner = value;
        K::ShowBanner();
        K::ShowDownBanner();
    }
    EXPECT_TRUE(w.AdCalls("ShowBanner").empty());
    EXPECT_FALSE(AdsManagerWrapper::isBannerAdCall);
}

TEST(KestrelAdsHelperClass, WithoutTheSettingsHolderTheBannerStaysOff) {
    // With the holder switched off there is no remote value to read, and that must count as "off",
    // not as a default of "on".
    World w(Authoring([](engine::Scene& s) { s.FindRoot("RemoteData")->SetActiveSilently(false); }));
    w.Launch();
    w.StartAds();
    ASSERT_FALSE(QuasarDataManager::Instance.alive());
    K::ShowBanner();
    K::ShowDownBanner();
    EXPECT_TRUE(w.AdCalls("ShowBanner").empty());
}

TEST_F(KestrelAdsHelperClassUp, ShowRectBannerSkipsWhileShownAndWorksAgainAfterHide) {
    K::ShowRectBanner();
    K::ShowRectBanner();
    EXPECT_EQ(w.AdCalls("ShowMRec").size(), 1u);
    EXPECT_TRUE(Active(m().rectBg));
    // The other background, rectTRBg, must stay off while the banner sits in its usual place.
    EXPECT_FALSE(Active(m().rectTRBg));
    K::HideRectBanner();
    EXPECT_FALSE(Active(m().rectBg));
    K::ShowRectBanner();
    EXPECT_EQ(w.AdCalls("ShowMRec").size(), 2u);
}

TEST_F(KestrelAdsHelperClassUp, DestoryBannerChangesNothingWhileItsTwinDestroysTheMrec) {
    K::ShowBanner();
    K::ShowRectBanner();
    const auto mark = w.Mark();
    K::DestoryBanner();
    // An unchanged mark means that the call left no record at all, and the flag below shows that
    // the banner still counts as shown.
    EXPECT_EQ(w.Mark(), mark);
    EXPECT_TRUE(AdsManagerWrapper::isBannerAdCall);
    K::DestoryRectBanner();
    EXPECT_EQ(w.AdCalls("DestroyMRec").size(), 1u);
    EXPECT_FALSE(AdsManagerWrapper::isMRectAdCall);
    EXPECT_FALSE(Active(m().rectBg));
}

TEST_F(KestrelAdsHelperClassUp, ForwardsMovesUnhidesAndAppOpenAds) {
    K::ShowBanner();
    K::ChangeBannerPosition(false);
    // `false` asks for the bottom; the banner was created at the top, so this is a real move.
    EXPECT_EQ(w.AdCalls("UpdateBannerPosition").at(0)["pos"], "bottom-center");
    K::UnHideBanner(true);
    // Unhiding goes to the SDK as another show request even though the flag is set: one from
    // ShowBanner and one from here.
    EXPECT_EQ(w.AdCalls("ShowBanner").size(), 2u);
    EXPECT_TRUE(Active(m().topBar));
    K::ShowOpenAd();
    EXPECT_EQ(w.AdCalls("ShowAppOpenAd").size(), 1u);
    EXPECT_EQ(w.AdCalls("LoadAppOpenAd").back()["unit"], "fixture-appopen");
}

TEST_F(KestrelAdsHelperClassUp, QueriesAnswerForTheReadyUnits) {
    EXPECT_TRUE(K::IsInterstitialAvailable());
    EXPECT_TRUE(K::isRewardedAvailable());
    int ran = 0;
    K::ShowRewardedVideo(CountingAction(w, ran));
    EXPECT_FALSE(K::isRewardedAvailable());  // the one ready video is playing
    // The reward arrives only after the video has run, so the count is read a second later, while
    // `ran` is still in scope.
    w.RunRealtime(1.0);
    EXPECT_EQ(ran, 1);
}

}  // namespace
