#pragma once
// The engine: scenes by build index, the frame loop, time, routines, delayed calls,
// physics contacts, input, and the services every component reaches (store, device,
// random numbers, UTC clock, log, main-thread dispatcher).
//
// One engine runs at a time; components reach it through Engine::Current() or the
// facades (Time, SceneManager, PlayerPrefs, ...). Destroying the engine ends the "process":
// every scene object goes, and a new engine starts from nothing but the store on disk.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Clock.h"
#include "engine/Device.h"
#include "engine/Dispatcher.h"
#include "engine/Log.h"
#include "engine/Object.h"
#include "engine/Random.h"

namespace engine {

class Store;
class Tweens;
class Assets;
class PhysicsWorld;

class Scene {
public:
    explicit Scene(int buildIndex) : buildIndex_(buildIndex) {}
    int buildIndex() const { return buildIndex_; }
    const std::vector<std::shared_ptr<GameObject>>& roots() const { return roots_; }
    // Template objects: copied by Instantiate, never part of the hierarchy themselves.
    const std::vector<std::shared_ptr<GameObject>>& templates() const { return templates_; }
    GameObject* FindRoot(std::string_view name) const;
    GameObject* FindPath(std::string_view path) const;  // "Root/Child/..."
    GameObject* FindTemplate(std::string_view path) const;

private:
    friend class Engine;
    friend class GameObject;
    friend class Transform;
    int buildIndex_;
    std::vector<std::shared_ptr<GameObject>> roots_;
    std::vector<std::shared_ptr<GameObject>> templates_;
};

enum class Key { Escape };

// Builds a scene's objects (and templates). Objects made here get their lifecycle calls
// once the whole scene is built. Returns false (with an error logged) when it cannot.
using SceneFactory = std::function<bool(Engine&, Scene&)>;

struct EngineConfig {
    std::filesystem::path dataDir;  // where the store lives; empty: an in-memory store
    std::uint64_t seed = 1;
    std::unique_ptr<FrameClock> clock;  // default: fixed 1/60 s steps
    std::unique_ptr<UtcClock> utc;      // default: a fixed start advanced with real time
    std::unique_ptr<Device> device;     // default: HeadlessDevice
    std::vector<SceneFactory> buildScenes;
    // Attached to the engine log before anything runs, so that they hear the store's
    // opening lines too.
    std::vector<Logger::Sink> logSinks;
    // Hears every line the store reports, besides the log (a program sends them to
    // standard error: a player must learn that progress is not being saved).
    Logger::Sink storeReporter;
};

class Engine {
public:
    explicit Engine(EngineConfig config);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    static Engine& Current();
    static Engine* TryCurrent();

    // Loads build index 0 at once, as a program start does.
    bool Launch();
    // Runs one frame (the order is written down in Engine.cpp, Step).
    void Step();

    // Time.
    double time() const { return time_; }
    double deltaTime() const { return deltaTime_; }
    double unscaledDeltaTime() const { return unscaledDeltaTime_; }
    double realtimeSinceStartup() const { return realtime_; }
    double timeScale() const { return timeScale_; }
    void SetTimeScale(double scale) { timeScale_ = scale < 0 ? 0 : scale; }
    std::uint64_t frameCount() const { return frameCount_; }

    // Scenes.
    Scene* activeScene() const { return active_.get(); }
    Scene& persistentScene() { return *persistent_; }
    int sceneCountInBuildSettings() const { return static_cast<int>(build_.size()); }
    // Replaces the active scene at the end of the frame after this one. false for an
    // index without a scene (an error line, nothing scheduled).
    bool LoadSceneAsync(int buildIndex);
    bool LoadScene(int buildIndex);  // at once (used by Launch and tests)
    bool loadPending() const { return pendingLoad_ >= 0; }

