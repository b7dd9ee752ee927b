#include "game/AdsWrapper/AdsManagerWrapper.h"

#include <cstdint>
#include <cstdlib>
#include <utility>

#include "engine/Engine.h"
#include "engine/Fields.h"
#include "engine/Log.h"
#include "engine/PlayerPrefs.h"
#include "engine/Tween.h"
#include "game/OnlineServices/FbAnalytics.h"
#include "game/OnlineServices/QuasarDataManager.h"
#include "game/Scripts/Placement.h"
#include "services/Services.h"

using placement::SetActive;

namespace {

namespace ads = services::ads;

// Lets a real account key stay out of the repository: when set, it replaces the authored one.
constexpr const char* kSdkKeyVariable = "DUSTLINE_AD_SDK_KEY";
constexpr const char* kInterCountKey = "InterCount";

// Subscribes a handler of the manager to an SDK event. The handler runs only while the
// manager lives; the returned step unsubscribes, if that SDK is still the installed one.
template <class... Args>
std::function<void()> Listen(engine::Ref<AdsManagerWrapper> self, ads::AdSdk& sdk, engine::Event<Args...>& event,
                             void (AdsManagerWrapper::*handler)(const Args&...)) {
    const int handle = event.Subscribe([self, handler](Args... args) {
        if (AdsManagerWrapper* me = self.get()) (me->*handler)(args...);
    });
    return [sdk = &sdk, event = &event, handle] {
        if (services::Ads() == sdk) event->Unsubscribe(handle);
    };
}

}  // namespace

constexpr auto AdsManagerWrapper::Operations() {
    // Offered to UI buttons; nothing in the game calls them.
    return engine::OperationTable<AdsManagerWrapper>({
        {"ShowInterWithRect", &AdsManagerWrapper::ShowInterWithRect},
        {"setTime1ForAds", &AdsManagerWrapper::setTime1ForAds},
        {"setTimeForInterAds", &AdsManagerWrapper::setTimeForInterAds},
        {"ShowMediationDebugger", &AdsManagerWrapper::ShowMediationDebugger},
    });
}

AdsManagerWrapper::AdsManagerWrapper() { RegisterOperations<AdsManagerWrapper>(); }

AdsManagerWrapper::~AdsManagerWrapper() { Unsubscribe(); }

void AdsManagerWrapper::Awake() {
    if (Instance.alive() && !Instance.Is(this)) {
        engine::Destroy(gameObject());
        return;
    }
    Instance = refAs<AdsManagerWrapper>();
    engine::DontDestroyOnLoad(gameObject());
}

void AdsManagerWrapper::OnDestroy() { Unsubscribe(); }

void AdsManagerWrapper::Unsubscribe() {
    for (auto& step : unsubscribe_) step();
    unsubscribe_.clear();
}

ads::AdSdk* AdsManagerWrapper::ReadySdk() const { return InitSucceded ? services::Ads() : nullptr; }

// ---- Start-up and revenue --------------------------------------------------------------

void AdsManagerWrapper::initialize(bool /*agree*/) {
    ads::AdSdk* sdk = services::Ads();
    if (!sdk) {
        engine::LogError("Ad SDK is not installed: the game runs without ads and rewards");
        return;
    }
    // Consent is always given here; the first-run screen asks the player separately.
    sdk->SetHasUserConsent(true);
    Log("InitCalled");
    if (!initSubscribed_) {
        initSubscribed_ = true;
        unsubscribe_.push_back(
            Listen(refAs<AdsManagerWrapper>(), *sdk, sdk->OnSdkInitializedEvent, &AdsManagerWrapper::OnSdkInitialized));
    }
    const char* keyOverride = std::getenv(kSdkKeyVariable);
    sdk->SetSdkKey(keyOverride && *keyOverride ? std::string(keyOverride) : SdkKey);
    sdk->SetTestDeviceAdvertisingIdentifiers(TestDevices);
    sdk->InitializeSdk();
    if (isDebugger) sdk->ShowMediationDebugger();
}

