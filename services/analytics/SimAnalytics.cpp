/*
 * Turns each accepted event into one record that goes first to the trace and then to the record
 * file. Collection starts off, so an event logged before SetAnalyticsCollectionEnabled(true) is
 * dropped, not queued for later. The dependency check runs apart from that switch and does not
 * turn it on.
 */
#include "services/analytics/SimAnalytics.h"

#include <variant>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/Trace.h"

namespace services::sim {

SimAnalytics::SimAnalytics(engine::Dispatcher& dispatcher, std::function<double()> realtime, const SimWorld& world,
                           std::filesystem::path dataDir)
    : world_(world),
      courier_(dispatcher, std::move(realtime), &world),
      file_(dataDir.empty() ? std::filesystem::path{} : dataDir / "analytics.jsonl") {}

void SimAnalytics::CheckAndFixDependenciesAsync(std::function<void(DependencyStatus)> done) {
    CompleteDependencyCheck(courier_, world_.analytics, std::move(done));
}

void SimAnalytics::SetAnalyticsCollectionEnabled(bool enabled) { collectionEnabled_ = enabled; }

// The simulated service keeps nothing on the device to clear; the record file is the
// run's history, not the service's state.
void SimAnalytics::ResetAnalyticsData() {}

void SimAnalytics::LogEvent(const std::string& name, const std::vector<analytics::Parameter>& parameters) {
    if (!collectionEnabled_) return;

    engine::TraceFields record{{"name", name}};
    if (!parameters.empty()) {
        nlohmann::ordered_json params = nlohmann::ordered_json::object();
        for (const auto& parameter : parameters) {
            // The visit stores the value in its own type, so an integer 3 is written as 3 and the
            // string "3" keeps its quotes. A repeated name overwrites the earlier value.
            std::visit([&](const auto& value) { params[parameter.name] = value; }, parameter.value);
        }
        record["params"] = std::move(params);
    }
    engine::trace::Emit("event", record);
    file_.Append(record);
}

}  // namespace services::sim