    // Objects.
    GameObject& CreateObject(std::string name, Transform* parent = nullptr);
    GameObject& CreateTemplate(std::string name);  // in the active scene's template store
    GameObject* Instantiate(const GameObject& original, Vec3 position, Quat rotation);
    GameObject* Instantiate(const GameObject& original, Transform* parent);
    void Destroy(GameObject& object);
    void Destroy(Component& component);
    void DontDestroyOnLoad(GameObject& object);
    // Every object of the active and persistent scenes, depth first, in hierarchy order.
    void ForEachObject(const std::function<void(GameObject&)>& fn, bool includeInactive = true) const;

    // Physics: contacts are queued (by the physics world's steps or a scenario) and
    // delivered in the physics phase of the frame, after the steps. A side whose other
    // object carries no collider is not told (there is no collider to hand it).
    void QueueTriggerEnter(GameObject& a, GameObject& b);
    // Sees every contact as it is delivered (a trace of contacts); one observer.
    void SetContactObserver(std::function<void(GameObject& a, GameObject& b)> observer) {
        contactObserver_ = std::move(observer);
    }
    PhysicsWorld& physics() { return *physics_; }
    // Input: the key goes down in the next frame.
    void QueueKeyDown(Key key);
    bool GetKeyDown(Key key) const;

    Store& store() { return *store_; }
    Device& device() { return *device_; }
    Rng& random() { return rng_; }
    const UtcClock& utc() const { return *utc_; }
    Dispatcher& dispatcher() { return dispatcher_; }
    Logger& logger() { return logger_; }
    Tweens& tweens() { return *tweens_; }
    Assets& assets() { return *assets_; }
    const std::filesystem::path& dataDir() const { return dataDir_; }

    // Runs fn, turning what a callback may throw into an error line.
    template <class F>
    void Guard(const char* what, F&& fn) {
        try {
            fn();
        } catch (const std::exception& e) {
            Fault(what, e);
        }
    }
    // How many callbacks ended in a caught error (a fault of game code) so far.
    std::uint64_t faults() const { return faults_; }

    // Component internals.
    void ScheduleStart(Component& c);
    void StartRoutine(Component& host, Routine routine);
    void ScheduleInvoke(Component& host, std::string op, double seconds);
    void CancelInvokes(const Component& host);
    bool HasInvokes(const Component& host) const;
    // Components whose type overrides Update join the Update walk; they leave it when they
    // die (destroyed, or freed with their scene).
    void RegisterForUpdate(Component& c);
    void LeaveUpdate(Component& c);
    // The component's walkable state changed: its entry in the walk says so.
    void MarkWalkable(Component& c);
    bool loadingScene() const { return buildingScene_; }

private:
    void Fault(const char* what, const std::exception& e);
    friend void ReportFault(const char* what, const std::exception& e);
    struct Running;
    struct TimedWait;
    struct PendingInvoke {
        Ref<Component> host;
        const Component* key;
        std::string op;
        double due;
    };
    struct Contact {
        Ref<GameObject> a, b;
    };

    void RunStarts();
    void RunContacts();
    void RunUpdates();
    void RunInvokes();
    void RunRoutines();
    void RunEndOfFrame();
    void FinishSceneLoad();
    // Carries out the destroys requested so far (most phases request none: then it is a
    // test of three counts).
    void FlushDestroys() {
        if (destroyQueue_.empty() && componentDestroyQueue_.empty() && deadUpdatables_ == 0) return;
        CarryOutDestroys();
    }
    void CarryOutDestroys();
    void Resume(Running& r);
    void Park(Running&& r);
    void DropDeadUpdatables();
    void DestroyNow(GameObject& object);
    void BuildScene(int buildIndex);
    void AwakenTree(GameObject& root);
    GameObject* Clone(const GameObject& original, Transform* parent);

    Logger logger_;
    std::filesystem::path dataDir_;
    std::filesystem::path scratchDir_;
    std::unique_ptr<FrameClock> clock_;
    std::unique_ptr<UtcClock> utc_;
    std::unique_ptr<Device> device_;
    std::vector<SceneFactory> build_;
    std::unique_ptr<Store> store_;
    std::unique_ptr<Tweens> tweens_;
    std::unique_ptr<Assets> assets_;
    std::unique_ptr<PhysicsWorld> physics_;
    std::function<void(GameObject&, GameObject&)> contactObserver_;
    Rng rng_;
    Dispatcher dispatcher_;

