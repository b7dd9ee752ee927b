/*
 * Runs a menu button that starts its level or, while locked, offers a rewarded video for a single
 * play. Start sets the key prefix and the level number before CheckLevelStatus needs them to
 * settle isUnlocked. A tap goes by that flag alone, and both ways into the level lead through
 * MainMenuManager.
 */
#include "game/Scripts/UnlockLevel.h"

#include "engine/Fields.h"
#include "engine/Log.h"
#include "engine/PlayerPrefs.h"
#include "game/AdsWrapper/KestrelAdsHelperClass.h"
#include "game/OnlineServices/QuasarDataManager.h"
#include "game/Scripts/GlobalPrefs.h"
#include "game/Scripts/Managers/MainMenuManager.h"

constexpr auto UnlockLevel::Operations() {
    return engine::OperationTable<UnlockLevel>({
        {"CheckLevelStatus", &UnlockLevel::CheckLevelStatus},
    });
}

UnlockLevel::UnlockLevel() { RegisterOperations<UnlockLevel>(); }

void UnlockLevel::Describe(engine::FieldTable<UnlockLevel>& t) {
    t.Field("levelNo", &UnlockLevel::levelNo)
        .Field("levetText", &UnlockLevel::levetText)
        .Field("isUnlocked", &UnlockLevel::isUnlocked)
        .Field("lockImage", &UnlockLevel::lockImage);
}

void UnlockLevel::Start() {
    levelString = GlobalPrefs::SingleLevelID;
    // The buttons are the only children of their parent, in level order.
    levelNo = transform().GetSiblingIndex();
    if (auto* button = GetComponent<engine::Button>()) {
        // The listener holds a reference instead of a bare this, so a tap that comes after the
        // component is gone does nothing.
        button->AddListener([self = refAs<UnlockLevel>()] {
            if (auto* level = self.get()) level->PlayLevel();
        });
    } else {
        engine::LogError("UnlockLevel '" + gameObject().Path() + "': no button to listen to");
    }
    CheckLevelStatus();
}

void UnlockLevel::CheckLevelStatus() {
    auto unlock = [this] {
        isUnlocked = true;
        if (auto* lock = lockImage.get()) lock->SetActive(false);
    };
    // The key is the prefix followed by the sibling index, so the third button reads the one
    // ending in 2. An isUnlocked that is already true stands without a key, since nothing here
    // sets it back to false.
    if (engine::PlayerPrefs::GetInt(levelString + std::to_string(levelNo)) == 1) {
        unlock();
    } else if (!isUnlocked) {
        if (auto* lock = lockImage.get()) lock->SetActive(true);
    }
    // Under random levels the first "RandomLevelCount" + 1 buttons are open whatever their
    // keys say. Without the remote manager the switch reads as off.
    if (QuasarDataManager::SwitchOn(&ServerGameData::RandomizeGameLevels) &&
        levelNo <= engine::PlayerPrefs::GetInt(GlobalPrefs::RandomLevelCount))
        unlock();
    SetText();
}

void UnlockLevel::SetText() {
    // Levels count from 0 inside and from 1 on screen: levelNo 0 is captioned 1.
    levelNumberForText = levelNo + 1;
    if (auto* text = levetText.get()) text->SetText(std::to_string(levelNumberForText));
}

void UnlockLevel::PlayLevel() {
    if (isUnlocked) {
        if (auto* menu = MainMenuManager::Instance.get()) menu->PlayLevel(levelNo);
        return;
    }
    // With no video ready, a tap on a locked level has no effect.
    if (KestrelAdsHelperClass::isRewardedAvailable())
        KestrelAdsHelperClass::ShowRewardedVideo(RewardAction(*this, [this] { PlayLevelByRwd(); }));
}

// A single play: no unlock key is written, and the level scene records no progress.
void UnlockLevel::PlayLevelByRwd() {
    engine::PlayerPrefs::SetInt("RewardedLevel", 1);
    if (auto* menu = MainMenuManager::Instance.get()) menu->PlayLevelByReward(levelNo);
}
