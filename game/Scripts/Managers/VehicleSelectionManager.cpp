/*
 * Steps through the showroom's vehicles, shows each one's lock state and specs, and unlocks them
 * for coins or a rewarded video. currentModelIndex is the vehicle on display and selectedModel the
 * one SetmodelID will store as the player's choice; the two differ while a locked vehicle is on
 * show. Both ways of buying end in UnlockModel, which writes a PlayerPrefs key that
 * ModelUnlockedStatus copies into the records. Start has to come before any button, since it
 * fetches the menu controller with the coins and the stored vehicle.
 */
#include "game/Scripts/Managers/VehicleSelectionManager.h"

#include "engine/Engine.h"
#include "engine/Fields.h"
#include "engine/Log.h"
#include "engine/PlayerPrefs.h"
#include "engine/Tween.h"
#include "game/AdsWrapper/KestrelAdsHelperClass.h"
#include "game/OnlineServices/FirebaseEventTags.h"
#include "game/Scripts/Feedback.h"
#include "game/Scripts/GlobalPrefs.h"
#include "game/Scripts/Managers/MainMenuManager.h"
#include "game/Scripts/Placement.h"

using feedback::ButtonSound;
using feedback::LogEvent;
using placement::SetActive;

namespace {

// An unassigned bar is skipped, so a showroom with fewer bars still works.
void Fill(const engine::Ref<engine::Image>& bar, float to, double seconds) {
    if (auto* image = bar.get()) engine::Engine::Current().tweens().Fill(*image, to, seconds);
}

}  // namespace

// The authored isUnlocked is only the starting state: stored unlocks can turn it on later, and
// nothing here turns it off.
void VehicleSelectionManager::Modelsdata::Describe(engine::FieldTable<Modelsdata>& t) {
    t.Field("name", &Modelsdata::name)
        .Field("price", &Modelsdata::price)
        .Field("model", &Modelsdata::model)
        .Field("ID", &Modelsdata::ID)
        .Field("isUnlocked", &Modelsdata::isUnlocked)
        .Field("acceleration", &Modelsdata::acceleration)
        .Field("topSpeed", &Modelsdata::topSpeed)
        .Field("handling", &Modelsdata::handling)
        .Field("braking", &Modelsdata::braking);
}

// The display index, the selection and the menu reference are not registered, because Start and
// the buttons set them at run time.
void VehicleSelectionManager::Describe(engine::FieldTable<VehicleSelectionManager>& t) {
    t.Field("vehicleYOffset", &VehicleSelectionManager::vehicleYOffset)
        .Field("modelsData", &VehicleSelectionManager::modelsData)
        .Field("nextButton", &VehicleSelectionManager::nextButton)
        .Field("lockIcon", &VehicleSelectionManager::lockIcon)
        .Field("buyWithAdButton", &VehicleSelectionManager::buyWithAdButton)
        .Field("priceText", &VehicleSelectionManager::priceText)
        .Field("modelNameText", &VehicleSelectionManager::modelNameText)
        .Field("coinsMessageText", &VehicleSelectionManager::coinsMessageText)
        .Field("fillBar_1", &VehicleSelectionManager::fillBar_1)
        .Field("fillBar_2", &VehicleSelectionManager::fillBar_2)
        .Field("fillBar_3", &VehicleSelectionManager::fillBar_3)
        .Field("fillBar_4", &VehicleSelectionManager::fillBar_4);
}

constexpr auto VehicleSelectionManager::Operations() {
    return engine::OperationTable<VehicleSelectionManager>({
        {"SwapModel", &VehicleSelectionManager::SwapModel},
        {"SetmodelID", &VehicleSelectionManager::SetmodelID},
        {"BuyWithRewardedAd", &VehicleSelectionManager::BuyWithRewardedAd},
        {"BuyWithCoins", &VehicleSelectionManager::BuyWithCoins},
        {"DisableAllModels", &VehicleSelectionManager::DisableAllModels},
        {"GenerateSpecs", &VehicleSelectionManager::GenerateSpecs},
    });
}

VehicleSelectionManager::VehicleSelectionManager() { RegisterOperations<VehicleSelectionManager>(); }

