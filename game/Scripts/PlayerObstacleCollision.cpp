/*
 * Turns trigger contacts with objects tagged Obstacle into health ticks on the GameManager, with
 * the once flag as a gate that a delayed ResetBool opens again.
 */
#include "game/Scripts/PlayerObstacleCollision.h"

#include "engine/Engine.h"
#include "game/Scripts/Managers/GameManager.h"

namespace {
constexpr double kHitDebounceSeconds = 0.5;
}

constexpr auto PlayerObstacleCollision::Operations() {
    return engine::OperationTable<PlayerObstacleCollision>({
        {"ResetBool", &PlayerObstacleCollision::ResetBool},
    });
}

PlayerObstacleCollision::PlayerObstacleCollision() { RegisterOperations<PlayerObstacleCollision>(); }

void PlayerObstacleCollision::OnTriggerEnter(engine::Collider& other) {
    if (once || !other.gameObject().CompareTag("Obstacle")) return;
    GameManager* manager = GameManager::Instance.get();
    if (!manager) return;
    manager->RemoveHealthTick();
    // Set only after the tick is taken, so a contact that finds no manager starts no quiet period.
    once = true;
    if (manager->vibrateOnCollision) gameObject().engine().device().Vibrate();
    Invoke<&PlayerObstacleCollision::ResetBool>(kHitDebounceSeconds);
}

void PlayerObstacleCollision::ResetBool() { once = false; }
