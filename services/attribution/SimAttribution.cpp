/*
 * Turns each ad revenue report into one record for the trace and the record file. No report is
 * filtered or held back here, and the only state is the file itself, so reports are written in the
 * order of the calls.
 */
#include "services/attribution/SimAttribution.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "engine/Trace.h"
#include "services/SimSupport.h"

namespace services::sim {

SimAttribution::SimAttribution(std::filesystem::path dataDir)
    : file_(dataDir.empty() ? std::filesystem::path{} : dataDir / "attribution.jsonl") {}

SimAttribution::SimAttribution(engine::Dispatcher&, std::function<double()>, const SimWorld&,
                               std::filesystem::path dataDir)
    : SimAttribution(std::move(dataDir)) {}

void SimAttribution::ReportAdRevenue(const attribution::AdRevenue& adRevenue) {
    nlohmann::ordered_json params = nlohmann::ordered_json::object();
    // A repeated key keeps only its last value. With no parameters the record still carries an
    // empty params object.
    for (const auto& [key, value] : adRevenue.additionalParameters) params[key] = value;

    engine::TraceFields record{{"network", adRevenue.monetizationNetwork},
                               {"revenue", adRevenue.revenue},
                               {"currency", adRevenue.currency},
                               {"params", params}};
    // The trace must be emitted before the mediation field is added below, or that field would
    // show up there too.
    engine::trace::Emit("attribution", record);

    // The file also keeps which mediation the revenue came through.
    record["mediation"] = adRevenue.mediationNetwork;
    file_.Append(record);
}

}  // namespace services::sim
