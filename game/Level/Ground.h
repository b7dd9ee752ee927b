#pragma once
// Builds a level's ground: from the route's control points (authored in the level scene)
// and the mode's landscape, the height grid the vehicle drives on, the route's centre line
// on it, and the scenery beside the track. Pure: the same input gives the same ground.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/HeightGrid.h"
#include "engine/Math.h"
#include "game/Level/Landscape.h"
#include "vehicle/Route.h"

// The route as authored: control points in the ground plane (y is ignored) from the start
// to the finish, passed through by a Catmull-Rom spline.
struct RoutePlan {
    std::vector<engine::Vec3> points;
    float trackWidth = 10;
    std::uint32_t seed = 1;
    float difficulty = 0;  // 0 the first level .. 1 the last
    // Where obstacles stand (ground plane): no crest is put within reach of them, so a
    // vehicle never lands on one.
    std::vector<engine::Vec3> obstacles;
};

struct GroundSettings {
    float cellSize = 2;  // metres between height samples
    float margin = 60;   // ground beyond the route's extent on every side
    float fenceInset = 12;  // the fence stands this far inside the grid's border
};

struct SceneryItem {
    int kind = 0;  // index into the landscape's scenery kinds
    engine::Vec3 position;
    float yaw = 0;   // degrees
    float scale = 1;
};

struct Ground {
    engine::HeightGrid grid;
    vehicle::Route route;  // the centre line, at the track's height
    std::vector<SceneryItem> scenery;
    float maxGrade = 0;    // the steepest rise or drop along the track (rise per metre)
    // The fence round the world (ground plane): the corners of the rectangle, inside the
    // grid, beyond which the vehicle has left the level.
    engine::Vec3 edgeMin, edgeMax;
};

// Points of the Catmull-Rom spline through `control`, about `step` metres apart (ground
// plane), from the first control point to the last.
std::vector<engine::Vec3> SampleSpline(const std::vector<engine::Vec3>& control, float step);

// The steepest grade the landscape allows on the track at this difficulty (rise per metre).
float TrackGradeLimit(const Landscape& landscape, float difficulty);

Ground BuildGround(const RoutePlan& route, const Landscape& landscape, const GroundSettings& settings = {});
