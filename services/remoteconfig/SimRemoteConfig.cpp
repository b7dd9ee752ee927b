#include "services/remoteconfig/SimRemoteConfig.h"

#include <utility>

namespace services::sim {

namespace {
constexpr double kFetchSeconds = 0.5;
}  // namespace

SimRemoteConfig::SimRemoteConfig(engine::Dispatcher& dispatcher, std::function<double()> realtime,
                                 const SimWorld& world)
    : world_(world), courier_(dispatcher, std::move(realtime)) {}

// The simulated server answers every fetch at once and never throttles, so neither the
// timeout nor the minimum interval changes what happens; they are kept for inspection.
void SimRemoteConfig::SetConfigSettingsAsync(remoteconfig::ConfigSettings settings) { settings_ = settings; }

void SimRemoteConfig::SetDefaultsAsync(const std::map<std::string, std::string>& defaults) { defaults_ = defaults; }

std::shared_ptr<remoteconfig::FetchTask> SimRemoteConfig::FetchAsync(double /*cacheExpirationSeconds*/) {
    auto task = std::make_shared<remoteconfig::FetchTask>();
    const Outcome outcome = world_.remoteFetch;
    if (outcome == Outcome::Never) return task;

    // The server's answer is what it holds when the request arrives.
    std::map<std::string, std::string> server;
    if (world_.remoteText) server[kServerKey] = *world_.remoteText;
    courier_.After(kFetchSeconds, [this, task, outcome, server = std::move(server)] {
        if (outcome == Outcome::Ok) {
            fetched_ = server;
            hasFetched_ = true;
        }
        task->Complete(outcome == Outcome::Ok);
    });
    return task;
}

void SimRemoteConfig::ActivateAsync() {
    if (!hasFetched_) return;
    active_ = fetched_;
    hasFetched_ = false;
}

std::string SimRemoteConfig::GetValue(const std::string& key) const {
    if (auto it = active_.find(key); it != active_.end()) return it->second;
    if (auto it = defaults_.find(key); it != defaults_.end()) return it->second;
    return "";
}

}  // namespace services::sim
