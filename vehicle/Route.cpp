/*
 * Turns a polyline into a curve addressed by horizontal distance s. The constructor fills points_
 * and s_ in parallel, and the lookups rely on their equal size and on s_ never falling. PointAt
 * interpolates between them; tangents, offsets and grades sample it, curvature compares two
 * tangents and crest two grades. Project goes the other way, from a world position to s.
 */
#include "vehicle/Route.h"

#include <algorithm>
#include <cmath>

namespace vehicle {

namespace {

float FlatDistance(engine::Vec3 a, engine::Vec3 b) {
    const float dx = b.x - a.x, dz = b.z - a.z;
    return std::sqrt(dx * dx + dz * dz);
}

}  // namespace

Route::Route(std::vector<engine::Vec3> centre, float halfWidth) : halfWidth_(halfWidth) {
    for (const engine::Vec3& p : centre) {
        // Height is ignored here, so a point straight above the last kept one is dropped too.
        if (!points_.empty() && FlatDistance(points_.back(), p) < 1e-4f) continue;
        s_.push_back(points_.empty() ? 0.0f : s_.back() + FlatDistance(points_.back(), p));
        points_.push_back(p);
    }
}

int Route::SegmentAt(float s) const {
    // The segment [i, i + 1] that holds s.
    const auto it = std::upper_bound(s_.begin(), s_.end(), s);
    // With s_ at 0, 5, 10, s = 5 gives segment 1; s = 10 gives 2, which the clamp brings back to
    // 1. Needs two points, or the clamp's bounds cross.
    const int i = static_cast<int>(it - s_.begin()) - 1;
    return std::clamp(i, 0, static_cast<int>(points_.size()) - 2);
}

engine::Vec3 Route::PointAt(float s) const {
    if (points_.empty()) return {};
    if (points_.size() == 1) return points_[0];
    s = std::clamp(s, 0.0f, length());
    const int i = SegmentAt(s);
    const float span = s_[std::size_t(i) + 1] - s_[std::size_t(i)];
    const float u = span > 0 ? (s - s_[std::size_t(i)]) / span : 0.0f;
    const engine::Vec3 a = points_[std::size_t(i)], b = points_[std::size_t(i) + 1];
    return a + (b - a) * u;
}

engine::Vec3 Route::TangentAt(float s) const {
    if (empty()) return engine::Vec3::forward();
    // Before the start and past the finish the line runs on as it ends.
    s = std::clamp(s, 0.0f, length());
    // Sampling a metre to each side blends the direction across a joint instead of jumping; at the
    // ends only the inner side is left.
    const engine::Vec3 a = PointAt(std::max(0.0f, s - 1.0f)), b = PointAt(std::min(length(), s + 1.0f));
    const float d = FlatDistance(a, b);
    return d > 0 ? engine::Vec3{(b.x - a.x) / d, 0, (b.z - a.z) / d} : engine::Vec3::forward();
}

engine::Vec3 Route::RightAt(float s) const {
    const engine::Vec3 t = TangentAt(s);
    return {t.z, 0, -t.x};
}

engine::Vec3 Route::OffsetPoint(float s, float lateral) const { return PointAt(s) + RightAt(s) * lateral; }

float Route::CurvatureAt(float s, float span) const {
    const engine::Vec3 a = TangentAt(s - span * 0.5f), b = TangentAt(s + span * 0.5f);
    const float cross = a.x * b.z - a.z * b.x, dot = a.x * b.x + a.z * b.z;
    return std::fabs(std::atan2(cross, dot)) / span;
}

float Route::GradeAt(float s, float span) const {
    const float lo = std::max(0.0f, s - span * 0.5f), hi = std::min(length(), s + span * 0.5f);
    if (hi <= lo) return 0.0f;
    // Divides by the clipped stretch, so at s = 0 with span 4 the rise is taken over 2 m.
    return (PointAt(hi).y - PointAt(lo).y) / (hi - lo);
}

float Route::CrestAt(float s, float span) const {
    return (GradeAt(s - span * 0.5f, span) - GradeAt(s + span * 0.5f, span)) / span;
}

Route::Projection Route::Project(engine::Vec3 p, float nearS, float window) const {
    Projection best;
    if (empty()) return best;
    std::size_t first = 0, last = points_.size() - 1;
    if (nearS >= 0) {
        first = std::size_t(SegmentAt(nearS - window));
        // The loop's upper bound is exclusive, hence the + 1 to include the segment at the
        // window's far end.
        last = std::size_t(SegmentAt(nearS + window)) + 1;
    }
    float bestDistance = INFINITY;
    for (std::size_t i = first; i < last; ++i) {
        const engine::Vec3 a = points_[i], b = points_[i + 1];
        const float dx = b.x - a.x, dz = b.z - a.z;
        const float len2 = dx * dx + dz * dz;
        float u = len2 > 0 ? ((p.x - a.x) * dx + (p.z - a.z) * dz) / len2 : 0.0f;
        u = std::clamp(u, 0.0f, 1.0f);
        const float cx = a.x + dx * u, cz = a.z + dz * u;
        const float d = std::sqrt((p.x - cx) * (p.x - cx) + (p.z - cz) * (p.z - cz));
        if (d < bestDistance) {
            bestDistance = d;
            best.s = s_[i] + (s_[i + 1] - s_[i]) * u;
            // Right of the direction (dx, dz) is (dz, -dx).
            const float len = std::sqrt(len2);
            // Beyond a segment's end this keeps only the sideways part of the offset, so its size
            // can be less than d.
            best.lateral = len > 0 ? ((p.x - cx) * dz - (p.z - cz) * dx) / len : 0.0f;
            best.height = p.y - (a.y + (b.y - a.y) * u);
        }
    }
    return best;
}

}  // namespace vehicle
