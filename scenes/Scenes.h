#pragma once
// The game's authored content: every component type the scene files may name, and the
// three scenes by build index (0 first scene, 1 menu, 2 level).
#include <filesystem>
#include <vector>

#include "engine/Engine.h"

namespace scenes {

inline constexpr int kFirstScene = 0;
inline constexpr int kMenuScene = 1;
inline constexpr int kLevelScene = 2;

// Registers the engine's and the game's component types (idempotent).
void RegisterComponents();

// Where the scene files are: $DUSTLINE_ASSETS when set, else the source tree's assets/.
std::filesystem::path AssetsDir();

// The build list: first.json, menu.json, level.json under <assets>/scenes.
std::vector<engine::SceneFactory> BuildList(const std::filesystem::path& assets = AssetsDir());

}  // namespace scenes
