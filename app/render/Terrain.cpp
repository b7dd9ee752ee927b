#include "app/render/Terrain.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/view/Hash.h"

namespace app::render {

using view::Unit;

GroundColours ColoursOf(view::Landscape landscape) {
    switch (landscape) {
        case view::Landscape::Hills:
            return {{0.40f, 0.58f, 0.24f}, {0.52f, 0.50f, 0.46f}, {0.62f, 0.54f, 0.42f}, {0.50f, 0.52f, 0.32f}};
        case view::Landscape::Desert:
            // The track packed darker than the loose sand round it.
            return {{0.88f, 0.72f, 0.48f}, {0.78f, 0.56f, 0.36f}, {0.58f, 0.43f, 0.28f}, {0.72f, 0.56f, 0.37f}};
        case view::Landscape::Forest:
        default:
            return {{0.26f, 0.42f, 0.17f}, {0.42f, 0.33f, 0.22f}, {0.50f, 0.38f, 0.25f}, {0.34f, 0.36f, 0.20f}};
    }
}

int TerrainMesh::Beside(std::size_t i, Edge edge) const {
    if (i >= chunks.size()) return -1;
    const int row = chunks[i].row, column = chunks[i].column;
    switch (edge) {
        case Edge::Front: return row > 0 ? int(i) - chunkColumns : -1;
        case Edge::Back: return row + 1 < chunkRows ? int(i) + chunkColumns : -1;
        case Edge::Left: return column > 0 ? int(i) - 1 : -1;
        case Edge::Right: return column + 1 < chunkColumns ? int(i) + 1 : -1;
    }
    return -1;
}

namespace {

constexpr float kSkirt = 0.25f;  // how far a skirt hangs under the deepest its edge dips

// The samples from first to last taking every step-th, the last always in.
std::vector<int> Samples(int first, int last, int step) {
    std::vector<int> out;
    for (int i = first; i < last; i += step) out.push_back(i);
    out.push_back(last);
    return out;
}

// Where a chunk lies in the grid of samples: its first and last row and column.
struct Span {
    int r0, r1, c0, c1;
};

// The grid's samples as vertices, row by row, coloured by slope and by nearness to the track.
void AddSamples(MeshData& m, const view::Ground& g, int stride, int cols, int rows, view::Landscape landscape,
                const std::vector<view::Vec3>& track, float trackWidth) {
    const float step = g.cellSize * float(stride);
    const GroundColours colours = ColoursOf(landscape);
    // Where the track grips less than at its start (mud in the forest, soft sand in the
    // desert), it looks so: darker and wetter, or paler and looser.
    const float firmGrip = track.empty() || g.grip.empty() ? 1.0f : g.GripAt(track.front().x, track.front().z);
    const glm::vec3 soft = landscape == view::Landscape::Desert ? glm::vec3(0.90f, 0.80f, 0.58f)
                                                                 : glm::vec3(0.24f, 0.17f, 0.10f);
    m.vertices.reserve(std::size_t(cols) * std::size_t(rows));
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            const int gc = c * stride, gr = r * stride;
            const float x = g.origin.x + float(gc) * g.cellSize, z = g.origin.z + float(gr) * g.cellSize;
            const float y = g.origin.y + g.At(gc, gr);
            const float dx = g.At(gc + stride, gr) - g.At(gc - stride, gr);
            const float dz = g.At(gc, gr + stride) - g.At(gc, gr - stride);
            const glm::vec3 n = glm::normalize(glm::vec3(-dx, 2 * step, -dz));
            // Nearness to the track's centre line.
            float nearest = std::numeric_limits<float>::max();
            for (std::size_t i = 0; i + 1 < track.size(); ++i) {
                const glm::vec2 a(track[i].x, track[i].z), b(track[i + 1].x, track[i + 1].z), p(x, z);
                const glm::vec2 ab = b - a;
                const float len2 = glm::dot(ab, ab);
                const float t = len2 > 0 ? std::clamp(glm::dot(p - a, ab) / len2, 0.0f, 1.0f) : 0.0f;
                nearest = std::min(nearest, glm::length(p - (a + ab * t)));
            }
            const float slope = std::clamp((1.0f - n.y) * 4.0f, 0.0f, 1.0f);
            glm::vec3 colour = glm::mix(colours.flat, colours.slope, slope);
            const std::uint32_t h = std::uint32_t(gc) * 73856093U ^ std::uint32_t(gr) * 19349663U;
            colour *= 0.92f + 0.16f * Unit(h);
            const float half = trackWidth / 2;
            const float edge = std::clamp((nearest - half) / 2.5f, 0.0f, 1.0f);
            const float verge = std::clamp((nearest - half - 2.5f) / 4.0f, 0.0f, 1.0f);
            glm::vec3 trackColour = colours.track * (0.95f + 0.1f * Unit(h + 7));
            if (!g.grip.empty() && nearest < half) {
                const float grip = g.grip[std::size_t(gr) * std::size_t(g.columns) + std::size_t(gc)];
                trackColour = glm::mix(trackColour, soft, std::clamp((firmGrip - grip) / 0.25f, 0.0f, 1.0f));
            }
            colour = glm::mix(trackColour, glm::mix(colours.trackEdge, colour, verge), edge);
            m.vertices.push_back({{x, y, z}, n, glm::vec4(colour, 1)});
        }
    }
}

