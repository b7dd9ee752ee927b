#pragma once
// What the simulated back ends share: delivery of their callbacks through the main-thread
// dispatcher, the dependency check, and the JSON-lines record files they keep in the
// data directory.
#include <filesystem>
#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

#include "engine/Dispatcher.h"
#include "services/Dependencies.h"
#include "services/SimWorld.h"

namespace services::sim {

// Posts a back end's deliveries to the dispatcher. A delivery still queued when its back
// end is gone is dropped rather than run against a destroyed object.
class Courier {
public:
    Courier(engine::Dispatcher& dispatcher, std::function<double()> realtime);

    // At the next pump.
    void Next(std::function<void()> task);
    // At the first pump at least `seconds` of real time from now.
    void After(double seconds, std::function<void()> task);

private:
    std::function<void()> Guarded(std::function<void()> task) const;

    engine::Dispatcher& dispatcher_;
    std::function<double()> realtime_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// Delivers a dependency check's outcome at the next pump: Available when Ok,
// UnavailableOther when Fail, and nothing at all when Never.
void CompleteDependencyCheck(Courier& courier, Outcome outcome, std::function<void(DependencyStatus)> done);

// Appends `record` as one line to `file`, creating its directory when missing. An empty
// path writes nothing. Failures are logged, never thrown.
void AppendJsonLine(const std::filesystem::path& file, const nlohmann::ordered_json& record);

}  // namespace services::sim
