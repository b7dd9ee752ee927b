/*
 * Plays the ad SDK from in-memory state and timers. A request is traced, checked against the
 * unit's state and the world's switches, and its outcome is scheduled with courier_; the callback
 * updates the state and passes the event to the game through ToGame. Full-screen units go from
 * idle to loading to ready and back to idle when shown, while banners and MRECs live in a map from
 * create to destroy. Loads and creates have no effect on that state until initialisation has
 * completed. Beside this, known_ and seen_ record the units named and their latest event, which
 * the mediation debugger's list reports.
 */
#include "services/ads/SimAdSdk.h"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/Log.h"
#include "engine/Trace.h"

namespace services::sim {

namespace {
// Delays are in real seconds and are lower bounds, since the courier delivers at the first pump
// after they have passed.
constexpr double kInitializeSeconds = 0.5;
constexpr double kLoadSeconds = 0.5;
// This and kSecondRewardSeconds have to stay below kCloseSeconds, or the Normal and Twice rewards
// would fall due after the close.
constexpr double kRewardSeconds = 0.9;
constexpr double kCloseSeconds = 1.0;
constexpr double kSecondRewardSeconds = 0.95;  // the second report of a reward reported twice
constexpr double kLateRewardSeconds = 0.1;     // a reward reported after the close
constexpr double kImpressionRevenue = 0.0012;
}  // namespace

// The courier keeps a reference to `dispatcher` and a pointer to `world`, so both must outlive
// this object.
SimAdSdk::SimAdSdk(engine::Dispatcher& dispatcher, std::function<double()> realtime, const SimWorld& world)
    : world_(world), courier_(dispatcher, std::move(realtime), &world) {}

// The world's switches are keyed by role, and this maps a unit to one. A unit without a role
// fills, does not fail its loads and does not show silently. Roles are looked up when a request
// arrives, so set them before the first load.
void SimAdSdk::SetUnitRole(const std::string& adUnitId, const std::string& role) { roles_[adUnitId] = role; }

// --- Set-up -----------------------------------------------------------------------------

void SimAdSdk::SetHasUserConsent(bool hasConsent) {
    // Built by hand because Trace has no parameter for a flag.
    engine::TraceFields fields{{"op", "SetHasUserConsent"}, {"value", hasConsent}};
    engine::trace::Emit("ad", std::move(fields));
    hasUserConsent_ = hasConsent;
}

void SimAdSdk::SetSdkKey(const std::string& sdkKey) {
    // The key is a credential: the record names the call and nothing else.
    Trace("SetSdkKey");
    sdkKey_ = sdkKey;
}

void SimAdSdk::SetTestDeviceAdvertisingIdentifiers(const std::vector<std::string>&) {
    Trace("SetTestDeviceAdvertisingIdentifiers");
}

void SimAdSdk::InitializeSdk(const std::vector<std::string>& adUnitIds) {
    Trace("InitializeSdk");
    // Ids are remembered before the early return, so the debugger lists them even if this call
    // starts nothing.
    for (const auto& id : adUnitIds) Remember(id);
    // A repeated call neither restarts the timer nor raises the event twice. With adsInitializes
    // off nothing is scheduled and no flag is set, so a later call can still succeed once the
    // switch is on.
    if (initialized_ || initializing_ || !world_.adsInitializes) return;
    initializing_ = true;
    courier_.After(kInitializeSeconds, [this] {
        // The flags change before the event is raised, so a handler that loads an ad straight away
        // finds the SDK initialised. In these callbacks state is changed without a lock; on the
        // SDK's thread that relies on SdkThread::Run keeping the calling thread waiting.
        initializing_ = false;
        initialized_ = true;
        courier_.ToGame([this] { OnSdkInitializedEvent.Raise(Configuration()); });
    });
}

void SimAdSdk::ShowMediationDebugger() {
    Trace("ShowMediationDebugger");
    for (const auto& id : known_) engine::LogInfo("Mediation debugger: " + id + " " + StateName(id));
    debuggerShown_ = true;
}

// Reports whether the debugger was open and closes it, so a second call in a row returns false.
bool SimAdSdk::CloseMediationDebugger() {
    const bool wasShown = debuggerShown_;
    debuggerShown_ = false;
    return wasShown;
}

std::vector<SimAdSdk::UnitStatus> SimAdSdk::DebuggerList() const {
    // Indexed by the numeric value of Format, so the order here must follow its enumerators, as in
    // Info.
    static constexpr const char* kFormatNames[] = {"interstitial", "rewarded", "app-open", "banner", "mrec"};
    std::vector<UnitStatus> list;
    for (const auto& id : known_) {
        // These defaults stand for a unit that was named at initialisation but has had no request
        // noted since; its format stays empty.
        UnitStatus status{id, "", StateName(id), "listed at initialisation"};
        if (auto it = seen_.find(id); it != seen_.end()) {
            if (it->second.hasFormat) status.format = kFormatNames[static_cast<int>(it->second.format)];
            if (!it->second.lastEvent.empty()) status.lastEvent = it->second.lastEvent;
        }
        list.push_back(std::move(status));
    }
    return list;
}

ads::SdkConfiguration SimAdSdk::Configuration() const {
    return initialized_ ? ads::SdkConfiguration{"US"} : ads::SdkConfiguration{};
}

// --- Full-screen formats ----------------------------------------------------------------

void SimAdSdk::LoadInterstitial(const std::string& adUnitId) {
    Trace("LoadInterstitial", &adUnitId);
    Load(Format::Interstitial, adUnitId);
}
bool SimAdSdk::IsInterstitialReady(const std::string& adUnitId) { return IsReady(Format::Interstitial, adUnitId); }
// Placement and custom data are dropped. Unlike the load wrappers this does not call Trace,
// because Show does so with the name passed to it.
void SimAdSdk::ShowInterstitial(const std::string& adUnitId, const std::string&, const std::string&) {
    Show(Format::Interstitial, "ShowInterstitial", adUnitId);
}

void SimAdSdk::LoadRewardedAd(const std::string& adUnitId) {
    Trace("LoadRewardedAd", &adUnitId);
    Load(Format::Rewarded, adUnitId);
}
bool SimAdSdk::IsRewardedAdReady(const std::string& adUnitId) { return IsReady(Format::Rewarded, adUnitId); }
void SimAdSdk::ShowRewardedAd(const std::string& adUnitId, const std::string&, const std::string&) {
    Show(Format::Rewarded, "ShowRewardedAd", adUnitId);
}

void SimAdSdk::LoadAppOpenAd(const std::string& adUnitId) {
    Trace("LoadAppOpenAd", &adUnitId);
    Load(Format::AppOpen, adUnitId);
}
bool SimAdSdk::IsAppOpenAdReady(const std::string& adUnitId) { return IsReady(Format::AppOpen, adUnitId); }
void SimAdSdk::ShowAppOpenAd(const std::string& adUnitId, const std::string&, const std::string&) {
    Show(Format::AppOpen, "ShowAppOpenAd", adUnitId);
}

void SimAdSdk::Load(Format format, const std::string& adUnitId) {
    Remember(adUnitId);
    // No event follows a load made too early and it is not queued, so the caller has to ask again
    // after initialisation.
    if (!initialized_) return Note(format, adUnitId, "load requested before initialisation");
    FullScreenUnit& unit = Units(format)[adUnitId];
    if (unit.load != LoadState::Idle) return;  // already loading or ready: keep that ad
    // No fill is silent: no failure event is raised and the unit stays idle, so a later request
    // tries again. FailsLoads is the case that reports an error.
    if (!Fills(adUnitId)) return Note(format, adUnitId, "load requested, no fill");  // the unit stays not ready
    unit.load = LoadState::Loading;
    Note(format, adUnitId, "load requested");
    // Read now and captured, so changing the world during the half second does not alter a load
    // already under way.
    const bool fails = FailsLoads(adUnitId);
    courier_.After(kLoadSeconds, [this, format, adUnitId, fails] {
        FullScreenUnit& loaded = Units(format)[adUnitId];
        if (loaded.load != LoadState::Loading) return;
        loaded.load = fails ? LoadState::Idle : LoadState::Ready;
        // A failed unit goes back to idle, so this flag is what lets StateName say "failed"; a
        // later successful load clears it.
        seen_[adUnitId].failed = fails;
        Note(format, adUnitId, fails ? "load failed: No fill" : "loaded");
        if (fails) courier_.ToGame([this, format, adUnitId] { RaiseLoadFailed(format, adUnitId); });
    });
}

// Looks the unit up without inserting it, so polling an unknown id leaves the map unchanged.
bool SimAdSdk::IsReady(Format format, const std::string& adUnitId) const {
    const auto& units = Units(format);
    auto it = units.find(adUnitId);
    return initialized_ && it != units.end() && it->second.load == LoadState::Ready;
}

void SimAdSdk::Show(Format format, const char* op, const std::string& adUnitId) {
    Trace(op, &adUnitId);
    Remember(adUnitId);
    // A refused show only logs and notes; neither a hidden event nor a payment follows, so callers
    // must not wait for one.
    if (!IsReady(format, adUnitId)) {
        engine::LogWarning(std::string(op) + ": " + adUnitId + " is not ready");
        return Note(format, adUnitId, "show refused: not ready");
    }
    // A unit that shows silently stays ready and does nothing at all.
    if (ShowsSilently(adUnitId)) return Note(format, adUnitId, "show did nothing");
    FullScreenUnit& unit = Units(format)[adUnitId];
    // Load state and showing are kept apart: the ad is used up at once, so the next one can be
    // loaded while this one is still on screen.
    unit.load = LoadState::Idle;
    unit.showing = true;
    Note(format, adUnitId, "shown");
    PayImpression(format, adUnitId);
    // Whether, and when, the player is rewarded is decided as the video starts.
    if (format == Format::Rewarded && world_.adsReward) ScheduleReward(adUnitId);
    courier_.After(kCloseSeconds, [this, format, adUnitId] {
        Units(format)[adUnitId].showing = false;
        courier_.ToGame([this, format, adUnitId] {
            Note(format, adUnitId, "hidden");
            // Rewarded and interstitial closes raise events; an app-open close is only noted.
            if (format == Format::Interstitial) OnInterstitialHiddenEvent.Raise(adUnitId, Info(format, adUnitId));
            if (format == Format::Rewarded) OnRewardedAdHiddenEvent.Raise(adUnitId, Info(format, adUnitId));
        });
    });
}

void SimAdSdk::ScheduleReward(const std::string& adUnitId) {
    // Shared by all the timings, each of which hands the courier its own copy. The grant is noted
    // just before the event is raised.
    auto report = [this, adUnitId] {
        courier_.ToGame([this, adUnitId] {
            Note(Format::Rewarded, adUnitId, "reward granted");
            OnRewardedAdReceivedRewardEvent.Raise(adUnitId, ads::Reward{"reward", 1}, Info(Format::Rewarded, adUnitId));
        });
    };
    using Timing = SimWorld::RewardTiming;
    switch (world_.rewardTiming) {
        case Timing::Normal: courier_.After(kRewardSeconds, report); break;
        // Two separate events of amount 1 each, so a listener that does not guard against repeats
        // grants 2.
        case Timing::Twice:
            courier_.After(kRewardSeconds, report);
            courier_.After(kSecondRewardSeconds, report);
            break;
        // Counted from the show, not from the close: 1.0 + 0.1 gives 1.1 s.
        case Timing::AfterClose: courier_.After(kCloseSeconds + kLateRewardSeconds, report); break;
        // Runs before Show schedules the close. With callbacks on the main thread the game's
        // reward handler therefore runs inside its own show call; from the SDK's thread ToGame
        // posts it to the next pump.
        case Timing::Early: courier_.Now(report); break;
    }
}

// --- Banners and MRECs ------------------------------------------------------------------

void SimAdSdk::CreateBanner(const std::string& adUnitId, ads::AdPosition position) {
    Trace("CreateBanner", &adUnitId, &position);
    CreateView(Format::Banner, adUnitId, position);
}
void SimAdSdk::ShowBanner(const std::string& adUnitId) {
    Trace("ShowBanner", &adUnitId);
    ShowView(Format::Banner, adUnitId);
}
void SimAdSdk::HideBanner(const std::string& adUnitId) {
    Trace("HideBanner", &adUnitId);
    HideView(Format::Banner, adUnitId);
}
void SimAdSdk::UpdateBannerPosition(const std::string& adUnitId, ads::AdPosition position) {
    Trace("UpdateBannerPosition", &adUnitId, &position);
    auto& views = Views(Format::Banner);
    // Moving a banner that was not created is traced but otherwise ignored.
    if (auto it = views.find(adUnitId); it != views.end()) {
        it->second.position = position;
        Note(Format::Banner, adUnitId, std::string("moved to ") + ads::PositionName(position));
    }
}
void SimAdSdk::DestroyBanner(const std::string& adUnitId) {
    Trace("DestroyBanner", &adUnitId);
    DestroyView(Format::Banner, adUnitId);
}
void SimAdSdk::SetBannerExtraParameter(const std::string& adUnitId, const std::string& key, const std::string& value) {
    Trace("SetBannerExtraParameter", &adUnitId);
    auto& views = Views(Format::Banner);
    if (auto it = views.find(adUnitId); it != views.end()) it->second.extraParameters[key] = value;
}

void SimAdSdk::CreateMRec(const std::string& adUnitId, ads::AdPosition position) {
    Trace("CreateMRec", &adUnitId, &position);
    CreateView(Format::MRec, adUnitId, position);
}
void SimAdSdk::ShowMRec(const std::string& adUnitId) {
    Trace("ShowMRec", &adUnitId);
    ShowView(Format::MRec, adUnitId);
}
void SimAdSdk::HideMRec(const std::string& adUnitId) {
    Trace("HideMRec", &adUnitId);
    HideView(Format::MRec, adUnitId);
}
void SimAdSdk::DestroyMRec(const std::string& adUnitId) {
    Trace("DestroyMRec", &adUnitId);
    DestroyView(Format::MRec, adUnitId);
}

void SimAdSdk::CreateView(Format format, const std::string& adUnitId, ads::AdPosition position) {
    Remember(adUnitId);
    if (!initialized_) return Note(format, adUnitId, "create requested before initialisation");
    auto& views = Views(format);
    if (auto it = views.find(adUnitId); it != views.end()) {
        it->second.position = position;  // creating an existing view moves it, the load goes on
        return;
    }
    View& view = views[adUnitId];
    // Tells this view from an earlier or later one with the same id. Say a banner gets generation
    // 7, is destroyed at 0.2 s and created again at 0.3 s as 8: the timer due at 0.5 s finds 8,
    // not 7, and stops, and the new view loads at 0.8 s.
    view.generation = nextGeneration_++;
    view.position = position;
    // The view stays in the map unloaded, and creating it again would only move it. It has to be
    // destroyed and created anew to try another load; the same holds after a failed load.
    if (!Fills(adUnitId)) return Note(format, adUnitId, "created, no fill");
    view.loading = true;
    Note(format, adUnitId, std::string("created at ") + ads::PositionName(position) + ", loading");
    const bool fails = FailsLoads(adUnitId);
    courier_.After(kLoadSeconds, [this, format, adUnitId, fails, generation = view.generation] {
        auto& current = Views(format);
        auto it = current.find(adUnitId);
        if (it == current.end() || it->second.generation != generation) return;  // destroyed meanwhile
        it->second.loading = false;
        it->second.loaded = !fails;
        seen_[adUnitId].failed = fails;
        Note(format, adUnitId, fails ? "load failed: No fill" : "loaded");
        if (fails) {
            courier_.ToGame([this, format, adUnitId] { RaiseLoadFailed(format, adUnitId); });
            return;
        }
        // A view shown while it loaded makes its impression now.
        if (it->second.shown) courier_.ToGame([this, format, adUnitId] { RaisePaid(format, adUnitId); });
    });
}

void SimAdSdk::ShowView(Format format, const std::string& adUnitId) {
    auto& views = Views(format);
    auto it = views.find(adUnitId);
    // A repeated show is ignored, so it cannot pay a second impression; hiding and showing a
    // loaded view again does pay another.
    if (it == views.end() || it->second.shown) return;
    it->second.shown = true;
    Note(format, adUnitId, it->second.loaded ? "shown" : "shown, still loading");
    // For a view still loading, the load callback in CreateView pays instead, provided the view is
    // still shown by then.
    if (it->second.loaded) PayImpression(format, adUnitId);
}

void SimAdSdk::HideView(Format format, const std::string& adUnitId) {
    auto& views = Views(format);
    if (auto it = views.find(adUnitId); it != views.end()) {
        // The view and any load in progress are kept, so a later show needs no new create.
        it->second.shown = false;
        Note(format, adUnitId, "hidden");
    }
}

void SimAdSdk::DestroyView(Format format, const std::string& adUnitId) {
    if (Views(format).erase(adUnitId) == 0) return;
    // Without this a destroyed view whose load had failed would go on being listed as "failed"
    // rather than "idle". A load still pending is dropped by the generation check.
    seen_[adUnitId].failed = false;
    Note(format, adUnitId, "destroyed");
}

// --- Impressions, trace, bookkeeping ----------------------------------------------------

ads::AdInfo SimAdSdk::Info(Format format, const std::string& adUnitId) {
    static constexpr const char* kFormatNames[] = {"INTER", "REWARDED", "APPOPEN", "BANNER", "MREC"};
    // Filled in AdInfo's field order. The placement is left empty whatever the show request
    // passed.
    return ads::AdInfo{adUnitId, kFormatNames[static_cast<int>(format)], "SimNetwork", "", kImpressionRevenue};
}

void SimAdSdk::PayImpression(Format format, const std::string& adUnitId) {
    // Waiting for a pump lets the show request return before the game hears of the payment. On the
    // main thread ToGame then runs at once; from the SDK's thread it posts, which costs one more
    // pump.
    courier_.Next([this, format, adUnitId] { courier_.ToGame([this, format, adUnitId] { RaisePaid(format, adUnitId); }); });
}

void SimAdSdk::RaiseLoadFailed(Format format, const std::string& adUnitId) {
    engine::LogWarning("Ad load failed: " + adUnitId + " (no fill)");
    const ads::ErrorInfo error{204, "No fill"};
    switch (format) {
        case Format::Interstitial: OnInterstitialLoadFailedEvent.Raise(adUnitId, error); break;
        case Format::Rewarded: OnRewardedAdLoadFailedEvent.Raise(adUnitId, error); break;
        case Format::AppOpen: OnAppOpenAdLoadFailedEvent.Raise(adUnitId, error); break;
        case Format::Banner: OnBannerAdLoadFailedEvent.Raise(adUnitId, error); break;
        case Format::MRec: OnMRecAdLoadFailedEvent.Raise(adUnitId, error); break;
    }
}

void SimAdSdk::RaisePaid(Format format, const std::string& adUnitId) {
    const ads::AdInfo info = Info(format, adUnitId);
    // Noted before the event goes out, so a handler that reads the debugger list already sees the
    // payment.
    Note(format, adUnitId, "paid impression");
    switch (format) {
        case Format::Interstitial: OnInterstitialRevenuePaidEvent.Raise(adUnitId, info); break;
        case Format::Rewarded: OnRewardedAdRevenuePaidEvent.Raise(adUnitId, info); break;
        case Format::AppOpen: OnAppOpenRevenuePaidEvent.Raise(adUnitId, info); break;
        case Format::Banner: OnBannerRevenuePaidEvent.Raise(adUnitId, info); break;
        case Format::MRec: OnMRecRevenuePaidEvent.Raise(adUnitId, info); break;
    }
}

// A null unit or position leaves its field out of the record.
void SimAdSdk::Trace(const char* op, const std::string* adUnitId, const ads::AdPosition* position) {
    engine::TraceFields fields{{"op", op}};
    if (adUnitId) fields["unit"] = *adUnitId;
    if (position) fields["pos"] = ads::PositionName(*position);
    engine::trace::Emit("ad", std::move(fields));
}

void SimAdSdk::Remember(const std::string& adUnitId) {
    // Keeps the order in which units were first named, which is the order of the debugger's list,
    // and skips duplicates.
    if (std::find(known_.begin(), known_.end(), adUnitId) == known_.end()) known_.push_back(adUnitId);
}

bool SimAdSdk::Fills(const std::string& adUnitId) const {
    auto it = roles_.find(adUnitId);
    // Defaults to true without a role, whereas the two lookups below default to false, so an
    // unmapped unit behaves normally.
    return it == roles_.end() || world_.Fills(it->second);
}

bool SimAdSdk::FailsLoads(const std::string& adUnitId) const {
    auto it = roles_.find(adUnitId);
    return it != roles_.end() && world_.FailsLoads(it->second);
}

bool SimAdSdk::ShowsSilently(const std::string& adUnitId) const {
    auto it = roles_.find(adUnitId);
    return it != roles_.end() && world_.ShowsSilently(it->second);
}

// The order of the checks decides the answer. A unit on screen whose next ad is already loaded
// says "showing", not "ready", and an idle full-screen unit falls through to the views. "failed"
// comes last, so a retry in progress says "loading" even though the flag is still set.
std::string SimAdSdk::StateName(const std::string& adUnitId) const {
    for (Format format : {Format::Interstitial, Format::Rewarded, Format::AppOpen}) {
        const auto& units = Units(format);
        auto it = units.find(adUnitId);
        if (it == units.end()) continue;
        if (it->second.showing) return "showing";
        if (it->second.load == LoadState::Ready) return "ready";
        if (it->second.load == LoadState::Loading) return "loading";
    }
    for (const auto& views : views_) {
        auto it = views.find(adUnitId);
        if (it == views.end()) continue;
        if (it->second.loaded) return it->second.shown ? "showing" : "ready";
        if (it->second.loading) return "loading";
    }
    if (auto it = seen_.find(adUnitId); it != seen_.end() && it->second.failed) return "failed";
    return "idle";
}

void SimAdSdk::Note(Format format, const std::string& adUnitId, std::string event) {
    // Only the latest event of a unit is kept. hasFormat marks that the format was really set,
    // since a unit known from initialisation alone has none.
    Seen& seen = seen_[adUnitId];
    seen.format = format;
    seen.hasFormat = true;
    seen.lastEvent = std::move(event);
}

}  // namespace services::sim
