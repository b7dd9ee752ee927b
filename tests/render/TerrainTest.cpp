// The terrain's chunks at mixed levels of detail, as a frame draws them with back faces
// culled: seen from the eye, nothing shows through. A crack between a finer and a coarser
// chunk, a skirt left out or facing the wrong way, or a triangle wound the wrong way is a
// hole a view ray passes through.
#ifdef DUSTLINE_HAS_RENDERER
#include "app/render/Terrain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace {

using app::render::IndexRun;
using app::render::LevelDistances;
using app::render::LevelOf;
using app::render::MakeTerrain;
using app::render::TerrainMesh;
using app::render::TerrainRuns;

// A bumpy ground of 65 x 65 samples, 2 m apart: bumps a few metres across and up to 1.5 m
// high, so that every other sample (and every fourth) leaves wide cracks.
struct BumpyGround {
    std::vector<float> heights;
    app::view::Ground ground;
    BumpyGround() {
        const int n = 65;
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c)
                heights.push_back(1.5f * std::sin(float(c) * 1.3f) * std::cos(float(r) * 0.9f) + 0.3f * float(c % 3));
        ground.columns = ground.rows = n;
        ground.cellSize = 2;
        ground.origin = {-64, 0, -64};
        ground.heights = heights;
    }
};

// Where a ray from `from` along `dir` first meets a triangle facing it, if it does.
std::optional<float> FirstHit(const std::vector<glm::vec3>& triangles, glm::vec3 from, glm::vec3 dir) {
    std::optional<float> nearest;
    for (std::size_t i = 0; i + 2 < triangles.size(); i += 3) {
        const glm::vec3 a = triangles[i], b = triangles[i + 1], c = triangles[i + 2];
        const glm::vec3 n = glm::cross(b - a, c - a);
        if (glm::dot(n, dir) >= 0) continue;  // its back, which is culled
        const float t = glm::dot(a - from, n) / glm::dot(dir, n);
        if (t <= 0 || (nearest && t >= *nearest)) continue;
        const glm::vec3 p = from + dir * t;
        // Inside, or on an edge it shares with the triangle beside it.
        const float onEdge = -1e-4f * glm::dot(n, n);
        if (glm::dot(glm::cross(b - a, p - a), n) < onEdge || glm::dot(glm::cross(c - b, p - b), n) < onEdge ||
            glm::dot(glm::cross(a - c, p - c), n) < onEdge)
            continue;
        nearest = t;
    }
    return nearest;
}

// Whether a ray goes deep under the ground before it leaves the ground's square: a ray
// that does must meet the terrain on its way.
bool GoesUnder(const app::view::Ground& g, glm::vec3 from, glm::vec3 dir) {
    const float size = g.cellSize * float(g.columns - 1);
    for (float t = 0; t < 500; t += 0.5f) {
        const glm::vec3 p = from + dir * t;
        if (p.x < g.origin.x || p.z < g.origin.z || p.x > g.origin.x + size || p.z > g.origin.z + size) return false;
        if (p.y < g.HeightAt(p.x, p.z) - 3.0f) return true;
    }
    return false;
}

std::vector<glm::vec3> Drawn(const TerrainMesh& terrain, const std::vector<IndexRun>& runs) {
    std::vector<glm::vec3> out;
    for (const IndexRun& run : runs)
        for (std::uint32_t i = run.first; i < run.first + run.count; ++i)
            out.push_back(terrain.mesh.vertices[terrain.mesh.indices[i]].position);
    return out;
}

