#pragma once
// One run of the game process, headless: the engine with the game's scenes, the simulated
// outside services, and the actions a scenario (or a demo) takes on it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "engine/Engine.h"
#include "engine/Store.h"
#include "services/SimWorld.h"

namespace services::sim {
class SimAdSdk;
class SimAnalytics;
class SimAttribution;
class SimMessaging;
class SimRemoteConfig;
}  // namespace services::sim

namespace app {

// The simulated world around the game: it outlives a relaunch.
struct WorldSettings {
    services::sim::SimWorld services;
    bool permissionGranted = false;
};

struct SessionConfig {
    std::filesystem::path dataDir;
    std::uint64_t seed = 1;
    std::filesystem::path assetsDir;  // empty: the default scene files
    // A person plays in a window: the wall clock, the system's UTC clock, the desktop
    // device, and contacts found by the engine's overlap step. Off: the repeatable
    // headless run (fixed steps, recording device, contacts only from the scenario).
    bool windowed = false;
};

class Session {
public:
    Session(SessionConfig config, const WorldSettings& world);
    ~Session();  // the process ends
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void Launch();
    engine::Engine& engine() { return *engine_; }
    engine::Store& store() { return engine_->store(); }
    double time() const { return engine_->time(); }
    std::uint64_t frames() const { return engine_->frameCount(); }

    // Called after every frame RunFrames and RunFor step (the `--audio` tape listens there,
    // and the offscreen renderer of `--render` draws each frame).
    void SetFrameHook(std::function<void()> hook) { frameHook_ = std::move(hook); }
    // Each frame first checks for a stop (app/process/Stop.h): Stopped is thrown between frames.
    void RunFrames(std::uint64_t n);
    void RunFor(double seconds);
    void ApplyPermission();
    // The game asked the device to quit (the exit panel's yes).
    bool quitRequested() const { return device_->quitRequested(); }
    // The simulated ad back end, for a window to show what a player would see.
    const services::sim::SimAdSdk& adSdk() const { return *ads_; }

    // Each returns an empty text, or what was wrong (a script error).
    std::string Press(const std::string& op, const std::string* arg);
    std::string PressLevel(int index);
    std::string PressMode(const std::string& name);
    std::string Hit(const std::string& tag);
    std::string Finish(const std::string& tag);
    // The player's driving inputs from the next frame on (values already in range).
    void Drive(float throttle, float steer, float brake);
    // The ghost of the level's best run replayed or not (the settings panel's toggle).
    void Ghost(bool shown);
    // Puts the player vehicle at rest at ground position (x, z), heading yaw degrees.
    std::string Place(float x, float z, float yawDegrees);
    // The back key: it closes the ad SDK's mediation debugger where that is up (the game
    // hears nothing of it), else it goes down in the next frame.
    void Back();
    // The ad manager's ShowMediationDebugger, as a developer's button would call it.
    void OpenMediationDebugger();
    void PushToken(const std::string& token);
    void PushMessage(const std::string& sender);

    // The records of the event logs that the disk refused in this process, and the reason
    // the first of them was refused.
    std::uint64_t lostRecords() const;
    std::string lostReason() const;

    // What went wrong with the game itself (a scene that could not be built), or empty.
    const std::string& failure() const { return failure_; }

    nlohmann::ordered_json ButtonNames() const;
    nlohmann::ordered_json State() const;

private:
    void Step();
    engine::GameObject* PlayerVehicle() const;
    engine::GameObject& ColliderTagged(const std::string& tag);
    void AssignAdUnitRoles();

    SessionConfig config_;
    const WorldSettings& world_;
    std::string failure_;
    std::function<void()> frameHook_;
    std::unique_ptr<engine::Engine> engine_;
    engine::HeadlessDevice* device_ = nullptr;
    std::unique_ptr<services::sim::SimAdSdk> ads_;
    std::unique_ptr<services::sim::SimAnalytics> analytics_;
    std::unique_ptr<services::sim::SimAttribution> attribution_;
    std::unique_ptr<services::sim::SimRemoteConfig> remote_;
    std::unique_ptr<services::sim::SimMessaging> messaging_;
};

// Sends what a store says to standard error, for a player to see: each line once a process.
engine::Store::Reporter StoreLinesToStderr();

// The ghost toggle's choice, written straight into a store (before the game runs).
void StoreGhostChoice(engine::Store& store, bool shown);

// Every key of the store as a JSON object, in key order.
nlohmann::ordered_json PrefsOf(const engine::Store& store);

}  // namespace app
