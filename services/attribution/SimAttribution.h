#pragma once
// The simulated attribution SDK: each revenue report is written at once as an
// `attribution` trace record and a line of <data>/attribution.jsonl.
#include <filesystem>
#include <functional>

#include "engine/Dispatcher.h"
#include "services/SimSupport.h"
#include "services/SimWorld.h"
#include "services/attribution/Attribution.h"

namespace services::sim {

class SimAttribution final : public attribution::AttributionClient {
public:
    // An empty directory keeps no file.
    explicit SimAttribution(std::filesystem::path dataDir = {});
    // The shape every simulated back end is built with; reports need neither the
    // dispatcher nor the world.
    SimAttribution(engine::Dispatcher& dispatcher, std::function<double()> realtime, const SimWorld& world,
                   std::filesystem::path dataDir = {});

    void ReportAdRevenue(const attribution::AdRevenue& adRevenue) override;
    // The records that could not be appended to the record file.
    const RecordFile& records() const { return file_; }

private:
    RecordFile file_;
};

}  // namespace services::sim
