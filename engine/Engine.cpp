#include "engine/Engine.h"

#include <algorithm>
#include <limits>

#include <stdlib.h>
#include <unistd.h>

#include "engine/Assets.h"
#include "engine/Fields.h"
#include "engine/Physics.h"
#include "engine/Store.h"
#include "engine/Trace.h"
#include "engine/Tween.h"

namespace engine {

namespace {
Engine* current = nullptr;
constexpr double kEpsilon = 1e-6;  // waits end on the first frame at or after their time
}  // namespace

struct Engine::Running {
    Routine::Handle handle;
    Ref<Component> host;
    const Component* key;
    unsigned long long epoch;
    double due = 0;
    bool realtime = false;
    unsigned long long seq = 0;
    std::uint64_t parkedFrame = 0;  // a wait begun in a frame ends in a later one
};

// ---- Scene ----

GameObject* Scene::FindRoot(std::string_view name) const {
    for (auto& r : roots_)
        if (!r->destroyed() && r->name() == name) return r.get();
    return nullptr;
}

namespace {
GameObject* FindIn(const std::vector<std::shared_ptr<GameObject>>& list, std::string_view path) {
    auto slash = path.find('/');
    auto head = path.substr(0, slash);
    for (auto& r : list) {
        if (r->destroyed() || r->name() != head) continue;
        if (slash == std::string_view::npos) return r.get();
        if (auto* t = r->transform().Find(path.substr(slash + 1))) return &t->gameObject();
    }
    return nullptr;
}
}  // namespace

GameObject* Scene::FindPath(std::string_view path) const { return FindIn(roots_, path); }
GameObject* Scene::FindTemplate(std::string_view path) const { return FindIn(templates_, path); }

// ---- Engine ----

Engine::Engine(EngineConfig config)
    : dataDir_(std::move(config.dataDir)),
      clock_(config.clock ? std::move(config.clock) : std::make_unique<FixedStepClock>()),
      utc_(config.utc ? std::move(config.utc) : nullptr),
      device_(config.device ? std::move(config.device) : std::make_unique<HeadlessDevice>()),
      build_(std::move(config.buildScenes)),
      tweens_(std::make_unique<Tweens>()),
      assets_(std::make_unique<Assets>()),
      overlaps_(config.detectTriggerContacts ? std::make_unique<OverlapStep>() : nullptr),
      rng_(config.seed),
      persistent_(std::make_unique<Scene>(-1)) {
    current = this;
    SetCurrentLogger(&logger_);
    for (auto& sink : config.logSinks) logger_.AddSink(std::move(sink));
    if (dataDir_.empty()) {
        // No data directory: a private, new one that goes with the engine.
        std::string pattern = (std::filesystem::temp_directory_path() / "dustline-engine-XXXXXX").string();
        if (::mkdtemp(pattern.data())) scratchDir_ = pattern;
        store_ = Store::Open(scratchDir_.empty() ? std::filesystem::path(pattern) : scratchDir_,
                             std::move(config.storeReporter));
    } else {
        store_ = Store::Open(dataDir_, std::move(config.storeReporter));
    }
    if (!utc_) {
        // A repeatable UTC clock: a fixed start moved on by the engine's real time.
        struct Derived final : UtcClock {
            const Engine* e;
            explicit Derived(const Engine* engine) : e(engine) {}
            UtcSeconds Now() const override { return 1767225600.0 + e->realtimeSinceStartup(); }
        };
        utc_ = std::make_unique<Derived>(this);
    }
}

Engine::~Engine() {
    // The process ends: no lifecycle calls, everything simply goes.
    for (auto& r : timed_) r.handle.destroy();
    for (auto& r : nextFrame_) r.handle.destroy();
    for (auto& r : endOfFrame_) r.handle.destroy();
    timed_.clear();
    nextFrame_.clear();
    endOfFrame_.clear();
    tweens_->Clear();
    dispatcher_.Clear();
    active_.reset();
    persistent_.reset();
    store_.reset();
    if (!scratchDir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(scratchDir_, ec);
    }
    if (CurrentLogger() == &logger_) SetCurrentLogger(nullptr);
    if (current == this) current = nullptr;
}

Engine& Engine::Current() {
    if (!current) throw std::logic_error("no engine is running");
    return *current;
}
Engine* Engine::TryCurrent() { return current; }

void Engine::Guard(const char* what, const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        ++faults_;
        LogError(std::string(what) + ": " + e.what());
    }
}

