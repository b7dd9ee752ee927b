// The showroom on a four-vehicle fixture with the real singletons: what it opens on, the
// wrap-around arrows, locked vehicles, unlocking by rewarded video and by coins, and the
// stat bars.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "MenuTestKit.h"
#include "engine/Log.h"
#include "engine/PlayerPrefs.h"
#include "engine/Ui.h"
#include "game/Scripts/Managers/MainMenuManager.h"
#include "game/Scripts/Managers/VehicleSelectionManager.h"

namespace {

using engine::PlayerPrefs;
using menutest::Json;
using ::testing::FloatEq;
using ::testing::Pointwise;

// Drives the menu's vehicle picker through its public calls and checks what the player would see,
// hear and have stored. The tests open scene 1 from a JSON fixture with OpenShowroom, call the
// manager as the buttons would, then read scene objects, PlayerPrefs and the harness's records_.
// Vehicle 0 starts unlocked and the others locked; a locked vehicle can be displayed, but it is
// not what Confirm stores. Because records_ accumulates, tests clear it just before the action
// whose sounds, events or writes they count. Confirm clears it as well, so earlier events have to
// be checked before calling it.
class Showroom : public menutest::MenuHarness {
protected:
    // The menu scene is the fixture (after `edit`), with the keys of `prefs` stored first.
    void OpenShowroom(std::vector<std::pair<std::string, int>> prefs = {}, std::function<void(Json&)> edit = {}) {
        scenes_[1] = menutest::ReadFixture("showroom.json");
        if (edit) edit(scenes_[1]);
        StartProcess();
        // The keys go in after the process starts and before the menu opens, because opening is
        // when the stored vehicle, balance and unlocks are read.
        for (auto& [key, value] : prefs) PlayerPrefs::SetInt(key, value);
        // The error sink is attached before the scene opens so that errors logged while loading
        // are caught; a bad stored index is reported at that point.
        errors_ = gametest::CollectErrors(*engine_, errorLines_);
        records_.clear();
        Open(1);
        Frames(1);
    }
    void TearDown() override {
        // The sink is removed while the engine still exists. A test that stopped before starting
        // the process has no engine, hence the check.
        if (engine_) engine_->logger().RemoveSink(errors_);
        MenuHarness::TearDown();
    }

    VehicleSelectionManager& Manager() { return Get<VehicleSelectionManager>("Showroom"); }
    engine::GameObject& Model(int i) { return At("Showroom/Models").transform().GetChild(i)->gameObject(); }
    int ModelCount() { return At("Showroom/Models").transform().childCount(); }
    // The one model on display (-1 when none or several are).
    int Displayed() {
        int shown = -1;
        for (int i = 0; i < ModelCount(); ++i)
            if (Model(i).activeSelf()) {
                if (shown >= 0) return -1;
                shown = i;
            }
        return shown;
    }
    // The height counts how often a model has been put on display: 1 after opening on it, 2 after
    // stepping away and back, 3 when a list of one is stepped twice.
    float Lift(int i) { return Model(i).transform().position().y; }
    // The display: locked (lock and video button up, next hidden) or unlocked (the reverse).
    void ExpectDisplayLocked(bool locked) {
        EXPECT_EQ(At("Showroom/Lock").activeSelf(), locked);
        EXPECT_EQ(At("Showroom/BuyWithAd").activeSelf(), locked);
        EXPECT_EQ(At("Showroom/Next").activeSelf(), !locked);
    }
    // What confirming would store, and the event it logs.
    int Confirm() {
        // Cleared so that Events() afterwards holds just what confirming logged.
        records_.clear();
        Manager().SetmodelID();
        return PlayerPrefs::GetInt("currentCarIndex");
    }
    // The fills come back in bar order, which lets the tests compare them position by position
    // with a vehicle's four stats.
    std::vector<float> Bars() {
        std::vector<float> fills;
        for (const char* bar : {"Showroom/Bar1", "Showroom/Bar2", "Showroom/Bar3", "Showroom/Bar4"})
            fills.push_back(Get<engine::Image>(bar).fillAmount());
        return fills;
    }

