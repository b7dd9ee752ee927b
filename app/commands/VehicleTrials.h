#pragma once
// `dustline trials`: every vehicle of the level scene on the test track (vehicle/Trials.h),
// its four figures written as JSON. The showroom's bars are made from that file
// (scripts/gen-menu-scenes reads assets/data/vehicle-trials.json).
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "vehicle/Trials.h"

namespace app {

struct VehicleTrial {
    std::string name;
    vehicle::TrialFigures figures;
};

struct VehicleTrials {
    bool ok = false;
    std::string error;  // names the file, and the vehicle when one of them failed
    std::vector<VehicleTrial> vehicles;  // in the scene's template order
};

// Measures every template of `levelScene` that carries a VehicleController.
VehicleTrials MeasureVehicles(const std::filesystem::path& levelScene);

// {"vehicles": [{"name", "acceleration", "topSpeed", "cornering", "stopping"}, ...]}, the
// figures to three decimals, one vehicle a line.
std::string TrialsJson(const VehicleTrials& trials);

struct TrialsOptions {
    std::string scene;    // default: the level scene under the assets
    std::string outFile;  // default: standard output
};

// Returns the exit status: 0 measured and written, 1 a scene that cannot be read or a
// vehicle that cannot be built (the message on `err` names it), or an output that cannot
// be written.
int RunTrials(const TrialsOptions& options, std::ostream& out, std::ostream& err);

}  // namespace app