bool Engine::Launch() { return LoadScene(0); }

void Engine::Step() {
    // One frame, in this order:
    //  1. clocks advance (real time, then game time scaled by the time scale); input latches
    //  2. callbacks of outside services, marshalled to the main thread
    //  3. Start for components that became active since the last frame
    //  4. physics: the overlap step, when it is on, queues the contacts of boxes that began
    //     to overlap; then every queued contact is delivered (OnTriggerEnter)
    //  5. Update, then tweens
    //  6. delayed calls that are due
    //  7. routines whose wait is over (seconds, real seconds, next frame)
    //  8. end-of-frame waits
    //  9. a finished asynchronous scene load replaces the active scene
    // Destroys requested during a phase are carried out at the end of that phase.
    unscaledDeltaTime_ = clock_->NextDelta();
    deltaTime_ = unscaledDeltaTime_ * timeScale_;
    realtime_ += unscaledDeltaTime_;
    time_ += deltaTime_;
    ++frameCount_;
    keyDown_ = keyDownQueued_;
    keyDownQueued_ = false;

    dispatcher_.Pump(realtime_);
    FlushDestroys();
    RunStarts();
    FlushDestroys();
    if (overlaps_) overlaps_->Run(*this);
    RunContacts();
    FlushDestroys();
    RunUpdates();
    tweens_->Step(deltaTime_, unscaledDeltaTime_);
    FlushDestroys();
    RunInvokes();
    FlushDestroys();
    RunRoutines();
    FlushDestroys();
    RunEndOfFrame();
    FlushDestroys();
    FinishSceneLoad();
}

// ---- phases ----

void Engine::ScheduleStart(Component& c) {
    if (c.started_ || c.startQueued_) return;
    c.startQueued_ = true;
    startQueue_.push_back(c.ref());
}

void Engine::RunStarts() {
    // Components that become active during a Start get theirs in this phase too.
    while (!startQueue_.empty()) {
        auto queue = std::move(startQueue_);
        startQueue_.clear();
        for (auto& r : queue) {
            Component* c = r.get();
            if (!c) continue;
            c->startQueued_ = false;
            if (c->started_ || !c->isActiveAndEnabled()) continue;
            c->started_ = true;
            Guard("Start", [&] { c->Start(); });
        }
    }
}

void Engine::QueueTriggerEnter(GameObject& a, GameObject& b) { contacts_.push_back({a.ref(), b.ref()}); }

void Engine::RunContacts() {
    auto contacts = std::move(contacts_);
    contacts_.clear();
    auto deliver = [this](GameObject& self, GameObject& other) {
        Collider* col = other.GetComponent<Collider>();
        if (!col) col = &other.AddComponent<Collider>();
        auto comps = self.components();
        for (auto& c : comps)
            if (c->isActiveAndEnabled()) Guard("OnTriggerEnter", [&] { c->OnTriggerEnter(*col); });
    };
    for (auto& c : contacts) {
        GameObject* a = c.a.get();
        GameObject* b = c.b.get();
        if (!a || !b) continue;
        deliver(*a, *b);
        if (c.b.alive() && c.a.alive()) deliver(*b, *a);
    }
}

void Engine::RegisterComponent(Component& c) { updatables_.push_back({c.weak_from_this(), &c}); }

void Engine::RunUpdates() {
    const std::size_t n = updatables_.size();  // added during the walk: next frame
    std::size_t dead = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (updatables_[i].gone()) {
            ++dead;
            continue;
        }
        Component* c = updatables_[i].component;  // the list may grow during Update: no reference into it
        if (c->started_ && c->isActiveAndEnabled()) {
            try {
                c->Update();
            } catch (const std::exception& e) {
                ++faults_;
                LogError(std::string("Update: ") + e.what());
            }
        }
    }
    if (dead > n / 2) std::erase_if(updatables_, [](const Updatable& u) { return u.gone(); });
}

void Engine::ScheduleInvoke(Component& host, std::string op, double seconds) {
    invokes_.push_back({host.ref(), &host, std::move(op), time_ + seconds});
}

void Engine::CancelInvokes(const Component& host) {
    std::erase_if(invokes_, [&](const PendingInvoke& p) { return p.key == &host; });
}