void AdsManagerWrapper::ShowMediationDebugger() {
    ads::AdSdk* sdk = services::Ads();
    if (!sdk) {
        engine::LogError("Ad SDK is not installed: no mediation debugger");
        return;
    }
    sdk->ShowMediationDebugger();
}

void AdsManagerWrapper::OnSdkInitialized(const ads::SdkConfiguration& /*config*/) {
    // Any completion report counts as success.
    InitSucceded = true;
    Log("InitSuccess");
    ads::AdSdk* sdk = services::Ads();
    if (!sdk) return;
    sdk->LoadInterstitial(InterID);
    sdk->LoadInterstitial(SecondInterID);
    sdk->LoadRewardedAd(RewardedID);
    sdk->LoadAppOpenAd(AppOpenID);
    if (handlersSubscribed_) return;
    handlersSubscribed_ = true;
    const auto self = refAs<AdsManagerWrapper>();
    unsubscribe_.push_back(
        Listen(self, *sdk, sdk->OnInterstitialHiddenEvent, &AdsManagerWrapper::OnInterstitialHidden));
    for (auto* paid : {&sdk->OnRewardedAdRevenuePaidEvent, &sdk->OnBannerRevenuePaidEvent,
                       &sdk->OnMRecRevenuePaidEvent, &sdk->OnInterstitialRevenuePaidEvent,
                       &sdk->OnAppOpenRevenuePaidEvent})
        unsubscribe_.push_back(Listen(self, *sdk, *paid, &AdsManagerWrapper::OnAdRevenuePaidEvent));
    unsubscribe_.push_back(
        Listen(self, *sdk, sdk->OnRewardedAdHiddenEvent, &AdsManagerWrapper::OnRewardedAdHiddenEvent));
}

void AdsManagerWrapper::OnAdRevenuePaidEvent(const std::string& adUnitId, const ads::AdInfo& impression) {
    const std::vector<services::analytics::Parameter> parameters{
        {"ad_platform", std::string("AppLovin")},
        {"ad_source", impression.networkName},
        {"ad_unit_name", impression.adUnitIdentifier},
        {"ad_format", impression.adFormat},
        {"value", impression.revenue},
        {"currency", std::string("USD")},
    };
    const FbAnalytics* analytics = FbAnalytics::Instance.get();
    if (analytics && analytics->firebaseInitialized)
        if (auto* client = services::Analytics()) client->LogEvent("ad_impression", parameters);

    // Attribution hears of every paid impression, whether or not analytics is up.
    services::attribution::AttributionClient* attribution = services::Attribution();
    if (!attribution) {
        if (!attributionMissingLogged_) engine::LogError("Attribution SDK is not installed: ad revenue is not reported");
        attributionMissingLogged_ = true;
        return;
    }
    const ads::AdSdk* sdk = services::Ads();
    services::attribution::AdRevenue revenue;
    revenue.monetizationNetwork = impression.networkName;
    revenue.mediationNetwork = services::attribution::kMediationNetworkMax;
    revenue.revenue = impression.revenue;
    revenue.currency = "USD";
    revenue.additionalParameters = {
        {"country", sdk ? sdk->Configuration().countryCode : std::string()},
        {"ad_unit", adUnitId},
        {"ad_type", impression.adFormat},
        {"placement", impression.placement},
        {"ecpm_payload", "encrypt"},
    };
    attribution->ReportAdRevenue(revenue);
}

void AdsManagerWrapper::Log(const std::string& text) {
    engine::LogInfo(text);
    if (engine::Text* line = _log.get()) line->SetText(text);
}

// ---- Interstitials ---------------------------------------------------------------------

bool AdsManagerWrapper::IsInterstitialAvailable() {
    ads::AdSdk* sdk = ReadySdk();
    if (!sdk) return false;
    return sdk->IsInterstitialReady(interCount % 2 == 0 ? InterID : SecondInterID);
}

