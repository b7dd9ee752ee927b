#pragma once
// Remote configuration: registered defaults, a fetch of the server's values, and an
// activation that makes the fetched values the ones GetValue answers with.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace services::remoteconfig {

struct ConfigSettings {
    std::uint64_t fetchTimeoutMs = 0, minimumFetchIntervalMs = 0;
};

// The progress of one fetch, polled by its requester. Back ends complete it on the main
// thread.
class FetchTask {
public:
    bool IsCompleted() const { return completed_; }
    bool Succeeded() const { return completed_ && succeeded_; }
    void Complete(bool succeeded) {
        completed_ = true;
        succeeded_ = succeeded;
    }

private:
    bool completed_ = false;
    bool succeeded_ = false;
};

class RemoteConfigClient {
public:
    virtual ~RemoteConfigClient() = default;
    virtual void SetConfigSettingsAsync(ConfigSettings settings) = 0;
    virtual void SetDefaultsAsync(const std::map<std::string, std::string>& defaults) = 0;
    virtual std::shared_ptr<FetchTask> FetchAsync(double cacheExpirationSeconds) = 0;
    virtual void ActivateAsync() = 0;
    // The active value of `key`, else its registered default, else "".
    virtual std::string GetValue(const std::string& key) const = 0;
};

}  // namespace services::remoteconfig
