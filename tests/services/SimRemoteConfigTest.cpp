/*
 * Runs the simulated remote config through its cycle of defaults, fetch and activation on the
 * Harness's fake clock. A table covers each fetch outcome, and a second test makes a failed fetch
 * follow a good one. Fetched values stay invisible to GetValue until ActivateAsync is called.
 */
#include "services/remoteconfig/SimRemoteConfig.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "SimHarness.h"

namespace {

using services::sim::Outcome;
using services::sim::SimRemoteConfig;
using services::sim::testing::Harness;

struct FetchCase {
    const char* name;
    Outcome outcome;
    // No value means the server lacks the key, so the default stays; an empty string is a value
    // and replaces it.
    std::optional<std::string> server;
    bool completes, succeeds;
    std::string activeValue;
};

TEST(SimRemoteConfig, AFetchCompletesHalfASecondLaterAndActivationAppliesWhatItGot) {
    const FetchCase cases[] = {
        {"ok with a server value", Outcome::Ok, "ridge text", true, true, "ridge text"},
        {"ok with an empty server value", Outcome::Ok, "", true, true, ""},
        {"ok without a server value", Outcome::Ok, std::nullopt, true, true, "default"},
        {"fail", Outcome::Fail, "ridge text", true, false, "default"},
        {"never", Outcome::Never, "ridge text", false, false, "default"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        SimRemoteConfig config(h.dispatcher, h.Clock(), h.world);
        h.world.remoteFetch = c.outcome;
        h.world.remoteText = c.server;
        config.SetDefaultsAsync({{"Ridge_320", "default"}, {"Other", "other default"}});

        h.RunTo(1);
        auto task = config.FetchAsync(0);
        // The answer is fixed when the request is made: this later text must not turn up after
        // activation.
        h.world.remoteText = "changed after the request";
        // The fetch starts at 1 s and is due at 1.5 s, so 1.45 s is the last frame before it.
        h.RunTo(1.45);
        EXPECT_FALSE(task->IsCompleted());
        h.RunTo(1.5);
        EXPECT_EQ(task->IsCompleted(), c.completes);
        EXPECT_EQ(task->Succeeded(), c.succeeds);
        EXPECT_EQ(config.GetValue("Ridge_320"), "default") << "fetched values wait for activation";

        // Called for failed and unfinished fetches too, where it must change nothing; its effect
        // is expected without another pump.
        config.ActivateAsync();
        EXPECT_EQ(config.GetValue("Ridge_320"), c.activeValue);
        EXPECT_EQ(config.GetValue("Other"), "other default");
        EXPECT_EQ(config.GetValue("Unknown"), "");
    }
}

TEST(SimRemoteConfig, AFailedFetchLeavesTheValuesAnEarlierActivationApplied) {
    Harness h;
    SimRemoteConfig config(h.dispatcher, h.Clock(), h.world);
    config.SetDefaultsAsync({{"Ridge_320", "default"}});
    h.world.remoteText = "first";
    config.FetchAsync(0);
    h.RunTo(0.5);
    config.ActivateAsync();

    h.world.remoteFetch = Outcome::Fail;
    h.world.remoteText = "second";
    auto failed = config.FetchAsync(0);
    h.RunTo(1);
    ASSERT_TRUE(failed->IsCompleted());
    // Must neither apply "second" nor fall back to the default.
    config.ActivateAsync();
    EXPECT_EQ(config.GetValue("Ridge_320"), "first");
}

}  // namespace
