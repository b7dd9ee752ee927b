#pragma once
// A small run of the game's first scene with the four app-wide singletons and the push hook
// (tests/fixtures/game/singletons/first.json), the simulated back ends installed, and
// recorders of the trace and the log. The ad SDK is wrapped in a spy that records the
// arguments the sim does not trace (the key, extra parameters, consent).
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "GameTestKit.h"
#include "engine/Engine.h"
#include "engine/Fields.h"
#include "engine/Log.h"
#include "engine/SceneLoader.h"
#include "engine/Trace.h"
#include "game/AdsWrapper/AdsManagerWrapper.h"
#include "game/OnlineServices/FbAnalytics.h"
#include "game/OnlineServices/FirebaseMessaging.h"
#include "game/OnlineServices/QuasarDataManager.h"
#include "game/Scripts/Managers/SoundManager.h"
#include "services/Services.h"
#include "services/SimWorld.h"
#include "services/ads/SimAdSdk.h"

namespace singletons_test {

using Json = nlohmann::ordered_json;

// Forwards every call to the simulated SDK, keeping what the trace leaves out, and relays
// the sim's callbacks as its own.
class SpyAdSdk final : public services::ads::AdSdk {
public:
    struct Extra {
        std::string unit, key, value;
    };

    explicit SpyAdSdk(services::sim::SimAdSdk& inner) : inner_(inner) {
        Relay(inner_.OnSdkInitializedEvent, OnSdkInitializedEvent);
        Relay(inner_.OnInterstitialHiddenEvent, OnInterstitialHiddenEvent);
        Relay(inner_.OnRewardedAdHiddenEvent, OnRewardedAdHiddenEvent);
        Relay(inner_.OnRewardedAdReceivedRewardEvent, OnRewardedAdReceivedRewardEvent);
        Relay(inner_.OnInterstitialRevenuePaidEvent, OnInterstitialRevenuePaidEvent);
        Relay(inner_.OnRewardedAdRevenuePaidEvent, OnRewardedAdRevenuePaidEvent);
        Relay(inner_.OnBannerRevenuePaidEvent, OnBannerRevenuePaidEvent);
        Relay(inner_.OnMRecRevenuePaidEvent, OnMRecRevenuePaidEvent);
        Relay(inner_.OnAppOpenRevenuePaidEvent, OnAppOpenRevenuePaidEvent);
    }

    std::vector<bool> consent;
    std::vector<std::string> sdkKeys;
    std::vector<std::vector<std::string>> testDevices;
    std::vector<Extra> extras;

    void SetHasUserConsent(bool v) override {
        consent.push_back(v);
        inner_.SetHasUserConsent(v);
    }
    void SetSdkKey(const std::string& key) override {
        sdkKeys.push_back(key);
        inner_.SetSdkKey(key);
    }
    void SetTestDeviceAdvertisingIdentifiers(const std::vector<std::string>& ids) override {
        testDevices.push_back(ids);
        inner_.SetTestDeviceAdvertisingIdentifiers(ids);
    }
    void InitializeSdk(const std::vector<std::string>& ids) override { inner_.InitializeSdk(ids); }
    void ShowMediationDebugger() override { inner_.ShowMediationDebugger(); }
    services::ads::SdkConfiguration Configuration() const override { return inner_.Configuration(); }

    void LoadInterstitial(const std::string& id) override { inner_.LoadInterstitial(id); }
    bool IsInterstitialReady(const std::string& id) override { return inner_.IsInterstitialReady(id); }
    void ShowInterstitial(const std::string& id, const std::string& p, const std::string& c) override {
        inner_.ShowInterstitial(id, p, c);
    }
    void LoadRewardedAd(const std::string& id) override { inner_.LoadRewardedAd(id); }
    bool IsRewardedAdReady(const std::string& id) override { return inner_.IsRewardedAdReady(id); }
    void ShowRewardedAd(const std::string& id, const std::string& p, const std::string& c) override {
        inner_.ShowRewardedAd(id, p, c);
    }
    void LoadAppOpenAd(const std::string& id) override { inner_.LoadAppOpenAd(id); }
    bool IsAppOpenAdReady(const std::string& id) override { return inner_.IsAppOpenAdReady(id); }
    void ShowAppOpenAd(const std::string& id, const std::string& p, const std::string& c) override {
        inner_.ShowAppOpenAd(id, p, c);
    }