bool Engine::HasInvokes(const Component& host) const {
    return std::any_of(invokes_.begin(), invokes_.end(), [&](const PendingInvoke& p) { return p.key == &host; });
}

void Engine::RunInvokes() {
    std::vector<PendingInvoke> due;
    auto split = std::stable_partition(invokes_.begin(), invokes_.end(),
                                       [&](const PendingInvoke& p) { return p.due > time_ + kEpsilon; });
    due.assign(std::make_move_iterator(split), std::make_move_iterator(invokes_.end()));
    invokes_.erase(split, invokes_.end());
    std::stable_sort(due.begin(), due.end(), [](const PendingInvoke& a, const PendingInvoke& b) { return a.due < b.due; });
    for (auto& p : due) {
        Component* c = p.host.get();
        if (!c) continue;  // its component is gone: the call is dropped
        Guard(p.op.c_str(), [&] { c->CallOp(p.op); });
    }
}

void Engine::StartRoutine(Component& host, Routine routine) {
    if (!host.gameObject().activeInHierarchy()) {
        LogError("StartCoroutine: '" + host.gameObject().name() + "' is inactive, the routine does not run");
        return;
    }
    Resume(Running{routine.Release(), host.ref(), &host, host.routineEpoch_});
}

void Engine::Resume(Running r) {
    Component* host = r.host.get();
    if (!host || host->routineEpoch_ != r.epoch || !host->gameObject().activeInHierarchy()) {
        r.handle.destroy();  // the routine ended with its host
        return;
    }
    r.handle.promise().wait = {};
    r.handle.resume();
    if (r.handle.done()) {
        if (auto err = r.handle.promise().error) {
            try {
                std::rethrow_exception(err);
            } catch (const std::exception& e) {
                ++faults_;
                LogError(std::string("Routine: ") + e.what());
            }
        }
        r.handle.destroy();
        return;
    }
    Park(std::move(r));
}

void Engine::Park(Running r) {
    static unsigned long long seq = 0;
    r.seq = ++seq;
    r.parkedFrame = frameCount_;
    const WaitSpec w = r.handle.promise().wait;
    switch (w.kind) {
        case WaitSpec::Kind::Seconds:
            r.due = time_ + w.seconds;
            r.realtime = false;
            timed_.push_back(std::move(r));
            break;
        case WaitSpec::Kind::Realtime:
            r.due = realtime_ + w.seconds;
            r.realtime = true;
            timed_.push_back(std::move(r));
            break;
        case WaitSpec::Kind::EndOfFrame:
            endOfFrame_.push_back(std::move(r));
            break;
        case WaitSpec::Kind::NextFrame:
        case WaitSpec::Kind::None:
            nextFrame_.push_back(std::move(r));
            break;
    }
}

void Engine::RunRoutines() {
    // Waits begun earlier in this frame (in Start, Update, a delayed call) are not over yet:
    // "the next frame" of a routine started in Update is the next Step, not this one.
    const auto parkedNow = [&](const Running& r) { return r.parkedFrame == frameCount_; };
    std::vector<Running> due;
    auto nextSplit = std::stable_partition(nextFrame_.begin(), nextFrame_.end(), parkedNow);
    for (auto it = nextSplit; it != nextFrame_.end(); ++it) {
        due.push_back(std::move(*it));
        due.back().due = -std::numeric_limits<double>::infinity();
    }
    nextFrame_.erase(nextSplit, nextFrame_.end());
    auto split = std::stable_partition(timed_.begin(), timed_.end(), [&](const Running& r) {
        return parkedNow(r) || r.due > (r.realtime ? realtime_ : time_) + kEpsilon;
    });
    for (auto it = split; it != timed_.end(); ++it) due.push_back(std::move(*it));
    timed_.erase(split, timed_.end());
    std::stable_sort(due.begin(), due.end(), [](const Running& a, const Running& b) {
        return a.due != b.due ? a.due < b.due : a.seq < b.seq;
    });
    for (auto& r : due) Resume(std::move(r));
}

void Engine::RunEndOfFrame() {
    auto due = std::move(endOfFrame_);
    endOfFrame_.clear();
    for (auto& r : due) Resume(std::move(r));
}

// ---- scenes ----

