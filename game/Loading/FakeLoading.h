#pragma once
// The loading screen that carries every scene change: a time-driven bar, rotating tips,
// ads at fixed points and the loading events; at its end it loads the target scene or, in
// overlay mode, hides itself.
#include <string>
#include <vector>

#include "engine/Coroutine.h"
#include "engine/FieldTable.h"
#include "engine/Object.h"
#include "engine/Ui.h"

class FakeLoading : public engine::Component {
    DUSTLINE_COMPONENT(FakeLoading)
public:
    int LoadingNumber = 1;
    bool changeAudio = false;
    bool showOpenAd = false;
    bool ShowRectBanner = false;
    bool ShowInterOnLoading = false;
    bool loadNextScene = false;
    int sceneIndex = 0;
    float loadNextSceneTime = 0;
    bool isFakeLoading = false;
    engine::Ref<engine::Image> loadingBar;
    float loadingFillTime = 0;
    engine::Ref<engine::Text> loadingText;
    std::vector<std::string> loadingTips;
    bool JustShowLoadingPanel = false;

    FakeLoading();
    // The operations that buttons, delayed calls and scripts reach by name, in one table.
    static constexpr auto Operations();
    void Start() override;
    void OnEnable() override;
    void Update() override;

    static void Describe(engine::FieldTable<FakeLoading>& t);

private:
    engine::Routine NextSceneLoader();
    void MrectAd();
    void NextTip();
    void ShowTip();

    float tipsShowSpeed = 2;
    bool createBannerInSplash = false;
    float localtime = 0;
    int tipsCount = 0;
};