    void CreateBanner(const std::string& id, services::ads::AdPosition pos) override { inner_.CreateBanner(id, pos); }
    void ShowBanner(const std::string& id) override { inner_.ShowBanner(id); }
    void HideBanner(const std::string& id) override { inner_.HideBanner(id); }
    void UpdateBannerPosition(const std::string& id, services::ads::AdPosition pos) override {
        inner_.UpdateBannerPosition(id, pos);
    }
    void DestroyBanner(const std::string& id) override { inner_.DestroyBanner(id); }
    void SetBannerExtraParameter(const std::string& id, const std::string& key, const std::string& value) override {
        extras.push_back({id, key, value});
        inner_.SetBannerExtraParameter(id, key, value);
    }
    void CreateMRec(const std::string& id, services::ads::AdPosition pos) override { inner_.CreateMRec(id, pos); }
    void ShowMRec(const std::string& id) override { inner_.ShowMRec(id); }
    void HideMRec(const std::string& id) override { inner_.HideMRec(id); }
    void DestroyMRec(const std::string& id) override { inner_.DestroyMRec(id); }

    // Handlers the game still has on the SDK's events.
    std::size_t GameSubscribers() const {
        return OnSdkInitializedEvent.SubscriberCount() + OnInterstitialHiddenEvent.SubscriberCount() +
               OnRewardedAdHiddenEvent.SubscriberCount() + OnRewardedAdReceivedRewardEvent.SubscriberCount() +
               OnInterstitialRevenuePaidEvent.SubscriberCount() + OnRewardedAdRevenuePaidEvent.SubscriberCount() +
               OnBannerRevenuePaidEvent.SubscriberCount() + OnMRecRevenuePaidEvent.SubscriberCount() +
               OnAppOpenRevenuePaidEvent.SubscriberCount();
    }

private:
    template <class... Args>
    void Relay(engine::Event<Args...>& from, engine::Event<Args...>& to) {
        from.Subscribe([&to](Args... args) { to.Raise(args...); });
    }
    services::sim::SimAdSdk& inner_;
};

struct Options {
    // Authoring changes made to the first scene before any of its components wakes.
    std::function<void(engine::Scene&)> author;
    std::unique_ptr<engine::UtcClock> utc;
    bool ads = true, analytics = true, attribution = true, remote = true, messaging = true;
};

// Authoring changes to the first scene, made before anything in it wakes.
inline Options Authoring(std::function<void(engine::Scene&)> author) {
    Options o;
    o.author = std::move(author);
    return o;
}

// One service left uninstalled, e.g. Without(&Options::ads).
inline Options Without(bool Options::*service) {
    Options o;
    o.*service = false;
    return o;
}

inline std::string FixturePath() { return std::string(DUSTLINE_FIXTURES_DIR) + "/game/singletons/first.json"; }

inline void RegisterSingletons() {
    engine::RegisterEngineComponents();
    engine::ComponentRegistry::Register<SoundManager>();
    engine::ComponentRegistry::Register<FbAnalytics>();
    engine::ComponentRegistry::Register<QuasarDataManager>();
    engine::ComponentRegistry::Register<FirebaseMessaging>();
    engine::ComponentRegistry::Register<AdsManagerWrapper>();
}

// The process ends: every singleton handle and static flag starts over.
inline void ResetSingletons() {
    AdsManagerWrapper::ResetStatics();
    FbAnalytics::Instance.reset();
    QuasarDataManager::Instance.reset();
    SoundManager::Instance.reset();
}

class World {
public:
    explicit World(Options options = {}) {
        ResetSingletons();
        RegisterSingletons();
        gametest::RecordTrace(trace);

        engine::EngineConfig config;
        config.utc = std::move(options.utc);
        auto first = engine::SceneFromFile(FixturePath());
        config.buildScenes = {
            [first, author = options.author](engine::Engine& e, engine::Scene& s) {
                if (!first(e, s)) return false;
                if (author) author(s);
                return true;
            },
            // The next scene: empty, so only what survives scene changes is left.
            [](engine::Engine& e, engine::Scene&) {
                e.CreateObject("Menu");
                return true;
            },
        };
        engine = std::make_unique<engine::Engine>(std::move(config));
        engine->logger().AddSink([this](engine::LogLevel level, std::string_view text) {
            logs.push_back({level, std::string(text)});
            engine::trace::Emit("log", {{"level", engine::LogLevelName(level)}, {"text", text}});
        });

        backends.Create(*engine, sim);
        ads = std::make_unique<SpyAdSdk>(*backends.ads);
        backends.Install({.ads = options.ads,
                          .attribution = options.attribution,
                          .analytics = options.analytics,
                          .remote = options.remote,
                          .messaging = options.messaging},
                         ads.get());
    }

