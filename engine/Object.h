#pragma once
// Scene objects, their transforms and components, and liveness handles.
//
// Objects are owned by their scene (roots) or their parent (children); components by their
// object. Everything else observes them through Ref<T>, whose alive() is the liveness test:
// a destroyed object or component is absent, and a Ref to it is never dereferenced.
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/Coroutine.h"
#include "engine/Math.h"
#include "engine/Operations.h"

namespace engine {

class Component;
class Engine;
class GameObject;
class Scene;
class Collider;

// Thrown when game code dereferences a Ref to something destroyed. The engine catches it at
// the boundary of every callback it makes (lifecycle, button, routine, delayed call), logs
// it and goes on, so such a call is a logged no-op for the rest of that callback.
class MissingReferenceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    explicit Ref(std::weak_ptr<T> w) : w_(std::move(w)) {}
    template <class U>
        requires std::is_convertible_v<U*, T*>
    Ref(const Ref<U>& other) : w_(other.weak()) {}

    bool alive() const;
    T* get() const;
    T* operator->() const {
        T* p = get();
        if (!p) throw MissingReferenceError("a reference to a destroyed or missing object was used");
        return p;
    }
    T& operator*() const { return *operator->(); }
    explicit operator bool() const { return alive(); }
    const std::weak_ptr<T>& weak() const { return w_; }
    void reset() { w_.reset(); }
    // Same target (alive or not).
    friend bool operator==(const Ref& a, const Ref& b) {
        return !a.w_.owner_before(b.w_) && !b.w_.owner_before(a.w_) && a.w_.lock().get() == b.w_.lock().get();
    }
    bool Is(const T* p) const { return p && get() == p; }

private:
    std::weak_ptr<T> w_;
};

class Component;
namespace detail {
// A Noticed field of the component was written: its version counts up and its object's
// watcher is told.
void NoticeChange(Component& component);
}  // namespace detail

// Told when what an object is made of or where it stands changes: the physics world's entry
// for the object, which looks at it again at the next step (and at nothing that did not
// change). What changed carries its own version (Component::version, Transform::version) for
// the watcher to compare with the one it last saw.
class ChangeWatcher {
public:
    // A component added, taken out, enabled, disabled or destroyed; a Noticed field set; the
    // object activated, deactivated or destroyed.
    virtual void PartsChanged() = 0;
    // Its transform (`own`) or one above it moved.
    virtual void PoseChanged(bool own) = 0;

protected:
    ~ChangeWatcher() = default;
};

// A field whose every write counts as a change of its component (its version counts up and
// its object's watcher is told); it reads as its value. For the few authored fields that are
// otherwise compared at every step. Declared with its component: `Noticed<float> mass{this, 1.0f};`.
template <class T>
class Noticed {
public:
    Noticed(Component* owner, T value = T{}) : owner_(owner), value_(std::move(value)) {}
    Noticed(const Noticed&) = default;  // a copy (a value being read in) speaks for the same component
    Noticed& operator=(const Noticed& other) { return *this = other.value_; }
    Noticed& operator=(T value) {
        value_ = std::move(value);
        if (owner_) detail::NoticeChange(*owner_);
        return *this;
    }
    operator const T&() const { return value_; }  // NOLINT
    const T& get() const { return value_; }
    const T* operator->() const { return &value_; }
    bool operator==(const T& other) const { return value_ == other; }

private:
    Component* owner_;
    T value_{};
};

class Transform {
public:
    GameObject& gameObject() const { return *owner_; }

    Transform* parent() const;
    void SetParent(Transform* parent, bool worldPositionStays = true);
    int childCount() const;
    Transform* GetChild(int index) const;  // nullptr (and an error line) when out of range
    int GetSiblingIndex() const;
    Transform* Find(std::string_view path) const;  // child path "A/B"

    Vec3 localPosition() const { return localPosition_; }
    Quat localRotation() const { return localRotation_; }
    void SetLocalPosition(Vec3 p) {
        localPosition_ = p;
        Touched();
    }
    void SetLocalRotation(Quat q) {
        localRotation_ = q;
        Touched();
    }
    Vec3 position() const;
    Quat rotation() const;
    void SetPosition(Vec3 p);
    void SetRotation(Quat q);
    void SetPositionAndRotation(Vec3 p, Quat q) {
        SetRotation(q);
        SetPosition(p);
    }
    Vec3 forward() const { return rotation().Rotate(Vec3::forward()); }

