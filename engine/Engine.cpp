#include "engine/Engine.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <stdlib.h>
#include <unistd.h>

#include "engine/Assets.h"
#include "engine/Fields.h"
#include "engine/Physics.h"
#include "engine/PhysicsWorld.h"
#include "engine/Store.h"
#include "engine/Trace.h"
#include "engine/Tween.h"

namespace engine {

namespace {
Engine* current = nullptr;
// Every engine alive, in the order they were made: the newest is the current one, and when
// it goes the one before it is current again (its logger with it).
std::vector<Engine*>& LiveEngines() {
    static std::vector<Engine*> engines;
    return engines;
}
constexpr double kEpsilon = 1e-6;  // waits end on the first frame at or after their time
}  // namespace

// A routine waiting: its handle (the host is in its promise).
struct Engine::Running {
    Routine::Handle handle;
};

struct Engine::TimedWait {
    Running routine;
    double due;
    unsigned long long seq;     // ties go in the order the waits began
    std::uint64_t parkedFrame;  // a wait begun in a frame ends in a later one
};

namespace {
// Heap order of timed waits: the soonest on top, ties in the order the waits began.
struct LaterWait {
    template <class R>
    bool operator()(const R& a, const R& b) const {
        return a.due != b.due ? a.due > b.due : a.seq > b.seq;
    }
};
}  // namespace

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
      rng_(config.seed),
      persistent_(std::make_unique<Scene>(-1)) {
    LiveEngines().push_back(this);
    current = this;
    SetCurrentLogger(&logger_);
    for (auto& sink : config.logSinks) logger_.AddSink(std::move(sink));
    physics_ = std::make_unique<PhysicsWorld>(*this);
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
    for (auto* list : {&scaledWaits_, &realtimeWaits_}) {
        for (auto& w : *list) w.routine.handle.destroy();
        list->clear();
    }
    for (auto* list : {&nextFrame_, &endOfFrame_}) {
        for (auto& r : *list) r.handle.destroy();
        list->clear();
    }
    for (std::uintptr_t entry : updatables_)
        if (Component* c = Walked(entry)) c->updateWalk_ = nullptr;  // outliving its engine: no walk to leave
    updatables_.clear();
    tweens_->Clear();
    dispatcher_.Clear();
    active_.reset();
    persistent_.reset();
    physics_.reset();
    store_.reset();
    if (!scratchDir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(scratchDir_, ec);
    }
    std::erase(LiveEngines(), this);
    if (current == this) {
        current = LiveEngines().empty() ? nullptr : LiveEngines().back();
        if (CurrentLogger() == &logger_) SetCurrentLogger(current ? &current->logger_ : nullptr);
    } else if (CurrentLogger() == &logger_) {
        SetCurrentLogger(current ? &current->logger_ : nullptr);
    }
}

void ReportFault(const char* what, const std::exception& e) {
    if (current) current->Fault(what, e);
    else LogError(std::string(what) + ": " + e.what());
}

Engine& Engine::Current() {
    if (!current) throw std::logic_error("no engine is running");
    return *current;
}
Engine* Engine::TryCurrent() { return current; }

void Engine::Fault(const char* what, const std::exception& e) {
    ++faults_;
    LogError(std::string(what) + ": " + e.what());
}

bool Engine::Launch() { return LoadScene(0); }

void Engine::Step() {
    // One frame, in this order:
    //  1. clocks advance (real time, then game time scaled by the time scale); input latches
    //  2. callbacks of outside services, marshalled to the main thread
    //  3. Start for components that became active since the last frame
    //  4. physics: the fixed steps this frame's game time covers (FixedUpdate on bodies'
    //     components, then the world's step, each queueing the contacts that began in it);
    //     then every queued contact is delivered (OnTriggerEnter)
    //  5. Update, then tweens
    //  6. delayed calls that are due
    //  7. routines whose wait is over (seconds, real seconds, next frame)
    //  8. end-of-frame waits
    //  9. a finished asynchronous scene load replaces the active scene
    // Destroys requested during a phase are carried out at the end of that phase. Before
    // anything of the frame runs, the trace of what came before is written out.
    trace::Flush();
    nextFrameDue_ = nextFrame_.size();
    unscaledDeltaTime_ = clock_->NextDelta();
    deltaTime_ = unscaledDeltaTime_ * timeScale_;
    realtime_ += unscaledDeltaTime_;
    time_ += deltaTime_;
    ++frameCount_;
    keyDown_ = keyDownQueued_;
    keyDownQueued_ = false;

    dispatcher_.Pump(realtime_, [this](const std::exception& e) { Fault("service callback", e); });
    FlushDestroys();
    RunStarts();
    FlushDestroys();
    physics_->Step(deltaTime_);
    FlushDestroys();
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
            c->RefreshWalkable();
            Guard("Start", [&] { c->Start(); });
        }
    }
}

