#pragma once
// A level's route, authored on its level root beside `LevelData`: the control points of the
// track from the start to the finish (in the root's frame, ground plane), how wide the
// track is, the seed of its ground and how hard the level is. The ground itself is built
// when the level is played (`LevelGround`), from these and the mode's landscape.
#include <vector>

#include "engine/FieldTable.h"
#include "engine/Object.h"

class LevelRoute : public engine::Component {
    DUSTLINE_COMPONENT(LevelRoute)
public:
    std::vector<engine::Vec3> points;
    float trackWidth = 10;
    int seed = 1;
    float difficulty = 0;  // 0 the first level .. 1 the last

    static void Describe(engine::FieldTable<LevelRoute>& t);  // in LevelGround.cpp, which reads it
};
