/*
 * Keeps the settings panel, the running game and the stored preferences in step for controls,
 * sound and vibration. Start loads the state through SetDefaults; after that each bound operation
 * changes one setting, applies it, redraws its button or mark and stores it. canSound and
 * canVibrate carry the state between taps, and the toggles flip whatever they hold, so they have
 * to be loaded first.
 */
#include "game/Scripts/GamePlaySettings.h"

#include <string>

#include "engine/Fields.h"
#include "engine/PlayerPrefs.h"
#include "game/OnlineServices/FbAnalytics.h"
#include "game/OnlineServices/FirebaseEventTags.h"
#include "game/Scripts/GlobalPrefs.h"
#include "game/Scripts/Managers/GameManager.h"
#include "game/Scripts/Managers/SoundManager.h"
#include "vehicle/VehicleController.h"

using engine::PlayerPrefs;

namespace {

constexpr float kMutedVolume = 0.001f;  // muted, but the track keeps its place
const char* const kOffMark = "/";

void ShowSprite(const engine::Ref<engine::Image>& button, const std::shared_ptr<engine::Sprite>& sprite) {
    if (engine::Image* image = button.get()) image->sprite = sprite;
}

void ShowMark(const engine::Ref<engine::Text>& line, bool on) {
    if (engine::Text* text = line.get()) text->SetText(on ? "" : kOffMark);
}

}  // namespace

constexpr auto GamePlaySettings::Operations() {
    return engine::OperationTable<GamePlaySettings>({
        {"SetMobileControls", &GamePlaySettings::SetMobileControls},
        {"ChangeSoundState", &GamePlaySettings::ChangeSoundState},
        {"ChangeVibrateState", &GamePlaySettings::ChangeVibrateState},
    });
}

GamePlaySettings::GamePlaySettings() { RegisterOperations<GamePlaySettings>(); }

void GamePlaySettings::Start() { SetDefaults(); }

void GamePlaySettings::SetDefaults() {
    // Takes the same path as a tap, so a known option is also stored again and its selection event
    // logged at start.
    SetMobileControls(PlayerPrefs::GetInt(GlobalPrefs::currentvehicleControlsType));
    SetSoundData();
    SetVibrateData();
}

void GamePlaySettings::SetSoundData() {
    // Only a stored 1 counts as on; any other value shows the sound as off.
    canSound = PlayerPrefs::GetInt(GlobalPrefs::GameSoundStatus) == 1;
    ShowMark(soundControlLine, canSound);
}

void GamePlaySettings::SetVibrateData() {
    // Taken from the manager's live flag, not from the preference; with no manager, canVibrate
    // keeps the value it had.
    if (GameManager* manager = GameManager::Instance.get()) canVibrate = manager->vibrateOnCollision;
    ShowMark(vibrateControlLine, canVibrate);
}

void GamePlaySettings::SetMobileControls(int controlOpt) {
    struct Choice {
        vehicle::MobileControllerKind kind;
        // A pointer to member, because the static table is shared by all instances; this->* finds
        // the button of the current one.
        engine::Ref<engine::Image> GamePlaySettings::*button;
        const std::string* event;
    };
    // Our option numbers, mapped to the package's kinds (its joystick is never offered).
    static const Choice choices[] = {
        {vehicle::MobileControllerKind::TouchButtons, &GamePlaySettings::touchControlsButton,
         &FirebaseEventTags::TouchControlsSelected},
        {vehicle::MobileControllerKind::SteeringWheel, &GamePlaySettings::steeringControlsButton,
         &FirebaseEventTags::SteeringWheelControlsSelected},
        {vehicle::MobileControllerKind::Gyro, &GamePlaySettings::gyroControlsButton,
         &FirebaseEventTags::GyroControlsSelected},
    };

    // All three are reset first, so that just the chosen button ends up with the selected sprite.
    ShowSprite(touchControlsButton, normalSprite);
    ShowSprite(steeringControlsButton, normalSprite);
    ShowSprite(gyroControlsButton, normalSprite);

    // controlOpt indexes choices below, so these bounds must follow the table's three rows, and
    // the order of the rows is the meaning of the stored number.
    if (controlOpt < 0 || controlOpt > 2) {
        // An option we do not know: touch buttons, and the stored value stays as it is.
        vehicle::MobileControls::Set(vehicle::MobileControllerKind::TouchButtons);
        ShowSprite(touchControlsButton, selectedSprite);
        return;
    }
    const Choice& choice = choices[controlOpt];
    vehicle::MobileControls::Set(choice.kind);
    ShowSprite(this->*choice.button, selectedSprite);
    PlayerPrefs::SetInt(GlobalPrefs::currentvehicleControlsType, controlOpt);
    if (FbAnalytics* analytics = FbAnalytics::Instance.get()) analytics->LogEvent(*choice.event);
}

void GamePlaySettings::ChangeSoundState() {
    canSound = !canSound;
    SoundManager* sound = SoundManager::Instance.get();
    if (!sound) return;
    // The background source may be unset; the mark and the stored choice change all the same.
    engine::AudioSource* bg = sound->bgAudioSource.get();
    if (canSound) {
        if (bg) bg->SetVolume(1.0f);
        ShowMark(soundControlLine, true);
        PlayerPrefs::SetInt(GlobalPrefs::GameSoundStatus, 1);
    } else {
        ShowMark(soundControlLine, false);
        if (bg) bg->SetVolume(kMutedVolume);
        PlayerPrefs::SetInt(GlobalPrefs::GameSoundStatus, 0);
    }
}

void GamePlaySettings::ChangeVibrateState() {
    canVibrate = !canVibrate;
    GameManager* manager = GameManager::Instance.get();
    ShowMark(vibrateControlLine, canVibrate);
    // SetVibrateData reads this flag back, so it has to follow canVibrate or the next load would
    // undo the tap.
    if (manager) manager->vibrateOnCollision = canVibrate;
    // Stored with or without a manager: turning vibration off writes 0 and shows the "/" mark.
    PlayerPrefs::SetInt(GlobalPrefs::GameVibrateStatus, canVibrate ? 1 : 0);
}

void GamePlaySettings::Describe(engine::FieldTable<GamePlaySettings>& t) {
    t.Field("touchControlsButton", &GamePlaySettings::touchControlsButton)
        .Field("steeringControlsButton", &GamePlaySettings::steeringControlsButton)
        .Field("gyroControlsButton", &GamePlaySettings::gyroControlsButton)
        .Field("vibrateControlLine", &GamePlaySettings::vibrateControlLine)
        .Field("canVibrate", &GamePlaySettings::canVibrate)
        .Field("soundControlLine", &GamePlaySettings::soundControlLine)
        .Field("canSound", &GamePlaySettings::canSound)
        .Field("normalSprite", &GamePlaySettings::normalSprite)
        .Field("selectedSprite", &GamePlaySettings::selectedSprite);
}
