#pragma once
// What a mode's landscape is made of, authored in the level scene (the `LevelGround`
// component): how steep the track climbs, how the ground off it rolls, how much grip the
// surface gives, and what grows beside it. A level's difficulty (0 on the first level, 1
// on the last) slides each "Easy"/"Hard" pair from one end to the other.
#include <string>
#include <vector>

#include "engine/FieldTable.h"

struct Landscape {
    std::string mode;       // the stored "CurrentMode" that picks this landscape
    int landscape = 0;      // the height grid's tag: 0 forest, 1 hills, 2 desert
    float slopeEasy = 5;    // degrees: the track's steepest grade on the first level...
    float slopeHard = 10;   // ... and on the last
    float reliefWavelength = 160;  // metres between the track's crests, roughly
    float groundRelief = 3;        // metres: how high the ground off the track rises and falls
    float groundWavelength = 40;
    bool dunes = false;            // the ground off the track lies in sharp-crested ridges
    float humpsPerKmEasy = 0;      // crests on the track that throw a fast vehicle in the air
    float humpsPerKmHard = 0;
    float humpHeight = 1.2f;
    float humpLength = 18;
    float trackGrip = 1;           // tyre grip on the track (1 = dry dirt)...
    float groundGrip = 0.9f;       // ... and off it
    float patchesPerKmEasy = 0;    // stretches of the track that grip less (mud, soft sand)
    float patchesPerKmHard = 0;
    float patchLength = 12;        // metres along the track
    float patchGrip = 1;           // the track's grip in them
    float patchDrag = 0.015f;      // ... and its rolling resistance (mud and soft sand drag)
    float trackDrag = 0.015f;      // rolling resistance on the track, a share of the load (0.015 = packed dirt)...
    float groundDrag = 0.03f;      // ... and off it
    std::vector<std::string> scenery;  // kinds of scenery beside the track
    float sceneryDensity = 0.004f;     // items per square metre beside the track

    static void Describe(engine::FieldTable<Landscape>& t);  // in LevelGround.cpp, which reads it
};
