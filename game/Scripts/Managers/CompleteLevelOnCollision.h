#pragma once
// The finish trigger: the first contact by the player's vehicle starts the level's
// completion sequence, hosted here.
#include "engine/FieldTable.h"
#include "engine/Object.h"
#include "engine/Physics.h"

class CompleteLevelOnCollision : public engine::Component {
    DUSTLINE_COMPONENT(CompleteLevelOnCollision)
public:
    // The completion has been started. Never cleared: a reload brings a new trigger.
    bool once = false;

    void OnTriggerEnter(engine::Collider& other) override;

    DUSTLINE_NO_FIELDS(CompleteLevelOnCollision)
};
