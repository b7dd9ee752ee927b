/*
 * Keeps the scene tree, the poses in it and the lifecycle of its components. Changes of activity
 * or parent meet in RefreshHierarchyState, which works out the active state from the parent down
 * and, when asked to notify, has Awake, OnEnable and OnDisable run through the engine's Guard.
 * While a scene is loading, the flags change but these callbacks are not made from here. Moves and
 * changes of parts are passed to the object's watcher. Operations called by name are looked up in
 * the component's own list, where each entry reads its argument from text.
 */
#include "engine/Object.h"

#include <algorithm>
#include <charconv>

#include <nlohmann/json.hpp>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Portable.h"
#include "engine/Trace.h"

namespace engine {

// ---- Transform ----

int Transform::childCount() const { return static_cast<int>(owner_->children_.size()); }

Transform* Transform::GetChild(int index) const {
    if (index < 0 || index >= childCount()) {
        LogError("Transform child out of bounds: index " + std::to_string(index) + " of '" + owner_->name() + "'");
        return nullptr;
    }
    return &owner_->children_[static_cast<std::size_t>(index)]->transform_;
}

int Transform::GetSiblingIndex() const {
    const auto* p = owner_->parent_;
    // A child is counted among its parent's children, a root among its scene's roots. An object in
    // neither place gets 0.
    const auto& list = p ? p->children_ : (owner_->scene_ ? owner_->scene_->roots_ : owner_->children_);
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == owner_) return static_cast<int>(i);
    return 0;
}

// Takes one name per turn: "A/B" goes to child A, then to A's child B. The first live child of
// that name is taken, with no return to a later namesake if the rest of the path fails. An empty
// path gives this transform itself.
Transform* Transform::Find(std::string_view path) const {
    const GameObject* at = owner_;
    while (!path.empty()) {
        auto slash = path.find('/');
        auto part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        const GameObject* next = nullptr;
        for (auto& c : at->children_)
            if (!c->destroyed() && c->name() == part) {
                next = c.get();
                break;
            }
        if (!next) return nullptr;
        at = next;
    }
    return const_cast<Transform*>(&at->transform_);
}

// The local offset is turned by the parent's world rotation, then added to its world position;
// both climb to the root. Under a parent at (5, 0, 0) with a quarter turn about y, local (0, 0, 2)
// lands at (7, 0, 0).
Vec3 Transform::PlacedUnder(const Transform& p) const { return p.position() + p.rotation().Rotate(localPosition_); }

Quat Transform::TurnedUnder(const Transform& p) const { return p.rotation() * localRotation_; }

void Transform::SetPosition(Vec3 pos) {
    // Undoes PlacedUnder in reverse order: (7, 0, 0) minus the parent's (5, 0, 0) is (2, 0, 0),
    // which turned back gives (0, 0, 2).
    if (auto* p = parent()) localPosition_ = p->rotation().inverse().Rotate(pos - p->position());
    else localPosition_ = pos;
    Touched();
}

void Transform::SetRotation(Quat q) {
    if (auto* p = parent()) localRotation_ = p->rotation().inverse() * q;
    else localRotation_ = q;
    Touched();
}

// Objects below are told with `own` false: their world pose changed, but their local values and
// version did not.
void GameObject::Moved(bool own) {
    if (watcher_) watcher_->PoseChanged(own);
    for (auto& child : children_) child->Moved(false);
}

