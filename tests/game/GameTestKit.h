#pragma once
// What the game-layer harnesses share: the simulated back ends of one process, the app-wide
// singletons made in code, fixture scenes, a recorder of time-stamped trace records with
// readers for them, an error-line collector and the frame-stepping helpers. Each harness
// keeps what only its own tests need.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/Audio.h"
#include "engine/Engine.h"
#include "engine/Fields.h"
#include "engine/Log.h"
#include "engine/SceneLoader.h"
#include "engine/Trace.h"
#include "game/AdsWrapper/AdsManagerWrapper.h"
#include "game/OnlineServices/FbAnalytics.h"
#include "game/OnlineServices/QuasarDataManager.h"
#include "game/ProcessState.h"
#include "game/Scripts/Managers/SoundManager.h"
#include "services/Services.h"
#include "services/SimWorld.h"
#include "services/ads/SimAdSdk.h"
#include "services/analytics/SimAnalytics.h"
#include "services/attribution/SimAttribution.h"
#include "services/messaging/SimMessaging.h"
#include "services/remoteconfig/SimRemoteConfig.h"

namespace gametest {

using Json = engine::Json;

inline constexpr double kFrame = 1.0 / 60.0;
// A wait ends on the first frame at or after its time.
inline constexpr double kSlack = kFrame + 1e-6;

// ---- Fixtures ----

// A JSON fixture by its path below tests/fixtures; one that does not parse fails the test.
inline Json ReadFixture(const std::string& path) {
    std::ifstream in(std::filesystem::path(DUSTLINE_FIXTURES_DIR) / path);
    Json data = Json::parse(in, nullptr, false);
    EXPECT_FALSE(data.is_discarded()) << path << " does not parse";
    return data;
}

// Loads scene data into the scene being built; a load error fails the test.
inline bool LoadFixtureScene(engine::Engine& e, engine::Scene& s, const Json& data, const std::string& name) {
    const auto loaded = engine::LoadSceneData(e, s, data, name);
    if (!loaded.ok) ADD_FAILURE() << loaded.error;
    return loaded.ok;
}

// ---- The simulated back ends ----

// The ad unit ids of an ad manager, one for each role the sim gives its fill switch to.
struct AdUnits {
    std::string inter, secondInter, rewarded, banner, mrec, appOpen;
};

// The units an ad manager made in code is given.
inline const AdUnits kTestUnits{"inter-1", "inter-2", "rewarded", "banner", "mrec", "app-open"};

inline AdUnits UnitsOf(const AdsManagerWrapper& ads) {
    return {ads.InterID, ads.SecondInterID, ads.RewardedID, ads.BannerID, ads.RectBannerID, ads.AppOpenID};
}

// Ties each unit to its role, so SimWorld::fill governs it.
inline void AssignRoles(services::sim::SimAdSdk& sdk, const AdUnits& units) {
    sdk.SetUnitRole(units.inter, "inter1");
    sdk.SetUnitRole(units.secondInter, "inter2");
    sdk.SetUnitRole(units.rewarded, "rewarded");
    sdk.SetUnitRole(units.appOpen, "appopen");
    sdk.SetUnitRole(units.banner, "banner");
    sdk.SetUnitRole(units.mrec, "mrec");
}

// Which services the game finds installed; the back ends of the others are made all the same.
struct Installed {
    bool ads = true, attribution = true, analytics = true, remote = true, messaging = true;
};
// What the menu and loading tests run with.
inline constexpr Installed kAdsAndAnalytics{.attribution = false, .remote = false, .messaging = false};

// The five simulated back ends of one process, on its engine's dispatcher and real-time
// clock, all reading one SimWorld. The game reaches them only once installed.
struct SimBackends {
    void Create(engine::Engine& e, const services::sim::SimWorld& world) {
        auto& dispatcher = e.dispatcher();
        auto realtime = [&e] { return e.realtimeSinceStartup(); };
        ads = std::make_unique<services::sim::SimAdSdk>(dispatcher, realtime, world);
        analytics = std::make_unique<services::sim::SimAnalytics>(dispatcher, realtime, world);
        attribution = std::make_unique<services::sim::SimAttribution>();
        remote = std::make_unique<services::sim::SimRemoteConfig>(dispatcher, realtime, world);
        messaging = std::make_unique<services::sim::SimMessaging>(dispatcher, realtime, world);
    }

    // `adsFront`, when given, is what the game reaches as the ad SDK in place of the sim
    // (a spy around it).
    void Install(Installed which = {}, services::ads::AdSdk* adsFront = nullptr) const {
        services::ads::AdSdk* sdk = adsFront ? adsFront : ads.get();
        services::Install({which.ads ? sdk : nullptr, which.attribution ? attribution.get() : nullptr,
                           which.analytics ? analytics.get() : nullptr, which.remote ? remote.get() : nullptr,
                           which.messaging ? messaging.get() : nullptr});
    }

    // Only after services::Reset: the game must not be left holding them.
    void Destroy() { *this = {}; }

