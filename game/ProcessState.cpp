/*
 * Clears the game's static state in one call, because statics outlive an engine that is stopped
 * and started again in the same program. A new static that must not carry over into the next run
 * needs its own line here.
 */
#include "game/ProcessState.h"

#include "game/AdsWrapper/AdsManagerWrapper.h"
#include "game/OnlineServices/FbAnalytics.h"
#include "game/OnlineServices/QuasarDataManager.h"
#include "game/Rewards/BestRuns.h"
#include "game/Scripts/Managers/MainMenuManager.h"
#include "game/Scripts/Managers/SoundManager.h"
#include "vehicle/Autopilot.h"
#include "vehicle/DriveInput.h"
#include "vehicle/VehicleController.h"

void ResetProcessState() {
    AdsManagerWrapper::ResetStatics();
    MainMenuManager::ResetStatics();
    FbAnalytics::Instance.reset();
    QuasarDataManager::Instance.reset();
    SoundManager::Instance.reset();
    vehicle::MobileControls::Reset();
    vehicle::Autopilot::Engage(false);
    vehicle::PlayerInput::Reset();
    rewards::ResetBestRunNotices();
}
