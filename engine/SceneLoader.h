#pragma once
// Scenes as data. A scene file is a JSON object:
//
//   { "objects":   [ <object>, ... ],     the hierarchy, roots in order
//     "templates": [ <object>, ... ] }    copied by Instantiate, never in the hierarchy
//
//   <object> = { "name": "HUD", "active": true, "tag": "Untagged",
//                "position": [x, y, z], "rotation": [x, y, z, w] or Euler degrees [x, y, z],
//                "components": [ { "type": "Text", "text": "LEVEL 1" }, ... ],
//                "children": [ <object>, ... ] }
//
// Component members other than "type" are its fields, read through the type's field table;
// positions and rotations are local to the parent. References name objects by path (see
// Fields.h). Anything the loader cannot read is an error naming the file, object and field.
#include <filesystem>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/JsonFwd.h"

namespace engine {

// A scene file is a few hundred kilobytes; one past this is refused rather than read.
inline constexpr std::size_t kMaxSceneFileBytes = 64u << 20;
// Objects nest no deeper than this (the game's deepest is a dozen levels): deeper data is
// an error, not a recursion that runs out of stack.
inline constexpr int kMaxObjectDepth = 64;

struct LoadResult {
    bool ok = true;
    std::string error;
    // Values that were out of their range and stood in for (each also an error line in the
    // log): the scene still loads.
    std::vector<std::string> warnings;
};

// Builds the objects described by `data` into `scene` (the engine's active scene while it
// is being built). `file` names the source in error messages.
LoadResult LoadSceneData(Engine& engine, Scene& scene, const Json& data, const std::string& file);
LoadResult LoadSceneFile(Engine& engine, Scene& scene, const std::filesystem::path& path);

// A scene factory for the build list that loads `path` and logs any error.
SceneFactory SceneFromFile(std::filesystem::path path);

}  // namespace engine
