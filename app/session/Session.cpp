#include "app/session/Session.h"

#include <cmath>
#include <iostream>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "app/process/Stop.h"
#include "engine/Physics.h"
#include "engine/PlayerPrefs.h"
#include "engine/Trace.h"
#include "engine/Ui.h"
#include "game/AdsWrapper/AdsManagerWrapper.h"
#include "game/Level/ChaseCamera.h"
#include "game/Level/LevelGround.h"
#include "game/Level/RouteKeeper.h"
#include "game/ProcessState.h"
#include "game/Rewards/LevelRun.h"
#include "game/Scripts/GlobalPrefs.h"
#include "game/Scripts/Managers/GameManager.h"
#include "game/Scripts/Managers/LevelData.h"
#include "game/Scripts/UnlockLevel.h"
#include "game/UnlockMode.h"
#include "scenes/Scenes.h"
#include "services/Services.h"
#include "services/ads/SimAdSdk.h"
#include "services/analytics/SimAnalytics.h"
#include "services/attribution/SimAttribution.h"
#include "services/messaging/SimMessaging.h"
#include "services/remoteconfig/SimRemoteConfig.h"
#include "vehicle/DriveInput.h"
#include "vehicle/VehicleController.h"

namespace app {

namespace {
constexpr const char* kNotificationPermission = "android.permission.POST_NOTIFICATIONS";

double Round4(float v) { return std::round(static_cast<double>(v) * 10000.0) / 10000.0 + 0.0; }

nlohmann::ordered_json Position(engine::Vec3 p) { return {Round4(p.x), Round4(p.y), Round4(p.z)}; }

// The level being played: its index, the mode whose landscape it lies in, its markers and
// its obstacles where they stand.
nlohmann::ordered_json LevelState(const GameManager& gm, const LevelData& level) {
    nlohmann::ordered_json out;
    // The root's place among the levels: the controller's own number moves on to the next
    // level when this one is completed.
    int index = gm.currentLevelNumber;
    for (std::size_t i = 0; i < gm.levelsData.size(); ++i)
        if (gm.levelsData[i].get() == &level.gameObject()) index = static_cast<int>(i);
    out["index"] = index;
    const LevelGround* ground = LevelGround::Instance.get();
    const Landscape* landscape = ground ? ground->landscape() : nullptr;
    out["mode"] = landscape ? landscape->mode : engine::PlayerPrefs::GetString(GlobalPrefs::CurrentMode);
    out["landscape"] = out["mode"];
    const engine::Transform* start = level.startPosition.get();
    const engine::Transform* end = level.endPosition.get();
    out["start"] = start ? Position(start->position()) : nlohmann::ordered_json(nullptr);
    out["end"] = end ? Position(end->position()) : nlohmann::ordered_json(nullptr);
    nlohmann::ordered_json obstacles = nlohmann::ordered_json::array();
    auto add = [&](const engine::GameObject& o) {
        obstacles.push_back({{"name", o.name()}, {"position", Position(o.transform().position())}});
    };
    if (ground && ground->built()) {
        // Those of the layout played, where they are now.
        for (const engine::GameObject* o : ground->obstacles()) add(*o);
    } else {
        for (const auto& child : level.gameObject().children())
            if (child->CompareTag("Obstacle") && !child->destroyed()) add(*child);
    }
    out["obstacles"] = std::move(obstacles);
    const RouteKeeper* keeper = RouteKeeper::Instance.get();
    out["progress"] = keeper ? Round4(keeper->progress()) : 0.0;
    // The run so far, and the best run of this level and landscape as stored.
    if (LevelRun* run = LevelRun::Instance.get()) {
        out["time"] = std::round(run->runSeconds() * 1000.0) / 1000.0 + 0.0;
        const rewards::BestRun best = run->storedBest();
        out["best"] = best.timeMs ? nlohmann::ordered_json(double(*best.timeMs) / 1000.0) : nlohmann::ordered_json(nullptr);
        out["stars"] = best.stars;
    }
    return out;
}
}  // namespace

engine::Store::Reporter StoreLinesToStderr() {
    // Once a process: a run opens the store again at every launch (and `sim` before the
    // first, for its set-up lines), and a player needs to read what is wrong only once.
    return [](engine::LogLevel, std::string_view text) {
        static std::set<std::string, std::less<>> said;
        if (said.contains(text)) return;
        said.emplace(text);
        std::cerr << "dustline: " << text << std::endl;
    };
}

void StoreGhostChoice(engine::Store& store, bool shown) { store.SetInt(LevelRun::kGhostOffKey, shown ? 0 : 1); }

nlohmann::ordered_json PrefsOf(const engine::Store& store) {
    nlohmann::ordered_json prefs = nlohmann::ordered_json::object();
    for (const auto& e : store.All()) {
        if (const int* i = std::get_if<int>(&e.value)) prefs[e.key] = *i;
        else prefs[e.key] = std::get<std::string>(e.value);
    }
    return prefs;
}

Session::Session(SessionConfig config, const WorldSettings& world) : config_(std::move(config)), world_(world) {
    // A new process: nothing of an earlier one is left but the files in the data directory.
    ResetProcessState();
    scenes::RegisterComponents();

    engine::EngineConfig ec;
    ec.dataDir = config_.dataDir;
    ec.seed = config_.seed;
    std::unique_ptr<engine::HeadlessDevice> device;
    if (config_.windowed) {
        ec.clock = std::make_unique<engine::WallClock>();
        ec.utc = std::make_unique<engine::SystemUtcClock>();
        device = std::make_unique<engine::DesktopDevice>();
    } else {
        device = std::make_unique<engine::HeadlessDevice>();
    }
    device_ = device.get();
    ec.device = std::move(device);
    ec.buildScenes = config_.assetsDir.empty() ? scenes::BuildList() : scenes::BuildList(config_.assetsDir);
    // A scene that cannot be built leaves the game with nothing to run: the run has failed,
    // whatever the script does next.
    for (std::size_t i = 0; i < ec.buildScenes.size(); ++i) {
        ec.buildScenes[i] = [this, i, build = std::move(ec.buildScenes[i])](engine::Engine& e, engine::Scene& s) {
            // Whatever the driving controls held is let go when a scene loads.
            vehicle::PlayerInput::Reset();
            // The first error said while it is built is why it could not be (the file and
            // what is wrong in it, from the scene loader).
            std::string why;
            const int sink = e.logger().AddSink([&why](engine::LogLevel level, std::string_view text) {
                if (level == engine::LogLevel::Error && why.empty()) why = text;
            });
            const bool ok = build(e, s);
            e.logger().RemoveSink(sink);
            if (!ok && failure_.empty())
                failure_ = "scene " + std::to_string(i) + " could not be built" + (why.empty() ? "" : ": " + why);
            return ok;
        };
    }
    // The log reaches the trace from the first line on, the store's opening lines included,
    // and whatever the store says reaches standard error as well.
    ec.logSinks.push_back([](engine::LogLevel level, std::string_view text) {
        engine::trace::Emit("log", {{"level", engine::LogLevelName(level)}, {"text", text}});
    });
    ec.storeReporter = StoreLinesToStderr();
    engine_ = std::make_unique<engine::Engine>(std::move(ec));
    ApplyPermission();
    // Progress that is there but cannot be read must not be played over with a new start.
    if (engine_->store().mode() == engine::Store::Mode::Refused)
        failure_ = "the store " + engine_->store().path().string() + " cannot be opened; the game does not start";
    // Every delivered contact that involves the player vehicle, from the physics world or
    // injected by a scenario, is a `contact` record naming the other side.
    engine_->SetContactObserver([this](engine::GameObject& a, engine::GameObject& b) {
        engine::GameObject* player = PlayerVehicle();
        if (!player || (&a != player && &b != player)) return;
        engine::GameObject& other = &a == player ? b : a;
        engine::trace::Emit("contact", {{"with", other.tag()}, {"name", other.name()}});
    });

    auto& dispatcher = engine_->dispatcher();
    auto realtime = [e = engine_.get()] { return e->realtimeSinceStartup(); };
    ads_ = std::make_unique<services::sim::SimAdSdk>(dispatcher, realtime, world_.services);
    analytics_ = std::make_unique<services::sim::SimAnalytics>(dispatcher, realtime, world_.services, config_.dataDir);
    attribution_ = std::make_unique<services::sim::SimAttribution>(config_.dataDir);
    remote_ = std::make_unique<services::sim::SimRemoteConfig>(dispatcher, realtime, world_.services);
    messaging_ = std::make_unique<services::sim::SimMessaging>(dispatcher, realtime, world_.services);
    services::Install({ads_.get(), attribution_.get(), analytics_.get(), remote_.get(), messaging_.get()});
}

Session::~Session() {
    // The game goes first: its components let go of the services they subscribed to.
    engine_.reset();
    services::Reset();
    ResetProcessState();
}

void Session::Launch() {
    if (!failure_.empty()) return;
    engine_->Launch();
    AssignAdUnitRoles();
}

std::uint64_t Session::lostRecords() const { return analytics_->records().lost() + attribution_->records().lost(); }

std::string Session::lostReason() const {
    const bool analytics = analytics_->records().lost() > 0;
    return std::string(analytics ? "analytics.jsonl: " : "attribution.jsonl: ") +
           (analytics ? analytics_->records() : attribution_->records()).reason();
}

void Session::AssignAdUnitRoles() {
    AdsManagerWrapper* ads = AdsManagerWrapper::Instance.get();
    if (!ads) return;
    ads_->SetUnitRole(ads->InterID, "inter1");
    ads_->SetUnitRole(ads->SecondInterID, "inter2");
    ads_->SetUnitRole(ads->RewardedID, "rewarded");
    ads_->SetUnitRole(ads->AppOpenID, "appopen");
    ads_->SetUnitRole(ads->BannerID, "banner");
    ads_->SetUnitRole(ads->RectBannerID, "mrec");
}

void Session::ApplyPermission() {
    if (world_.permissionGranted) device_->Grant(kNotificationPermission);
    else device_->Revoke(kNotificationPermission);
}

void Session::RunFrames(std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i) Step();
}

