/*
 * Turns the switches of the remote record into calls on the ad wrapper, looking the record up
 * again on each call and keeping no state of its own. PanelAd picks between an interstitial and
 * ShowRect, while AdLoadingSeconds and InterstitialBeforeLeaving serve the step that leaves a
 * screen.
 */
#include "game/Scripts/Placement.h"

#include "game/AdsWrapper/KestrelAdsHelperClass.h"
#include "game/OnlineServices/QuasarDataManager.h"

namespace placement {

using Ads = KestrelAdsHelperClass;

void SetActive(const engine::Ref<engine::GameObject>& object, bool value) {
    if (engine::GameObject* go = object.get()) go->SetActive(value);
}

void ShowRect() {
    if (!QuasarDataManager::Record()) return;
    if (!QuasarDataManager::SwitchOn(&ServerGameData::ShowDoublebanner)) Ads::HideBanner();
    Ads::ShowRectBanner();
}

void PanelAd(int ServerGameData::*adSwitch, int ServerGameData::*rectSwitch) {
    if (!QuasarDataManager::Record()) return;
    const bool withRect = QuasarDataManager::SwitchOn(rectSwitch);
    // A switch that is on is not enough: with no interstitial ready, control falls to the MREC
    // branch.
    if (QuasarDataManager::SwitchOn(adSwitch) && Ads::IsInterstitialAvailable()) {
        if (withRect) Ads::ShowInterstitialWithRectBanner();
        else Ads::ShowInterstitial();
    } else if (withRect) {
        ShowRect();
    }
}

float AdLoadingSeconds() {
    const ServerGameData* record = QuasarDataManager::Record();
    return record ? record->TimeOfIntAdLoading : 0.0f;
}

bool InterstitialBeforeLeaving(int ServerGameData::*adSwitch) {
    if (!QuasarDataManager::SwitchOn(adSwitch) || !Ads::IsInterstitialAvailable()) return false;
    Ads::ShowInterstitial();
    return true;
}

}  // namespace placement