void AdsManagerWrapper::ShowInterstitial(bool showRect) {
    if (!ReadySdk()) return;
    if (interCount % 2 == 0) ShowFirstInterstitial(showRect);
    else ShowSecondInterstitial(showRect);
    // The turn moves on whether an ad started or only a load was asked for.
    ++interCount;
}

void AdsManagerWrapper::ShowInterWithRect() { ShowInterstitial(true); }

void AdsManagerWrapper::ShowFirstInterstitial(bool showRect) {
    ads::AdSdk* sdk = ReadySdk();
    if (!sdk) return;
    if (!sdk->IsInterstitialReady(InterID)) {
        sdk->LoadInterstitial(InterID);
        return;
    }
    StartCoroutine(InterstitialRoutine(showRect, InterID));
    engine::PlayerPrefs::SetInt(kInterCountKey, engine::PlayerPrefs::GetInt(kInterCountKey) + 1);
    firstAdCalled = true;
}

void AdsManagerWrapper::ShowSecondInterstitial(bool showRect) {
    ads::AdSdk* sdk = ReadySdk();
    if (!sdk) return;
    if (!sdk->IsInterstitialReady(SecondInterID)) {
        sdk->LoadInterstitial(SecondInterID);
        return;
    }
    StartCoroutine(InterstitialRoutine(showRect, SecondInterID));
    engine::PlayerPrefs::SetInt(kInterCountKey, engine::PlayerPrefs::GetInt(kInterCountKey) + 1);
    secondAdCalled = true;
}

engine::Routine AdsManagerWrapper::InterstitialRoutine(bool _showRect, std::string adID) {
    // The panel's length is fixed when it goes up, so the bar and the wait agree.
    const float length = loadingAdTime;
    engine::Image* filler = adLoadingFiller.get();
    if (filler) filler->SetFillAmount(0);
    if (QuasarDataManager::SwitchOn(&ServerGameData::ShowMrectAdOnAdLoading)) MrectOnAdLoading();
    SetActive(adLoadingPanel, true);
    // Real time like the wait below, so the bar is full exactly when the panel goes.
    if (filler) engine::Engine::Current().tweens().Fill(*filler, 1, length, true);

    co_await engine::WaitForSecondsRealtime(length);

    if (QuasarDataManager::SwitchOn(&ServerGameData::ShowMrectAdOnAdLoading)) HideRectBanner();
    SetActive(adLoadingPanel, false);
    if (ads::AdSdk* sdk = ReadySdk()) sdk->ShowInterstitial(adID, "", "");
    if (_showRect) CheckRectWithQuasar();
}

// The MREC behind the ad-loading panel, and behind an interstitial that asks for one.
void AdsManagerWrapper::MrectOnAdLoading() { placement::ShowRect(); }

void AdsManagerWrapper::CheckRectWithQuasar() { placement::ShowRect(); }

void AdsManagerWrapper::OnInterstitialHidden(const std::string& adUnitId, const ads::AdInfo& /*info*/) {
    // Which unit closed is not reported reliably; the started flags decide what reloads.
    // The one exception: the SDK names the second unit, started, while the first unit's
    // flag is still set. That flag is then stuck from a show that never closed (the SDK
    // reports no close for a show that failed), and taking this close for the first unit's
    // would leave the second unit unloaded for the rest of the run.
    ads::AdSdk* sdk = services::Ads();
    const bool secondClosed = secondAdCalled && adUnitId == SecondInterID && adUnitId != InterID;
    if (firstAdCalled && !secondClosed) {
        engine::LogError("First Inter Ad Loaded True");
        firstAdCalled = false;
        if (sdk) sdk->LoadInterstitial(InterID);
        return;
    }
    engine::LogError(std::string("Second Inter Ad Loaded ") + (secondAdCalled ? "True" : "False"));
    secondAdCalled = false;
    if (sdk) sdk->LoadInterstitial(SecondInterID);
}

