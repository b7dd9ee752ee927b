#pragma once
// The terrain's mesh, made from the level's height grid: coloured by slope, landscape and
// nearness to the track, cut into square chunks, each at three levels of detail; and what
// of it a frame draws from where its eye stands. No GL here, so it can be checked without a
// context.
#include <array>
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

#include "app/render/Geometry.h"
#include "app/view/ViewModel.h"

namespace app::render {

// The colours of a landscape's ground: grass or sand, rock or dirt on slopes, the track.
struct GroundColours {
    glm::vec3 flat, slope, track, trackEdge;
};
GroundColours ColoursOf(view::Landscape landscape);

// A run of the terrain's indices, drawn as one call.
struct IndexRun {
    std::uint32_t first = 0, count = 0;
    bool operator==(const IndexRun&) const = default;
};

// The edges of a chunk: towards -z (its first row), +z (its last row), -x, +x.
enum class Edge : std::uint8_t { Front, Back, Left, Right };
inline constexpr std::size_t kEdges = 4;

// A square piece of the terrain. At each level it takes every step-th sample of the grid,
// the step doubling from level to level (its last row and column always in), so two chunks
// side by side at one level share their edge's samples; a coarser chunk beside a finer one
// does not, and the skirt of its edge (a strip hanging under that edge, facing out of the
// chunk) fills the crack between them. Its box, down to the foot of its skirts, lets what
// lies outside the view go unsent.
struct TerrainChunk {
    static constexpr int kLevels = 3;
    struct Level {
        IndexRun surface;
        std::array<IndexRun, kEdges> skirts;  // none at level 0: no chunk is finer
    };
    std::array<Level, kLevels> levels;
    int row = 0, column = 0;  // its place among the chunks
    glm::vec3 min{0}, max{0};
};

struct TerrainMesh {
    MeshData mesh;  // the surfaces of every chunk at level 0, then at 1 with their skirts, then at 2
    std::vector<TerrainChunk> chunks;  // row by row
    int chunkColumns = 0, chunkRows = 0;
    // The chunk beside chunk `i` across its `edge`, or -1 at the terrain's border.
    int Beside(std::size_t i, Edge edge) const;
};

// The terrain's mesh, at most about maxSide samples a side (coarser grids are sampled with
// a stride), in chunks of chunkCells cells a side. Level k takes every (finestStep << k)-th
// sample; chunkCells is made a multiple of the coarsest level's step, so that every level's
// samples line up. Every triangle, skirts included, is wound counter-clockwise seen from
// the side it shows: the terrain is drawn with back faces culled.
TerrainMesh MakeTerrain(const view::Ground& ground, view::Landscape landscape,
                        const std::vector<view::Vec3>& track, float trackWidth, int maxSide = 220,
                        int chunkCells = 8, int finestStep = 1);

// How far from the eye each level of detail begins: a chunk whose box lies nearer than
// `beyond[0]` is drawn at level 0, nearer than `beyond[1]` at level 1, else at level 2.
using LevelDistances = std::array<float, TerrainChunk::kLevels - 1>;

// How finely the terrain is drawn: the step of its finest level (every sample or every
// other), and where its coarser levels begin.
struct TerrainDetail {
    int finestStep = 1;
    LevelDistances beyond{};
};

// The level chunk `chunk` is drawn at from `eye`.
int LevelOf(const TerrainChunk& chunk, glm::vec3 eye, const LevelDistances& beyond);

// What a frame draws of the terrain from `eye`: each chunk `seen` marks (one flag a chunk)
// at its level, with the skirts of the edges where the chunk beside it is drawn finer; as
// runs of indices in the order of the index list, runs that follow each other joined.
std::vector<IndexRun> TerrainRuns(const TerrainMesh& terrain, glm::vec3 eye, const LevelDistances& beyond,
                                  const std::vector<bool>& seen);

}  // namespace app::render
