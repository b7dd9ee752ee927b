#pragma once
// The game's whole dialogue with the ad mediation SDK: start-up, revenue reporting,
// interstitial pacing behind the ad-loading panel, rewarded videos, banner, MREC and
// app-open ads. Scenes reach it through KestrelAdsHelperClass.
#include <string>
#include <vector>

#include "engine/Clock.h"
#include "engine/Coroutine.h"
#include "engine/Event.h"
#include "engine/FieldTable.h"
#include "engine/Object.h"
#include "engine/Ui.h"
#include "game/AdsWrapper/RewardAction.h"
#include "services/ads/AdSdk.h"

class AdsManagerWrapper : public engine::Component {
    DUSTLINE_COMPONENT(AdsManagerWrapper)
public:
    using AdPosition = services::ads::AdPosition;

    static inline engine::Ref<AdsManagerWrapper> Instance;

    bool isDebugger = false;
    std::string SdkKey;
    std::string InterID;
    std::string SecondInterID;
    std::string RewardedID;
    std::string BannerID;
    std::string RectBannerID;
    std::string AppOpenID;
    static inline engine::Event<> onInitializeEvent;
    std::vector<std::string> TestDevices;
    engine::Ref<engine::Text> _log;
    RewardAction RewardHandle;
    bool isRewarded = false;
    bool InitSucceded = false;
    bool AdShown = false;
    static inline engine::UtcSeconds Time1ForAds = engine::kUtcMin;
    static inline engine::UtcSeconds TimeForInterAds = engine::kUtcMin;
    engine::Ref<engine::GameObject> adLoadingPanel;
    engine::Ref<engine::Image> adLoadingFiller;
    engine::Ref<engine::Text> loadingAdText;
    engine::Ref<engine::GameObject> rectBg;
    engine::Ref<engine::GameObject> rectTRBg;
    engine::Ref<engine::GameObject> topBar;
    engine::Ref<engine::GameObject> bottomBar;
    static inline bool isBannerAdCall = false;
    static inline bool isMRectAdCall = false;
    float loadingAdTime = 4.0f;
    int interCount = 0;
    bool firstAdCalled = false;
    bool secondAdCalled = false;
    std::string InterDelayKey = "InterDelay";
    double InterDelayValue = 20.0;

    AdsManagerWrapper();
    // The operations that buttons, delayed calls and scripts reach by name, in one table.
    static constexpr auto Operations();
    ~AdsManagerWrapper() override;
    void Awake() override;
    void Update() override;  // runs the reward action of a reported reward
    void OnDestroy() override;

    // Start-up and revenue.
    void initialize(bool agree);
    // Opens the SDK's mediation debugger (a developer's view of every ad unit); the
    // authored isDebugger switch opens it at start-up, a developer's button or key later.
    void ShowMediationDebugger();
    void Log(const std::string& text);
    void OnAdRevenuePaidEvent(const std::string& adUnitId, const services::ads::AdInfo& impression);

    // Interstitials.
    bool IsInterstitialAvailable();
    void ShowInterstitial(bool showRect);
    void ShowInterWithRect();
    void loadingAdtime();
    void setTime1ForAds();
    void setTimeForInterAds();
    bool isDealayCompleteForInterAds();

    // Rewarded videos.
    bool IsRewardedVideoAvailable();
    void ShowRewardedVideo(RewardAction _Reward);

    // Banner, MREC, app-open.
    void CreateBanner(AdPosition pos);
    void ShowBanner(AdPosition pos);
    void ChangeBannerPosition(bool isTop);
    void HideBanner();
    void UnHideBanner(bool isTop);
    void DestroyBanner();
    void CreateRectBanner(AdPosition pos);
    void ShowRectBanner(AdPosition pos);
    void HideRectBanner();
    void DestroyRectBanner();
    void ShowAppOpen();

    // The process ends: the static flags and stamps start over.
    static void ResetStatics();

    static void Describe(engine::FieldTable<AdsManagerWrapper>& t);

private:
    void OnSdkInitialized(const services::ads::SdkConfiguration& config);
    void ShowFirstInterstitial(bool showRect);
    void ShowSecondInterstitial(bool showRect);
    engine::Routine InterstitialRoutine(bool _showRect, std::string adID);
    void MrectOnAdLoading();
    void CheckRectWithQuasar();
    void OnInterstitialHidden(const std::string& adUnitId, const services::ads::AdInfo& info);
    void OnRewardedAdReceivedRewardEvent(const std::string& adUnitId, const services::ads::Reward& reward,
                                         const services::ads::AdInfo& info);
    void OnRewardedAdHiddenEvent(const std::string& adUnitId, const services::ads::AdInfo& info);
    void Unsubscribe();
    // The SDK, once it has reported initialisation; null before (and when none is installed).
    services::ads::AdSdk* ReadySdk() const;

    // Subscription handles on the SDK's events, released when the manager goes.
    std::vector<std::function<void()>> unsubscribe_;
    bool initSubscribed_ = false;
    bool handlersSubscribed_ = false;
    bool rewardSubscribed_ = false;
    bool attributionMissingLogged_ = false;
};