    std::unique_ptr<services::sim::SimAdSdk> ads;
    std::unique_ptr<services::sim::SimAnalytics> analytics;
    std::unique_ptr<services::sim::SimAttribution> attribution;
    std::unique_ptr<services::sim::SimRemoteConfig> remote;
    std::unique_ptr<services::sim::SimMessaging> messaging;
};

// A process exit: the game lets go of the services first, then they go, then the game's
// process-wide values start over.
inline void EndProcess(std::unique_ptr<engine::Engine>& engine, SimBackends& sims) {
    engine.reset();
    services::Reset();
    sims.Destroy();
    ResetProcessState();
}

// ---- The app-wide singletons, made in code ----

// Which of them the process has.
struct Cast {
    bool analytics = true;
    bool remote = true;
    bool ads = true;
    bool sound = true;
};

// The ones made; null where the cast leaves one out.
struct Singletons {
    FbAnalytics* analytics = nullptr;
    QuasarDataManager* remote = nullptr;
    AdsManagerWrapper* ads = nullptr;
    SoundManager* sound = nullptr;
};

// The singletons of `cast` as root objects of the scene being built: the ad manager on the
// test units, the sound manager with a looping music source ("bg") and an effects source
// ("sfx") as children. Clips and anything else are the caller's to add.
inline Singletons AddSingletons(engine::Engine& e, Cast cast) {
    Singletons made;
    if (cast.analytics) made.analytics = &e.CreateObject("FbAnalytics").AddComponent<FbAnalytics>();
    if (cast.remote) made.remote = &e.CreateObject("QuasarDataManager").AddComponent<QuasarDataManager>();
    if (cast.ads) {
        auto& ads = e.CreateObject("AdsManager").AddComponent<AdsManagerWrapper>();
        ads.InterID = kTestUnits.inter;
        ads.SecondInterID = kTestUnits.secondInter;
        ads.RewardedID = kTestUnits.rewarded;
        ads.BannerID = kTestUnits.banner;
        ads.RectBannerID = kTestUnits.mrec;
        ads.AppOpenID = kTestUnits.appOpen;
        made.ads = &ads;
    }
    if (cast.sound) {
        auto& go = e.CreateObject("SoundManager");
        auto& bg = e.CreateObject("Music", &go.transform()).AddComponent<engine::AudioSource>();
        bg.channel = "bg";
        bg.loop = true;
        auto& sfx = e.CreateObject("Effects", &go.transform()).AddComponent<engine::AudioSource>();
        sfx.channel = "sfx";
        auto& sound = go.AddComponent<SoundManager>();
        sound.bgAudioSource = bg.refAs<engine::AudioSource>();
        sound.sfxAudioSource = sfx.refAs<engine::AudioSource>();
        made.sound = &sound;
    }
    return made;
}

// ---- The trace ----

struct Stamped {
    std::string kind;
    engine::TraceFields fields;
    double t;  // game time of the record, or what the recorder's stamp made of it
};

// Sends every trace record into `records` until StopRecording, stamped by `stamp` from the
// running engine (0 while there is none); by default with its game time.
inline void RecordTrace(std::vector<Stamped>& records, std::function<double(const engine::Engine&)> stamp = {}) {
    if (!stamp) stamp = [](const engine::Engine& e) { return e.time(); };
    engine::trace::SetSink(
        [&records, stamp = std::move(stamp)](std::string_view kind, const engine::TraceFields& fields) {
            const engine::Engine* e = engine::Engine::TryCurrent();
            records.push_back({std::string(kind), fields, e ? stamp(*e) : 0});
        });
}
inline void StopRecording() { engine::trace::SetSink({}); }

inline std::vector<Stamped> OfKind(const std::vector<Stamped>& records, std::string_view kind) {
    std::vector<Stamped> out;
    for (const auto& r : records)
        if (r.kind == kind) out.push_back(r);
    return out;
}

// The string `field` of every record of `kind`, in order ("" where one has none).
inline std::vector<std::string> FieldOf(const std::vector<Stamped>& records, std::string_view kind,
                                        const char* field) {
    std::vector<std::string> out;
    for (const auto& r : OfKind(records, kind)) out.push_back(r.fields.value(field, ""));
    return out;
}

// Times at which game code set the object at `path` active (or inactive), in order.
inline std::vector<double> Activations(const std::vector<Stamped>& records, std::string_view path, bool value = true) {
    std::vector<double> at;
    for (const auto& r : OfKind(records, "active"))
        if (r.fields.value("path", "") == path && r.fields.value("value", !value) == value) at.push_back(r.t);
    return at;
}

// Every record, each as "<frames after `since`> <kind> <fields>": two runs that did the same
// from `since` on give the same list.
inline std::vector<std::string> Relative(const std::vector<Stamped>& records, double since) {
    std::vector<std::string> out;
    for (const auto& r : records) {
        const long frame = std::lround((r.t - since) / kFrame);
        out.push_back(std::to_string(frame) + " " + r.kind + " " + r.fields.dump());
    }
    return out;
}

// Where two such lists part: empty when they are the same.
inline std::string FirstDifference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    const auto [i, j] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    if (i == a.end() && j == b.end()) return {};
    return "\n  first: " + (i == a.end() ? std::string("(end)") : *i) +
           "\n  second: " + (j == b.end() ? std::string("(end)") : *j);
}

// ---- The log ----

// Keeps the text of every error line `e` logs; the handle is for RemoveSink.
inline int CollectErrors(engine::Engine& e, std::vector<std::string>& into) {
    return e.logger().AddSink([&into](engine::LogLevel level, std::string_view text) {
        if (level == engine::LogLevel::Error) into.emplace_back(text);
    });
}

// ---- Running frames ----

inline void Frames(engine::Engine& e, int n) {
    for (int i = 0; i < n; ++i) e.Step();
}

// Frames until `seconds` more of game time have passed.
inline void RunFor(engine::Engine& e, double seconds) {
    const double end = e.time() + seconds;
    while (e.time() < end - 1e-9) e.Step();
}

// Frames until `done` holds, for at most `limit` seconds of game time; whether it does.
template <class Done>
bool RunUntil(engine::Engine& e, Done done, double limit) {
    const double end = e.time() + limit;
    while (!done() && e.time() < end) e.Step();
    return done();
}

}  // namespace gametest
