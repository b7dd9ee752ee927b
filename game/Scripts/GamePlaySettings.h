#pragma once
// The in-level settings panel: the steering choice (handed to the vehicle package), the
// music switch and the vibration switch, each persisted. The stored choices are applied
// when the component first runs.
#include <memory>

#include "engine/Assets.h"
#include "engine/FieldTable.h"
#include "engine/Object.h"
#include "engine/Ui.h"

class GamePlaySettings : public engine::Component {
    DUSTLINE_COMPONENT(GamePlaySettings)
public:
    engine::Ref<engine::Image> touchControlsButton;
    engine::Ref<engine::Image> steeringControlsButton;
    engine::Ref<engine::Image> gyroControlsButton;
    engine::Ref<engine::Text> vibrateControlLine;
    bool canVibrate = true;
    engine::Ref<engine::Text> soundControlLine;
    bool canSound = true;
    std::shared_ptr<engine::Sprite> normalSprite;
    std::shared_ptr<engine::Sprite> selectedSprite;

    GamePlaySettings();
    // The operations that buttons, delayed calls and scripts reach by name, in one table.
    static constexpr auto Operations();
    void Start() override;

    // 0 touch buttons, 1 steering wheel, 2 tilt; anything else falls back to touch buttons.
    void SetMobileControls(int controlOpt);
    void ChangeSoundState();
    void ChangeVibrateState();

    static void Describe(engine::FieldTable<GamePlaySettings>& t);

private:
    void SetDefaults();
    void SetSoundData();
    void SetVibrateData();
};