    // Counts the changes of its local place, rotation and parent.
    std::uint64_t version() const { return version_; }

private:
    friend class GameObject;
    friend class Engine;
    void Touched();  // (below GameObject)
    // The world pose of a child of p.
    Vec3 PlacedUnder(const Transform& p) const;
    Quat TurnedUnder(const Transform& p) const;
    GameObject* owner_ = nullptr;
    Vec3 localPosition_;
    Quat localRotation_;
    std::uint64_t version_ = 0;
};

class GameObject : public std::enable_shared_from_this<GameObject> {
public:
    GameObject(Engine& engine, std::string name);
    ~GameObject();
    GameObject(const GameObject&) = delete;
    GameObject& operator=(const GameObject&) = delete;

    const std::string& name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    const std::string& tag() const { return tag_; }
    void SetTag(std::string tag) { tag_ = std::move(tag); }
    bool CompareTag(std::string_view tag) const { return tag_ == tag; }

    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const { return activeInHierarchy_; }
    // Game code's activation: runs the lifecycle of everything that changes state, and is
    // traced even when the object already was in that state.
    void SetActive(bool value);

    Transform& transform() { return transform_; }
    const Transform& transform() const { return transform_; }
    Engine& engine() const { return *engine_; }
    Scene* scene() const;
    bool destroyed() const { return destroyed_; }
    // Names from the scene root, joined by '/'.
    std::string Path() const;

    template <class T, class... A>
    T& AddComponent(A&&... args);
    template <class T>
    T* GetComponent() const;
    template <class T>
    Ref<T> GetComponentRef() const;
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const;
    const std::vector<std::shared_ptr<Component>>& components() const { return components_; }
    // Counts every change of the component list (one added, one taken out): what was found
    // in it stays valid while the count stands.
    std::uint64_t componentsVersion() const { return componentsVersion_; }
    const std::vector<std::shared_ptr<GameObject>>& children() const { return children_; }

    Ref<GameObject> ref() { return Ref<GameObject>(weak_from_this()); }

    // Who is told of changes to the object's parts and pose (one at most; nullptr: nobody).
    ChangeWatcher* watcher() const { return watcher_; }
    void SetWatcher(ChangeWatcher* watcher) { watcher_ = watcher; }
    void PartsChanged() {
        if (watcher_) watcher_->PartsChanged();
    }

    // Engine internals. `updates`: the component's type overrides Update.
    // `fixedUpdates`: it overrides FixedUpdate.
    Component& AttachComponent(std::shared_ptr<Component> component, bool updates, bool fixedUpdates = true);
    void SetActiveSilently(bool value) { activeSelf_ = value; }  // authoring; no lifecycle, no trace
    void RefreshHierarchyState(bool notify);
    // Sets activeInHierarchy and its copy on every component (what the Update walk reads).
    void SetActiveInHierarchy(bool value);

private:
    friend class Transform;
    friend class Engine;
    void Activated();
    void Deactivated();
    // Its transform (`own`) or one above it moved: its watcher and those below are told.
    void Moved(bool own);

    Engine* engine_;
    std::string name_;
    std::string tag_ = "Untagged";
    bool activeSelf_ = true;
    bool activeInHierarchy_ = false;
    bool destroyed_ = false;
    bool destroyQueued_ = false;
    Scene* scene_ = nullptr;  // set on roots; children ask their root
    GameObject* parent_ = nullptr;
    Transform transform_;
    std::vector<std::shared_ptr<Component>> components_;
    std::uint64_t componentsVersion_ = 0;
    std::vector<std::shared_ptr<GameObject>> children_;
    ChangeWatcher* watcher_ = nullptr;
};

inline void Transform::Touched() {
    ++version_;
    owner_->Moved(true);
}

// Argument text of an operation called by name (a button binding, a delayed call, a script).
using OpText = std::string;

class Component : public std::enable_shared_from_this<Component> {
public:
    virtual ~Component();
    virtual const char* TypeName() const = 0;

    GameObject& gameObject() const { return *go_; }
    Transform& transform() const { return go_->transform(); }
    bool enabled() const { return enabled_; }
    void SetEnabled(bool value);
    bool isActiveAndEnabled() const { return enabled_ && go_ && go_->activeInHierarchy() && !destroyed_; }
    bool destroyed() const { return destroyed_; }
    // Counts the writes of its Noticed fields (and what a type adds: a terrain's grid).
    std::uint64_t version() const { return version_; }
    template <class T>
    T* GetComponent() const { return go_->GetComponent<T>(); }
    Ref<Component> ref() { return Ref<Component>(weak_from_this()); }
    template <class T>
    Ref<T> refAs() {
        return Ref<T>(std::weak_ptr<T>(std::static_pointer_cast<T>(shared_from_this())));
    }