void AdsManagerWrapper::loadingAdtime() {
    if (const ServerGameData* record = QuasarDataManager::Record()) loadingAdTime = record->TimeOfIntAdLoading;
}

void AdsManagerWrapper::setTime1ForAds() { Time1ForAds = engine::Engine::Current().utc().Now(); }

void AdsManagerWrapper::setTimeForInterAds() { TimeForInterAds = engine::Engine::Current().utc().Now(); }

bool AdsManagerWrapper::isDealayCompleteForInterAds() {
    const double elapsed = engine::Engine::Current().utc().Now() - TimeForInterAds;
    if (elapsed > InterDelayValue) {
        setTimeForInterAds();
        return true;
    }
    return false;
}

// ---- Rewarded videos -------------------------------------------------------------------

bool AdsManagerWrapper::IsRewardedVideoAvailable() {
    ads::AdSdk* sdk = ReadySdk();
    return sdk && sdk->IsRewardedAdReady(RewardedID);
}

void AdsManagerWrapper::ShowRewardedVideo(RewardAction _Reward) {
    ads::AdSdk* sdk = ReadySdk();
    if (!sdk) return;
    if (!rewardSubscribed_) {
        rewardSubscribed_ = true;
        unsubscribe_.push_back(Listen(refAs<AdsManagerWrapper>(), *sdk, sdk->OnRewardedAdReceivedRewardEvent,
                                      &AdsManagerWrapper::OnRewardedAdReceivedRewardEvent));
    }
    if (!sdk->IsRewardedAdReady(RewardedID)) {
        // The action of this request is dropped; the armed one stays.
        sdk->LoadRewardedAd(RewardedID);
        return;
    }
    RewardHandle = std::move(_Reward);
    sdk->ShowRewardedAd(RewardedID, "", "");
}

void AdsManagerWrapper::OnRewardedAdReceivedRewardEvent(const std::string& /*adUnitId*/,
                                                         const ads::Reward& /*reward*/, const ads::AdInfo& /*info*/) {
    // The action runs from Update, on the main thread, in the next frame.
    isRewarded = true;
}

void AdsManagerWrapper::Update() {
    if (!isRewarded) return;
    isRewarded = false;
    // The action is let go of as it runs: an SDK that reports the same reward again (or
    // late) finds nothing armed, so one video grants one reward. An action whose owner is
    // gone (its scene unloaded) is dropped, never called.
    const RewardAction action = std::exchange(RewardHandle, RewardAction{});
    action.Run();
}

void AdsManagerWrapper::OnRewardedAdHiddenEvent(const std::string& /*adUnitId*/, const ads::AdInfo& /*info*/) {
    if (ads::AdSdk* sdk = services::Ads()) sdk->LoadRewardedAd(RewardedID);
}

// ---- Banner, MREC, app-open ------------------------------------------------------------

void AdsManagerWrapper::CreateBanner(AdPosition pos) {
    if (ads::AdSdk* sdk = ReadySdk()) sdk->CreateBanner(BannerID, pos);
}

void AdsManagerWrapper::ShowBanner(AdPosition pos) {
    ads::AdSdk* sdk = ReadySdk();
    if (!sdk) return;
    isBannerAdCall = true;
    sdk->SetBannerExtraParameter(BannerID, "adaptive_banner", "true");
    sdk->ShowBanner(BannerID);
    // The view stays where it was made; the position only picks the bar behind it.
    SetActive(pos == AdPosition::TopCenter ? topBar : bottomBar, true);
}

void AdsManagerWrapper::ChangeBannerPosition(bool isTop) {
    ads::AdSdk* sdk = ReadySdk();
    if (!sdk) return;
    sdk->UpdateBannerPosition(BannerID, isTop ? AdPosition::TopCenter : AdPosition::BottomCenter);
    SetActive(topBar, isTop);
    SetActive(bottomBar, !isTop);
}

