#pragma once
// The one door through which every scene asks for ads. Each operation forwards to the ad
// manager when it is present (and alive), adding at most a screen position, a remote switch
// and a shown-flag test; without an ad manager every operation is a no-op and both queries
// are false.
#include "game/AdsWrapper/RewardAction.h"

class KestrelAdsHelperClass {
public:
    KestrelAdsHelperClass() = delete;

    static void InitializeWrapper(bool status);
    static void CreateBanner();
    static void ShowBanner();
    static void ShowDownBanner();
    static void ChangeBannerPosition(bool isTop);
    static void HideBanner();
    static void UnHideBanner(bool isTop);
    static void DestoryBanner();
    static void ShowOpenAd();
    static bool IsInterstitialAvailable();
    static void ShowInterstitial();
    static void ShowInterstitialWithRectBanner();
    static bool isRewardedAvailable();
    static void ShowRewardedVideo(RewardAction action);
    static void CreateRectBanner();
    static void ShowRectBanner();
    static void HideRectBanner();
    static void DestoryRectBanner();
};
