#include "game/OnlineServices/FirebaseMessaging.h"

#include "engine/Log.h"
#include "services/Services.h"

void FirebaseMessaging::Start() {
    services::messaging::MessagingClient* client = services::Messaging();
    if (!client) {
        engine::LogError("Messaging service is not installed: push messages are not logged for this run");
        return;
    }
    client->CheckAndFixDependenciesAsync([self = refAs<FirebaseMessaging>()](services::DependencyStatus status) {
        if (status != services::DependencyStatus::Available) {
            engine::LogError(std::string("Could not resolve all Firebase dependencies: ") +
                             services::DependencyStatusName(status));
            return;
        }
        services::messaging::MessagingClient* service = services::Messaging();
        if (!service) return;
        // The component may be gone by now (its scene unloaded); then there is no one to hold
        // the app, but the handlers are added all the same.
        if (FirebaseMessaging* me = self.get()) me->app = service->DefaultApp();
        // The handlers touch nothing but the log, so they stay registered for the run, also
        // after this component's scene is gone.
        service->TokenReceived.Subscribe(&FirebaseMessaging::OnTokenReceived);
        service->MessageReceived.Subscribe(&FirebaseMessaging::OnMessageReceived);
    });
}

void FirebaseMessaging::OnTokenReceived(const std::string& /*sender*/, const std::string& /*token*/) {
    // The token identifies the device: it never goes to the log.
    engine::LogInfo("Received Registration Token: ");
}

void FirebaseMessaging::OnMessageReceived(const std::string& /*sender*/,
                                          const services::messaging::MessageReceivedEventArgs& e) {
    engine::LogInfo("Received a new message from: " + e.from);
}