void Transform::SetParent(Transform* newParent, bool worldPositionStays) {
    GameObject& self = *owner_;
    if (newParent == parent()) return;
    // Climbs from the new parent to its root. Meeting this transform there would close a loop, and
    // every later climb through parents would never end.
    for (auto* t = newParent; t; t = t->parent())
        if (t == this) {
            LogError("SetParent: '" + self.name() + "' cannot be put under its own child");
            return;
        }
    // The world pose and the scene are read while the old parent is still linked; after the change
    // they would come from the new one.
    const Vec3 worldPos = position();
    const Quat worldRot = rotation();
    Scene* homeScene = self.scene();

    // The list entry erased below may be the last owner, so this reference keeps the object alive
    // until it is in its new list.
    std::shared_ptr<GameObject> keep = self.shared_from_this();
    Touched();  // a new parent is a new place, whether or not the world position stays
    auto& from = self.parent_ ? self.parent_->children_ : (self.scene_ ? self.scene_->roots_ : self.children_);
    std::erase_if(from, [&](const std::shared_ptr<GameObject>& g) { return g.get() == &self; });

    if (newParent) {
        self.parent_ = &newParent->gameObject();
        self.scene_ = nullptr;
        self.parent_->children_.push_back(keep);
    } else {
        self.parent_ = nullptr;
        // A child set free becomes a root of the scene it was in, or of the active scene if it was
        // in none.
        self.scene_ = homeScene ? homeScene : self.engine().activeScene();
        if (self.scene_) self.scene_->roots_.push_back(keep);
    }
    if (worldPositionStays) {
        SetRotation(worldRot);
        SetPosition(worldPos);
    }
    self.RefreshHierarchyState(!self.engine().loadingScene());
}

// ---- GameObject ----

GameObject::GameObject(Engine& engine, std::string name) : engine_(&engine), name_(std::move(name)) {
    transform_.owner_ = this;
}

GameObject::~GameObject() = default;

Scene* GameObject::scene() const {
    const GameObject* g = this;
    while (g->parent_) g = g->parent_;
    return g->scene_;
}

std::string GameObject::Path() const {
    std::vector<const std::string*> names;
    for (const GameObject* g = this; g; g = g->parent_) names.push_back(&g->name_);
    std::string out;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (!out.empty()) out += '/';
        out += **it;
    }
    return out;
}

void GameObject::SetActive(bool value) {
    if (trace::Enabled()) trace::Emit("active", {{"path", Path()}, {"value", value}});
    if (destroyed_ || activeSelf_ == value) return;
    activeSelf_ = value;
    // Under an inactive parent activeSelf_ changes but the state in the hierarchy stays false, so
    // no callback runs until the parent is activated.
    RefreshHierarchyState(!engine_->loadingScene());
}

void GameObject::RefreshHierarchyState(bool notify) {
    // The parent's state must already be settled, which is why the walk goes from the top down. A
    // root outside a scene counts as inactive.
    const bool inHierarchy = parent_ ? parent_->activeInHierarchy_ : scene_ != nullptr;
    const bool now = activeSelf_ && inHierarchy && !destroyed_;
    if (now != activeInHierarchy_) {
        // The flag and its copies on all components change before the first callback, so that a
        // callback sees the new state throughout.
        SetActiveInHierarchy(now);
        if (notify) {
            if (now) Activated();
            else Deactivated();
        }
    }
    const detail::HeldList<GameObject> children(children_);  // lifecycle calls may re-parent
    // A child that a callback moved elsewhere was refreshed by its own SetParent, so it is passed
    // over here.
    for (std::size_t i = 0; i < children.size(); ++i)
        if (GameObject& c = children[i]; c.parent_ == this) c.RefreshHierarchyState(notify);
}

void GameObject::SetActiveInHierarchy(bool value) {
    activeInHierarchy_ = value;
    PartsChanged();
    for (auto& c : components_) {
        c->inActiveTree_ = value;
        c->RefreshWalkable();
    }
}

void GameObject::Activated() {
    const detail::HeldList<Component> comps(components_);
    for (std::size_t i = 0; i < comps.size(); ++i) {
        Component* c = &comps[i];
        // Checked anew for each component, since an earlier one's callback may have destroyed this
        // one or deactivated the object.
        if (c->destroyed_ || !activeInHierarchy_) continue;
        if (!c->awoken_) {
            // Set before the call, so that a nested activation from inside Awake does not run it a
            // second time.
            c->awoken_ = true;
            engine_->Guard("Awake", [&] { c->Awake(); });
        }
        // Awake itself may have disabled or destroyed the component or deactivated the object;
        // then neither OnEnable nor Start follows from here.
        if (c->enabled_ && activeInHierarchy_ && !c->destroyed_) {
            engine_->Guard("OnEnable", [&] { c->OnEnable(); });
            engine_->ScheduleStart(*c);
        }
    }
}

