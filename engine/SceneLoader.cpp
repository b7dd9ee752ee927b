#include "engine/SceneLoader.h"

#include <fstream>
#include <sstream>

#include "engine/Log.h"

namespace engine {

namespace {

bool ReadObject(Engine& engine, const Json& entry, Transform* parent, bool isTemplate, LoadContext& ctx,
                const std::string& parentPath) {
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

    for (auto it = entry.begin(); it != entry.end(); ++it) {
        static const char* known[] = {"name", "active", "tag", "position", "rotation", "components", "children"};
        if (std::find(std::begin(known), std::end(known), it.key()) == std::end(known)) {
            ctx.field = it.key();
            return ctx.Fail("unknown object member");
        }
    }

    GameObject& go = isTemplate && !parent ? engine.CreateTemplate(name) : engine.CreateObject(name, parent);
    if (auto a = entry.find("active"); a != entry.end()) {
        ctx.field = "active";
        bool active = true;
        if (!FieldIO<bool>::Read(active, *a, ctx)) return false;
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
    ctx.field.clear();

    if (auto comps = entry.find("components"); comps != entry.end()) {
        if (!comps->is_array()) return ctx.Fail("\"components\" must be a list");
        for (auto& c : *comps) {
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
            Component& comp = ct->add(go);
            if (!ct->read(comp, c, ctx)) return false;
        }
    }
    if (auto kids = entry.find("children"); kids != entry.end()) {
        ctx.component.clear();
        if (!kids->is_array()) return ctx.Fail("\"children\" must be a list");
        for (auto& k : *kids)
            if (!ReadObject(engine, k, &go.transform(), isTemplate, ctx, path)) return false;
    }
    return true;
}

}  // namespace

LoadResult LoadSceneData(Engine& engine, Scene& scene, const Json& data, const std::string& file) {
    LoadContext ctx;
    ctx.engine = &engine;
    ctx.scene = &scene;
    ctx.file = file;
    auto fail = [&] { return LoadResult{false, ctx.error}; };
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
    for (const char* section : {"templates", "objects"}) {
        auto list = data.find(section);
        if (list == data.end()) continue;
        if (!list->is_array()) {
            ctx.Fail(std::string("\"") + section + "\" must be a list");
            return fail();
        }
        const bool isTemplate = std::string_view(section) == "templates";
        for (auto& entry : *list)
            if (!ReadObject(engine, entry, nullptr, isTemplate, ctx, "")) return fail();
    }
    // Every object exists now: resolve references.
    for (auto& resolve : ctx.deferred)
        if (!resolve(ctx)) return fail();
    return {};
}

LoadResult LoadSceneFile(Engine& engine, Scene& scene, const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) return {false, path.string() + ": cannot be opened"};
    std::stringstream buffer;
    buffer << in.rdbuf();
    Json data = Json::parse(buffer.str(), nullptr, false);
    if (data.is_discarded()) return {false, path.string() + ": not valid JSON"};
    return LoadSceneData(engine, scene, data, path.filename().string());
}

SceneFactory SceneFromFile(std::filesystem::path path) {
    return [path = std::move(path)](Engine& engine, Scene& scene) {
        LoadResult r = LoadSceneFile(engine, scene, path);
        if (!r.ok) LogError("Scene load failed: " + r.error);
        return r.ok;
    };
}

}  // namespace engine