// The surface of a chunk at every step-th sample, two triangles a cell, each counter-clockwise
// seen from above.
IndexRun AddSurface(MeshData& m, const Span& s, int cols, int step) {
    const std::vector<int> rs = Samples(s.r0, s.r1, step), cs = Samples(s.c0, s.c1, step);
    IndexRun run{std::uint32_t(m.indices.size()), 0};
    auto at = [&](int r, int c) { return std::uint32_t(r * cols + c); };
    for (std::size_t a = 0; a + 1 < rs.size(); ++a)
        for (std::size_t b = 0; b + 1 < cs.size(); ++b) {
            const std::uint32_t i = at(rs[a], cs[b]), right = at(rs[a], cs[b + 1]), up = at(rs[a + 1], cs[b]),
                                diag = at(rs[a + 1], cs[b + 1]);
            m.indices.insert(m.indices.end(), {i, up, right, right, up, diag});
        }
    run.count = std::uint32_t(m.indices.size()) - run.first;
    return run;
}

// The skirt of one edge of a chunk at every step-th sample: copies of the edge's samples
// lowered, joined to the edge and facing out of the chunk. It hangs kSkirt under the
// deepest the ground's own samples along the edge dip under it: a finer chunk beside it
// follows them, and the crack reaches no deeper. (A skirt is drawn wherever it faces the
// eye, hidden or not: on a software rasteriser one hanging a fixed 2 m cost a fiftieth of a
// level frame.) `lowest` takes the height of its foot.
IndexRun AddSkirt(MeshData& m, const Span& s, int cols, int step, Edge edge, float& lowest) {
    // Every sample along the edge, in the order that makes its strip face outwards: a strip
    // along +x faces -z, one along +z faces +x.
    std::vector<std::uint32_t> all;
    auto at = [&](int r, int c) { return std::uint32_t(r * cols + c); };
    switch (edge) {
        case Edge::Front: for (int c = s.c0; c <= s.c1; ++c) all.push_back(at(s.r0, c)); break;
        case Edge::Back: for (int c = s.c0; c <= s.c1; ++c) all.push_back(at(s.r1, c)); break;
        case Edge::Left: for (int r = s.r0; r <= s.r1; ++r) all.push_back(at(r, s.c0)); break;
        case Edge::Right: for (int r = s.r0; r <= s.r1; ++r) all.push_back(at(r, s.c1)); break;
    }
    const std::vector<int> kept = Samples(0, int(all.size()) - 1, step);
    auto y = [&](std::uint32_t i) { return m.vertices[i].position.y; };
    float dip = 0;
    for (std::size_t k = 0; k + 1 < kept.size(); ++k)
        for (int i = kept[k]; i <= kept[k + 1]; ++i) {
            const float t = float(i - kept[k]) / float(kept[k + 1] - kept[k]);
            const float edgeAt = y(all[std::size_t(kept[k])]) * (1 - t) + y(all[std::size_t(kept[k + 1])]) * t;
            dip = std::max(dip, edgeAt - y(all[std::size_t(i)]));
        }
    const float depth = dip + kSkirt;
    std::vector<std::uint32_t> line;
    for (int k : kept) line.push_back(all[std::size_t(k)]);
    if (edge == Edge::Back || edge == Edge::Left) std::reverse(line.begin(), line.end());
    IndexRun run{std::uint32_t(m.indices.size()), 0};
    for (std::size_t k = 0; k + 1 < line.size(); ++k) {
        const auto lowered = std::uint32_t(m.vertices.size());
        for (std::uint32_t e : {line[k], line[k + 1]}) {
            Vertex v = m.vertices[e];
            v.position.y -= depth;
            lowest = std::min(lowest, v.position.y);
            m.vertices.push_back(v);
        }
        m.indices.insert(m.indices.end(), {line[k], line[k + 1], lowered + 1, line[k], lowered + 1, lowered});
    }
    run.count = std::uint32_t(m.indices.size()) - run.first;
    return run;
}

}  // namespace

