#pragma once
// A terrain as a regular grid of heights: what the physics world collides with and what a
// renderer meshes. Rows run along +z, columns along +x; sample (c, r) sits at
// origin + (c * cellSize, heights[r * columns + c], r * cellSize).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/Math.h"

namespace engine {

// The rolling resistance of ground that says nothing of its own (a collider, a grid without
// drag samples): packed dirt's, as a share of the load on the wheel.
inline constexpr float kPackedDirtDrag = 0.015f;

struct HeightGrid {
    int columns = 0;
    int rows = 0;
    float cellSize = 1.0f;
    Vec3 origin;                // the corner sample (0, 0); its y is added to every height
    std::vector<float> heights; // rows * columns
    std::vector<float> grip;    // tyre grip multiplier per sample (1 = a dry dirt track); may be empty
    std::vector<float> drag;    // rolling resistance per sample, a share of the wheel's load
                                // (kPackedDirtDrag on packed dirt, several times it on loose sand); may be empty
    // Landscape tag for whoever draws or hears it ("forest", "hills", "desert").
    std::uint8_t landscape = 0;

    bool empty() const { return columns < 2 || rows < 2 || heights.size() != std::size_t(columns) * std::size_t(rows); }
    float width() const { return float(columns - 1) * cellSize; }
    float depth() const { return float(rows - 1) * cellSize; }
    float At(int c, int r) const {
        c = std::clamp(c, 0, columns - 1);
        r = std::clamp(r, 0, rows - 1);
        return heights[std::size_t(r) * std::size_t(columns) + std::size_t(c)];
    }
    // Bilinear height at world (x, z), clamped to the grid's edge.
    float HeightAt(float x, float z) const {
        if (empty()) return origin.y;
        const float fx = std::clamp((x - origin.x) / cellSize, 0.0f, float(columns - 1));
        const float fz = std::clamp((z - origin.z) / cellSize, 0.0f, float(rows - 1));
        const int c = std::min(int(fx), columns - 2), r = std::min(int(fz), rows - 2);
        const float u = fx - float(c), v = fz - float(r);
        const float h = At(c, r) * (1 - u) * (1 - v) + At(c + 1, r) * u * (1 - v) + At(c, r + 1) * (1 - u) * v +
                        At(c + 1, r + 1) * u * v;
        return origin.y + h;
    }
    float GripAt(float x, float z) const { return SampleAt(grip, x, z, 1.0f); }
    float DragAt(float x, float z) const { return SampleAt(drag, x, z, kPackedDirtDrag); }

private:
    // The nearest sample's value of a per-sample list (`otherwise` when the list is not one).
    float SampleAt(const std::vector<float>& values, float x, float z, float otherwise) const {
        if (values.size() != heights.size() || empty()) return otherwise;
        const int c = int(std::lround((x - origin.x) / cellSize)), r = int(std::lround((z - origin.z) / cellSize));
        return values[std::size_t(std::clamp(r, 0, rows - 1)) * std::size_t(columns) + std::size_t(std::clamp(c, 0, columns - 1))];
    }
};

}  // namespace engine