// Gives null for an index outside the list, so callers test the pointer instead of the range. The
// pointer leads into the vector and must not be kept across a change of its size.
VehicleSelectionManager::Modelsdata* VehicleSelectionManager::Record(int index) {
    if (index < 0 || index >= static_cast<int>(modelsData.size())) return nullptr;
    return &modelsData[static_cast<std::size_t>(index)];
}

void VehicleSelectionManager::Start() {
    // The coins live in the menu controller. While this reference is empty, buying with coins does
    // nothing.
    mainMenu = MainMenuManager::Instance;
    if (modelsData.empty()) {
        engine::LogError("VehicleSelectionManager: the showroom has no vehicles");
        return;
    }
    currentModelIndex = engine::PlayerPrefs::GetInt(GlobalPrefs::currentCarIndex);
    if (!Record(currentModelIndex)) {
        // Only possible when the list got shorter between versions: open on the first one.
        engine::LogError("VehicleSelectionManager: stored vehicle " + std::to_string(currentModelIndex) +
                         " is not in the showroom; showing vehicle 0");
        // Corrects only the index in memory; the stored one stays until SetmodelID writes again.
        currentModelIndex = 0;
    }
    // The argument is ignored: the vehicle shown is currentModelIndex, which is why it had to be
    // made valid first.
    EnableSelectedModel(0);
    // SwapModel decides by isUnlocked, so the stored unlocks must reach the records before the
    // first step through the showroom.
    ModelUnlockedStatus();
}

void VehicleSelectionManager::DisableAllModels() {
    for (auto& record : modelsData) SetActive(record.model, false);
}

// The lift is relative to where the model is now, so a model shown again rises again.
void VehicleSelectionManager::LiftIntoView(int index) {
    Modelsdata* record = Record(index);
    auto* model = record ? record->model.get() : nullptr;
    if (!model) return;
    // Moved while still hidden, so it appears at its new height. With an offset of 0.5, a model at
    // height 1 comes on at 1.5 and the next time at 2, if nothing else has moved it.
    model->transform().SetPosition(model->transform().position() + engine::Vec3{0, vehicleYOffset, 0});
    model->SetActive(true);
}

// Treats the vehicle as owned without reading isUnlocked: the stored index comes from
// selectedModel, which SwapModel and UnlockModel set only for unlocked vehicles.
void VehicleSelectionManager::EnableSelectedModel(int /*ignored*/) {
    DisableAllModels();
    LiftIntoView(currentModelIndex);
    SetActive(lockIcon, false);
    SetActive(nextButton, true);
    selectedModel = currentModelIndex;
    GenerateSpecs(currentModelIndex);
}

void VehicleSelectionManager::ModelUnlockedStatus() {
    // Vehicle 0 is the starting vehicle: its lock state is authored, its key never read.
    for (int i = 1; i < static_cast<int>(modelsData.size()); ++i) {
        // Each vehicle has its own key, the prefix followed by its list index, so vehicle 3 uses
        // the prefix plus "3". Reordering the list would hand stored unlocks to other vehicles.
        if (engine::PlayerPrefs::GetInt(GlobalPrefs::JeepCarID + std::to_string(i)) != 1) continue;
        modelsData[static_cast<std::size_t>(i)].isUnlocked = true;
        SetActive(buyWithAdButton, false);
        SetActive(lockIcon, false);
    }
}

// Wraps at both ends: with 5 vehicles, stepping on from 4 shows 0 and stepping back from 0 shows
// 4. A larger overshoot is not carried over: from 3, a step of 3 lands on 0, not on 1.
void VehicleSelectionManager::ClampModelIndex(int step) {
    const int last = static_cast<int>(modelsData.size()) - 1;
    currentModelIndex += step;
    if (currentModelIndex < 0) currentModelIndex = last;
    else if (currentModelIndex > last) currentModelIndex = 0;
}

// The caller passes a shortfall of at least 1. A price of 500 against 499 coins reads "Not enough
// coins: 1 more coin needed".
void VehicleSelectionManager::ShowCoinsMessage(int missing) {
    engine::Text* label = coinsMessageText.get();
    if (!label) return;
    label->SetText("Not enough coins: " + std::to_string(missing) + (missing == 1 ? " more coin" : " more coins") +
                   " needed");
    label->gameObject().SetActive(true);
}