void Session::RunFor(double seconds) {
    const double target = engine_->time() + seconds;
    while (engine_->time() < target - 1e-6) Step();
}

void Session::Step() {
    // Asked to stop (SIGTERM, SIGINT): between two frames, so what the run wrote is whole.
    ThrowIfStopped();
    engine_->Step();
    if (frameHook_) frameHook_();
}

namespace {
// Active buttons in hierarchy order.
std::vector<engine::Button*> ActiveButtons(const engine::Engine& e) {
    std::vector<engine::Button*> out;
    e.ForEachObject(
        [&](engine::GameObject& g) {
            for (auto& c : g.components())
                if (auto* b = dynamic_cast<engine::Button*>(c.get()); b && b->isActiveAndEnabled()) out.push_back(b);
        },
        false);
    return out;
}
}  // namespace

std::string Session::Press(const std::string& op, const std::string* arg) {
    std::vector<engine::Button*> matches;
    for (auto* b : ActiveButtons(*engine_)) {
        for (auto& binding : b->onClick)
            if (binding.op == op && (!arg || binding.arg == *arg)) {
                matches.push_back(b);
                break;
            }
    }
    const std::string what = arg ? op + " " + *arg : op;
    if (matches.empty()) return "no active button is bound to " + what;
    if (matches.size() > 1) return std::to_string(matches.size()) + " active buttons are bound to " + what;
    matches[0]->Click();
    return {};
}

