#pragma once
// The simulated analytics service. The dependency check completes at the next pump with
// the world's outcome (or never). Events are accepted only while collection is enabled;
// each accepted one is written as an `event` trace record and a line of
// <data>/analytics.jsonl, and the rest are dropped without a word.
#include <filesystem>
#include <functional>

#include "engine/Dispatcher.h"
#include "services/SimSupport.h"
#include "services/SimWorld.h"
#include "services/analytics/Analytics.h"

namespace services::sim {

class SimAnalytics final : public analytics::AnalyticsClient {
public:
    // An empty directory keeps no file.
    SimAnalytics(engine::Dispatcher& dispatcher, std::function<double()> realtime, const SimWorld& world,
                 std::filesystem::path dataDir = {});

    using AnalyticsClient::LogEvent;

    void CheckAndFixDependenciesAsync(std::function<void(DependencyStatus)> done) override;
    void SetAnalyticsCollectionEnabled(bool enabled) override;
    void ResetAnalyticsData() override;
    void LogEvent(const std::string& name, const std::vector<analytics::Parameter>& parameters) override;

    bool CollectionEnabled() const { return collectionEnabled_; }
    // The records that could not be appended to the record file.
    const RecordFile& records() const { return file_; }

private:
    const SimWorld& world_;
    Courier courier_;
    RecordFile file_;
    bool collectionEnabled_ = false;
};

}  // namespace services::sim
