/*
 * Runs a menu button that enters a mode or, while the mode is locked, lets a rewarded video unlock
 * it. Start sets the key prefix before CheckModeStatus builds the key from it, and a tap goes by
 * isUnlocked. The reward stores the key and calls CheckModeStatus again, so the flag and the lock
 * image follow from the stored value.
 */
#include "game/UnlockMode.h"

#include "engine/Fields.h"
#include "engine/Log.h"
#include "engine/PlayerPrefs.h"
#include "game/AdsWrapper/KestrelAdsHelperClass.h"
#include "game/Scripts/GlobalPrefs.h"
#include "game/Scripts/Managers/MainMenuManager.h"

constexpr auto UnlockMode::Operations() {
    return engine::OperationTable<UnlockMode>({
        {"CheckModeStatus", &UnlockMode::CheckModeStatus},
    });
}

UnlockMode::UnlockMode() { RegisterOperations<UnlockMode>(); }

void UnlockMode::Describe(engine::FieldTable<UnlockMode>& t) {
    t.Field("modeName", &UnlockMode::modeName)
        .Field("modeText", &UnlockMode::modeText)
        .Field("isUnlocked", &UnlockMode::isUnlocked)
        .Field("lockImage", &UnlockMode::lockImage);
}

void UnlockMode::Start() {
    modeString = GlobalPrefs::SingleModeID;
    if (auto* button = GetComponent<engine::Button>()) {
        button->AddListener([self = refAs<UnlockMode>()] {
            if (auto* mode = self.get()) mode->SelectMode();
        });
    } else {
        engine::LogError("UnlockMode '" + gameObject().Path() + "': no button to listen to");
    }
    CheckModeStatus();
}

void UnlockMode::CheckModeStatus() {
    // The key is built from the name as authored, so renaming a mode loses its unlock.
    if (engine::PlayerPrefs::GetInt(modeString + modeName) == 1) {
        isUnlocked = true;
        if (auto* lock = lockImage.get()) lock->SetActive(false);
    } else if (!isUnlocked) {
        // Skipped when isUnlocked is already true, for instance from the scene file; the lock
        // image then stays as it was.
        if (auto* lock = lockImage.get()) lock->SetActive(true);
    }
    SetText();
}

void UnlockMode::SetText() {
    if (auto* text = modeText.get()) text->SetText(modeName);
}

void UnlockMode::SelectMode() {
    if (isUnlocked) {
        if (auto* menu = MainMenuManager::Instance.get()) menu->SelectMode(modeName);
        return;
    }
    // With no video ready, a tap on a locked mode has no effect.
    if (KestrelAdsHelperClass::isRewardedAvailable())
        KestrelAdsHelperClass::ShowRewardedVideo(RewardAction(*this, [this] { UnlockingMode(); }));
}

// Unlocks without entering: the player taps the mode again to choose it.
void UnlockMode::UnlockingMode() {
    const std::string key = modeString + modeName;
    if (engine::PlayerPrefs::GetInt(key) != 1) engine::PlayerPrefs::SetInt(key, 1);
    // Reads the key back at once, so the lock disappears and the next tap enters the mode without
    // a reload of the menu.
    CheckModeStatus();
}
