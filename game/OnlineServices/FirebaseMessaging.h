#pragma once
// Connects the game to the push-messaging service and logs what it receives.
#include <optional>
#include <string>

#include "engine/FieldTable.h"
#include "engine/Object.h"
#include "services/messaging/Messaging.h"

class FirebaseMessaging : public engine::Component {
    DUSTLINE_COMPONENT(FirebaseMessaging)
public:
    std::optional<services::messaging::App> app;

    void Start() override;

    static void OnTokenReceived(const std::string& sender, const std::string& token);
    static void OnMessageReceived(const std::string& sender, const services::messaging::MessageReceivedEventArgs& e);

    DUSTLINE_NO_FIELDS(FirebaseMessaging)
};