    ~World() {
        // The game lets go of the services first, as at the end of a process.
        engine.reset();
        services::Reset();
        ResetSingletons();
        gametest::StopRecording();
    }

    World(const World&) = delete;
    World& operator=(const World&) = delete;

    void Launch() {
        engine->Launch();
        if (AdsManagerWrapper* m = AdsManagerWrapper::Instance.get())
            gametest::AssignRoles(*backends.ads, gametest::UnitsOf(*m));
    }

    void Frames(int n) { gametest::Frames(*engine, n); }
    // Frames until `seconds` more of game time have passed.
    void RunFor(double seconds) {
        const double target = engine->time() + seconds;
        while (engine->time() < target - 1e-6) engine->Step();
    }
    // Frames until `seconds` more of real time have passed.
    void RunRealtime(double seconds) {
        const double target = engine->realtimeSinceStartup() + seconds;
        while (engine->realtimeSinceStartup() < target - 1e-6) engine->Step();
    }

    // The ad service started through the facade and settled: initialised, first loads ready.
    void StartAds();

    AdsManagerWrapper& Manager() { return *AdsManagerWrapper::Instance.get(); }
    QuasarDataManager& Remote() { return *QuasarDataManager::Instance.get(); }
    FbAnalytics& Analytics() { return *FbAnalytics::Instance.get(); }
    SoundManager& Sound() { return *SoundManager::Instance.get(); }

    using Record = gametest::Stamped;
    std::vector<Json> Of(std::string_view kind) const {
        std::vector<Json> out;
        for (const auto& r : gametest::OfKind(trace, kind)) out.push_back(r.fields);
        return out;
    }
    // `ad` records of one SDK operation.
    std::vector<Json> AdCalls(std::string_view op) const {
        std::vector<Json> out;
        for (const auto& r : Of("ad"))
            if (r["op"] == op) out.push_back(r);
        return out;
    }
    std::vector<std::string> AdOps() const { return gametest::FieldOf(trace, "ad", "op"); }
    std::vector<std::string> EventNames() const { return gametest::FieldOf(trace, "event", "name"); }
    std::vector<std::string> Lines(engine::LogLevel level) const {
        std::vector<std::string> out;
        for (const auto& [l, text] : logs)
            if (l == level) out.push_back(text);
        return out;
    }
    std::size_t Mark() const { return trace.size(); }
    // Records since a mark.
    std::vector<Record> Since(std::size_t mark) const {
        return {trace.begin() + static_cast<std::ptrdiff_t>(mark), trace.end()};
    }
    // Whether any trace record (log lines included) contains `text`.
    bool TraceMentions(std::string_view text) const {
        for (const auto& r : trace)
            if (r.fields.dump().find(text) != std::string::npos) return true;
        return false;
    }

    services::sim::SimWorld sim;
    std::vector<Record> trace;
    std::vector<std::pair<engine::LogLevel, std::string>> logs;
    std::unique_ptr<engine::Engine> engine;
    // The sims; the game reaches the ad one through the spy.
    gametest::SimBackends backends;
    std::unique_ptr<SpyAdSdk> ads;
};

inline void World::StartAds() {
    Manager().initialize(false);
    // Initialisation 0.5 s after the request, the first loads 0.5 s after that.
    RunRealtime(1.1);
}

// A component of the fixture, found by its object's path.
template <class T>
T* ComponentAt(engine::Scene& scene, std::string_view path) {
    engine::GameObject* go = scene.FindPath(path);
    return go ? go->GetComponent<T>() : nullptr;
}

// The names a type's authored fields are read under, in declared order.
template <class T>
std::vector<std::string> AuthoredFieldNames() {
    std::vector<std::string> names;
    for (const auto& e : engine::TableOf<T>().entries()) names.push_back(e.name);
    return names;
}

}  // namespace singletons_test
