#pragma once
// The simulated ad mediation SDK. It behaves as the automation contract gives:
// initialisation 0.5 s after it is asked (or never), loads that fill complete 0.5 s after
// the request (or fail then, for a unit whose loads fail), a shown full-screen ad pays at
// the next pump and closes 1.0 s after the show, a watched rewarded video rewards 0.9 s
// after it; and the hazards of real SDKs when the world asks for them: rewards twice,
// after the close or from inside the show, units whose shows do nothing, callbacks raised
// on a thread of its own (handed to the main thread before the game hears them). Each request that reaches it is
// written as an `ad` trace record; the SDK key never is. It doubles as the mediation
// debugger: ShowMediationDebugger logs every known unit's state and opens a view of them
// (each unit's state and the last thing that happened to it) until the back key closes it.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/Dispatcher.h"
#include "services/SimSupport.h"
#include "services/SimWorld.h"
#include "services/ads/AdSdk.h"

namespace services::sim {

class SimAdSdk final : public ads::AdSdk {
public:
    SimAdSdk(engine::Dispatcher& dispatcher, std::function<double()> realtime, const SimWorld& world);

    // Maps an authored unit id to the role whose fill switch governs it ("inter1",
    // "rewarded", "banner", ...). A unit without a role always fills.
    void SetUnitRole(const std::string& adUnitId, const std::string& role);
    bool Initialized() const { return initialized_; }

    using AdSdk::InitializeSdk;
    using AdSdk::ShowAppOpenAd;
    using AdSdk::ShowInterstitial;
    using AdSdk::ShowRewardedAd;

    void SetHasUserConsent(bool hasConsent) override;
    void SetSdkKey(const std::string& sdkKey) override;
    void SetTestDeviceAdvertisingIdentifiers(const std::vector<std::string>& ids) override;
    void InitializeSdk(const std::vector<std::string>& adUnitIds) override;
    void ShowMediationDebugger() override;
    ads::SdkConfiguration Configuration() const override;

    void LoadInterstitial(const std::string& adUnitId) override;
    bool IsInterstitialReady(const std::string& adUnitId) override;
    void ShowInterstitial(const std::string& adUnitId, const std::string& placement,
                          const std::string& customData) override;
    void LoadRewardedAd(const std::string& adUnitId) override;
    bool IsRewardedAdReady(const std::string& adUnitId) override;
    void ShowRewardedAd(const std::string& adUnitId, const std::string& placement,
                        const std::string& customData) override;
    void LoadAppOpenAd(const std::string& adUnitId) override;
    bool IsAppOpenAdReady(const std::string& adUnitId) override;
    void ShowAppOpenAd(const std::string& adUnitId, const std::string& placement,
                       const std::string& customData) override;

    void CreateBanner(const std::string& adUnitId, ads::AdPosition position) override;
    void ShowBanner(const std::string& adUnitId) override;
    void HideBanner(const std::string& adUnitId) override;
    void UpdateBannerPosition(const std::string& adUnitId, ads::AdPosition position) override;
    void DestroyBanner(const std::string& adUnitId) override;
    void SetBannerExtraParameter(const std::string& adUnitId, const std::string& key,
                                 const std::string& value) override;

    void CreateMRec(const std::string& adUnitId, ads::AdPosition position) override;
    void ShowMRec(const std::string& adUnitId) override;
    void HideMRec(const std::string& adUnitId) override;
    void DestroyMRec(const std::string& adUnitId) override;

    // What a player would see now, for a window to draw: the kind of full-screen ad on
    // screen ("interstitial", "rewarded", "app-open"; empty when none), and whether a loaded
    // banner or MREC view is shown.
    std::string FullScreenShowing() const {
        static constexpr const char* kNames[] = {"interstitial", "rewarded", "app-open"};
        for (int f = 0; f < 3; ++f)
            for (const auto& [id, unit] : fullScreen_[f])
                if (unit.showing) return kNames[f];
        return {};
    }
    bool BannerShowing() const { return AnyViewShowing(views_[0]); }
    bool MRecShowing() const { return AnyViewShowing(views_[1]); }

