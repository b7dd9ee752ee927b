/*
 * Declares the abstract interface through which the game requests ads, and the small structs its
 * callbacks carry. A caller initialises the SDK, waits for OnSdkInitializedEvent, then loads a
 * full-screen ad, polls its ready query and shows it, or creates a view and shows or hides it.
 * Load, create and show requests return nothing; what becomes of them arrives through the public
 * event members, which a back end inherits and raises with the ad unit id as first argument.
 * Non-virtual overloads supply defaults and forward to the virtual forms.
 */
#pragma once
// The ad mediation SDK as the game sees it: initialisation, full-screen formats
// (interstitial, rewarded, app-open: load / ready / show), view formats (banner, MREC:
// create / show / hide / move / destroy) and the callbacks it raises. Callbacks reach the
// game on the main thread, at the start of a frame, whatever thread the SDK raised them on.
#include <string>
#include <vector>

#include "engine/Event.h"

namespace services::ads {

enum class AdPosition {
    TopLeft, TopCenter, TopRight,
    Centered, CenterLeft, CenterRight,
    BottomLeft, BottomCenter, BottomRight,
};

// The position's name as the SDK and the trace spell it ("top-left", "bottom-center", ...).
inline const char* PositionName(AdPosition position) {
    switch (position) {
        case AdPosition::TopLeft: return "top-left";
        case AdPosition::TopCenter: return "top-center";
        case AdPosition::TopRight: return "top-right";
        case AdPosition::Centered: return "centered";
        case AdPosition::CenterLeft: return "center-left";
        case AdPosition::CenterRight: return "center-right";
        case AdPosition::BottomLeft: return "bottom-left";
        case AdPosition::BottomCenter: return "bottom-center";
        case AdPosition::BottomRight: return "bottom-right";
    }
    // Reached only with a value outside the enumerators, such as a bad cast; without a default
    // label, compilers can still warn when a new position has no case.
    return "centered";
}

struct SdkConfiguration {
    std::string countryCode;
};

// SimAdSdk::Info fills this by position, so swapping two of the strings would still compile and
// mix up their values.
struct AdInfo {
    std::string adUnitIdentifier, adFormat, networkName, placement;
    double revenue = 0;
};

// Why a load failed.
struct ErrorInfo {
    int code = 0;
    std::string message;
};

struct Reward {
    std::string label;
    int amount = 0;
};

class AdSdk {
public:
    virtual ~AdSdk() = default;

    // Set-up.
    virtual void SetHasUserConsent(bool hasConsent) = 0;
    virtual void SetSdkKey(const std::string& sdkKey) = 0;
    virtual void SetTestDeviceAdvertisingIdentifiers(const std::vector<std::string>& ids) = 0;
    virtual void InitializeSdk(const std::vector<std::string>& adUnitIds) = 0;
    // A back end that overrides the vector form hides this overload by name, so call it through an
    // AdSdk reference or add a using-declaration.
    void InitializeSdk() { InitializeSdk(std::vector<std::string>{}); }
    virtual void ShowMediationDebugger() = 0;
    virtual SdkConfiguration Configuration() const = 0;

    // Full-screen formats.
    virtual void LoadInterstitial(const std::string& adUnitId) = 0;
    // No event announces a successful load, only a failed one, so callers have to poll this before
    // they show.
    virtual bool IsInterstitialReady(const std::string& adUnitId) = 0;
    virtual void ShowInterstitial(const std::string& adUnitId, const std::string& placement,
                                  const std::string& customData) = 0;
    void ShowInterstitial(const std::string& adUnitId, const std::string& placement = "") {
        ShowInterstitial(adUnitId, placement, "");
    }

    virtual void LoadRewardedAd(const std::string& adUnitId) = 0;
    virtual bool IsRewardedAdReady(const std::string& adUnitId) = 0;
    virtual void ShowRewardedAd(const std::string& adUnitId, const std::string& placement,
                                const std::string& customData) = 0;
    void ShowRewardedAd(const std::string& adUnitId, const std::string& placement = "") {
        ShowRewardedAd(adUnitId, placement, "");
    }

    // App-open ads have paid and load-failed events but no hidden event, so a listener is not told
    // when one closes.
    virtual void LoadAppOpenAd(const std::string& adUnitId) = 0;
    virtual bool IsAppOpenAdReady(const std::string& adUnitId) = 0;
    virtual void ShowAppOpenAd(const std::string& adUnitId, const std::string& placement,
                               const std::string& customData) = 0;
    void ShowAppOpenAd(const std::string& adUnitId, const std::string& placement = "") {
        ShowAppOpenAd(adUnitId, placement, "");
    }

    // Banners.
    virtual void CreateBanner(const std::string& adUnitId, AdPosition position) = 0;
    virtual void ShowBanner(const std::string& adUnitId) = 0;
    virtual void HideBanner(const std::string& adUnitId) = 0;
    // MRECs have no such call; with the simulated back end, a second CreateMRec for the same unit
    // moves it.
    virtual void UpdateBannerPosition(const std::string& adUnitId, AdPosition position) = 0;
    virtual void DestroyBanner(const std::string& adUnitId) = 0;
    virtual void SetBannerExtraParameter(const std::string& adUnitId, const std::string& key,
                                         const std::string& value) = 0;

    // MRECs.
    virtual void CreateMRec(const std::string& adUnitId, AdPosition position) = 0;
    virtual void ShowMRec(const std::string& adUnitId) = 0;
    virtual void HideMRec(const std::string& adUnitId) = 0;
    virtual void DestroyMRec(const std::string& adUnitId) = 0;

    // Callbacks.
    engine::Event<SdkConfiguration> OnSdkInitializedEvent;
    engine::Event<std::string, AdInfo> OnInterstitialHiddenEvent;
    engine::Event<std::string, AdInfo> OnRewardedAdHiddenEvent;
    // Separate from the hidden event, with no fixed order or count between the two: the simulated
    // back end can raise it before the close, twice, or after it. Handlers should not take the
    // close to mean that no reward will follow.
    engine::Event<std::string, Reward, AdInfo> OnRewardedAdReceivedRewardEvent;
    engine::Event<std::string, AdInfo> OnInterstitialRevenuePaidEvent;
    engine::Event<std::string, AdInfo> OnRewardedAdRevenuePaidEvent;
    engine::Event<std::string, AdInfo> OnBannerRevenuePaidEvent;
    engine::Event<std::string, AdInfo> OnMRecRevenuePaidEvent;
    engine::Event<std::string, AdInfo> OnAppOpenRevenuePaidEvent;
    engine::Event<std::string, ErrorInfo> OnInterstitialLoadFailedEvent;
    engine::Event<std::string, ErrorInfo> OnRewardedAdLoadFailedEvent;
    engine::Event<std::string, ErrorInfo> OnAppOpenAdLoadFailedEvent;
    engine::Event<std::string, ErrorInfo> OnBannerAdLoadFailedEvent;
    engine::Event<std::string, ErrorInfo> OnMRecAdLoadFailedEvent;
};

}  // namespace services::ads
