#pragma once
// A level's route as the driver sees it: the centre line of the track from the start to the
// finish (sampled densely, with the ground's height), how wide the track is, and the
// obstacles on it in route coordinates (distance along the line, offset across it).
#include <vector>

#include "engine/Math.h"

namespace vehicle {

// Something on the track to steer round, in route coordinates.
struct RouteObstacle {
    float s = 0;          // distance of its centre along the centre line
    float lateral = 0;    // offset of its centre across the line, positive to the right
    float halfWidth = 0;  // half its extent across the line
    float halfLength = 0; // half its extent along the line
};

class Route {
public:
    Route() = default;
    // `centre`: the centre line's points in driving order (a few metres apart at most);
    // consecutive duplicates are dropped.
    Route(std::vector<engine::Vec3> centre, float halfWidth);

    bool empty() const { return points_.size() < 2; }
    float length() const { return empty() ? 0.0f : s_.back(); }
    float halfWidth() const { return halfWidth_; }
    const std::vector<engine::Vec3>& points() const { return points_; }

    struct Projection {
        float s = 0;        // distance along the line of the nearest point
        float lateral = 0;  // signed horizontal offset from it, positive to the right
        float height = 0;   // the point's height above the line there
    };
    // The nearest point of the line (in the ground plane). With `nearS` >= 0 only the
    // stretch within `window` metres of it is searched, so a line that passes near itself
    // does not make the driver jump ahead.
    Projection Project(engine::Vec3 p, float nearS = -1, float window = 40) const;

    engine::Vec3 PointAt(float s) const;    // on the centre line; s is clamped to the route
    engine::Vec3 TangentAt(float s) const;  // unit, horizontal
    engine::Vec3 RightAt(float s) const;    // unit, horizontal, 90 degrees clockwise from the tangent
    // A point `lateral` metres to the right of the centre line at s.
    engine::Vec3 OffsetPoint(float s, float lateral) const;
    // Heading change per metre in the ground plane (1/m, unsigned), over about `span` metres.
    float CurvatureAt(float s, float span = 6) const;
    // Rise per metre of the centre line at s, over about `span` metres.
    float GradeAt(float s, float span = 4) const;
    // How fast the grade changes (1/m); positive on a crest, negative in a dip.
    float CrestAt(float s, float span = 8) const;

    std::vector<RouteObstacle> obstacles;  // in order of s

private:
    int SegmentAt(float s) const;
    std::vector<engine::Vec3> points_;
    std::vector<float> s_;  // cumulative horizontal distance of each point
    float halfWidth_ = 0;
};

}  // namespace vehicle