    // Lifecycle, called by the engine.
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void Update() {}
    // Before every fixed physics step, for the components of an object with a Rigidbody.
    virtual void FixedUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnTriggerEnter(Collider& /*other*/) {}

    // Hands a sequence to the frame loop; it runs at once up to its first wait.
    void StartCoroutine(Routine routine);
    void StopAllCoroutines();
    // Calls this component's operation `op` after `seconds` of scaled game time. An unknown
    // name is an error line and nothing is scheduled. Pending calls end with the component.
    void Invoke(std::string_view op, double seconds);
    // The same for the operation whose member function is `Fn` (one without argument, of
    // this component's type), by the name that its type's operation table gives it.
    template <auto Fn>
    void Invoke(double seconds) {
        using T = typename MemberOf<decltype(Fn)>::type;
        constexpr std::string_view name = OperationName(T::Operations(), Fn);
        Invoke(name, seconds);
    }
    void CancelInvoke();
    bool IsInvoking() const;

    // Operations by name, as buttons and delayed calls reach them.
    enum class ArgKind { None, Int, Float, Bool, String };
    bool HasOp(std::string_view name) const;
    ArgKind OpArgKind(std::string_view name) const;
    // Runs the operation; false (and an error line) for an unknown name or an argument that
    // does not fit the operation.
    bool CallOp(std::string_view name, const OpText& arg = {});
    // Whether the operation exists and can take `arg` as CallOp would read it (an operation
    // without argument ignores it).
    bool AcceptsArg(std::string_view name, const OpText& arg) const;

    // Engine internals.
    void Bind(GameObject& go) { go_ = &go; }
    // What the component is made of changed (see version): its object's watcher is told.
    void NoticeChange();
    bool fixedUpdates() const { return fixedUpdates_; }  // its type overrides FixedUpdate
    unsigned long long routineEpoch() const { return routineEpoch_; }

protected:
    // Registers every operation of T's table (T::Operations(), see Operations.h), in its
    // order; a name written twice in the table does not build.
    template <class T>
    void RegisterOperations();

    void Op(std::string name, std::function<void()> fn);
    void OpInt(std::string name, std::function<void(int)> fn);
    void OpFloat(std::string name, std::function<void(float)> fn);
    void OpBool(std::string name, std::function<void(bool)> fn);
    void OpString(std::string name, std::function<void(const std::string&)> fn);

private:
    friend class Engine;
    friend class GameObject;
    struct OpEntry {
        std::string name;
        ArgKind kind;
        std::function<bool(const OpText&)> call;
    };
    const OpEntry* FindOp(std::string_view name) const;

    GameObject* go_ = nullptr;
    std::uint64_t version_ = 0;
    bool enabled_ = true;
    bool awoken_ = false;
    bool started_ = false;
    bool startQueued_ = false;
    bool destroyed_ = false;
    bool inActiveTree_ = false;  // its object's activeInHierarchy
    // Started, enabled and in the active hierarchy: all the Update walk reads of a component,
    // kept up to date wherever one of them changes so that the walk touches nothing else.
    bool walkable_ = false;
    bool fixedUpdates_ = true;
    void RefreshWalkable();
    unsigned long long routineEpoch_ = 0;
    Engine* updateWalk_ = nullptr;  // the engine whose Update walk lists this component
    std::size_t updateSlot_ = 0;    // where, in that list
    std::vector<OpEntry> ops_;
};

template <class T>
void Component::RegisterOperations() {
    static constexpr auto table = T::Operations();
    static_assert(NamesUnique(table), "an operation name is written twice in its table");
    T* self = static_cast<T*>(this);
    for (const auto& op : table) {
        std::visit(
            [&](auto fn) {
                using Fn = decltype(fn);
                using E = Operation<T>;
                std::string name(op.name);
                if constexpr (std::is_same_v<Fn, typename E::Plain>) Op(std::move(name), [self, fn] { (self->*fn)(); });
                else if constexpr (std::is_same_v<Fn, typename E::WithInt>)
                    OpInt(std::move(name), [self, fn](int v) { (self->*fn)(v); });
                else if constexpr (std::is_same_v<Fn, typename E::WithFloat>)
                    OpFloat(std::move(name), [self, fn](float v) { (self->*fn)(v); });
                else if constexpr (std::is_same_v<Fn, typename E::WithBool>)
                    OpBool(std::move(name), [self, fn](bool v) { (self->*fn)(v); });
                else OpString(std::move(name), [self, fn](const std::string& v) { (self->*fn)(v); });
            },
            op.fn);
    }
}