TEST(Terrain, NothingShowsThroughWhereFinerAndCoarserChunksMeetWhereverTheEyeStands) {
    const BumpyGround bumpy;
    const LevelDistances beyond = {10.0f, 30.0f};
    struct Case {
        std::string name;
        glm::vec3 eye;
        int finestStep;  // every sample at the finest level, or every other (as on a software rasteriser)
    };
    for (const Case& c : {Case{"over the middle, low", {1, 6, 3}, 1}, Case{"over a corner, higher", {-50, 9, -47}, 1},
                          Case{"beside the middle", {-13, 5, 9}, 1}, Case{"over the middle, every other sample", {1, 6, 3}, 2},
                          Case{"beside the middle, every other sample", {-13, 5, 9}, 2}}) {
        SCOPED_TRACE(c.name);
        const TerrainMesh terrain = MakeTerrain(bumpy.ground, app::view::Landscape::Hills, {}, 8, 220, 8, c.finestStep);
        ASSERT_EQ(terrain.chunkColumns, 8);
        ASSERT_EQ(terrain.chunkRows, 8);
        const std::vector<bool> all(terrain.chunks.size(), true);
        // Every level is drawn somewhere, so finer and coarser chunks meet.
        std::vector<int> seen(3);
        for (const auto& chunk : terrain.chunks) ++seen[std::size_t(LevelOf(chunk, c.eye, beyond))];
        ASSERT_GT(seen[0], 0);
        ASSERT_GT(seen[1], 0);
        ASSERT_GT(seen[2], 0);
        const std::vector<glm::vec3> drawn = Drawn(terrain, TerrainRuns(terrain, c.eye, beyond, all));
        // Rays at the chunk borders, at heights from a metre under the ground to a metre over
        // it (a crack lies somewhere between), and at points inside the chunks; none near the
        // ground's edge, where a ray aimed over the ground may leave it.
        int rays = 0, holes = 0;
        for (int line = 2; line + 2 <= terrain.chunkColumns; ++line) {
            const float at = -64.0f + float(line) * 16.0f;
            for (float along = -44.0f; along <= 44.0f; along += 2.0f)
                for (float up = -1.0f; up <= 1.0f; up += 0.5f)
                    for (const glm::vec3 target : {glm::vec3(at, 0, along), glm::vec3(along, 0, at),
                                                   glm::vec3(at + 5.0f, 0, along + 0.3f)}) {
                        const glm::vec3 p(target.x, bumpy.ground.HeightAt(target.x, target.z) + up, target.z);
                        const glm::vec3 dir = glm::normalize(p - c.eye);
                        if (!GoesUnder(bumpy.ground, c.eye, dir)) continue;  // it leaves the ground first
                        ++rays;
                        if (!FirstHit(drawn, c.eye, dir)) ++holes;
                    }
        }
        EXPECT_GT(rays, 2000) << "rays that were cast";
        EXPECT_EQ(holes, 0) << "rays from the eye that met nothing";
    }
}

TEST(Terrain, AChunkIsDrawnCoarserFurtherFromTheEyeAndOutOfViewNotAtAll) {
    const BumpyGround bumpy;
    const TerrainMesh terrain = MakeTerrain(bumpy.ground, app::view::Landscape::Desert, {}, 8, 220, 8);
    const LevelDistances beyond = {10.0f, 30.0f};
    const glm::vec3 eye(-60, 5, -60);
    // Nearest chunk first, furthest last: the levels rise with the distance.
    EXPECT_EQ(LevelOf(terrain.chunks.front(), eye, beyond), 0);
    EXPECT_EQ(LevelOf(terrain.chunks.back(), eye, beyond), 2);
    // A coarser level has fewer triangles; no chunk is drawn where none is in view.
    const auto& front = terrain.chunks.front().levels;
    EXPECT_GT(front[0].surface.count, front[1].surface.count);
    EXPECT_GT(front[1].surface.count, front[2].surface.count);
    EXPECT_TRUE(TerrainRuns(terrain, eye, beyond, std::vector<bool>(terrain.chunks.size(), false)).empty());
    // Only the chunk in view: its surface at its level, no skirt (its neighbours are not drawn
    // finer than it is here: they are not nearer the eye).
    std::vector<bool> one(terrain.chunks.size(), false);
    one.front() = true;
    EXPECT_EQ(TerrainRuns(terrain, eye, beyond, one), std::vector<IndexRun>{front[0].surface});
}

}  // namespace
#endif
