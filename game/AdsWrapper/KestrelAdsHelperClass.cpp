#include "game/AdsWrapper/KestrelAdsHelperClass.h"

#include <utility>

#include "game/AdsWrapper/AdsManagerWrapper.h"
#include "game/OnlineServices/QuasarDataManager.h"

namespace {

using AdPosition = services::ads::AdPosition;

// Where the facade puts the two ad views.
constexpr AdPosition kBannerTop = AdPosition::TopCenter;
constexpr AdPosition kBannerBottom = AdPosition::BottomCenter;
constexpr AdPosition kRect = AdPosition::BottomRight;

// The ad manager when it exists and its scene object has not been destroyed.
AdsManagerWrapper* Manager() { return AdsManagerWrapper::Instance.get(); }

// The banner switch of the current remote record; without its holder the banner is off.
bool BannerAllowed() { return QuasarDataManager::SwitchOn(&ServerGameData::ShowBanner); }

}  // namespace

void KestrelAdsHelperClass::InitializeWrapper(bool /*status*/) {
    // The ad service always starts the same way; consent is set inside.
    if (auto* ads = Manager()) ads->initialize(false);
}

void KestrelAdsHelperClass::CreateBanner() {
    if (auto* ads = Manager()) ads->CreateBanner(kBannerTop);
}

void KestrelAdsHelperClass::ShowBanner() {
    auto* ads = Manager();
    if (!ads || AdsManagerWrapper::isBannerAdCall || !BannerAllowed()) return;
    ads->ShowBanner(kBannerTop);
}

void KestrelAdsHelperClass::ShowDownBanner() {
    // No shown-flag test here: a bottom banner may be asked for while one is up.
    auto* ads = Manager();
    if (!ads || !BannerAllowed()) return;
    ads->ShowBanner(kBannerBottom);
}

void KestrelAdsHelperClass::ChangeBannerPosition(bool isTop) {
    if (auto* ads = Manager()) ads->ChangeBannerPosition(isTop);
}

void KestrelAdsHelperClass::HideBanner() {
    if (auto* ads = Manager()) ads->HideBanner();
}

void KestrelAdsHelperClass::UnHideBanner(bool isTop) {
    if (auto* ads = Manager()) ads->UnHideBanner(isTop);
}

// Kept without effect: no scene destroys the banner, and the view lives for the run.
void KestrelAdsHelperClass::DestoryBanner() {}

void KestrelAdsHelperClass::ShowOpenAd() {
    if (auto* ads = Manager()) ads->ShowAppOpen();
}

bool KestrelAdsHelperClass::IsInterstitialAvailable() {
    auto* ads = Manager();
    return ads && ads->IsInterstitialAvailable();
}

void KestrelAdsHelperClass::ShowInterstitial() {
    if (auto* ads = Manager()) ads->ShowInterstitial(false);
}

void KestrelAdsHelperClass::ShowInterstitialWithRectBanner() {
    if (auto* ads = Manager()) ads->ShowInterstitial(true);
}

bool KestrelAdsHelperClass::isRewardedAvailable() {
    auto* ads = Manager();
    return ads && ads->IsRewardedVideoAvailable();
}

void KestrelAdsHelperClass::ShowRewardedVideo(RewardAction action) {
    if (auto* ads = Manager()) ads->ShowRewardedVideo(std::move(action));
}

void KestrelAdsHelperClass::CreateRectBanner() {
    if (auto* ads = Manager()) ads->CreateRectBanner(kRect);
}

void KestrelAdsHelperClass::ShowRectBanner() {
    auto* ads = Manager();
    if (!ads || AdsManagerWrapper::isMRectAdCall) return;
    ads->ShowRectBanner(kRect);
}

void KestrelAdsHelperClass::HideRectBanner() {
    if (auto* ads = Manager()) ads->HideRectBanner();
}

void KestrelAdsHelperClass::DestoryRectBanner() {
    if (auto* ads = Manager()) ads->DestroyRectBanner();
}
