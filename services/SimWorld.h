#pragma once
// The switches of the simulated outside world. The caller owns it and may change it at
// any time; back ends read it when a request arrives, so a change governs the requests
// after it.
#include <map>
#include <optional>
#include <set>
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
    // When a watched rewarded video reports its reward (while adsReward is on), as real
    // SDKs have been seen to: at 0.9 s; twice (0.9 s and 0.95 s); 0.1 s after the close;
    // from inside the show request, before it returns.
    enum class RewardTiming { Normal, Twice, AfterClose, Early };
    RewardTiming rewardTiming = RewardTiming::Normal;
    // Roles whose loads report a load failure 0.5 s after the request.
    std::set<std::string> failLoads;
    // Roles that report ready but whose shows do nothing at all: no display, no
    // impression, no close, no reward.
    std::set<std::string> silentShows;
    // Where the simulated ad, analytics and messaging SDKs raise their callbacks: on the
    // main thread, or on a thread of their own as real SDK plugins do (the back end then
    // hands them to the main thread).
    enum class CallbackThread { Main, Background };
    CallbackThread callbackThread = CallbackThread::Main;

    bool Fills(const std::string& role) const {
        auto it = fill.find(role);
        return it == fill.end() || it->second;
    }
    bool FailsLoads(const std::string& role) const { return failLoads.count(role) != 0; }
    bool ShowsSilently(const std::string& role) const { return silentShows.count(role) != 0; }
};

}  // namespace services::sim
