/*
 * Turns scene JSON into live objects in three passes: build templates and then the hierarchy, run
 * the deferred reference resolvers, then check button bindings against the resolved targets. One
 * LoadContext travels through all of them, carrying the object, component and field being read, so
 * that a failure deep in the recursion can name its place. The first failure ends the load, and
 * objects built before it are not removed here. Callers enter with parsed data, with a path, or
 * through a factory that loads on demand.
 */
#include "engine/SceneLoader.h"

#include <fstream>
#include <sstream>

#include "engine/Fields.h"
#include "engine/Files.h"
#include "engine/Log.h"
#include "engine/Ui.h"

namespace engine {

namespace {

// Builds one entry and then, recursively, its children. The order is fixed: validate the member
// names, create the object, set its own state, add components, descend. False means ctx already
// holds the error, so callers just pass it up.
bool ReadObject(Engine& engine, const Json& entry, Transform* parent, bool isTemplate, LoadContext& ctx,
                const std::string& parentPath, int depth) {
    // Roots come in at depth 1, so with a limit of 64 the 64th level still loads and the 65th
    // fails. The error names the parent, since this entry's name has not been read yet.
    if (depth > kMaxObjectDepth) {
        ctx.object = parentPath;
        return ctx.Fail("objects nest more than " + std::to_string(kMaxObjectDepth) + " deep");
    }
    if (!entry.is_object()) return ctx.Fail("an object entry must be a JSON object");
    auto nameIt = entry.find("name");
    if (nameIt == entry.end() || !nameIt->is_string()) {
        ctx.object = parentPath.empty() ? "?" : parentPath + "/?";
        return ctx.Fail("every object needs a \"name\" string");
    }
    const std::string name = nameIt->get<std::string>();
    const std::string path = parentPath.empty() ? name : parentPath + "/" + name;
    ctx.object = path;
    ctx.component.clear();
    ctx.field.clear();

    // Runs before anything is created, so a misspelt member such as "postion" is an error and
    // leaves no half-built object for this entry.
    for (auto it = entry.begin(); it != entry.end(); ++it) {
        static const char* known[] = {"name", "active", "tag", "position", "rotation", "components", "children"};
        if (std::find(std::begin(known), std::end(known), it.key()) == std::end(known)) {
            ctx.field = it.key();
            return ctx.Fail("unknown object member");
        }
    }

    // Only the root of a template goes through CreateTemplate; its descendants have a parent and
    // are created beneath it like ordinary children.
    GameObject& go = isTemplate && !parent ? engine.CreateTemplate(name) : engine.CreateObject(name, parent);
    if (auto a = entry.find("active"); a != entry.end()) {
        ctx.field = "active";
        bool active = true;
        if (!FieldIO<bool>::Read(active, *a, ctx)) return false;
        // The flag is set before this entry's components and children exist, so they are added
        // under an object that already has its active state.
        go.SetActiveSilently(active);
        go.RefreshHierarchyState(false);
    }
    if (auto t = entry.find("tag"); t != entry.end()) {
        ctx.field = "tag";
        std::string tag;
        if (!FieldIO<std::string>::Read(tag, *t, ctx)) return false;
        go.SetTag(tag);
    }
    if (auto p = entry.find("position"); p != entry.end()) {
        ctx.field = "position";
        Vec3 v;
        if (!FieldIO<Vec3>::Read(v, *p, ctx)) return false;
        go.transform().SetLocalPosition(v);
    }
    if (auto r = entry.find("rotation"); r != entry.end()) {
        ctx.field = "rotation";
        Quat q;
        if (!FieldIO<Quat>::Read(q, *r, ctx)) return false;
        go.transform().SetLocalRotation(q);
    }
    // Without this, an error in the component list would be blamed on the last field read above,
    // such as "rotation".
    ctx.field.clear();

    if (auto comps = entry.find("components"); comps != entry.end()) {
        if (!comps->is_array()) return ctx.Fail("\"components\" must be a list");
        for (auto& c : *comps) {
            // Reset for every entry, so a malformed second component is not reported under the
            // first one's type.
            ctx.object = path;
            ctx.component.clear();
            ctx.field.clear();
            auto type = c.is_object() ? c.find("type") : c.end();
            if (!c.is_object() || type == c.end() || !type->is_string())
                return ctx.Fail("every component needs a \"type\" string");
            const std::string typeName = type->get<std::string>();
            ctx.component = typeName;
            const ComponentType* ct = ComponentRegistry::Find(typeName);
            if (!ct) return ctx.Fail("unknown component type");
            // The component is attached first and its fields are read into it in place; a failed
            // read leaves it on the object.
            Component& comp = ct->add(go);
            if (!ct->read(comp, c, ctx)) return false;
        }
    }
    if (auto kids = entry.find("children"); kids != entry.end()) {
        ctx.component.clear();
        if (!kids->is_array()) return ctx.Fail("\"children\" must be a list");
        // The path goes down with the recursion: "Score" under "HUD" reports as "HUD/Score".
        // ctx.object is left at the last descendant, which is why components are read before
        // children.
        for (auto& k : *kids)
            if (!ReadObject(engine, k, &go.transform(), isTemplate, ctx, path, depth + 1)) return false;
    }
    return true;
}

// A button's bindings name operations that their targets offer, with arguments that those
// take, so that a wrong name in a scene file is an error when the scene loads rather than a
// button that does nothing when it is pressed. The component is picked as a tap picks it.
bool CheckBindings(const GameObject& go, LoadContext& ctx) {
    for (const auto& c : go.components()) {
        const auto* button = dynamic_cast<const Button*>(c.get());
        if (!button) continue;
        for (std::size_t i = 0; i < button->onClick.size(); ++i) {
            const ButtonBinding& b = button->onClick[i];
            ctx.object = go.Path();
            ctx.component = Button::kTypeName;
            ctx.field = "onClick[" + std::to_string(i) + "]";
            const GameObject* target = b.target.get();
            // This relies on the deferred references having been resolved; run earlier, the check
            // could reject a button whose target is merely still pending.
            if (!target) return ctx.Fail("the operation '" + b.op + "' has no target");
            const Component* chosen = nullptr;
            // The first match wins. With no component named, that is the first one offering the
            // operation; with one named, it is the first of that type, even if only a later one of
            // the same type has the operation.
            for (const auto& candidate : target->components())
                if (!chosen && (b.component.empty() ? candidate->HasOp(b.op) : b.component == candidate->TypeName()))
                    chosen = candidate.get();
            if (!chosen && !b.component.empty()) return ctx.Fail("'" + target->Path() + "' has no " + b.component);
            // Reached with nothing chosen only when the binding names no component; a named
            // component that lacks the operation ends here too.
            if (!chosen || !chosen->HasOp(b.op))
                return ctx.Fail("no operation named '" + b.op + "' on '" + target->Path() + "'");
            if (!chosen->AcceptsArg(b.op, b.arg))
                return ctx.Fail("the operation '" + b.op + "' cannot take the argument '" + b.arg + "'");
        }
    }
    for (const auto& child : go.children())
        if (!CheckBindings(*child, ctx)) return false;
    return true;
}

}  // namespace

LoadResult LoadSceneData(Engine& engine, Scene& scene, const Json& data, const std::string& file) {
    LoadContext ctx;
    ctx.engine = &engine;
    ctx.scene = &scene;
    ctx.file = file;
    // Captures by reference, so it picks up whatever error ctx.Fail recorded just before the call.
    auto fail = [&] { return LoadResult{false, ctx.error, {}}; };
    if (!data.is_object()) {
        ctx.Fail("a scene must be a JSON object");
        return fail();
    }
    for (auto it = data.begin(); it != data.end(); ++it)
        if (it.key() != "objects" && it.key() != "templates") {
            ctx.field = it.key();
            ctx.Fail("unknown scene member");
            return fail();
        }
    // The order comes from this list and not from the file: templates are built first even when
    // "objects" is written above them.
    for (const char* section : {"templates", "objects"}) {
        auto list = data.find(section);
        if (list == data.end()) continue;
        if (!list->is_array()) {
            ctx.Fail(std::string("\"") + section + "\" must be a list");
            return fail();
        }
        const bool isTemplate = std::string_view(section) == "templates";
        for (auto& entry : *list)
            if (!ReadObject(engine, entry, nullptr, isTemplate, ctx, "", 1)) return fail();
    }
    // Every object exists now: resolve references.
    for (auto& resolve : ctx.deferred)
        if (!resolve(ctx)) return fail();
    for (const auto& root : scene.roots())
        if (!CheckBindings(*root, ctx)) return fail();
    // Logged only once the load has succeeded, and before the list is moved into the result.
    for (const std::string& w : ctx.warnings) LogError(w);
    return {true, {}, std::move(ctx.warnings)};
}

LoadResult LoadSceneFile(Engine& engine, Scene& scene, const std::filesystem::path& path) {
    std::string text;
    // ReadText answers with the reason for a failure; an empty string means the text was read.
    if (const std::string why = files::ReadText(path, kMaxSceneFileBytes, text); !why.empty())
        return {false, path.string() + ": cannot be opened (" + why + ")", {}};
    // The false turns off parse exceptions: bad JSON comes back as a discarded value, tested on
    // the next line.
    Json data = Json::parse(text, nullptr, false);
    if (data.is_discarded()) return {false, path.string() + ": not valid JSON", {}};
    return LoadSceneData(engine, scene, data, path.filename().string());
}

// The lambda owns its copy of the path and reads the file on each call, so a scene loaded again
// reflects the file as it is then. The error text is logged here because the factory hands back
// only a bool.
SceneFactory SceneFromFile(std::filesystem::path path) {
    return [path = std::move(path)](Engine& engine, Scene& scene) {
        LoadResult r = LoadSceneFile(engine, scene, path);
        if (!r.ok) LogError("Scene load failed: " + r.error);
        return r.ok;
    };
}

}  // namespace engine
