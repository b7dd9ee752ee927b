// The scene loader on any text: a scene file it cannot read is an error naming what is
// wrong, never a crash; a scene it reads also runs a few frames and unloads.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/SceneLoader.h"
#include "scenes/Scenes.h"

namespace {

engine::Json Parsed(std::string_view text) { return engine::Json::parse(text, nullptr, false); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    scenes::RegisterComponents();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const engine::Json scene = Parsed(std::string_view(reinterpret_cast<const char*>(data), size));
    if (scene.is_discarded()) return 0;
    engine::EngineConfig config;
    config.buildScenes = {[&scene](engine::Engine& e, engine::Scene& s) {
        return engine::LoadSceneData(e, s, scene, "fuzz.json").ok;
    }};
    engine::Engine engine(std::move(config));
    if (!engine.Launch()) return 0;
    for (int frame = 0; frame < 3; ++frame) engine.Step();
    return 0;
}
