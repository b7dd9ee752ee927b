#include "services/messaging/SimMessaging.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SimHarness.h"

namespace {

using services::messaging::MessageReceivedEventArgs;
using services::sim::SimMessaging;
using services::sim::testing::Harness;
using services::sim::testing::LogRecorder;
using services::sim::testing::TraceRecorder;
using Lines = std::vector<std::string>;

TEST(SimMessaging, TokenAndMessageEventsReachSubscribersAtTheNextPump) {
    TraceRecorder trace;
    LogRecorder log;
    Harness h;
    SimMessaging messaging(h.dispatcher, h.Clock(), h.world);
    Lines seen;
    messaging.TokenReceived.Subscribe(
        [&](std::string sender, std::string token) { seen.push_back(sender + " token " + token); });
    messaging.MessageReceived.Subscribe([&](std::string sender, MessageReceivedEventArgs args) {
        seen.push_back(sender + " message from " + args.from);
    });

    messaging.RaiseToken("tok-123");
    messaging.RaiseMessage("campaign");
    EXPECT_TRUE(seen.empty());
    h.Pump();
    EXPECT_EQ(seen, (Lines{"SimMessaging token tok-123", "campaign message from campaign"}));
    EXPECT_EQ(messaging.DefaultApp().name, "[DEFAULT]");
    // The token belongs to the device: it is not written down.
    EXPECT_TRUE(trace.records.empty());
    EXPECT_TRUE(log.lines.empty());
}

}  // namespace
