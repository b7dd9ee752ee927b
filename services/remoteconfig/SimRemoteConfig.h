#pragma once
// The simulated remote configuration. The server holds one parameter, "Ridge_320", whose
// value is the world's remoteText (none: the server has no value and the fetch yields the
// registered default). A fetch completes 0.5 s after it starts, as the world says at that
// moment: succeeds, fails or never completes. Activation is immediate.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "engine/Dispatcher.h"
#include "services/SimSupport.h"
#include "services/SimWorld.h"
#include "services/remoteconfig/RemoteConfig.h"

namespace services::sim {

class SimRemoteConfig final : public remoteconfig::RemoteConfigClient {
public:
    static constexpr const char* kServerKey = "Ridge_320";

    SimRemoteConfig(engine::Dispatcher& dispatcher, std::function<double()> realtime, const SimWorld& world);

    void SetConfigSettingsAsync(remoteconfig::ConfigSettings settings) override;
    void SetDefaultsAsync(const std::map<std::string, std::string>& defaults) override;
    std::shared_ptr<remoteconfig::FetchTask> FetchAsync(double cacheExpirationSeconds) override;
    void ActivateAsync() override;
    std::string GetValue(const std::string& key) const override;

private:
    const SimWorld& world_;
    Courier courier_;
    remoteconfig::ConfigSettings settings_;
    std::map<std::string, std::string> defaults_;
    std::map<std::string, std::string> fetched_;  // server values of the last successful fetch
    bool hasFetched_ = false;
    std::map<std::string, std::string> active_;
};

}  // namespace services::sim