namespace detail {
// A copy of an object's children or components for a walk whose calls may change the list:
// the copies (shared, so that nothing walked goes away meanwhile) are pushed on one stack
// that walks share as they nest, so that a walk allocates nothing once the stack has grown.
template <class T>
class HeldList {
public:
    explicit HeldList(const std::vector<std::shared_ptr<T>>& list) : from_(Stack().size()) {
        Stack().insert(Stack().end(), list.begin(), list.end());
        to_ = Stack().size();
    }
    ~HeldList() { Stack().resize(from_); }
    HeldList(const HeldList&) = delete;
    HeldList& operator=(const HeldList&) = delete;
    std::size_t size() const { return to_ - from_; }
    // By index: the stack may grow (and move) while an inner walk runs.
    T& operator[](std::size_t i) const { return *Stack()[from_ + i]; }

private:
    static std::vector<std::shared_ptr<T>>& Stack() {
        static std::vector<std::shared_ptr<T>> stack;
        return stack;
    }
    std::size_t from_, to_;
};
}  // namespace detail

// Declares a component's registered type name.
#define DUSTLINE_COMPONENT(Name)                        \
public:                                                 \
    static constexpr const char* kTypeName = #Name;     \
    const char* TypeName() const override { return kTypeName; }

namespace detail {
inline bool IsDestroyed(const GameObject& g) { return g.destroyed(); }
inline bool IsDestroyed(const Component& c) { return c.destroyed(); }
inline bool IsDestroyed(const Transform& t) { return t.gameObject().destroyed(); }
template <class T>
bool IsDestroyed(const T& t)
    requires std::is_base_of_v<Component, T>
{
    return static_cast<const Component&>(t).destroyed();
}
}  // namespace detail

template <class T>
bool Ref<T>::alive() const {
    auto s = w_.lock();
    return s && !detail::IsDestroyed(*s);
}

template <class T>
T* Ref<T>::get() const {
    auto s = w_.lock();  // one lock: the pointer is what was found alive
    return s && !detail::IsDestroyed(*s) ? s.get() : nullptr;
}

// A root's pose is its own, read in place; a child's is worked out from its parents'.
inline Transform* Transform::parent() const { return owner_->parent_ ? &owner_->parent_->transform_ : nullptr; }
inline Vec3 Transform::position() const {
    const Transform* p = parent();
    return p ? PlacedUnder(*p) : localPosition_;
}
inline Quat Transform::rotation() const {
    const Transform* p = parent();
    return p ? TurnedUnder(*p) : localRotation_;
}

// Whether T (or a base between it and Component) overrides Update: only those are walked.
template <class T>
inline constexpr bool kOverridesUpdate = !std::is_same_v<decltype(&T::Update), void (Component::*)()>;
// The same for FixedUpdate: only those are called before a physics step.
template <class T>
inline constexpr bool kOverridesFixedUpdate = !std::is_same_v<decltype(&T::FixedUpdate), void (Component::*)()>;

template <class T, class... A>
T& GameObject::AddComponent(A&&... args) {
    auto c = std::make_shared<T>(std::forward<A>(args)...);
    return static_cast<T&>(AttachComponent(std::move(c), kOverridesUpdate<T>, kOverridesFixedUpdate<T>));
}

template <class T>
T* GameObject::GetComponent() const {
    for (auto& c : components_)
        if (!c->destroyed())
            if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
}

template <class T>
Ref<T> GameObject::GetComponentRef() const {
    for (auto& c : components_)
        if (!c->destroyed())
            if (auto t = std::dynamic_pointer_cast<T>(c)) return Ref<T>(std::weak_ptr<T>(t));
    return {};
}

template <class T>
T* GameObject::GetComponentInChildren(bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy_) return nullptr;
    if (auto* t = GetComponent<T>()) return t;
    for (auto& child : children_)
        if (auto* t = child->GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
}

// A Ref to the transform of an object.
inline Ref<Transform> TransformRef(GameObject& go) {
    return Ref<Transform>(std::shared_ptr<Transform>(go.shared_from_this(), &go.transform()));
}

}  // namespace engine
