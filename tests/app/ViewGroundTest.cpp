// The view model's ground is a copy of the engine's height grid in plain data (so the view
// includes no engine header): the two must read the same heights and grips everywhere, or
// the renderer would draw the vehicle floating over, or sunk into, the ground it drives on.
#include <gtest/gtest.h>

#include <cmath>

#include "app/view/ViewModel.h"
#include "engine/HeightGrid.h"

namespace {

engine::HeightGrid Bumpy() {
    engine::HeightGrid g;
    g.columns = 7;
    g.rows = 5;
    g.cellSize = 2.5f;
    g.origin = {-4.0f, 1.5f, 10.0f};
    for (int r = 0; r < g.rows; ++r)
        for (int c = 0; c < g.columns; ++c) {
            g.heights.push_back(std::sin(float(c) * 1.3f) * 2.0f + float(r) * 0.7f);
            g.grip.push_back(0.5f + 0.1f * float((c + r) % 5));
        }
    return g;
}

app::view::Ground ViewOf(const engine::HeightGrid& g) {
    app::view::Ground v;
    v.columns = g.columns;
    v.rows = g.rows;
    v.cellSize = g.cellSize;
    v.origin = {g.origin.x, g.origin.y, g.origin.z};
    v.heights = g.heights;
    v.grip = g.grip;
    return v;
}

TEST(ViewGround, ReadsTheHeightsAndGripsTheEngineReadsInsideOnTheEdgesAndBeyond) {
    const engine::HeightGrid grid = Bumpy();
    const app::view::Ground ground = ViewOf(grid);
    // Corners, samples, cell middles, the far edges and well outside on every side.
    for (float x = -12.0f; x <= 20.0f; x += 0.37f)
        for (float z = 2.0f; z <= 28.0f; z += 0.41f) {
            EXPECT_FLOAT_EQ(ground.HeightAt(x, z), grid.HeightAt(x, z)) << x << ", " << z;
            EXPECT_FLOAT_EQ(ground.GripAt(x, z), grid.GripAt(x, z)) << x << ", " << z;
        }
    for (const auto& [x, z] : {std::pair{-4.0f, 10.0f}, {11.0f, 20.0f}, {11.0f, 10.0f}, {-4.0f, 20.0f}})
        EXPECT_FLOAT_EQ(ground.HeightAt(x, z), grid.HeightAt(x, z));
}

TEST(ViewGround, AGridOfTooFewSamplesReadsAsFlatAtItsOriginInBoth) {
    engine::HeightGrid grid = Bumpy();
    grid.columns = 1;
    app::view::Ground ground = ViewOf(grid);
    EXPECT_FLOAT_EQ(ground.HeightAt(0, 15), grid.HeightAt(0, 15));
    EXPECT_FLOAT_EQ(ground.HeightAt(0, 15), 1.5f);
    EXPECT_FLOAT_EQ(ground.GripAt(0, 15), grid.GripAt(0, 15));
}

}  // namespace