bool Engine::LoadSceneAsync(int buildIndex) {
    if (buildIndex < 0 || buildIndex >= sceneCountInBuildSettings()) {
        LogError("LoadSceneAsync: no scene with build index " + std::to_string(buildIndex));
        return false;
    }
    pendingLoad_ = buildIndex;
    pendingLoadFrame_ = frameCount_;
    return true;
}

void Engine::FinishSceneLoad() {
    // The load finishes at the end of the frame after its request.
    if (pendingLoad_ < 0 || frameCount_ <= pendingLoadFrame_) return;
    const int index = pendingLoad_;
    pendingLoad_ = -1;
    BuildScene(index);
}

bool Engine::LoadScene(int buildIndex) {
    if (buildIndex < 0 || buildIndex >= sceneCountInBuildSettings()) {
        LogError("LoadScene: no scene with build index " + std::to_string(buildIndex));
        return false;
    }
    BuildScene(buildIndex);
    return true;
}

void Engine::BuildScene(int buildIndex) {
    if (active_) {
        auto roots = active_->roots_;
        for (auto& r : roots) DestroyNow(*r);
        active_.reset();
    }
    active_ = std::make_unique<Scene>(buildIndex);
    buildingScene_ = true;
    bool ok = false;
    Guard("scene build", [&] { ok = build_[static_cast<std::size_t>(buildIndex)](*this, *active_); });
    buildingScene_ = false;
    if (!ok) LogError("Scene " + std::to_string(buildIndex) + " could not be built completely");
    auto roots = active_->roots_;
    for (auto& r : roots) AwakenTree(*r);
    trace::Emit("scene", {{"index", buildIndex}});
    FlushDestroys();
}

void Engine::AwakenTree(GameObject& root) {
    root.activeInHierarchy_ = false;
    std::function<void(GameObject&)> clear = [&](GameObject& g) {
        g.activeInHierarchy_ = false;
        for (auto& c : g.children_) clear(*c);
    };
    clear(root);
    root.RefreshHierarchyState(true);
}

GameObject& Engine::CreateObject(std::string name, Transform* parent) {
    auto go = std::make_shared<GameObject>(*this, std::move(name));
    GameObject& ref = *go;
    if (parent) {
        go->parent_ = &parent->gameObject();
        parent->gameObject().children_.push_back(std::move(go));
    } else {
        Scene* s = active_ ? active_.get() : persistent_.get();
        go->scene_ = s;
        s->roots_.push_back(std::move(go));
    }
    ref.RefreshHierarchyState(!buildingScene_);
    return ref;
}

GameObject& Engine::CreateTemplate(std::string name) {
    if (!active_) active_ = std::make_unique<Scene>(-1);
    auto go = std::make_shared<GameObject>(*this, std::move(name));
    GameObject& ref = *go;
    active_->templates_.push_back(std::move(go));
    return ref;
}

GameObject* Engine::Clone(const GameObject& original, Transform* parent) {
    CloneContext cc;
    std::vector<std::pair<const Component*, Component*>> pairs;
    std::function<GameObject&(const GameObject&, Transform*)> copyTree = [&](const GameObject& src,
                                                                            Transform* under) -> GameObject& {
        GameObject& dst = CreateObject(src.name(), under);
        dst.tag_ = src.tag_;
        dst.activeSelf_ = src.activeSelf_;
        dst.transform_.SetLocalPosition(src.transform_.localPosition());
        dst.transform_.SetLocalRotation(src.transform_.localRotation());
        cc.objects[&src] = &dst;
        for (auto& c : src.components_) {
            if (c->destroyed()) continue;
            const ComponentType* type = ComponentRegistry::Find(c->TypeName());
            if (!type) {
                LogError(std::string("Instantiate: component type ") + c->TypeName() + " cannot be copied");
                continue;
            }
            Component& nc = type->add(dst);
            cc.components[c.get()] = &nc;
            pairs.emplace_back(c.get(), &nc);
        }
        for (auto& child : src.children_)
            if (!child->destroyed()) copyTree(*child, &dst.transform_);
        return dst;
    };
    const bool wasBuilding = buildingScene_;
    buildingScene_ = true;  // lifecycle waits until the copy is complete
    GameObject& root = copyTree(original, parent);
    for (auto& [src, dst] : pairs) ComponentRegistry::Find(src->TypeName())->copy(*dst, *src, cc);
    buildingScene_ = wasBuilding;
    root.SetName(original.name() + "(Clone)");
    return &root;
}

