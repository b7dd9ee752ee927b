#pragma once
// Push messaging: a dependency check, the default app, and the token and message events.
#include <functional>
#include <string>

#include "engine/Event.h"
#include "services/Dependencies.h"

namespace services::messaging {

using services::DependencyStatus;

struct App {
    std::string name;
};

struct MessageReceivedEventArgs {
    std::string from;
};

class MessagingClient {
public:
    virtual ~MessagingClient() = default;

    // `done` runs on the main thread once the check completes (it may never complete).
    virtual void CheckAndFixDependenciesAsync(std::function<void(DependencyStatus)> done) = 0;
    virtual App DefaultApp() = 0;

    // (sender, registration token). The token is the device's: never log it.
    engine::Event<std::string, std::string> TokenReceived;
    engine::Event<std::string, MessageReceivedEventArgs> MessageReceived;
};

}  // namespace services::messaging
