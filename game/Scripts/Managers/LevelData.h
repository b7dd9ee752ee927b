#pragma once
// Marks a level root of the level scene: where the player's vehicle starts and where the
// finish trigger goes.
#include "engine/FieldTable.h"
#include "engine/Object.h"

class LevelData : public engine::Component {
    DUSTLINE_COMPONENT(LevelData)
public:
    engine::Ref<engine::Transform> startPosition;
    engine::Ref<engine::Transform> endPosition;

    static void Describe(engine::FieldTable<LevelData>& t);
};