GameObject* Engine::Instantiate(const GameObject& original, Vec3 position, Quat rotation) {
    GameObject* copy = Clone(original, nullptr);
    copy->transform().SetPositionAndRotation(position, rotation);
    if (!buildingScene_) AwakenTree(*copy);
    return copy;
}

GameObject* Engine::Instantiate(const GameObject& original, Transform* parent) {
    GameObject* copy = Clone(original, parent);
    if (!buildingScene_) AwakenTree(*copy);
    return copy;
}

void Engine::Destroy(GameObject& object) {
    if (object.destroyQueued_ || object.destroyed_) return;
    object.destroyQueued_ = true;
    destroyQueue_.push_back(object.ref());
}

void Engine::Destroy(Component& component) {
    if (!component.destroyed_) componentDestroyQueue_.push_back(component.ref());
}

void Engine::FlushDestroys() {
    while (!destroyQueue_.empty() || !componentDestroyQueue_.empty()) {
        auto objects = std::move(destroyQueue_);
        destroyQueue_.clear();
        for (auto& r : objects)
            if (GameObject* g = r.get()) DestroyNow(*g);
        auto comps = std::move(componentDestroyQueue_);
        componentDestroyQueue_.clear();
        for (auto& r : comps) {
            Component* c = r.get();
            if (!c) continue;
            if (c->awoken_ && c->enabled_ && c->gameObject().activeInHierarchy())
                Guard("OnDisable", [&] { c->OnDisable(); });
            if (c->awoken_) Guard("OnDestroy", [&] { c->OnDestroy(); });
            c->destroyed_ = true;
            CancelInvokes(*c);
            auto& list = c->gameObject().components_;
            std::erase_if(list, [&](const std::shared_ptr<Component>& p) { return p.get() == c; });
        }
    }
}

void Engine::DestroyNow(GameObject& object) {
    if (object.destroyed_) return;
    std::shared_ptr<GameObject> keep = object.shared_from_this();
    // Everything below goes first out of the hierarchy (OnDisable), then away (OnDestroy).
    if (object.activeInHierarchy_) {
        object.activeSelf_ = false;
        object.RefreshHierarchyState(true);
    }
    std::function<void(GameObject&)> finish = [&](GameObject& g) {
        for (auto& child : std::vector(g.children_)) finish(*child);
        for (auto& c : std::vector(g.components_)) {
            if (c->destroyed_) continue;
            if (c->awoken_) Guard("OnDestroy", [&] { c->OnDestroy(); });
            c->destroyed_ = true;
            CancelInvokes(*c);
        }
        g.destroyed_ = true;
    };
    finish(object);
    auto& list = object.parent_ ? object.parent_->children_ : (object.scene_ ? object.scene_->roots_ : object.children_);
    if (&list != &object.children_)
        std::erase_if(list, [&](const std::shared_ptr<GameObject>& g) { return g.get() == &object; });
}

void Engine::DontDestroyOnLoad(GameObject& object) {
    if (object.parent_) {
        LogWarning("DontDestroyOnLoad only works for root objects: '" + object.name() + "'");
        return;
    }
    if (object.scene_ == persistent_.get()) return;
    if (object.scene_) {
        auto& roots = object.scene_->roots_;
        auto it = std::find_if(roots.begin(), roots.end(), [&](auto& g) { return g.get() == &object; });
        if (it != roots.end()) {
            persistent_->roots_.push_back(*it);
            roots.erase(it);
        }
    }
    object.scene_ = persistent_.get();
}

void Engine::ForEachObject(const std::function<void(GameObject&)>& fn, bool includeInactive) const {
    std::function<void(GameObject&)> walk = [&](GameObject& g) {
        if (g.destroyed()) return;
        if (!includeInactive && !g.activeInHierarchy()) return;
        fn(g);
        for (auto& c : std::vector(g.children_)) walk(*c);
    };
    if (active_)
        for (auto& r : std::vector(active_->roots_)) walk(*r);
    for (auto& r : std::vector(persistent_->roots_)) walk(*r);
}

void Engine::QueueKeyDown(Key) { keyDownQueued_ = true; }
bool Engine::GetKeyDown(Key) const { return keyDown_; }

}  // namespace engine
