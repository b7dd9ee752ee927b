#pragma once
// Field tables: how a component's or record's authored fields are read from data, written
// as JSON and copied when an object is instantiated.
//
// A type describes its fields once, declared in its header (engine/FieldTable.h names the
// table without the JSON library) and defined in its source file:
//
//   static void Describe(engine::FieldTable<LevelData>& t);    // LevelData.h
//
//   void LevelData::Describe(engine::FieldTable<LevelData>& t) {  // LevelData.cpp
//       t.Field("startPosition", &LevelData::startPosition).Field("endPosition", &LevelData::endPosition);
//   }
//
// Supported field types: bool, int, float, double, std::string, Vec3, Quat, Ref<GameObject>,
// Ref<Transform>, Ref<any component>, shared_ptr<AudioClip>, shared_ptr<Sprite>, records with
// their own Describe, and std::vector of any of these. Refs name an object by its path from
// the scene root ("Canvas/HUD/Pause"), or a template as "template:Name[/Child]"; null is none.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/Assets.h"
#include "engine/FieldTable.h"
#include "engine/JsonFwd.h"
#include "engine/Math.h"
#include "engine/Object.h"

namespace engine {

class Scene;

// Where a read is happening, for error messages and deferred reference resolution.
struct LoadContext {
    Engine* engine = nullptr;
    Scene* scene = nullptr;
    std::string file;
    std::string object;
    std::string component;
    std::string field;
    bool allowUnknownFields = false;
    std::string error;
    // References are resolved once every object exists.
    std::vector<std::function<bool(LoadContext&)>> deferred;

    bool Fail(const std::string& what);
    // A value that could not stand was replaced: said (naming the file, object, component
    // and field), and the load goes on.
    std::vector<std::string> warnings;
    void Warn(const std::string& what);
    GameObject* ResolveObject(const std::string& path);
};

// Maps originals to copies while an object tree is instantiated.
struct CloneContext {
    std::unordered_map<const GameObject*, GameObject*> objects;
    std::unordered_map<const Component*, Component*> components;
};

template <class T>
struct FieldIO;

template <class T>
class FieldTable {
public:
    struct Entry {
        std::string name;
        std::function<bool(T&, const Json&, LoadContext&)> read;
        std::function<Json(const T&)> write;
        std::function<void(T&, const T&, CloneContext&)> copy;
    };

