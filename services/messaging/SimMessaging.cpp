/*
 * Sends the dependency check's outcome and the raised push events through one courier, so
 * subscribers are not called from inside RaiseToken or RaiseMessage.
 */
#include "services/messaging/SimMessaging.h"

#include <utility>

namespace services::sim {

SimMessaging::SimMessaging(engine::Dispatcher& dispatcher, std::function<double()> realtime, const SimWorld& world)
    : world_(world), courier_(dispatcher, std::move(realtime), &world) {}

void SimMessaging::CheckAndFixDependenciesAsync(std::function<void(DependencyStatus)> done) {
    CompleteDependencyCheck(courier_, world_.messaging, std::move(done));
}

messaging::App SimMessaging::DefaultApp() { return {"[DEFAULT]"}; }

void SimMessaging::RaiseToken(const std::string& token) {
    // Both lambdas hold their own copy of the token, because the caller's string may be gone by
    // the time they run.
    courier_.Next([this, token] { courier_.ToGame([this, token] { TokenReceived.Raise(kSender, token); }); });
}

void SimMessaging::RaiseMessage(const std::string& sender) {
    courier_.Next([this, sender] {
        courier_.ToGame([this, sender] { MessageReceived.Raise(sender, messaging::MessageReceivedEventArgs{sender}); });
    });
}

}  // namespace services::sim