void Engine::QueueTriggerEnter(GameObject& a, GameObject& b) { contacts_.push_back({a.ref(), b.ref()}); }

void Engine::RunContacts() {
    if (contacts_.empty()) return;
    auto contacts = std::move(contacts_);
    contacts_.clear();
    auto deliver = [this](GameObject& self, GameObject& other) {
        Collider* col = other.GetComponent<Collider>();
        if (!col) return;  // nothing to hand over; the other object is left as it is
        auto comps = self.components();
        for (auto& c : comps)
            if (c->isActiveAndEnabled()) Guard("OnTriggerEnter", [&] { c->OnTriggerEnter(*col); });
    };
    for (auto& c : contacts) {
        GameObject* a = c.a.get();
        GameObject* b = c.b.get();
        if (!a || !b) continue;
        if (contactObserver_) Guard("contact observer", [&] { contactObserver_(*a, *b); });
        if (!c.a.alive() || !c.b.alive()) continue;
        deliver(*a, *b);
        if (c.b.alive() && c.a.alive()) deliver(*b, *a);
    }
}

void Engine::RegisterForUpdate(Component& c) {
    c.updateWalk_ = this;
    c.updateSlot_ = updatables_.size();
    updatables_.push_back(WalkEntry(&c));
}

std::uintptr_t Engine::WalkEntry(Component* c) {
    return reinterpret_cast<std::uintptr_t>(c) | (c->walkable_ ? kWalkable : 0);
}

void Engine::MarkWalkable(Component& c) {
    if (c.updateWalk_ == this) updatables_[c.updateSlot_] = WalkEntry(&c);
}

void Engine::LeaveUpdate(Component& c) {
    if (c.updateWalk_ != this) return;
    updatables_[c.updateSlot_] = 0;
    c.updateWalk_ = nullptr;
    ++deadUpdatables_;
}

void Engine::DropDeadUpdatables() {
    // Squeezes the dead entries out, keeping the order; a walk in progress counts on its indices.
    if (deadUpdatables_ == 0 || walkingUpdates_) return;
    std::size_t kept = 0;
    for (std::uintptr_t entry : updatables_) {
        Component* c = Walked(entry);
        if (!c) continue;
        c->updateSlot_ = kept;
        updatables_[kept++] = entry;
    }
    updatables_.resize(kept);
    deadUpdatables_ = 0;
}

void Engine::RunUpdates() {
    const std::size_t n = updatables_.size();  // added during the walk: next frame
    walkingUpdates_ = true;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uintptr_t entry = updatables_[i];  // the list may grow during Update: no reference into it
        if (!(entry & kWalkable)) continue;
        Component* c = Walked(entry);
        try {
            c->Update();
        } catch (const std::exception& e) {
            ++faults_;
            LogError(std::string("Update: ") + e.what());
        }
    }
    walkingUpdates_ = false;
    DropDeadUpdatables();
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
    if (std::none_of(invokes_.begin(), invokes_.end(), [&](const PendingInvoke& p) { return p.due <= time_ + kEpsilon; }))
        return;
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
    Running r{routine.Release()};
    auto& promise = r.handle.promise();
    promise.life = host.weak_from_this();
    promise.host = &host;
    promise.epoch = host.routineEpoch_;
    Resume(r);
}

void Engine::Resume(Running& r) {
    auto& promise = r.handle.promise();
    Component* host = promise.host;
    if (promise.life.expired() || host->destroyed_ || host->routineEpoch_ != promise.epoch ||
        !host->go_->activeInHierarchy_) {
        r.handle.destroy();  // the routine ended with its host
        return;
    }
    promise.wait = {};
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
    const WaitSpec::Kind kind = r.handle.promise().wait.kind;
    if (kind == WaitSpec::Kind::NextFrame || kind == WaitSpec::Kind::None) {
        nextFrame_.push_back(std::move(r));  // the common wait, parked here without a call
        return;
    }
    Park(std::move(r));
}

