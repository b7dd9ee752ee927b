#include "game/Scripts/Managers/CompleteLevelOnCollision.h"

#include "game/Scripts/Managers/GameManager.h"

void CompleteLevelOnCollision::OnTriggerEnter(engine::Collider& other) {
    if (once || !other.gameObject().CompareTag("Player")) return;
    GameManager* manager = GameManager::Instance.get();
    // A finish while the revive offer or the failure is under way completes nothing; once
    // revived, the vehicle can still reach it.
    if (!manager || manager->IsRunStopped()) return;
    once = true;
    // Hosted by the trigger, which nothing deactivates, so the sequence runs to its end.
    StartCoroutine(manager->CompleteLevel());
}