void GameObject::Deactivated() {
    const detail::HeldList<Component> comps(components_);
    for (std::size_t i = 0; i < comps.size(); ++i) {
        Component* c = &comps[i];
        // A component that never had Awake gets no OnDisable either.
        if (c->destroyed_ || !c->awoken_) continue;
        ++c->routineEpoch_;  // routines end with their host's activity
        if (c->enabled_) engine_->Guard("OnDisable", [&] { c->OnDisable(); });
    }
}

Component& GameObject::AttachComponent(std::shared_ptr<Component> component, bool updates, bool fixedUpdates) {
    Component& c = *component;
    // Binding comes first: the callbacks below reach the object through this pointer.
    c.Bind(*this);
    c.fixedUpdates_ = fixedUpdates;
    c.inActiveTree_ = activeInHierarchy_;
    c.RefreshWalkable();
    components_.push_back(std::move(component));
    ++componentsVersion_;
    PartsChanged();
    if (updates) engine_->RegisterForUpdate(c);
    // On an inactive object nothing runs yet; Activated makes up for Awake and OnEnable later.
    if (activeInHierarchy_ && !engine_->loadingScene()) {
        c.awoken_ = true;
        engine_->Guard("Awake", [&] { c.Awake(); });
        if (c.enabled_ && activeInHierarchy_) {
            engine_->Guard("OnEnable", [&] { c.OnEnable(); });
            engine_->ScheduleStart(c);
        }
    }
    return c;
}

// ---- Component ----

void Component::RefreshWalkable() {
    const bool walkable = started_ && enabled_ && inActiveTree_;
    // The engine hears of real flips alone, not of every flag that was written.
    if (walkable == walkable_) return;
    walkable_ = walkable;
    if (updateWalk_) updateWalk_->MarkWalkable(*this);
}

void Component::NoticeChange() {
    ++version_;
    // There is no object before Bind, so a write made in a constructor just raises the version.
    if (go_) go_->PartsChanged();
}

void detail::NoticeChange(Component& component) { component.NoticeChange(); }

Component::~Component() {
    // Freed without being destroyed (a template, or its scene going as a whole): off the walk.
    if (updateWalk_) updateWalk_->LeaveUpdate(*this);
}

void Component::SetEnabled(bool value) {
    if (enabled_ == value || destroyed_) return;
    enabled_ = value;
    if (go_) go_->PartsChanged();
    RefreshWalkable();
    // The flag is kept even when no callback is due: Activated reads it when the object becomes
    // active.
    if (!go_ || !go_->activeInHierarchy() || go_->engine().loadingScene()) return;
    Engine& e = go_->engine();
    if (value) {
        if (!awoken_) {
            awoken_ = true;
            e.Guard("Awake", [&] { Awake(); });
        }
        e.Guard("OnEnable", [&] { OnEnable(); });
        e.ScheduleStart(*this);
    } else if (awoken_) {
        e.Guard("OnDisable", [&] { OnDisable(); });
    }
}

void Component::StartCoroutine(Routine routine) {
    if (!routine.valid()) return;
    go_->engine().StartRoutine(*this, std::move(routine));
}

// Ends routines by the same counter that Deactivated raises.
void Component::StopAllCoroutines() { ++routineEpoch_; }

void Component::Invoke(std::string_view op, double seconds) {
    // The name is checked now, so a wrong one is reported at the call and not after the delay.
    if (!FindOp(op)) {
        LogError("Invoke: " + std::string(TypeName()) + " on '" + go_->name() + "' has no operation named '" +
                 std::string(op) + "'");
        return;
    }
    go_->engine().ScheduleInvoke(*this, std::string(op), seconds);
}

void Component::CancelInvoke() { go_->engine().CancelInvokes(*this); }
bool Component::IsInvoking() const { return go_->engine().HasInvokes(*this); }

