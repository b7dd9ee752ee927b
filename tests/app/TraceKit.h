#pragma once
// Running a scenario through `dustline sim` in-process and reading its trace records.
#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/Sim.h"

namespace tracekit {

using Record = nlohmann::ordered_json;

// A run's result with its trace read back, record by record.
struct Run : app::SimResult {
    std::vector<Record> records;
};

// Runs through the same stream the program writes to; `out`, when given, gets the bytes too.
inline Run Simulate(const app::SimOptions& o, std::ostream* out = nullptr) {
    std::stringstream text;
    Run r{app::RunSim(o, &text), {}};
    if (out) *out << text.str();
    std::string line;
    while (std::getline(text, line)) r.records.push_back(Record::parse(line));
    return r;
}

inline Run RunScript(const std::string& script, std::uint64_t seed = 1, std::ostream* out = nullptr) {
    app::SimOptions o;
    o.script = script;
    o.seed = seed;
    return Simulate(o, out);
}

inline std::vector<Record> OfKind(const Run& r, const std::string& kind) {
    std::vector<Record> out;
    for (auto& rec : r.records)
        if (rec["k"] == kind) out.push_back(rec);
    return out;
}

// The build indices of the scenes loaded, in order.
inline std::vector<int> Scenes(const Run& r) {
    std::vector<int> indices;
    for (auto& rec : OfKind(r, "scene")) indices.push_back(rec["index"].get<int>());
    return indices;
}

// The game's event names in order, the ad manager's revenue events left out.
inline std::vector<std::string> EventNames(const Run& r) {
    std::vector<std::string> names;
    for (auto& rec : OfKind(r, "event"))
        if (rec["name"] != "ad_impression") names.push_back(rec["name"].get<std::string>());
    return names;
}

}  // namespace tracekit