std::string Session::PressLevel(int index) {
    for (auto* b : ActiveButtons(*engine_))
        if (auto* level = b->GetComponent<UnlockLevel>(); level && level->levelNo == index) {
            b->Click();
            return {};
        }
    return "no active level button " + std::to_string(index);
}

std::string Session::PressMode(const std::string& name) {
    for (auto* b : ActiveButtons(*engine_))
        if (auto* mode = b->GetComponent<UnlockMode>(); mode && mode->modeName == name) {
            b->Click();
            return {};
        }
    return "no active mode button " + name;
}

engine::GameObject* Session::PlayerVehicle() const {
    if (auto* gm = GameManager::Instance.get()) return gm->currentCar.get();
    return nullptr;
}

engine::GameObject& Session::ColliderTagged(const std::string& tag) {
    engine::GameObject* found = nullptr;
    engine_->ForEachObject(
        [&](engine::GameObject& g) {
            if (!found && g.CompareTag(tag) && g.GetComponent<engine::Collider>()) found = &g;
        },
        false);
    if (found) return *found;
    // Nothing in the scene carries the tag: a stand-in collider outside the hierarchy.
    engine::GameObject& probe = engine_->CreateTemplate("Collider " + tag);
    probe.SetTag(tag);
    probe.AddComponent<engine::Collider>().isTrigger = true;
    return probe;
}

std::string Session::Hit(const std::string& tag) {
    engine::GameObject* vehicle = PlayerVehicle();
    if (!vehicle) return "there is no player vehicle in this scene";
    engine_->QueueTriggerEnter(*vehicle, ColliderTagged(tag));
    return {};
}

