/*
 * Binds a route's four field names to the members holding their values.
 */
#include "game/Level/LevelRoute.h"

#include "engine/Fields.h"

void LevelRoute::Describe(engine::FieldTable<LevelRoute>& t) {
    // Renaming a member does not change its quoted name.
    t.Field("points", &LevelRoute::points)
        .Field("trackWidth", &LevelRoute::trackWidth)
        .Field("seed", &LevelRoute::seed)
        .Field("difficulty", &LevelRoute::difficulty);
}