void AdsManagerWrapper::HideBanner() {
    ads::AdSdk* sdk = ReadySdk();
    if (!sdk) return;
    isBannerAdCall = false;
    sdk->HideBanner(BannerID);
    SetActive(topBar, false);
    SetActive(bottomBar, false);
}

void AdsManagerWrapper::UnHideBanner(bool isTop) {
    ads::AdSdk* sdk = ReadySdk();
    if (!sdk) return;
    // Shown again without the shown-flag, so the facade's next ShowBanner still goes through.
    sdk->SetBannerExtraParameter(BannerID, "adaptive_banner", "true");
    sdk->ShowBanner(BannerID);
    SetActive(topBar, isTop);
}

void AdsManagerWrapper::DestroyBanner() {
    ads::AdSdk* sdk = ReadySdk();
    if (!sdk) return;
    isBannerAdCall = false;
    sdk->DestroyBanner(BannerID);
    SetActive(topBar, false);
    SetActive(bottomBar, false);
}

void AdsManagerWrapper::CreateRectBanner(AdPosition pos) {
    if (ads::AdSdk* sdk = ReadySdk()) sdk->CreateMRec(RectBannerID, pos);
}

void AdsManagerWrapper::ShowRectBanner(AdPosition pos) {
    ads::AdSdk* sdk = ReadySdk();
    if (!sdk) return;
    isMRectAdCall = true;
    sdk->ShowMRec(RectBannerID);
    SetActive(pos == AdPosition::TopRight ? rectTRBg : rectBg, true);
}

void AdsManagerWrapper::HideRectBanner() {
    ads::AdSdk* sdk = ReadySdk();
    if (!sdk) return;
    isMRectAdCall = false;
    sdk->HideMRec(RectBannerID);
    SetActive(rectBg, false);
    SetActive(rectTRBg, false);
}

void AdsManagerWrapper::DestroyRectBanner() {
    ads::AdSdk* sdk = ReadySdk();
    if (!sdk) return;
    isMRectAdCall = false;
    sdk->DestroyMRec(RectBannerID);
    SetActive(rectBg, false);
    SetActive(rectTRBg, false);
}

void AdsManagerWrapper::ShowAppOpen() {
    ads::AdSdk* sdk = ReadySdk();
    if (!sdk) return;
    if (sdk->IsAppOpenAdReady(AppOpenID)) sdk->ShowAppOpenAd(AppOpenID, "", "");
    // The next one is asked for in any case.
    sdk->LoadAppOpenAd(AppOpenID);
}

// ---- Process lifetime ------------------------------------------------------------------

void AdsManagerWrapper::ResetStatics() {
    isBannerAdCall = false;
    isMRectAdCall = false;
    Time1ForAds = engine::kUtcMin;
    TimeForInterAds = engine::kUtcMin;
    onInitializeEvent.Clear();
    Instance.reset();
}

void AdsManagerWrapper::Describe(engine::FieldTable<AdsManagerWrapper>& t) {
    using A = AdsManagerWrapper;
    t.Field("isDebugger", &A::isDebugger)
        .Field("SdkKey", &A::SdkKey)
        .Field("InterID", &A::InterID)
        .Field("SecondInterID", &A::SecondInterID)
        .Field("RewardedID", &A::RewardedID)
        .Field("BannerID", &A::BannerID)
        .Field("RectBannerID", &A::RectBannerID)
        .Field("AppOpenID", &A::AppOpenID)
        .Field("TestDevices", &A::TestDevices)
        .Field("_log", &A::_log)
        .Field("adLoadingPanel", &A::adLoadingPanel)
        .Field("adLoadingFiller", &A::adLoadingFiller)
        .Field("loadingAdText", &A::loadingAdText)
        .Field("rectBg", &A::rectBg)
        .Field("rectTRBg", &A::rectTRBg)
        .Field("topBar", &A::topBar)
        .Field("bottomBar", &A::bottomBar);
}
