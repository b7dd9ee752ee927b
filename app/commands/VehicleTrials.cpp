/*
 * Puts the vehicle templates of a level scene through the test track and writes their figures as
 * JSON. The scene is read and checked first, each template with a VehicleController is then
 * measured on its own, and the finished table goes to the given stream or to a file. One vehicle
 * that fails ends the whole measurement, so a partial table is never written.
 */
#include "app/commands/VehicleTrials.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/process/Stop.h"
#include "engine/Files.h"
#include "engine/SceneLoader.h"
#include "scenes/Scenes.h"

namespace app {

namespace {

// An entry that is not an object or has no component array simply is no vehicle; it is skipped,
// not reported.
bool IsVehicle(const engine::Json& object) {
    if (!object.is_object() || !object.contains("components") || !object["components"].is_array()) return false;
    for (const engine::Json& c : object["components"])
        if (c.is_object() && c.value("type", "") == "VehicleController") return true;
    return false;
}

std::string Figure(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(v));
    return text;
}

}  // namespace

VehicleTrials MeasureVehicles(const std::filesystem::path& levelScene) {
    VehicleTrials out;
    const std::string file = levelScene.string();
    std::string text;
    if (const std::string why = engine::files::ReadText(levelScene, engine::kMaxSceneFileBytes, text); !why.empty()) {
        out.error = file + ": cannot be opened (" + why + ")";
        return out;
    }
    // With exceptions turned off, a syntax error gives a discarded value. Valid JSON whose root is
    // not an object, such as [], gets the same message.
    const engine::Json scene = engine::Json::parse(text, nullptr, false);
    if (scene.is_discarded() || !scene.is_object()) {
        out.error = file + ": not valid JSON";
        return out;
    }

    scenes::RegisterComponents();
    // A named empty array gives the reference below something to bind to, so a scene without
    // templates ends at the "no vehicle templates" error.
    const engine::Json none = engine::Json::array();
    const engine::Json& templates = scene.contains("templates") ? scene["templates"] : none;
    for (const engine::Json& t : templates) {
        if (!IsVehicle(t)) continue;
        // Checked before each vehicle, so a stop request need not wait for all the trials.
        ThrowIfStopped();
        VehicleTrial trial;
        trial.name = t.value("name", "");
        // The template alone in the test track's scene, as an object of its own.
        const vehicle::TrialResult r = vehicle::RunTrials([&](engine::Engine& e, engine::Scene& s, std::string& error) {
            engine::Json data = {{"objects", engine::Json::array({t})}};
            const engine::LoadResult loaded = engine::LoadSceneData(e, s, data, levelScene.filename().string());
            if (!loaded.ok) error = loaded.error;
            return loaded.ok;
        });
        if (!r.ok) {
            out.error = file + ": vehicle '" + trial.name + "': " + r.error;
            // Drops the vehicles already measured, so a failed result carries no figures.
            out.vehicles.clear();
            return out;
        }
        trial.figures = r.figures;
        out.vehicles.push_back(std::move(trial));
    }
    if (out.vehicles.empty()) {
        out.error = file + ": no vehicle templates";
        return out;
    }
    out.ok = true;
    return out;
}

std::string TrialsJson(const VehicleTrials& trials) {
    std::string text = "{\"vehicles\": [\n";
    for (std::size_t i = 0; i < trials.vehicles.size(); ++i) {
        const VehicleTrial& v = trials.vehicles[i];
        const vehicle::TrialFigures& f = v.figures;
        // The name is dumped as JSON so that quotes in it are escaped. Every row but the last gets
        // a comma.
        text += "  {\"name\": " + engine::Json(v.name).dump() + ", \"acceleration\": " + Figure(f.acceleration) +
                ", \"topSpeed\": " + Figure(f.topSpeed) + ", \"cornering\": " + Figure(f.cornering) +
                ", \"stopping\": " + Figure(f.stopping) + "}" + (i + 1 < trials.vehicles.size() ? "," : "") + "\n";
    }
    text += "]}\n";
    return text;
}

int RunTrials(const TrialsOptions& options, std::ostream& out, std::ostream& err) {
    const std::filesystem::path scene =
        options.scene.empty() ? scenes::AssetsDir() / "scenes" / "level.json" : std::filesystem::path(options.scene);
    const VehicleTrials trials = MeasureVehicles(scene);
    if (!trials.ok) {
        err << "dustline trials: " << trials.error << "\n";
        return 1;
    }
    const std::string text = TrialsJson(trials);
    if (options.outFile.empty()) {
        out << text;
        return 0;
    }
    // WriteWhole returns its reason as text, with empty meaning success. The file is first touched
    // here, so a failed measurement leaves an earlier one as it was.
    if (const std::string why = engine::files::WriteWhole(options.outFile, text); !why.empty()) {
        err << "dustline trials: " << why << "\n";
        return 1;
    }
    return 0;
}

}  // namespace app
