#pragma once
// The vehicle showroom of the menu: one vehicle on display at a time, with wrap-around
// arrows, unlocking by rewarded video or coins, and the confirmed vehicle persisted for the
// level scene (which spawns the vehicle template of the same index).
#include <string>
#include <vector>

#include "engine/FieldTable.h"
#include "engine/Object.h"
#include "engine/Ui.h"

class MainMenuManager;

class VehicleSelectionManager : public engine::Component {
    DUSTLINE_COMPONENT(VehicleSelectionManager)
public:
    // One vehicle of the showroom; its position in the list is the vehicle index.
    struct Modelsdata {
        std::string name;
        int price = 0;
        engine::Ref<engine::GameObject> model;
        std::string ID;
        bool isUnlocked = false;
        float acceleration = 0;
        float topSpeed = 0;
        float handling = 0;
        float braking = 0;

        static void Describe(engine::FieldTable<Modelsdata>& t);
    };

    float vehicleYOffset = 1;
    std::vector<Modelsdata> modelsData;
    engine::Ref<engine::GameObject> nextButton;
    engine::Ref<engine::GameObject> lockIcon;
    engine::Ref<engine::GameObject> buyWithAdButton;
    engine::Ref<engine::Text> priceText;
    engine::Ref<engine::Text> modelNameText;
    // Says how many coins a coin unlock lacks; shown by a short coin unlock, hidden again
    // when the player steps to another vehicle. Optional.
    engine::Ref<engine::Text> coinsMessageText;
    engine::Ref<engine::Image> fillBar_1;
    engine::Ref<engine::Image> fillBar_2;
    engine::Ref<engine::Image> fillBar_3;
    engine::Ref<engine::Image> fillBar_4;

    VehicleSelectionManager();
    // The operations that buttons, delayed calls and scripts reach by name, in one table.
    static constexpr auto Operations();
    void Start() override;

    void SwapModel(int step);
    void SetmodelID();
    void BuyWithRewardedAd();
    void BuyWithCoins();
    void DisableAllModels();
    // Tweens the four stat bars to the stats of vehicle `index`.
    void GenerateSpecs(int index);

    static void Describe(engine::FieldTable<VehicleSelectionManager>& t);

private:
    void ShowCoinsMessage(int missing);
    void HideCoinsMessage();
    void EnableSelectedModel(int ignored);
    void LiftIntoView(int index);
    void ClampModelIndex(int step);
    void ModelUnlockedStatus();
    void UnlockModelWithCoins();
    void UnlockModelWithRewardedAd();
    void UnlockModel();
    void PlayButtonClickSound();
    Modelsdata* Record(int index);

    int selectedModel = 0;
    int currentModelIndex = 0;
    engine::Ref<MainMenuManager> mainMenu;
};
