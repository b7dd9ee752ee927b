#pragma once
// What the scene controllers put on screen, each rule written once: the guarded activation
// of an authored object, the MREC, the ad over a panel and the interstitial before a screen
// or scene is left. Every rule reads the remote record at the moment of use.
#include "engine/Object.h"
#include "game/OnlineServices/ServerGameData.h"

namespace placement {

// Activates or deactivates an authored object; one that was not authored (or is gone) is
// skipped, so a scene missing a panel never crashes its controller.
void SetActive(const engine::Ref<engine::GameObject>& object, bool value);

// The MREC: the banner goes first unless the record lets the two stand together. Nothing
// without the record.
void ShowRect();

// The ad over a panel: an interstitial when the placement's switch is on and one is ready
// (with the MREC behind it where the MREC switch is on), else the MREC alone where its
// switch is on. Nothing without the record.
void PanelAd(int ServerGameData::*adSwitch, int ServerGameData::*rectSwitch);

// How long the ad-loading panel of an interstitial stays up, in seconds; 0 without the record.
float AdLoadingSeconds();

// An interstitial before a screen or scene is left, where the placement's switch is on and
// one is ready: true when it has been asked for, so the leaving step waits for its
// ad-loading panel.
bool InterstitialBeforeLeaving(int ServerGameData::*adSwitch);

// The step `Leave` of `caller` that leaves a screen or scene, behind an interstitial where
// the placement's switch is on and one is ready: the interstitial now and the step once its
// ad-loading panel has run its length (a delayed call of the operation); otherwise the step
// at once.
template <auto Leave, class T>
void LeaveAfterInterstitial(T& caller, int ServerGameData::*adSwitch) {
    if (InterstitialBeforeLeaving(adSwitch)) caller.template Invoke<Leave>(AdLoadingSeconds());
    else (caller.*Leave)();
}

}  // namespace placement
