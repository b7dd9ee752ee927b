#pragma once
// The simulated push-messaging service. Its dependency check completes at the next pump
// with the world's outcome (or never); the scenario raises its token and message events,
// which reach subscribers at the next pump.
#include <functional>
#include <string>

#include "engine/Dispatcher.h"
#include "services/SimSupport.h"
#include "services/SimWorld.h"
#include "services/messaging/Messaging.h"

namespace services::sim {

class SimMessaging final : public messaging::MessagingClient {
public:
    static constexpr const char* kSender = "SimMessaging";

    SimMessaging(engine::Dispatcher& dispatcher, std::function<double()> realtime, const SimWorld& world);

    void CheckAndFixDependenciesAsync(std::function<void(DependencyStatus)> done) override;
    messaging::App DefaultApp() override;

    // TokenReceived(kSender, token) at the next pump.
    void RaiseToken(const std::string& token);
    // MessageReceived(sender, {from: sender}) at the next pump.
    void RaiseMessage(const std::string& sender);

private:
    const SimWorld& world_;
    Courier courier_;
};

}  // namespace services::sim
