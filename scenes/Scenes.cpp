/*
 * Connects the component types of the engine and the game with the scene files that name them.
 * RegisterComponents fills the registry, AssetsDir chooses the root folder, and BuildList turns
 * that folder into one factory for each scene. Registration has to come before a scene that names
 * these types is built.
 */
#include "scenes/Scenes.h"

#include <cstdlib>

#include "engine/Fields.h"
#include "engine/SceneLoader.h"
#include "game/AdsWrapper/AdsManagerWrapper.h"
#include "game/Level/ChaseCamera.h"
#include "game/Level/LevelAutopilot.h"
#include "game/Level/RouteKeeper.h"
#include "game/Level/LooseProp.h"
#include "game/Level/LevelGround.h"
#include "game/Level/LevelRoute.h"
#include "game/Loading/FakeLoading.h"
#include "game/OnlineServices/FbAnalytics.h"
#include "game/OnlineServices/FirebaseMessaging.h"
#include "game/OnlineServices/QuasarDataManager.h"
#include "game/Rewards/LevelRecords.h"
#include "game/Rewards/LevelRun.h"
#include "game/Scripts/GamePlaySettings.h"
#include "game/Scripts/Managers/CompleteLevelOnCollision.h"
#include "game/Scripts/Managers/GameManager.h"
#include "game/Scripts/Managers/LevelData.h"
#include "game/Scripts/Managers/MainMenuManager.h"
#include "game/Scripts/Managers/SoundManager.h"
#include "game/Scripts/Managers/VehicleSelectionManager.h"
#include "game/Scripts/PlayerNotice.h"
#include "game/Scripts/PlayerObstacleCollision.h"
#include "game/Scripts/UnlockLevel.h"
#include "game/Scripts/UserConsent.h"
#include "game/UnlockMode.h"
#include "vehicle/VehicleController.h"

namespace scenes {

// A new component class that a scene file names needs its own line here and its header among the
// includes above.
void RegisterComponents() {
    using engine::ComponentRegistry;
    engine::RegisterEngineComponents();
    ComponentRegistry::Register<vehicle::VehicleController>();
    ComponentRegistry::Register<SoundManager>();
    ComponentRegistry::Register<PlayerNotice>();
    ComponentRegistry::Register<FbAnalytics>();
    ComponentRegistry::Register<QuasarDataManager>();
    ComponentRegistry::Register<FirebaseMessaging>();
    ComponentRegistry::Register<AdsManagerWrapper>();
    ComponentRegistry::Register<FakeLoading>();
    ComponentRegistry::Register<MainMenuManager>();
    ComponentRegistry::Register<GameManager>();
    ComponentRegistry::Register<LevelData>();
    ComponentRegistry::Register<CompleteLevelOnCollision>();
    ComponentRegistry::Register<PlayerObstacleCollision>();
    ComponentRegistry::Register<GamePlaySettings>();
    ComponentRegistry::Register<LevelRoute>();
    ComponentRegistry::Register<LevelGround>();
    ComponentRegistry::Register<LevelAutopilot>();
    ComponentRegistry::Register<RouteKeeper>();
    ComponentRegistry::Register<LooseProp>();
    ComponentRegistry::Register<ChaseCamera>();
    ComponentRegistry::Register<LevelRun>();
    ComponentRegistry::Register<LevelRecords>();
    ComponentRegistry::Register<VehicleSelectionManager>();
    ComponentRegistry::Register<UnlockMode>();
    ComponentRegistry::Register<UnlockLevel>();
    ComponentRegistry::Register<UserConsent>();
}

std::filesystem::path AssetsDir() {
    // A variable that is set but empty counts as unset and falls through to DUSTLINE_ASSETS_DIR.
    // Any other value is taken as it stands, without a check that the folder exists, and a
    // relative one depends on the working directory.
    if (const char* env = std::getenv("DUSTLINE_ASSETS"); env && *env) return env;
    return DUSTLINE_ASSETS_DIR;
}

std::vector<engine::SceneFactory> BuildList(const std::filesystem::path& assets) {
    const auto dir = assets / "scenes";
    // The position in this list is the build index, so the order must agree with kFirstScene,
    // kMenuScene and kLevelScene. With assets at /data, index 1 is /data/scenes/menu.json;
    // swapping two entries would still compile but open the wrong scene.
    return {engine::SceneFromFile(dir / "first.json"), engine::SceneFromFile(dir / "menu.json"),
            engine::SceneFromFile(dir / "level.json")};
}

}  // namespace scenes