void VehicleSelectionManager::HideCoinsMessage() {
    // Only a message on show is hidden, so that stepping through the showroom asks nothing
    // more of the scene than it did.
    if (engine::Text* label = coinsMessageText.get(); label && label->gameObject().activeSelf())
        label->gameObject().SetActive(false);
}

void VehicleSelectionManager::SwapModel(int step) {
    if (modelsData.empty()) return;
    // The message gives the shortfall for the vehicle being left, so it would be wrong beside the
    // next one.
    HideCoinsMessage();
    // Has to happen before the index moves on, because afterwards nothing tells which model was
    // showing.
    if (Modelsdata* shown = Record(currentModelIndex)) SetActive(shown->model, false);
    ClampModelIndex(step);
    Modelsdata* record = Record(currentModelIndex);
    if (!record) return;
    LiftIntoView(currentModelIndex);
    if (record->isUnlocked) {
        SetActive(lockIcon, false);
        SetActive(buyWithAdButton, false);
        SetActive(nextButton, true);
        selectedModel = currentModelIndex;
    } else {
        // selectedModel is left alone in this branch, so it still points to the last unlocked
        // vehicle shown.
        SetActive(buyWithAdButton, true);
        SetActive(lockIcon, true);
        SetActive(nextButton, false);
    }
    GenerateSpecs(currentModelIndex);
    PlayButtonClickSound();
}

// Stores the selection, not the vehicle on display: with 2 selected and a locked 3 on show, 2 is
// written.
void VehicleSelectionManager::SetmodelID() {
    engine::PlayerPrefs::SetInt(GlobalPrefs::currentCarIndex, selectedModel);
    if (Modelsdata* record = Record(selectedModel)) LogEvent(record->name + FirebaseEventTags::CarSelected);
}

void VehicleSelectionManager::BuyWithRewardedAd() {
    UnlockModelWithRewardedAd();
    PlayButtonClickSound();
}

void VehicleSelectionManager::BuyWithCoins() {
    UnlockModelWithCoins();
    // The click answers the press itself, so it also sounds when the purchase is refused.
    PlayButtonClickSound();
}

void VehicleSelectionManager::UnlockModelWithRewardedAd() {
    // The action runs on a later frame, for whichever vehicle is on display then.
    KestrelAdsHelperClass::ShowRewardedVideo(RewardAction(*this, [this] { UnlockModel(); }));
}

void VehicleSelectionManager::UnlockModelWithCoins() {
    Modelsdata* record = Record(currentModelIndex);
    MainMenuManager* menu = mainMenu.get();
    if (!record || !menu) return;
    // An exact balance is enough: 300 coins buy a vehicle priced at 300 and leave 0.
    if (menu->playerCoins < record->price) {
        // Not enough coins: nothing changes, and the player is told by how much.
        ShowCoinsMessage(record->price - menu->playerCoins);
        return;
    }
    menu->playerCoins -= record->price;
    // Stored at once, because the next menu controller reads its balance back from this key in
    // UpdatePlayerCoins.
    engine::PlayerPrefs::SetInt(GlobalPrefs::PlayerCoins, menu->playerCoins);
    UnlockModel();
}

void VehicleSelectionManager::UnlockModel() {
    Modelsdata* record = Record(currentModelIndex);
    if (!record) return;
    // Must precede ModelUnlockedStatus, which learns of the new unlock only by reading this key.
    engine::PlayerPrefs::SetInt(GlobalPrefs::JeepCarID + std::to_string(currentModelIndex), 1);
    ModelUnlockedStatus();
    // The new vehicle becomes the selection right away, so the player can go on without stepping
    // away and back.
    selectedModel = currentModelIndex;
    SetActive(nextButton, true);
    SetActive(buyWithAdButton, false);
    // One event for both ways of unlocking.
    LogEvent(record->name + FirebaseEventTags::CarUnlockedWithAd);
}

void VehicleSelectionManager::GenerateSpecs(int index) {
    const Modelsdata* record = Record(index);
    if (!record) return;
    // The four fills start together but take 0.2 to 0.5 seconds, so the bars settle one after
    // another.
    Fill(fillBar_1, record->acceleration, 0.2);
    Fill(fillBar_2, record->topSpeed, 0.3);
    Fill(fillBar_3, record->handling, 0.4);
    Fill(fillBar_4, record->braking, 0.5);
}

void VehicleSelectionManager::PlayButtonClickSound() { ButtonSound(); }