    double time_ = 0, deltaTime_ = 0, unscaledDeltaTime_ = 0, realtime_ = 0, timeScale_ = 1;
    std::uint64_t frameCount_ = 0;
    std::uint64_t faults_ = 0;

    std::unique_ptr<Scene> active_;
    std::unique_ptr<Scene> persistent_;
    int pendingLoad_ = -1;
    std::uint64_t pendingLoadFrame_ = 0;
    bool buildingScene_ = false;
    Scene* unloadingScene_ = nullptr;  // its roots are going all at once

    std::vector<Ref<Component>> startQueue_;
    // The Update walk: a dense list of the components that override Update, in the order they
    // were added. A component that dies leaves a 0 here (it knows its slot) and those
    // are squeezed out at the end of the phase, never while a walk runs.
    // Each entry is the component's address with its lowest bit set while it is walkable
    // (started, enabled, in the active hierarchy), so that the walk reads the list alone
    // and touches only the components it calls; 0 is a dead entry.
    std::vector<std::uintptr_t> updatables_;
    static constexpr std::uintptr_t kWalkable = 1;
    static std::uintptr_t WalkEntry(Component* c);
    static Component* Walked(std::uintptr_t entry) { return reinterpret_cast<Component*>(entry & ~kWalkable); }
    std::size_t deadUpdatables_ = 0;
    bool walkingUpdates_ = false;
    std::vector<PendingInvoke> invokes_;
    // Routines by wait: next-frame waits in the order they began (so a wait begun in this
    // frame is always behind those begun earlier), timed waits in a heap per clock. The due
    // lists are reused frame after frame.
    std::vector<Running> nextFrame_;
    std::size_t nextFrameDue_ = 0;  // how many of them began before this frame
    std::vector<TimedWait> scaledWaits_;    // heap, soonest first
    std::vector<TimedWait> realtimeWaits_;  // heap, soonest first
    std::vector<Running> endOfFrame_;
    std::vector<Running> dueRoutines_;
    std::vector<TimedWait> dueTimed_;
    unsigned long long routineSeq_ = 0;
    std::vector<Contact> contacts_;
    std::vector<Ref<GameObject>> destroyQueue_;
    std::vector<Ref<Component>> componentDestroyQueue_;
    bool keyDownQueued_ = false, keyDown_ = false;
};

// Facades in the engine's usual spelling.
struct Time {
    static double deltaTime() { return Engine::Current().deltaTime(); }
    static double unscaledDeltaTime() { return Engine::Current().unscaledDeltaTime(); }
    static constexpr double fixedDeltaTime() { return 1.0 / 120.0; }  // the physics step
    static double time() { return Engine::Current().time(); }
    static double realtimeSinceStartup() { return Engine::Current().realtimeSinceStartup(); }
    static double timeScale() { return Engine::Current().timeScale(); }
    static void SetTimeScale(double s) { Engine::Current().SetTimeScale(s); }
};

struct SceneManager {
    static int GetActiveSceneBuildIndex() {
        auto* s = Engine::Current().activeScene();
        return s ? s->buildIndex() : -1;
    }
    static bool LoadSceneAsync(int buildIndex) { return Engine::Current().LoadSceneAsync(buildIndex); }
};

struct Random {
    static int Range(int minInclusive, int maxExclusive) {
        return Engine::Current().random().Range(minInclusive, maxExclusive);
    }
};

struct Input {
    static bool GetKeyDown(Key key) { return Engine::Current().GetKeyDown(key); }
};

struct Application {
    // false when no browser could be started.
    static bool OpenURL(const std::string& url) { return Engine::Current().device().OpenURL(url); }
    static void Quit() { Engine::Current().device().Quit(); }
};

inline void Destroy(GameObject& object) { object.engine().Destroy(object); }
inline void DontDestroyOnLoad(GameObject& object) { object.engine().DontDestroyOnLoad(object); }

}  // namespace engine
