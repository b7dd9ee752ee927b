/*
 * Follows token and message events from the simulated messaging back end to their subscribers on a
 * hand-pumped Harness. With the world's default setting, events arrive at the first pump after
 * they are raised. With callbacks on a background thread they take a second pump, and analytics is
 * held to the same rule.
 */
#include "services/messaging/SimMessaging.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "SimHarness.h"
#include "services/analytics/SimAnalytics.h"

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
    // A token arrives under the back end's own name, while a message carries the raised string
    // both as its sender and in its from field.
    EXPECT_EQ(seen, (Lines{"SimMessaging token tok-123", "campaign message from campaign"}));
    EXPECT_EQ(messaging.DefaultApp().name, "[DEFAULT]");
    // The token belongs to the device: it is not written down.
    EXPECT_TRUE(trace.records.empty());
    EXPECT_TRUE(log.lines.empty());
}

// With callbacks on an SDK thread of their own, the messaging and analytics events still
// reach the game on the main thread, one pump after the SDK raised them.
TEST(SimMessaging, CallbacksRaisedOnTheSdksThreadReachTheMainThreadAtTheNextPump) {
    Harness h;
    h.world.callbackThread = services::sim::SimWorld::CallbackThread::Background;
    SimMessaging messaging(h.dispatcher, h.Clock(), h.world);
    services::sim::SimAnalytics analytics(h.dispatcher, h.Clock(), h.world, {});
    // Taken on the thread that pumps. A callback on any other thread adds a suffix to its line, so
    // the final comparison checks thread and order together.
    const auto main = std::this_thread::get_id();
    Lines seen;
    auto note = [&](const std::string& what) {
        seen.push_back(what + (std::this_thread::get_id() == main ? "" : " off the main thread"));
    };
    messaging.TokenReceived.Subscribe([&](std::string, std::string token) { note("token " + token); });
    messaging.MessageReceived.Subscribe([&](std::string, MessageReceivedEventArgs args) { note("message " + args.from); });
    messaging.CheckAndFixDependenciesAsync([&](services::DependencyStatus) { note("messaging checked"); });
    analytics.CheckAndFixDependenciesAsync([&](services::DependencyStatus) { note("analytics checked"); });
    messaging.RaiseToken("tok");
    messaging.RaiseMessage("campaign");
    // This pump lets the SDK's thread raise its callbacks, and what they post waits for the
    // following one.
    h.Pump();
    EXPECT_TRUE(seen.empty()) << "raised on the SDK's thread; the main thread hears it next";
    h.Pump();
    // The order is that of the calls above, kept across both services: the two checks, then the
    // token, then the message.
    EXPECT_EQ(seen, (Lines{"messaging checked", "analytics checked", "token tok", "message campaign"}));
}

}  // namespace