    template <class M>
    FieldTable& Field(const char* name, M T::*member) {
        entries_.push_back(Entry{
            name,
            [member](T& obj, const Json& j, LoadContext& ctx) { return FieldIO<M>::Read(obj.*member, j, ctx); },
            [member](const T& obj) { return FieldIO<M>::Write(obj.*member); },
            [member](T& dst, const T& src, CloneContext& cc) { FieldIO<M>::Copy(dst.*member, src.*member, cc); },
        });
        return *this;
    }
    // A number field that takes only values from `min` to `max`: anything else (and for
    // floats anything not finite) is a read error naming the field and its range.
    template <class M>
        requires std::is_arithmetic_v<M>
    FieldTable& Field(const char* name, M T::*member, M min, M max) {
        Field(name, member);
        entries_.back().read = [member, min, max](T& obj, const Json& j, LoadContext& ctx) {
            // Compared as written, before narrowing to M, so 1e39 for a float is out of range
            // rather than infinity.
            if (j.is_number()) {
                const double wide = j.get<double>();
                if (!(wide >= static_cast<double>(min) && wide <= static_cast<double>(max)))
                    return ctx.Fail("out of its range, " + Json(min).dump() + " to " + Json(max).dump());
            }
            M value{};
            if (!FieldIO<M>::Read(value, j, ctx)) return false;
            obj.*member = value;
            return true;
        };
        return *this;
    }
    // A field whose value must pass `check`, which returns what is wrong with a value (a
    // read error naming the field) or an empty text.
    template <class M, class Check>
        requires std::is_invocable_r_v<std::string, Check, const M&>
    FieldTable& Field(const char* name, M T::*member, Check check) {
        Field(name, member);
        entries_.back().read = [member, check](T& obj, const Json& j, LoadContext& ctx) {
            M value = obj.*member;
            if (!FieldIO<M>::Read(value, j, ctx)) return false;
            if (const std::string wrong = check(value); !wrong.empty()) return ctx.Fail(wrong);
            obj.*member = std::move(value);
            return true;
        };
        return *this;
    }
    // A field whose value `fix` puts right where it cannot stand (it returns what was wrong
    // and what stands in, or an empty text): a warning, and the load goes on.
    template <class M, class Fix>
        requires(std::is_invocable_r_v<std::string, Fix, M&> && !std::is_invocable_v<Fix, const M&>)
    FieldTable& Field(const char* name, M T::*member, Fix fix) {
        Field(name, member);
        entries_.back().read = [member, fix](T& obj, const Json& j, LoadContext& ctx) {
            M value = obj.*member;
            if (!FieldIO<M>::Read(value, j, ctx)) return false;
            if (const std::string wrong = fix(value); !wrong.empty()) ctx.Warn(wrong);
            obj.*member = std::move(value);
            return true;
        };
        return *this;
    }
    const std::vector<Entry>& entries() const { return entries_; }

private:
    std::vector<Entry> entries_;
};

// What `check` of a checked field says of a number outside [min, max], or empty.
inline std::string OutsideRange(double value, double min, double max) {
    if (value >= min && value <= max) return {};
    return "out of its range, " + Json(min).dump() + " to " + Json(max).dump();
}
inline std::string OutsideRange(const Vec3& v, double min, double max) {
    for (float c : {v.x, v.y, v.z})
        if (std::string wrong = OutsideRange(c, min, max); !wrong.empty()) return "each of x, y and z " + wrong;
    return {};
}

// A number as a person writes it (0.001, not 0.0010000000474974513).
inline std::string ShortNumber(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// For a fixing field: a number outside [min, max] becomes the nearer end of it (one that is
// not a number, `fallback`); says what was wrong and what stands in, or empty.
template <class N>
std::string KeepWithin(N& field, double min, double max, float fallback) {
    const float v = field;
    if (const std::string wrong = OutsideRange(v, min, max); wrong.empty()) return wrong;
    const float fixed = std::isfinite(v) ? static_cast<float>(std::clamp(double(v), min, max)) : fallback;
    field = fixed;
    return "out of its range, " + ShortNumber(min) + " to " + ShortNumber(max) + "; " + ShortNumber(fixed) + " stands in";
}
template <class N>
std::string KeepWithin(N& field, double min, double max, Vec3 fallback) {
    Vec3 v = field;
    if (OutsideRange(v, min, max).empty()) return {};
    float* parts[3] = {&v.x, &v.y, &v.z};
    const float* spare[3] = {&fallback.x, &fallback.y, &fallback.z};
    for (int i = 0; i < 3; ++i)
        *parts[i] = std::isfinite(*parts[i]) ? static_cast<float>(std::clamp(double(*parts[i]), min, max)) : *spare[i];
    field = v;
    return "each of x, y and z out of its range, " + ShortNumber(min) + " to " + ShortNumber(max) + "; [" +
           ShortNumber(v.x) + ", " + ShortNumber(v.y) + ", " + ShortNumber(v.z) + "] stands in";
}

template <class R>
concept Described = requires(FieldTable<R>& t) { R::Describe(t); };

template <class T>
const FieldTable<T>& TableOf() {
    static const FieldTable<T> table = [] {
        FieldTable<T> t;
        T::Describe(t);
        return t;
    }();
    return table;
}

// Reads a JSON object into a described value: members set fields by name; an unknown
// member is an error unless ctx.allowUnknownFields; missing members leave fields as they are.
template <class T>
bool ReadFields(T& obj, const Json& j, LoadContext& ctx, const std::vector<std::string>& skip = {}) {
    if (!j.is_object()) return ctx.Fail("expected an object");
    const auto& table = TableOf<T>();
    for (auto it = j.begin(); it != j.end(); ++it) {
        if (std::find(skip.begin(), skip.end(), it.key()) != skip.end()) continue;
        const typename FieldTable<T>::Entry* entry = nullptr;
        for (auto& e : table.entries())
            if (e.name == it.key()) entry = &e;
        if (!entry) {
            if (ctx.allowUnknownFields) continue;
            ctx.field = it.key();
            return ctx.Fail("no such field");
        }
        const std::string outer = ctx.field;
        ctx.field = outer.empty() ? it.key() : outer + "." + it.key();
        if (!entry->read(obj, it.value(), ctx)) return false;
        ctx.field = outer;
    }
    return true;
}

// Writes every field in declared order.
template <class T>
Json WriteFields(const T& obj) {
    Json j = Json::object();
    for (auto& e : TableOf<T>().entries()) j[e.name] = e.write(obj);
    return j;
}

template <class T>
void CopyFields(T& dst, const T& src, CloneContext& cc) {
    for (auto& e : TableOf<T>().entries()) e.copy(dst, src, cc);
}

// ---- Field IO for each supported type ----

template <>
struct FieldIO<bool> {
    static bool Read(bool& v, const Json& j, LoadContext& ctx) {
        if (!j.is_boolean()) return ctx.Fail("expected true or false");
        v = j.get<bool>();
        return true;
    }
    static Json Write(bool v) { return v; }
    static void Copy(bool& d, bool s, CloneContext&) { d = s; }
};

template <>
struct FieldIO<int> {
    static bool Read(int& v, const Json& j, LoadContext& ctx) {
        if (!j.is_number_integer()) return ctx.Fail("expected an integer");
        if (j.is_number_unsigned() && j.get<unsigned long long>() > static_cast<unsigned long long>(INT32_MAX))
            return ctx.Fail("integer out of the 32-bit range");
        const auto wide = j.get<long long>();
        if (wide < INT32_MIN || wide > INT32_MAX) return ctx.Fail("integer out of the 32-bit range");
        v = static_cast<int>(wide);
        return true;
    }
    static Json Write(int v) { return v; }
    static void Copy(int& d, int s, CloneContext&) { d = s; }
};

template <class F>
    requires std::is_floating_point_v<F>
struct FieldIO<F> {
    static bool Read(F& v, const Json& j, LoadContext& ctx) {
        if (!j.is_number()) return ctx.Fail("expected a number");
        // A number the type cannot hold would become infinity, which JSON cannot write back.
        const double wide = j.get<double>();
        if (!std::isfinite(wide) || std::fabs(wide) > static_cast<double>(std::numeric_limits<F>::max()))
            return ctx.Fail("number out of range");
        v = static_cast<F>(wide);
        return true;
    }
    static Json Write(F v) { return v; }
    static void Copy(F& d, F s, CloneContext&) { d = s; }
};

template <>
struct FieldIO<std::string> {
    static bool Read(std::string& v, const Json& j, LoadContext& ctx) {
        if (!j.is_string()) return ctx.Fail("expected a string");
        v = j.get<std::string>();
        return true;
    }
    static Json Write(const std::string& v) { return v; }
    static void Copy(std::string& d, const std::string& s, CloneContext&) { d = s; }
};

template <class T>
struct FieldIO<Noticed<T>> {
    static bool Read(Noticed<T>& v, const Json& j, LoadContext& ctx) {
        T value = v;
        if (!FieldIO<T>::Read(value, j, ctx)) return false;
        v = std::move(value);
        return true;
    }
    static Json Write(const Noticed<T>& v) { return FieldIO<T>::Write(v.get()); }
    static void Copy(Noticed<T>& d, const Noticed<T>& s, CloneContext& cc) {
        T value = d;
        FieldIO<T>::Copy(value, s.get(), cc);
        d = std::move(value);
    }
};

template <>
struct FieldIO<Vec3> {
    static bool Read(Vec3& v, const Json& j, LoadContext& ctx) {
        if (!j.is_array() || j.size() != 3 || !j[0].is_number() || !j[1].is_number() || !j[2].is_number())
            return ctx.Fail("expected [x, y, z]");
        // Each a float's number (1e39 would be infinity, and every place computed from it NaN).
        Vec3 read;
        if (!FieldIO<float>::Read(read.x, j[0], ctx) || !FieldIO<float>::Read(read.y, j[1], ctx) ||
            !FieldIO<float>::Read(read.z, j[2], ctx))
            return false;
        v = read;
        return true;
    }
    static Json Write(Vec3 v) { return Json::array({v.x, v.y, v.z}); }
    static void Copy(Vec3& d, Vec3 s, CloneContext&) { d = s; }
};

template <>
struct FieldIO<Quat> {
    static bool Read(Quat& v, const Json& j, LoadContext& ctx) {
        if (j.is_array() && j.size() == 3 && j[0].is_number() && j[1].is_number() && j[2].is_number()) {
            Vec3 degrees;
            if (!FieldIO<Vec3>::Read(degrees, j, ctx)) return false;
            v = Quat::Euler(degrees.x, degrees.y, degrees.z);
            return true;
        }
        if (!j.is_array() || j.size() != 4) return ctx.Fail("expected [x, y, z, w] or Euler degrees [x, y, z]");
        for (auto& e : j)
            if (!e.is_number()) return ctx.Fail("expected numbers");
        Quat read;
        if (!FieldIO<float>::Read(read.x, j[0], ctx) || !FieldIO<float>::Read(read.y, j[1], ctx) ||
            !FieldIO<float>::Read(read.z, j[2], ctx) || !FieldIO<float>::Read(read.w, j[3], ctx))
            return false;
        // No rotation has length 0: every place turned by it would be NaN.
        const double length = static_cast<double>(read.x) * read.x + static_cast<double>(read.y) * read.y +
                              static_cast<double>(read.z) * read.z + static_cast<double>(read.w) * read.w;
        if (!(length > 1e-12) || !std::isfinite(length)) return ctx.Fail("a rotation of length 0");
        v = read;
        return true;
    }
    static Json Write(Quat v) { return Json::array({v.x, v.y, v.z, v.w}); }
    static void Copy(Quat& d, Quat s, CloneContext&) { d = s; }
};

template <>
struct FieldIO<std::shared_ptr<AudioClip>> {
    static bool Read(std::shared_ptr<AudioClip>& v, const Json& j, LoadContext& ctx);
    static Json Write(const std::shared_ptr<AudioClip>& v) { return v ? Json(v->name) : Json(nullptr); }
    static void Copy(std::shared_ptr<AudioClip>& d, const std::shared_ptr<AudioClip>& s, CloneContext&) { d = s; }
};

template <>
struct FieldIO<std::shared_ptr<Sprite>> {
    static bool Read(std::shared_ptr<Sprite>& v, const Json& j, LoadContext& ctx);
    static Json Write(const std::shared_ptr<Sprite>& v) { return v ? Json(v->name) : Json(nullptr); }
    static void Copy(std::shared_ptr<Sprite>& d, const std::shared_ptr<Sprite>& s, CloneContext&) { d = s; }
};

namespace detail {
std::string RefPath(const GameObject* go);
}

template <class T>
struct FieldIO<Ref<T>> {
    static bool Read(Ref<T>& v, const Json& j, LoadContext& ctx) {
        if (j.is_null()) {
            v.reset();
            return true;
        }
        if (!j.is_string()) return ctx.Fail("expected an object path or null");
        // Resolved once the whole scene exists; the slot stays valid (objects do not move).
        Ref<T>* slot = &v;
        ctx.deferred.push_back([slot, path = j.get<std::string>(), object = ctx.object, component = ctx.component,
                                field = ctx.field](LoadContext& c) {
            c.object = object;
            c.component = component;
            c.field = field;
            GameObject* go = c.ResolveObject(path);
            if (!go) return c.Fail("no object at '" + path + "'");
            if constexpr (std::is_same_v<T, GameObject>) {
                *slot = go->ref();
            } else if constexpr (std::is_same_v<T, Transform>) {
                *slot = TransformRef(*go);
            } else {
                *slot = go->GetComponentRef<T>();
                if (!slot->alive()) return c.Fail("'" + path + "' has no " + T::kTypeName);
            }
            return true;
        });
        return true;
    }
    static Json Write(const Ref<T>& v) {
        T* p = v.get();
        if (!p) return nullptr;
        if constexpr (std::is_same_v<T, GameObject>) return detail::RefPath(p);
        else return detail::RefPath(&p->gameObject());
    }
    static void Copy(Ref<T>& d, const Ref<T>& s, CloneContext& cc) {
        d = s;
        T* p = s.get();
        if (!p) return;
        if constexpr (std::is_same_v<T, GameObject>) {
            if (auto it = cc.objects.find(p); it != cc.objects.end()) d = it->second->ref();
        } else if constexpr (std::is_same_v<T, Transform>) {
            if (auto it = cc.objects.find(&p->gameObject()); it != cc.objects.end()) d = TransformRef(*it->second);
        } else {
            if (auto it = cc.components.find(p); it != cc.components.end())
                d = it->second->template refAs<T>();
        }
    }
};

template <class T>
struct FieldIO<std::vector<T>> {
    static bool Read(std::vector<T>& v, const Json& j, LoadContext& ctx) {
        if (!j.is_array()) return ctx.Fail("expected a list");
        v.clear();
        v.resize(j.size());  // sized once: deferred references keep pointing at these slots
        const std::string outer = ctx.field;
        for (std::size_t i = 0; i < j.size(); ++i) {
            ctx.field = outer + "[" + std::to_string(i) + "]";
            if (!FieldIO<T>::Read(v[i], j[i], ctx)) return false;
        }
        ctx.field = outer;
        return true;
    }
    static Json Write(const std::vector<T>& v) {
        Json a = Json::array();
        for (auto& e : v) a.push_back(FieldIO<T>::Write(e));
        return a;
    }
    static void Copy(std::vector<T>& d, const std::vector<T>& s, CloneContext& cc) {
        d.resize(s.size());
        for (std::size_t i = 0; i < s.size(); ++i) FieldIO<T>::Copy(d[i], s[i], cc);
    }
};

template <Described R>
struct FieldIO<R> {
    static bool Read(R& v, const Json& j, LoadContext& ctx) { return ReadFields(v, j, ctx); }
    static Json Write(const R& v) { return WriteFields(v); }
    static void Copy(R& d, const R& s, CloneContext& cc) { CopyFields(d, s, cc); }
};

// ---- Component types by name ----

struct ComponentType {
    std::string name;
    std::function<Component&(GameObject&)> add;
    std::function<bool(Component&, const Json&, LoadContext&)> read;
    std::function<void(Component&, const Component&, CloneContext&)> copy;
};

class ComponentRegistry {
public:
    static void Add(ComponentType type);
    static const ComponentType* Find(std::string_view name);

    template <class T>
    static void Register() {
        Add(ComponentType{
            T::kTypeName,
            [](GameObject& go) -> Component& { return go.AddComponent<T>(); },
            [](Component& c, const Json& j, LoadContext& ctx) {
                return ReadFields(static_cast<T&>(c), j, ctx, {"type"});
            },
            [](Component& d, const Component& s, CloneContext& cc) {
                CopyFields(static_cast<T&>(d), static_cast<const T&>(s), cc);
            },
        });
    }
};

// The engine's own component types (UI, audio, physics, particles).
void RegisterEngineComponents();

}  // namespace engine