std::string Session::Finish(const std::string& tag) {
    if (auto* gm = GameManager::Instance.get()) {
        engine::GameObject* trigger = gm->levelEndTrigger.get();
        if (!trigger) return "this level has no finish trigger";
        engine::GameObject* other = tag == "Player" ? PlayerVehicle() : &ColliderTagged(tag);
        if (!other) return "there is no player vehicle in this scene";
        engine_->QueueTriggerEnter(*trigger, *other);
        return {};
    }
    (void)tag;
    return "there is no finish trigger in this scene";
}

void Session::Ghost(bool shown) { LevelRun::SetGhostShown(shown); }

void Session::Drive(float throttle, float steer, float brake) { vehicle::PlayerInput::Set({throttle, steer, brake}); }

std::string Session::Place(float x, float z, float yawDegrees) {
    if (GameManager* gm = GameManager::Instance.get())
        if (vehicle::VehicleController* car = gm->currentCarScript.get()) {
            car->PlaceAt(x, z, yawDegrees);
            return {};
        }
    (void)x, (void)z, (void)yawDegrees;
    return "'place' needs the level scene with its player vehicle";
}

void Session::Back() {
    // The SDK's debugger screen lies over the game and takes the key itself.
    if (ads_->CloseMediationDebugger()) return;
    engine_->QueueKeyDown(engine::Key::Escape);
}

void Session::OpenMediationDebugger() {
    if (AdsManagerWrapper* ads = AdsManagerWrapper::Instance.get()) ads->ShowMediationDebugger();
}
void Session::PushToken(const std::string& token) { messaging_->RaiseToken(token); }
void Session::PushMessage(const std::string& sender) { messaging_->RaiseMessage(sender); }

nlohmann::ordered_json Session::ButtonNames() const {
    nlohmann::ordered_json names = nlohmann::ordered_json::array();
    for (auto* b : ActiveButtons(*engine_)) {
        for (auto& binding : b->onClick) names.push_back(binding.arg.empty() ? binding.op : binding.op + " " + binding.arg);
        if (auto* level = b->GetComponent<UnlockLevel>()) names.push_back("level " + std::to_string(level->levelNo));
        if (auto* mode = b->GetComponent<UnlockMode>()) names.push_back("mode " + mode->modeName);
    }
    return names;
}

nlohmann::ordered_json Session::State() const {
    nlohmann::ordered_json state;
    const engine::Scene* scene = engine_->activeScene();
    state["scene"] = scene ? nlohmann::ordered_json(scene->buildIndex()) : nlohmann::ordered_json(nullptr);
    state["prefs"] = PrefsOf(engine_->store());
    nlohmann::ordered_json active = nlohmann::ordered_json::array();
    engine_->ForEachObject([&](engine::GameObject& g) { active.push_back(g.Path()); }, false);
    state["active"] = std::move(active);
    if (engine::GameObject* v = PlayerVehicle()) {
        const auto p = v->transform().position();
        const auto r = v->transform().rotation();
        state["vehicle"] = {{"name", v->name()},
                            {"position", {Round4(p.x), Round4(p.y), Round4(p.z)}},
                            {"rotation", {Round4(r.x), Round4(r.y), Round4(r.z), Round4(r.w)}}};
        if (const auto* car = v->GetComponent<vehicle::VehicleController>()) {
            state["vehicle"]["speed"] = Round4(car->telemetry().forwardSpeed);
            state["vehicle"]["heading"] = Round4(car->heading());
            state["vehicle"]["wheels"] = car->telemetry().wheelsTouching;
        }
    }
    if (const GameManager* gm = GameManager::Instance.get())
        if (const LevelData* level = gm->currentLevel.get()) state["level"] = LevelState(*gm, *level);
    if (const ChaseCamera* camera = ChaseCamera::Instance.get(); camera && camera->placed()) {
        const engine::Vec3 eye = camera->eye();
        state["camera"] = {{"position", Position(eye)},
                           {"distance", Round4(engine::Length(eye - camera->focus()))},
                           {"sees", camera->Sees()}};
    }
    if (const LevelRun* run = LevelRun::Instance.get())
        if (const auto ghost = run->ghostPose()) state["ghost"] = {{"position", Position(ghost->position)}};
    return state;
}

}  // namespace app