// If a name was registered twice, the earlier entry is the one found.
const Component::OpEntry* Component::FindOp(std::string_view name) const {
    for (auto& e : ops_)
        if (e.name == name) return &e;
    return nullptr;
}

bool Component::HasOp(std::string_view name) const { return FindOp(name) != nullptr; }

// None also stands for an unknown name; HasOp tells the two cases apart.
Component::ArgKind Component::OpArgKind(std::string_view name) const {
    auto* e = FindOp(name);
    return e ? e->kind : ArgKind::None;
}

bool Component::CallOp(std::string_view name, const OpText& arg) {
    const OpEntry* e = FindOp(name);
    if (!e) {
        LogError(std::string(TypeName()) + " has no operation named '" + std::string(name) + "'");
        return false;
    }
    auto call = e->call;  // the operation may register others
    if (!call(arg)) {
        LogError("Operation '" + std::string(name) + "' of " + TypeName() + " cannot take the argument '" + arg + "'");
        return false;
    }
    return true;
}

namespace {
template <class T>
bool ParseNumber(const std::string& text, T& out) {
    const char* b = text.data();
    const char* end = b + text.size();
    auto [p, ec] = engine::FromChars(b, end, out);
    // The number must fill the whole text: "12x" stops at the x, short of the end, and is refused.
    return ec == std::errc() && p == end;
}

// Takes these four spellings exactly, in lower case; for other text `out` stays as it was.
bool ParseBool(const std::string& text, bool& out) {
    if (text == "true" || text == "1") out = true;
    else if (text == "false" || text == "0") out = false;
    else return false;
    return true;
}
}  // namespace

// Tries the argument with the same parsers as the registered wrappers, without running anything.
// The two must stay in step, or this answer would differ from what CallOp does.
bool Component::AcceptsArg(std::string_view name, const OpText& arg) const {
    const OpEntry* e = FindOp(name);
    if (!e) return false;
    switch (e->kind) {
    case ArgKind::Int: {
        int v = 0;
        return ParseNumber(arg, v);
    }
    case ArgKind::Float: {
        float v = 0;
        return ParseNumber(arg, v);
    }
    case ArgKind::Bool: {
        bool v = false;
        return ParseBool(arg, v);
    }
    case ArgKind::None:
    case ArgKind::String: return true;
    }
    return false;
}

// The wrapper ignores its text and reports success, so CallOp never rejects an argument here.
void Component::Op(std::string name, std::function<void()> fn) {
    ops_.push_back({std::move(name), ArgKind::None, [fn = std::move(fn)](const OpText&) {
                        fn();
                        return true;
                    }});
}

void Component::OpInt(std::string name, std::function<void(int)> fn) {
    ops_.push_back({std::move(name), ArgKind::Int, [fn = std::move(fn)](const OpText& a) {
                        int v = 0;
                        // Text that does not parse returns before `fn` is called, and the false
                        // makes CallOp log the argument.
                        if (!ParseNumber(a, v)) return false;
                        fn(v);
                        return true;
                    }});
}

void Component::OpFloat(std::string name, std::function<void(float)> fn) {
    ops_.push_back({std::move(name), ArgKind::Float, [fn = std::move(fn)](const OpText& a) {
                        float v = 0;
                        if (!ParseNumber(a, v)) return false;
                        fn(v);
                        return true;
                    }});
}

void Component::OpBool(std::string name, std::function<void(bool)> fn) {
    ops_.push_back({std::move(name), ArgKind::Bool, [fn = std::move(fn)](const OpText& a) {
                        bool v = false;
                        if (!ParseBool(a, v)) return false;
                        fn(v);
                        return true;
                    }});
}

// Text is handed on unchanged, the empty string included, so no argument is refused.
void Component::OpString(std::string name, std::function<void(const std::string&)> fn) {
    ops_.push_back({std::move(name), ArgKind::String, [fn = std::move(fn)](const OpText& a) {
                        fn(a);
                        return true;
                    }});
}

}  // namespace engine