TerrainMesh MakeTerrain(const view::Ground& g, view::Landscape landscape, const std::vector<view::Vec3>& track,
                        float trackWidth, int maxSide, int chunkCells, int finestStep) {
    TerrainMesh out;
    MeshData& m = out.mesh;
    if (g.empty()) return out;
    const int stride = std::max(1, (std::max(g.columns, g.rows) + maxSide - 1) / maxSide);
    const int cols = (g.columns - 1) / stride + 1, rows = (g.rows - 1) / stride + 1;
    AddSamples(m, g, stride, cols, rows, landscape, track, trackWidth);
    // The chunks row by row, each with its box (down to the foot of its skirts).
    finestStep = std::max(1, finestStep);
    const int coarsestStep = finestStep << (TerrainChunk::kLevels - 1);
    chunkCells = std::max(coarsestStep, chunkCells / coarsestStep * coarsestStep);
    std::vector<Span> spans;
    for (int r0 = 0; r0 + 1 < rows; r0 += chunkCells, ++out.chunkRows) {
        out.chunkColumns = 0;
        for (int c0 = 0; c0 + 1 < cols; c0 += chunkCells, ++out.chunkColumns) {
            const Span s{r0, std::min(rows - 1, r0 + chunkCells), c0, std::min(cols - 1, c0 + chunkCells)};
            TerrainChunk chunk;
            chunk.row = out.chunkRows;
            chunk.column = out.chunkColumns;
            chunk.min = glm::vec3(std::numeric_limits<float>::max());
            chunk.max = glm::vec3(std::numeric_limits<float>::lowest());
            for (int r = s.r0; r <= s.r1; ++r)
                for (int c = s.c0; c <= s.c1; ++c) {
                    const glm::vec3 p = m.vertices[std::size_t(r * cols + c)].position;
                    chunk.min = glm::min(chunk.min, p);
                    chunk.max = glm::max(chunk.max, p);
                }
            out.chunks.push_back(chunk);
            spans.push_back(s);
        }
    }
    // Level by level: every chunk's surface, then every chunk's skirts.
    for (int level = 0; level < TerrainChunk::kLevels; ++level) {
        const int step = finestStep << level;
        for (std::size_t i = 0; i < out.chunks.size(); ++i)
            out.chunks[i].levels[std::size_t(level)].surface = AddSurface(m, spans[i], cols, step);
        if (level == 0) continue;
        for (std::size_t i = 0; i < out.chunks.size(); ++i)
            for (std::size_t e = 0; e < kEdges; ++e)
                out.chunks[i].levels[std::size_t(level)].skirts[e] =
                    AddSkirt(m, spans[i], cols, step, Edge(e), out.chunks[i].min.y);
    }
    return out;
}

int LevelOf(const TerrainChunk& chunk, glm::vec3 eye, const LevelDistances& beyond) {
    const float distance = glm::distance(eye, glm::clamp(eye, chunk.min, chunk.max));
    int level = 0;
    while (level < TerrainChunk::kLevels - 1 && distance >= beyond[std::size_t(level)]) ++level;
    return level;
}

std::vector<IndexRun> TerrainRuns(const TerrainMesh& terrain, glm::vec3 eye, const LevelDistances& beyond,
                                  const std::vector<bool>& seen) {
    const std::size_t n = std::min(terrain.chunks.size(), seen.size());
    std::vector<int> levels(terrain.chunks.size());
    for (std::size_t i = 0; i < terrain.chunks.size(); ++i) levels[i] = LevelOf(terrain.chunks[i], eye, beyond);
    std::vector<IndexRun> runs;
    auto add = [&](IndexRun run) {
        if (run.count == 0) return;
        if (!runs.empty() && runs.back().first + runs.back().count == run.first) runs.back().count += run.count;
        else runs.push_back(run);
    };
    for (int level = 0; level < TerrainChunk::kLevels; ++level) {
        const auto l = std::size_t(level);
        for (std::size_t i = 0; i < n; ++i)
            if (seen[i] && levels[i] == level) add(terrain.chunks[i].levels[l].surface);
        for (std::size_t i = 0; i < n; ++i) {
            if (!seen[i] || levels[i] != level) continue;
            for (std::size_t e = 0; e < kEdges; ++e) {
                const int beside = terrain.Beside(i, Edge(e));
                if (beside >= 0 && levels[std::size_t(beside)] < level) add(terrain.chunks[i].levels[l].skirts[e]);
            }
        }
    }
    return runs;
}

}  // namespace app::render
