/*
 * Registers a level root's start and finish transforms by field name.
 */
#include "game/Scripts/Managers/LevelData.h"

#include "engine/Fields.h"

void LevelData::Describe(engine::FieldTable<LevelData>& t) {
    t.Field("startPosition", &LevelData::startPosition).Field("endPosition", &LevelData::endPosition);
}