    std::vector<std::string> errorLines_;
    int errors_ = 0;
};

TEST_F(Showroom, FirstRunShowsTheStartingVehicleAsConfirmed) {
    OpenShowroom();
    EXPECT_EQ(Displayed(), 0);
    EXPECT_FLOAT_EQ(Lift(0), 1);
    ExpectDisplayLocked(false);
    EXPECT_EQ(Confirm(), 0);
    EXPECT_EQ(Events(), std::vector<std::string>{"Pebble_Selected"});
}

// With four vehicles, stored 3 and step +1 gives 4, which wraps to 0; stored 0 and step -1 gives
// -1, which wraps to 3.
struct WrapCase {
    const char* name;
    int stored;
    int step;
    int shows;
};

class ShowroomWrap : public Showroom, public ::testing::WithParamInterface<WrapCase> {};

TEST_P(ShowroomWrap, ArrowsWrapAroundTheList) {
    const WrapCase& c = GetParam();
    // Vehicle 3 is the start of one case and the target of the other. Unlocking it by its key
    // keeps both ends selectable; locked, it would be displayed but Confirm would not store 3.
    OpenShowroom({{"currentCarIndex", c.stored}, {"JeepCar_3", 1}});
    ASSERT_EQ(Displayed(), c.stored);
    records_.clear();
    Manager().SwapModel(c.step);
    EXPECT_EQ(Displayed(), c.shows);
    EXPECT_FLOAT_EQ(Lift(c.shows), 1);
    ExpectDisplayLocked(false);
    EXPECT_EQ(ButtonSounds(), 1);
    EXPECT_EQ(Confirm(), c.shows);
}

INSTANTIATE_TEST_SUITE_P(Showroom, ShowroomWrap,
                         ::testing::Values(WrapCase{"LastToFirst", 3, +1, 0}, WrapCase{"FirstToLast", 0, -1, 3}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Showroom, ASingleVehicleIsShownAgainAndLiftedAgain) {
    OpenShowroom({}, [](Json& scene) {
        auto& list = scene["objects"][1]["components"][0]["modelsData"];
        // Leaves vehicle 0 alone in the list, so +1 and -1 both wrap back to it. Opening plus two
        // steps makes three showings, which is the lift of 3 expected below.
        list.erase(list.begin() + 1, list.end());
    });
    Manager().SwapModel(1);
    Manager().SwapModel(-1);
    EXPECT_EQ(Displayed(), 0);
    EXPECT_FLOAT_EQ(Lift(0), 3);
    ExpectDisplayLocked(false);
}

TEST_F(Showroom, SteppingOntoALockedVehicleKeepsTheSelection) {
    OpenShowroom();
    Manager().SwapModel(1);
    EXPECT_EQ(Displayed(), 1);
    ExpectDisplayLocked(true);
    Manager().SwapModel(1);
    EXPECT_EQ(Displayed(), 2);
    // Vehicles 1 and 2 were displayed but are locked, so confirming still stores 0 and logs the
    // starting vehicle's event.
    EXPECT_EQ(Confirm(), 0);
    EXPECT_EQ(Events(), std::vector<std::string>{"Pebble_Selected"});

    Manager().SwapModel(-1);
    Manager().SwapModel(-1);
    EXPECT_EQ(Displayed(), 0);
    ExpectDisplayLocked(false);
    EXPECT_FLOAT_EQ(Lift(0), 2) << "shown twice, lifted twice";
}

TEST_F(Showroom, ARewardedVideoUnlocksTheVehicleOnDisplayForGood) {
    OpenShowroom();
    Manager().SwapModel(-1);
    ASSERT_EQ(Displayed(), 3);
    records_.clear();
    Manager().BuyWithRewardedAd();
    EXPECT_EQ(ButtonSounds(), 1);
    // Checked before time advances: pressing the button must not write the key by itself.
    EXPECT_EQ(PlayerPrefs::GetInt("JeepCar_3"), 0) << "only the reward unlocks";
    ASSERT_TRUE(RunUntil([] { return PlayerPrefs::GetInt("JeepCar_3") == 1; }, 5));
    EXPECT_EQ(Count(Events(), "Boulder_Unlocked"), 1);
    ExpectDisplayLocked(false);
    // The unlock also selects the vehicle. Confirming stores index 3, which is why the reopened
    // menu below starts on it.
    EXPECT_EQ(Confirm(), 3);

    // The next visit to the menu finds it unlocked.
    Open(1);
    Frames(1);
    EXPECT_EQ(Displayed(), 3);
    // Stepping 3 to 0 and back to 3 displays the vehicle afresh, so its lock state is worked out
    // again after the reload.
    Manager().SwapModel(1);
    Manager().SwapModel(-1);
    ExpectDisplayLocked(false);
    EXPECT_TRUE(Manager().modelsData[3].isUnlocked);
}

TEST_F(Showroom, AVideoWithoutItsRewardLeavesTheVehicleLocked) {
    OpenShowroom();
    world_.adsReward = false;
    Manager().SwapModel(1);
    Manager().BuyWithRewardedAd();
    RunFor(3);
    EXPECT_EQ(PlayerPrefs::GetInt("JeepCar_1"), 0);
    ExpectDisplayLocked(true);
    EXPECT_EQ(Count(Events(), "Thistle_Unlocked"), 0);
    // The advert did run once, so the vehicle stayed locked for want of the reward and not because
    // no video was shown.
    EXPECT_EQ(Count(AdOps(), "ShowRewardedAd"), 1);
}

// Vehicle 0 is authored as locked here while its key says unlocked. It stays locked after stepping
// 0, 1, 0, so its state comes from the scene data, unlike vehicle 3, which its key does unlock.
TEST_F(Showroom, TheStartingVehicleIgnoresItsKey) {
    OpenShowroom({{"JeepCar_0", 1}}, [](Json& scene) {
        scene["objects"][1]["components"][0]["modelsData"][0]["isUnlocked"] = false;
    });
    Manager().SwapModel(1);
    Manager().SwapModel(-1);
    EXPECT_EQ(Displayed(), 0);
    ExpectDisplayLocked(true);
    EXPECT_FALSE(Manager().modelsData[0].isUnlocked);
}

// The price is 500: 1500 leaves 1000, exactly 500 is enough and leaves 0, and 100 is refused and
// stays 100.
struct CoinCase {
    const char* name;
    int coins;
    bool unlocks;
    int coinsAfter;
};

class ShowroomCoins : public Showroom, public ::testing::WithParamInterface<CoinCase> {};

TEST_P(ShowroomCoins, CoinsUnlockOnlyWhenTheBalanceCoversThePrice) {
    const CoinCase& c = GetParam();
    OpenShowroom();
    // The balance is set on the component after opening, so no PlayerCoins key is written by the
    // setup.
    Get<MainMenuManager>("Menu").playerCoins = c.coins;
    Manager().SwapModel(1);  // Thistle, 500
    records_.clear();
    Manager().BuyWithCoins();

    EXPECT_EQ(ButtonSounds(), 1);
    EXPECT_EQ(Get<MainMenuManager>("Menu").playerCoins, c.coinsAfter);
    if (c.unlocks) {
        // Comparing the whole list fixes both the order, balance first and then the unlock, and
        // that a purchase writes no other key.
        EXPECT_EQ(PrefKeys(), (std::vector<std::string>{"PlayerCoins", "JeepCar_1"}));
        EXPECT_EQ(PlayerPrefs::GetInt("PlayerCoins"), c.coinsAfter);
        EXPECT_EQ(Events(), std::vector<std::string>{"Thistle_Unlocked"});
        ExpectDisplayLocked(false);
        EXPECT_FALSE(At("Showroom/CoinsMessage").activeSelf());
        // A bought vehicle becomes the selection without a further step.
        EXPECT_EQ(Confirm(), 1);
    } else {
        EXPECT_TRUE(PrefKeys().empty());
        EXPECT_TRUE(Events().empty());
        ExpectDisplayLocked(true);
        // The player is told what is missing, until stepping on to another vehicle.
        EXPECT_TRUE(At("Showroom/CoinsMessage").activeSelf());
        // For the Short case this reads 500 - 100 = 400 more coins.
        EXPECT_EQ(Get<engine::Text>("Showroom/CoinsMessage").text(),
                  "Not enough coins: " + std::to_string(500 - c.coins) + " more coins needed");
        Manager().SwapModel(1);
        EXPECT_FALSE(At("Showroom/CoinsMessage").activeSelf());
        EXPECT_EQ(Confirm(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Showroom, ShowroomCoins,
                         ::testing::Values(CoinCase{"Covered", 1500, true, 1000}, CoinCase{"Exact", 500, true, 0},
                                           CoinCase{"Short", 100, false, 100}),
                         [](const auto& p) { return std::string(p.param.name); });

// The balance the menu opens with: the stored one when there is one (0 included), the
// authored one otherwise.
struct StoredCoinCase {
    const char* name;
    int stored;  // "PlayerCoins", or -1 when never written
    int balance;
};

class ShowroomStoredCoins : public Showroom, public ::testing::WithParamInterface<StoredCoinCase> {};

TEST_P(ShowroomStoredCoins, MenuOpensWithTheStoredBalance) {
    const StoredCoinCase& c = GetParam();
    std::vector<std::pair<std::string, int>> prefs;
    // Zero is stored like other balances; -1 skips the write. That separates a player who spent
    // everything from one with no stored balance, who gets the authored 1500.
    if (c.stored >= 0) prefs.emplace_back("PlayerCoins", c.stored);
    OpenShowroom(prefs);
    EXPECT_EQ(Get<MainMenuManager>("Menu").playerCoins, c.balance);
}

INSTANTIATE_TEST_SUITE_P(Showroom, ShowroomStoredCoins,
                         ::testing::Values(StoredCoinCase{"NeverStored", -1, 1500}, StoredCoinCase{"Spent", 300, 300},
                                           StoredCoinCase{"AllSpent", 0, 0}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Showroom, ACoinUnlockStaysPaidForAfterTheMenuReloads) {
    OpenShowroom();
    Manager().SwapModel(1);  // Thistle, 500
    Manager().BuyWithCoins();
    Open(1);
    Frames(1);
    EXPECT_EQ(Get<MainMenuManager>("Menu").playerCoins, 1000);
    // The purchase stored the coins and the unlock but not currentCarIndex, so the reopened menu
    // starts on vehicle 0 and a step of 3 lands on vehicle 3.
    Manager().SwapModel(3);  // Boulder, 1200: more than what is left
    Manager().BuyWithCoins();
    EXPECT_FALSE(Manager().modelsData[3].isUnlocked);
    EXPECT_EQ(PlayerPrefs::GetInt("PlayerCoins"), 1000);
}

TEST_F(Showroom, StatBarsFollowTheVehicleOnDisplay) {
    OpenShowroom();
    // At 0.25 the first bar has reached its value while the fourth is still below 0.5; another 0.5
    // lets the slower ones finish.
    RunFor(0.2 + 0.05);
    // Each bar has its own length: the first is there, the last still on its way.
    const auto early = Bars();
    EXPECT_FLOAT_EQ(early[0], 0.2f);
    EXPECT_LT(early[3], 0.5f);
    RunFor(0.5);
    EXPECT_THAT(Bars(), Pointwise(FloatEq(), std::vector<float>{0.2f, 0.3f, 0.4f, 0.5f}));

    Manager().SwapModel(1);
    RunFor(0.6);
    EXPECT_THAT(Bars(), Pointwise(FloatEq(), std::vector<float>{0.6f, 0.7f, 0.8f, 0.9f})) << "a locked vehicle shows its stats too";

    Manager().GenerateSpecs(3);
    // Called while the bars are still moving towards vehicle 3, so the final values show that an
    // index outside the list neither stops nor redirects them.
    Manager().GenerateSpecs(9);  // not a vehicle: nothing happens
    RunFor(0.6);
    EXPECT_THAT(Bars(), Pointwise(FloatEq(), std::vector<float>{1.0f, 0.9f, 0.2f, 0.6f}));
}

TEST_F(Showroom, AStoredIndexOutsideTheListOpensOnTheFirstVehicle) {
    OpenShowroom({{"currentCarIndex", 9}});
    EXPECT_EQ(Displayed(), 0);
    ExpectDisplayLocked(false);
    int showroomErrors = 0;
    // Counts the lines that name the manager, so errors from other parts of the scene do not
    // matter. Exactly one is expected for the bad index.
    for (auto& line : errorLines_) showroomErrors += line.find("VehicleSelectionManager") != std::string::npos;
    EXPECT_EQ(showroomErrors, 1);
    // The key held 9, so reading 0 here shows that confirming replaced the bad index.
    EXPECT_EQ(Confirm(), 0);
}

}  // namespace
