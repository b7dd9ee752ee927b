// The consent screen of the first scene, with the real loading screen and singletons over
// the simulated back ends, across launches that keep only the persistent store.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MenuTestKit.h"
#include "engine/PlayerPrefs.h"
#include "engine/Ui.h"
#include "game/Scripts/UserConsent.h"

namespace {

using engine::PlayerPrefs;
using menutest::Options;

// The permission that the cases below expect to be requested.
constexpr const char* kPermission = "android.permission.POST_NOTIFICATIONS";

class Consent : public menutest::MenuHarness {
protected:
    // Launches the first scene (with `consent` stored, when given) and runs its first frame.
    void LaunchConsent(std::optional<int> consent = std::nullopt, Options options = {}) {
        scenes_[0] = menutest::ReadFixture("consent.json");
        // The harness is told not to start the ads itself, so the InitializeSdk call the tests
        // count is the one made by the consent screen.
        options.startAds = false;
        options.settle = false;
        StartProcess(options);
        // Stored before the first frame, since the screen decides in that frame whether to show
        // the terms. Without a value the key stays absent, as on a first launch.
        if (consent) PlayerPrefs::SetInt("UserConsent", *consent);
        PlayerPrefs::SetInt("RewardedLevel", 1);  // a rewarded play cut short by the last exit
        records_.clear();
        Frames(1);
    }
    // Stores nothing itself, so the new launch sees only what the last one left behind. Clearing
    // the records makes the counts that follow apply to this launch alone.
    void RelaunchConsent() {
        Relaunch();
        records_.clear();
        Frames(1);
    }
    bool TermsShown() { return At("Consent/Terms").activeSelf(); }
    bool Loading() { return At("Consent/Loading").activeSelf(); }
    void Tap(const char* button) { Get<engine::Button>(std::string("Consent/Terms/") + button).Click(); }
    // Build index 1 is the menu scene; the result is false if it is not active within the limit.
    bool ReachesTheMenu() {
        return RunUntil([this] { return engine_->activeScene()->buildIndex() == 1; }, 10);
    }
};

// An empty stored value means the key is absent, which is a different case from a stored 0. The
// terms flag is whether the terms are expected on screen.
struct LaunchCase {
    const char* name;
    std::optional<int> stored;
    bool terms;
};

class ConsentLaunch : public Consent, public ::testing::WithParamInterface<LaunchCase> {};

// An absent key and a stored 0 both bring up the terms; other values, 7 and -3 included, count as
// agreed and go straight to loading. The ad service is started and RewardedLevel reset to 0 in
// either case, within the first frame.
TEST_P(ConsentLaunch, ShowsTheTermsUntilAgreedAndStartsTheAdServiceEveryTime) {
    const LaunchCase& c = GetParam();
    LaunchConsent(c.stored);
    EXPECT_EQ(TermsShown(), c.terms);
    EXPECT_EQ(Loading(), !c.terms);
    EXPECT_EQ(Count(AdOps(), "InitializeSdk"), 1);
    EXPECT_EQ(PlayerPrefs::GetInt("RewardedLevel"), 0);
    // With the terms up the screen waits for a tap, so the menu is awaited only when they are
    // skipped.
    if (!c.terms) {
        EXPECT_TRUE(ReachesTheMenu());
    }
}

INSTANTIATE_TEST_SUITE_P(Consent, ConsentLaunch,
                         ::testing::Values(LaunchCase{"FirstLaunch", std::nullopt, true},
                                           LaunchCase{"StoredZero", 0, true}, LaunchCase{"Agreed", 1, false},
                                           LaunchCase{"AnyOtherValue", 7, false},
                                           LaunchCase{"NegativeValue", -3, false}),
                         [](const auto& p) { return std::string(p.param.name); });

struct PermissionCase {
    const char* name;
    bool granted;
    std::vector<std::string> requested;
};

class ConsentPermission : public Consent, public ::testing::WithParamInterface<PermissionCase> {};

TEST_P(ConsentPermission, IsRequestedOnlyWhenNotGranted) {
    const PermissionCase& c = GetParam();
    LaunchConsent(std::nullopt, {.notificationsGranted = c.granted});
    // The whole list is compared, so a second request or another permission would fail as well.
    EXPECT_EQ(device_->requestedPermissions(), c.requested);
    // The answer is not awaited: the screen goes on at once.
    EXPECT_TRUE(TermsShown());
}

INSTANTIATE_TEST_SUITE_P(Consent, ConsentPermission,
                         ::testing::Values(PermissionCase{"NotGranted", false, {kPermission}},
                                           PermissionCase{"Granted", true, {}}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Consent, DecliningGoesOnButAsksAgainNextLaunch) {
    LaunchConsent();
    Tap("Decline");
    EXPECT_FALSE(TermsShown());
    EXPECT_TRUE(Loading());
    // Declining writes no key at all, so the next launch cannot be told from a first one and shows
    // the terms again.
    EXPECT_FALSE(PlayerPrefs::HasKey("UserConsent"));
    EXPECT_TRUE(ReachesTheMenu());

    RelaunchConsent();
    EXPECT_TRUE(TermsShown());
    EXPECT_FALSE(Loading());
    EXPECT_EQ(Count(AdOps(), "InitializeSdk"), 1) << "this launch starts the ad service too";
}

TEST_F(Consent, AgreeingIsRememberedAcrossLaunches) {
    LaunchConsent();
    Tap("Agree");
    EXPECT_EQ(PlayerPrefs::GetInt("UserConsent"), 1);
    EXPECT_FALSE(TermsShown());
    EXPECT_TRUE(Loading());
    EXPECT_TRUE(ReachesTheMenu());

    // The first launch has already reset this to 0, so it is set again to prove that the reset
    // also happens on a launch that skips the terms.
    PlayerPrefs::SetInt("RewardedLevel", 1);
    RelaunchConsent();
    EXPECT_FALSE(TermsShown());
    EXPECT_TRUE(Loading());
    EXPECT_EQ(PlayerPrefs::GetInt("RewardedLevel"), 0);
    EXPECT_TRUE(ReachesTheMenu());
}

// Once Decline is tapped, later taps on either button have no effect. A late Agree stores no
// consent, and the loading screen is activated once rather than three times.
TEST_F(Consent, TheFirstAnswerIsTheOneThatCounts) {
    LaunchConsent();
    Tap("Decline");
    Tap("Agree");  // in the same frame, before the terms are gone from the screen
    Tap("Agree");
    EXPECT_FALSE(PlayerPrefs::HasKey("UserConsent"));
    EXPECT_EQ(Activations("Consent/Loading").size(), 1u);
    EXPECT_TRUE(ReachesTheMenu());
}

// Opening the policy is not an answer: the terms stay up and loading does not begin.
TEST_F(Consent, ThePrivacyPolicyOpensBesideTheTerms) {
    LaunchConsent();
    Tap("Privacy");
    EXPECT_EQ(device_->openedUrls(), std::vector<std::string>{"https://www.example.com/privacy"});
    EXPECT_TRUE(TermsShown());
    EXPECT_FALSE(Loading());
}

}  // namespace
