#include "game/Loading/FakeLoading.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "engine/Engine.h"
#include "engine/Fields.h"
#include "engine/Tween.h"
#include "game/AdsWrapper/AdsManagerWrapper.h"
#include "game/AdsWrapper/KestrelAdsHelperClass.h"
#include "game/OnlineServices/FbAnalytics.h"
#include "game/OnlineServices/FirebaseEventTags.h"
#include "game/OnlineServices/QuasarDataManager.h"
#include "game/Scripts/Managers/MainMenuManager.h"
#include "game/Scripts/Managers/SoundManager.h"
#include "game/Scripts/Placement.h"

namespace {

// The tip period is fixed; the authored tipsShowSpeed is not consulted.
constexpr float kTipPeriod = 2.0f;
constexpr double kMrectDelay = 0.5;
constexpr double kEndWait = 0.25;

std::string UpperCased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

void LogLoadingEvent(const std::string& tag, int loadingNumber) {
    if (FbAnalytics* analytics = FbAnalytics::Instance.get()) analytics->LogEvent(tag + std::to_string(loadingNumber));
}

}  // namespace

constexpr auto FakeLoading::Operations() {
    return engine::OperationTable<FakeLoading>({
        {"MrectAd", &FakeLoading::MrectAd},
    });
}

FakeLoading::FakeLoading() { RegisterOperations<FakeLoading>(); }

void FakeLoading::Start() {
    if (!changeAudio) return;
    if (SoundManager* sound = SoundManager::Instance.get()) sound->PlayCustomBgMusic(sound->splashAudio);
}

void FakeLoading::OnEnable() {
    engine::Time::SetTimeScale(1);
    Invoke<&FakeLoading::MrectAd>(kMrectDelay);
    engine::Image* bar = loadingBar.get();
    if (bar) bar->SetFillAmount(0);
    // The sequence turns this into the next scene's index just before it loads.
    if (loadNextScene) sceneIndex = engine::SceneManager::GetActiveSceneBuildIndex();
    localtime = kTipPeriod;
    if (bar) engine::Engine::Current().tweens().Fill(*bar, 1, loadingFillTime);
    if (!isFakeLoading) StartCoroutine(NextSceneLoader());
    ShowTip();
}

void FakeLoading::Update() {
    const float dt = static_cast<float>(engine::Time::deltaTime());
    if (engine::Image* bar = loadingBar.get()) {
        // On top of the tween, so the bar is full after loadingFillTime at the latest; a
        // zero fill time means an instantly full bar rather than a division by zero.
        bar->SetFillAmount(loadingFillTime > 0 ? bar->fillAmount() + dt / loadingFillTime : 1.0f);
    }
    if (localtime > 0) {
        localtime -= dt;
    } else {
        NextTip();
        localtime = kTipPeriod;
    }
}

void FakeLoading::NextTip() {
    if (!loadingText.alive()) return;
    ++tipsCount;
    if (tipsCount > static_cast<int>(loadingTips.size()) - 1) tipsCount = 0;
    ShowTip();
}

void FakeLoading::ShowTip() {
    engine::Text* label = loadingText.get();
    // No tips authored: the label keeps whatever it shows.
    if (!label || loadingTips.empty()) return;
    // The list may have shrunk since the last tip was chosen; carry on from its start.
    if (tipsCount < 0 || tipsCount >= static_cast<int>(loadingTips.size())) tipsCount = 0;
    label->SetText(UpperCased(loadingTips[static_cast<std::size_t>(tipsCount)]));
}

void FakeLoading::MrectAd() {
    if (!ShowRectBanner || !QuasarDataManager::SwitchOn(&ServerGameData::ShowRectBannerOnLoading)) return;
    placement::ShowRect();
}

engine::Routine FakeLoading::NextSceneLoader() {
    const double half = loadNextSceneTime * 0.5;
    co_await engine::WaitForSeconds(half);
    LogLoadingEvent(FirebaseEventTags::LoadingStarted, LoadingNumber);
    co_await engine::WaitForSeconds(half);

    if (createBannerInSplash) {
        // The banner and MREC views are made here and nowhere else.
        co_await engine::WaitForSeconds(2);
        KestrelAdsHelperClass::CreateBanner();
        co_await engine::WaitForSeconds(2);
        KestrelAdsHelperClass::CreateRectBanner();
        co_await engine::WaitForSeconds(1);
        if (AdsManagerWrapper* ads = AdsManagerWrapper::Instance.get()) ads->loadingAdtime();
        co_await engine::WaitForSeconds(1);
    }

    if (showOpenAd && QuasarDataManager::SwitchOn(&ServerGameData::ShowOpenAdInMMScene)) {
        KestrelAdsHelperClass::ShowOpenAd();
        co_await engine::WaitForSeconds(1);
    }

    // Only a pause: the caller has already placed its interstitial.
    if (ShowInterOnLoading) co_await engine::WaitForSeconds(kEndWait);

    if (loadNextScene) ++sceneIndex;
    LogLoadingEvent(FirebaseEventTags::LoadingEnded, LoadingNumber);
    if (ShowRectBanner) {
        KestrelAdsHelperClass::HideRectBanner();
        KestrelAdsHelperClass::ShowBanner();
    }
    co_await engine::WaitForSeconds(kEndWait);

    if (JustShowLoadingPanel) {
        JustShowLoadingPanel = false;
        ShowRectBanner = false;
        // This ends the routine's host activity, but the rest of this step still runs.
        gameObject().SetActive(false);
    } else {
        engine::SceneManager::LoadSceneAsync(sceneIndex);
    }

    if (MainMenuManager* menu = MainMenuManager::Instance.get()) menu->ResolvePendingWindow();
}

void FakeLoading::Describe(engine::FieldTable<FakeLoading>& t) {
    t.Field("LoadingNumber", &FakeLoading::LoadingNumber)
        .Field("changeAudio", &FakeLoading::changeAudio)
        .Field("showOpenAd", &FakeLoading::showOpenAd)
        .Field("ShowRectBanner", &FakeLoading::ShowRectBanner)
        .Field("ShowInterOnLoading", &FakeLoading::ShowInterOnLoading)
        .Field("loadNextScene", &FakeLoading::loadNextScene)
        .Field("sceneIndex", &FakeLoading::sceneIndex)
        .Field("loadNextSceneTime", &FakeLoading::loadNextSceneTime)
        .Field("isFakeLoading", &FakeLoading::isFakeLoading)
        .Field("loadingBar", &FakeLoading::loadingBar)
        .Field("loadingFillTime", &FakeLoading::loadingFillTime)
        .Field("loadingText", &FakeLoading::loadingText)
        .Field("loadingTips", &FakeLoading::loadingTips)
        .Field("tipsShowSpeed", &FakeLoading::tipsShowSpeed)
        .Field("createBannerInSplash", &FakeLoading::createBannerInSplash)
        .Field("JustShowLoadingPanel", &FakeLoading::JustShowLoadingPanel);
}