void Engine::Park(Running&& r) {
    const WaitSpec w = r.handle.promise().wait;
    const double seconds = std::isnan(w.seconds) ? 0 : w.seconds;
    switch (w.kind) {
        case WaitSpec::Kind::Seconds:
            scaledWaits_.push_back({std::move(r), time_ + seconds, ++routineSeq_, frameCount_});
            std::push_heap(scaledWaits_.begin(), scaledWaits_.end(), LaterWait{});
            break;
        case WaitSpec::Kind::Realtime:
            realtimeWaits_.push_back({std::move(r), realtime_ + seconds, ++routineSeq_, frameCount_});
            std::push_heap(realtimeWaits_.begin(), realtimeWaits_.end(), LaterWait{});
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
    // Order: next-frame waits in the order they began, then the timed waits that are over,
    // soonest first (ties in the order they began). Waits begun earlier in this frame (in
    // Start, Update, a delayed call) are not over yet: "the next frame" of a routine started
    // in Update is the next Step, not this one.
    const auto begunBefore = [&](const TimedWait& w) { return w.parkedFrame != frameCount_; };
    const auto overAt = [](const std::vector<TimedWait>& heap, double now) {
        return !heap.empty() && heap.front().due <= now + kEpsilon;
    };
    if (nextFrameDue_ == 0 && !overAt(scaledWaits_, time_) && !overAt(realtimeWaits_, realtime_)) return;

    // Next-frame waits begun this frame are the tail of their list, past those counted at
    // the frame's start.
    dueRoutines_.clear();
    std::swap(dueRoutines_, nextFrame_);
    const auto split = dueRoutines_.begin() + static_cast<std::ptrdiff_t>(nextFrameDue_);
    nextFrame_.insert(nextFrame_.end(), std::make_move_iterator(split), std::make_move_iterator(dueRoutines_.end()));
    dueRoutines_.erase(split, dueRoutines_.end());

    // Timed waits: both clocks' heaps give up what is over; those begun this frame go back.
    dueTimed_.clear();
    const auto takeDue = [&](std::vector<TimedWait>& heap, double now) {
        const std::size_t from = dueTimed_.size();
        while (overAt(heap, now)) {
            std::pop_heap(heap.begin(), heap.end(), LaterWait{});
            dueTimed_.push_back(std::move(heap.back()));
            heap.pop_back();
        }
        auto keep = std::stable_partition(dueTimed_.begin() + static_cast<std::ptrdiff_t>(from), dueTimed_.end(),
                                          begunBefore);
        for (auto it = keep; it != dueTimed_.end(); ++it) {
            heap.push_back(std::move(*it));
            std::push_heap(heap.begin(), heap.end(), LaterWait{});
        }
        dueTimed_.erase(keep, dueTimed_.end());
    };
    takeDue(scaledWaits_, time_);
    takeDue(realtimeWaits_, realtime_);
    // The two clocks' dues are compared as they stand, as one list.
    std::sort(dueTimed_.begin(), dueTimed_.end(), [](const TimedWait& a, const TimedWait& b) { return LaterWait{}(b, a); });

    for (auto& r : dueRoutines_) Resume(r);
    for (auto& w : dueTimed_) Resume(w.routine);
    dueRoutines_.clear();
    dueTimed_.clear();
}

void Engine::RunEndOfFrame() {
    if (endOfFrame_.empty()) return;
    dueRoutines_.clear();
    std::swap(dueRoutines_, endOfFrame_);
    for (auto& r : dueRoutines_) Resume(r);
    dueRoutines_.clear();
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
        // Every root goes, in order; the root list is let go as a whole afterwards rather
        // than searched and shortened once per root.
        auto roots = active_->roots_;
        unloadingScene_ = active_.get();
        for (auto& r : roots) DestroyNow(*r);
        unloadingScene_ = nullptr;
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
    root.SetActiveInHierarchy(false);
    std::function<void(GameObject&)> clear = [&](GameObject& g) {
        g.SetActiveInHierarchy(false);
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
        go->transform_.Touched();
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

void Engine::CarryOutDestroys() {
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
            LeaveUpdate(*c);
            CancelInvokes(*c);
            GameObject& owner = c->gameObject();
            std::erase_if(owner.components_, [&](const std::shared_ptr<Component>& p) { return p.get() == c; });
            ++owner.componentsVersion_;
            owner.PartsChanged();
        }
    }
    DropDeadUpdatables();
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
        const detail::HeldList<GameObject> children(g.children_);
        for (std::size_t i = 0; i < children.size(); ++i) finish(children[i]);
        const detail::HeldList<Component> comps(g.components_);
        for (std::size_t i = 0; i < comps.size(); ++i) {
            Component* c = &comps[i];
            if (c->destroyed_) continue;
            if (c->awoken_) Guard("OnDestroy", [&] { c->OnDestroy(); });
            c->destroyed_ = true;
            LeaveUpdate(*c);
            CancelInvokes(*c);
        }
        g.destroyed_ = true;
        g.PartsChanged();
    };
    finish(object);
    if (!object.parent_ && object.scene_ && object.scene_ == unloadingScene_) return;  // the whole list goes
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
