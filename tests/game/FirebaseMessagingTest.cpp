// The push hook: what reaches the log (never a token), and what a failed check leaves out.
#include <gtest/gtest.h>

#include "SingletonsTestKit.h"

namespace {

using namespace singletons_test;
using engine::LogLevel;

// These tests run the push hook inside a simulated world. Launch and a couple of frames let its
// dependency check finish, then the messaging backend raises tokens and messages, and one more
// frame passes before the log is read. The log is compared as whole lists, so an extra line fails
// a test as surely as a missing one. Two tests change scenes before or after the check, which
// shows that the handlers do not depend on the scene that registered them.
constexpr const char* kToken = "push-token-c0ffee-9b21";

// Looks in the active scene, so it gives null once a scene without a "Messaging" root is loaded.
// The tests dereference the result unchecked, which limits it to the hook's own scene.
FirebaseMessaging* Hook(World& w) {
    engine::GameObject* go = w.engine->activeScene()->FindRoot("Messaging");
    return go ? go->GetComponent<FirebaseMessaging>() : nullptr;
}

TEST(FirebaseMessaging, LogsTokensWithoutTheTokenAndMessagesWithTheirSender) {
    World w;
    w.Launch();
    w.Frames(2);
    ASSERT_TRUE(Hook(w)->app);
    EXPECT_EQ(Hook(w)->app->name, "[DEFAULT]");
    w.backends.messaging->RaiseToken(kToken);
    w.backends.messaging->RaiseMessage("news-desk");
    w.backends.messaging->RaiseMessage("");
    w.Frames(1);
    EXPECT_EQ(w.Lines(LogLevel::Info),
              (std::vector<std::string>{"Received Registration Token: ", "Received a new message from: news-desk",
                                        "Received a new message from: "}));
    // The info line ends after its prefix, and this checks that the token did not reach the trace
    // by another route.
    EXPECT_FALSE(w.TraceMentions(kToken));
}

TEST(FirebaseMessaging, AFailedCheckRegistersNothingAndLeavesOnlyItsErrorLine) {
    World w;
    w.sim.messaging = services::sim::Outcome::Fail;
    w.Launch();
    w.Frames(2);
    EXPECT_FALSE(Hook(w)->app);
    w.backends.messaging->RaiseToken(kToken);
    w.backends.messaging->RaiseMessage("news-desk");
    w.Frames(1);
    EXPECT_TRUE(w.Lines(LogLevel::Info).empty());
    EXPECT_EQ(w.Lines(LogLevel::Error),
              std::vector<std::string>{"Could not resolve all Firebase dependencies: UnavailableOther"});
    EXPECT_EQ(w.backends.messaging->TokenReceived.SubscriberCount(), 0u);
}

TEST(FirebaseMessaging, TheHandlersOutliveTheSceneAndAReloadAddsAnotherPair) {
    World w;
    w.Launch();
    w.Frames(2);
    w.engine->LoadScene(1);  // the hook's scene goes; its handlers stay
    w.backends.messaging->RaiseToken(kToken);
    w.Frames(1);
    EXPECT_EQ(w.Lines(LogLevel::Info).size(), 1u);

    w.engine->LoadScene(0);
    w.Frames(2);
    w.backends.messaging->RaiseMessage("news-desk");
    w.Frames(1);
    const auto lines = w.Lines(LogLevel::Info);
    // One message gives two lines here, one from the first scene's handlers and one from the pair
    // the reload added.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Received a new message from: news-desk"), 2);
}

TEST(FirebaseMessaging, AHookWhoseSceneGoesBeforeTheCheckPassesStillRegistersItsHandlers) {
    World w;
    w.Launch();
    w.Frames(1);             // the check is asked for
    w.engine->LoadScene(1);  // and the hook's scene goes before it completes
    w.Frames(1);
    w.backends.messaging->RaiseToken(kToken);
    w.backends.messaging->RaiseMessage("news-desk");
    w.Frames(1);
    EXPECT_EQ(w.Lines(LogLevel::Info),
              (std::vector<std::string>{"Received Registration Token: ", "Received a new message from: news-desk"}));
}

TEST(FirebaseMessaging, WithoutTheServiceTheLogSaysSo) {
    World w(Without(&Options::messaging));
    w.Launch();
    w.Frames(2);
    EXPECT_EQ(w.Lines(LogLevel::Error).size(), 1u);
}

}  // namespace