    // The mediation debugger's view: one entry a known unit, in the order the SDK first
    // heard of them.
    struct UnitStatus {
        std::string unit;       // the ad unit id
        std::string format;     // "interstitial", "rewarded", "app-open", "banner", "mrec"; empty: only listed
        std::string state;      // "idle", "loading", "ready", "showing", "failed"
        std::string lastEvent;  // what last happened to it ("load requested", "loaded", "load failed: No fill"...)
    };
    bool DebuggerShown() const { return debuggerShown_; }
    std::vector<UnitStatus> DebuggerList() const;
    // The back key while the debugger is up: it closes, as the SDK's own screen would, and
    // nothing else hears the key. False when it was not shown.
    bool CloseMediationDebugger();

private:
    enum class Format { Interstitial, Rewarded, AppOpen, Banner, MRec };
    enum class LoadState { Idle, Loading, Ready };

    // A full-screen unit: its next ad loads while the previous one may still be showing.
    struct FullScreenUnit {
        LoadState load = LoadState::Idle;
        bool showing = false;
    };
    // A banner or MREC view.
    struct View {
        unsigned long long generation = 0;
        ads::AdPosition position = ads::AdPosition::BottomCenter;
        bool loading = false;
        bool loaded = false;
        bool shown = false;
        std::map<std::string, std::string> extraParameters;
    };

    static bool AnyViewShowing(const std::map<std::string, View>& views) {
        for (const auto& [id, view] : views)
            if (view.loaded && view.shown) return true;
        return false;
    }
    void Trace(const char* op, const std::string* adUnitId = nullptr, const ads::AdPosition* position = nullptr);
    void Remember(const std::string& adUnitId);
    bool Fills(const std::string& adUnitId) const;
    bool FailsLoads(const std::string& adUnitId) const;
    bool ShowsSilently(const std::string& adUnitId) const;
    std::string StateName(const std::string& adUnitId) const;
    // What the debugger says last happened to a unit of a format.
    void Note(Format format, const std::string& adUnitId, std::string event);

    std::map<std::string, FullScreenUnit>& Units(Format format) { return fullScreen_[static_cast<int>(format)]; }
    const std::map<std::string, FullScreenUnit>& Units(Format format) const {
        return fullScreen_[static_cast<int>(format)];
    }
    void Load(Format format, const std::string& adUnitId);
    bool IsReady(Format format, const std::string& adUnitId) const;
    void Show(Format format, const char* op, const std::string& adUnitId);
    void ScheduleReward(const std::string& adUnitId);

    std::map<std::string, View>& Views(Format format) {
        return views_[static_cast<int>(format) - static_cast<int>(Format::Banner)];
    }
    void CreateView(Format format, const std::string& adUnitId, ads::AdPosition position);
    void ShowView(Format format, const std::string& adUnitId);
    void HideView(Format format, const std::string& adUnitId);
    void DestroyView(Format format, const std::string& adUnitId);

    static ads::AdInfo Info(Format format, const std::string& adUnitId);
    // At the next pump.
    void PayImpression(Format format, const std::string& adUnitId);
    void RaisePaid(Format format, const std::string& adUnitId);
    void RaiseLoadFailed(Format format, const std::string& adUnitId);

    const SimWorld& world_;
    Courier courier_;
    bool initialized_ = false;
    bool initializing_ = false;
    bool hasUserConsent_ = false;
    std::string sdkKey_;  // never written anywhere
    std::vector<std::string> known_;  // unit ids in the order the SDK first heard of them
    std::map<std::string, std::string> roles_;
    std::map<std::string, FullScreenUnit> fullScreen_[3];  // by Format: interstitial, rewarded, app-open
    std::map<std::string, View> views_[2];                 // by Format: banner, MREC
    unsigned long long nextGeneration_ = 1;
    // The debugger's memory of each unit: its format, its last event, whether its last
    // load failed (cleared by the next load).
    struct Seen {
        Format format = Format::Interstitial;
        bool hasFormat = false;
        std::string lastEvent;
        bool failed = false;
    };
    std::map<std::string, Seen> seen_;
    bool debuggerShown_ = false;
};

}  // namespace services::sim
