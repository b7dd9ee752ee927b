/*
 * Reads authored JSON values into component fields and keeps the table of component types by name.
 * Each Describe ties the names used in the data to members of one component, some with a range
 * check. Clip and sprite readers turn a name into a shared asset through the engine held by the
 * LoadContext, and the same context turns object paths into scene objects. Problems are gathered
 * in that context with the place they occurred: one error, any number of warnings.
 */
#include "engine/Fields.h"

#include <map>

#include "engine/Audio.h"
#include "engine/Engine.h"
#include "engine/Physics.h"
#include "engine/Ui.h"

namespace engine {

// Always returns false, so a reader can report and give up in one statement. Parts of the place
// that are unknown are left out: with file a.json, object Lid, component Text and field text, the
// line starts "a.json: object 'Lid', component Text, field 'text': ".
bool LoadContext::Fail(const std::string& what) {
    if (!error.empty()) return false;  // the first error is the one that matters
    error = file.empty() ? std::string("data") : file;
    if (!object.empty()) error += ": object '" + object + "'";
    if (!component.empty()) error += ", component " + component;
    if (!field.empty()) error += ", field '" + field + "'";
    error += ": " + what;
    return false;
}

// Unlike Fail, keeps every message in order and leaves error alone, so a warning does not mark the
// load as failed.
void LoadContext::Warn(const std::string& what) {
    std::string line = file.empty() ? std::string("data") : file;
    if (!object.empty()) line += ": object '" + object + "'";
    if (!component.empty()) line += ", component " + component;
    if (!field.empty()) line += ", field '" + field + "'";
    warnings.push_back(line + ": " + what);
}

// Null without a scene. "template:Coin/Glow" looks up "Coin/Glow" among the templates; a path
// without the prefix is searched from the scene's roots.
GameObject* LoadContext::ResolveObject(const std::string& path) {
    if (!scene) return nullptr;
    constexpr std::string_view kTemplate = "template:";
    // rfind from position 0 can match only at the start, so "template:" further along a path is
    // not taken for the prefix.
    if (path.rfind(kTemplate, 0) == 0) return scene->FindTemplate(std::string_view(path).substr(kTemplate.size()));
    return scene->FindPath(path);
}

namespace detail {
std::string RefPath(const GameObject* go) {
    if (!go) return {};
    return go->Path();
}
}  // namespace detail

// JSON null clears the clip and needs no engine. On a failure v keeps its earlier value.
bool FieldIO<std::shared_ptr<AudioClip>>::Read(std::shared_ptr<AudioClip>& v, const Json& j, LoadContext& ctx) {
    if (j.is_null()) {
        v.reset();
        return true;
    }
    if (!j.is_string()) return ctx.Fail("expected a clip name or null");
    if (!ctx.engine) return ctx.Fail("clips need an engine");
    v = ctx.engine->assets().Clip(j.get<std::string>());
    return true;
}

bool FieldIO<std::shared_ptr<Sprite>>::Read(std::shared_ptr<Sprite>& v, const Json& j, LoadContext& ctx) {
    if (j.is_null()) {
        v.reset();
        return true;
    }
    if (!j.is_string()) return ctx.Fail("expected a sprite name or null");
    if (!ctx.engine) return ctx.Fail("sprites need an engine");
    v = ctx.engine->assets().SpriteNamed(j.get<std::string>());
    return true;
}

namespace {
// Built on first call, so registration is possible even during static initialization. The
// transparent std::less<> lets Find search by string_view without building a string.
std::map<std::string, ComponentType, std::less<>>& Types() {
    static std::map<std::string, ComponentType, std::less<>> types;
    return types;
}
}  // namespace

void ComponentRegistry::Add(ComponentType type) {
    // The key needs its own copy, because type, name included, is moved into the value. Adding a
    // name again replaces the earlier entry.
    auto name = type.name;
    Types().insert_or_assign(std::move(name), std::move(type));
}

// Null for an unknown name. Map nodes do not move, so the pointer stays valid while further types
// are added.
const ComponentType* ComponentRegistry::Find(std::string_view name) {
    auto it = Types().find(name);
    return it == Types().end() ? nullptr : &it->second;
}


// ---- The engine's own component types ----

void Text::Describe(FieldTable<Text>& t) {
    t.Field("text", &Text::text_);
}

void Image::Describe(FieldTable<Image>& t) {
    t.Field("sprite", &Image::sprite).Field("fillAmount", &Image::fill_);
}

void ButtonBinding::Describe(FieldTable<ButtonBinding>& t) {
    t.Field("target", &ButtonBinding::target)
        .Field("component", &ButtonBinding::component)
        .Field("op", &ButtonBinding::op)
        .Field("arg", &ButtonBinding::arg);
}

void Button::Describe(FieldTable<Button>& t) {
    t.Field("interactable", &Button::interactable).Field("onClick", &Button::onClick);
}

void AudioSource::Describe(FieldTable<AudioSource>& t) {
    t.Field("channel", &AudioSource::channel)
        .Field("clip", &AudioSource::clip)
        .Field("loop", &AudioSource::loop)
        .Field("volume", &AudioSource::volume_)
        .Field("playOnAwake", &AudioSource::playOnAwake);
}

void Rigidbody::Describe(FieldTable<Rigidbody>& t) {
    // The lambdas hand KeepWithin the allowed range and a last value, here 1 for mass. The flag
    // and both dampings have no such check.
    t.Field("isKinematic", &Rigidbody::isKinematic)
        .Field("mass", &Rigidbody::mass, [](Noticed<float>& m) { return KeepWithin(m, kMinMass, kMaxMass, 1.0f); })
        .Field("centerOfMass", &Rigidbody::centerOfMass,
               [](Noticed<Vec3>& c) { return KeepWithin(c, -kMaxExtent, kMaxExtent, Vec3{}); })
        .Field("linearDamping", &Rigidbody::linearDamping)
        .Field("angularDamping", &Rigidbody::angularDamping);
}

void Collider::Describe(FieldTable<Collider>& t) {
    // Size has a lower bound of kMinSize, while center is an offset and may be negative, down to
    // -kMaxExtent.
    t.Field("isTrigger", &Collider::isTrigger)
        .Field("bounciness", &Collider::bounciness, [](Noticed<float>& v) { return KeepWithin(v, 0.0, 1.0, 0.0f); })
        .Field("size", &Collider::size, [](Noticed<Vec3>& v) { return KeepWithin(v, kMinSize, kMaxExtent, Vec3{1, 1, 1}); })
        .Field("center", &Collider::center, [](Noticed<Vec3>& v) { return KeepWithin(v, -kMaxExtent, kMaxExtent, Vec3{}); })
        .Field("shape", &Collider::shape);
}

void Terrain::Describe(FieldTable<Terrain>& t) {
    t.Field("size", &Terrain::size, [](Noticed<float>& v) { return KeepWithin(v, 0, kMaxTerrainSize, 0.0f); });
}

void RegisterEngineComponents() {
    ComponentRegistry::Register<Text>();
    ComponentRegistry::Register<Image>();
    ComponentRegistry::Register<Button>();
    ComponentRegistry::Register<AudioSource>();
    ComponentRegistry::Register<Rigidbody>();
    ComponentRegistry::Register<Collider>();
    ComponentRegistry::Register<Terrain>();
    ComponentRegistry::Register<ParticleSystem>();
}

}  // namespace engine
