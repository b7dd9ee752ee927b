#pragma once
// The switches of the simulated outside world. The caller owns it and may change it at
// any time; back ends read it when a request arrives, so a change governs the requests
// after it.
#include <map>
#include <optional>
#include <string>

namespace services::sim {

// How an asynchronous step completes; Never: it never does.
enum class Outcome { Ok, Fail, Never };

struct SimWorld {
    Outcome analytics = Outcome::Ok;
    Outcome messaging = Outcome::Ok;
    // The server's value of the remote parameter "Ridge_320"; none: the fetch yields the
    // registered default.
    std::optional<std::string> remoteText;
    Outcome remoteFetch = Outcome::Ok;
    bool adsInitializes = true;
    // Whether loads fill, by unit role ("inter1", "inter2", "rewarded", "appopen",
    // "banner", "mrec"); a role not listed fills.
    std::map<std::string, bool> fill;
    bool adsReward = true;

    bool Fills(const std::string& role) const {
        auto it = fill.find(role);
        return it == fill.end() || it->second;
    }
};

}  // namespace services::sim
