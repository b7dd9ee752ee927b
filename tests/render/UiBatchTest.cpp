// The UI's pieces gathered into runs of shapes and of text, drawn one run after another:
// whatever order the runs draw in, what lies over what must be what the order of laying
// said, and pieces that do not overlap must share runs. And a text's shadow baked into its
// label: one quad giving what the shadow's quad and the text's over it gave.
#ifdef DUSTLINE_HAS_RENDERER
#include "app/render/TextAtlas.h"
#include "app/render/UiBatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using app::render::UiRun;
using app::render::UiRuns;
using app::render::UiVertex;

// A rectangle laid as a piece, its number in the r of its vertices' colour.
struct Piece {
    bool text;
    int x, y, w, h;
};

void Lay(UiRuns& runs, const Piece& p, int number) {
    const float x0 = float(p.x), y0 = float(p.y), x1 = float(p.x + p.w), y1 = float(p.y + p.h), n = float(number);
    runs.Add(p.text, {{x0, y0, 0, 0, n, 0, 0, 1}, {x1, y0, 0, 0, n, 0, 0, 1}, {x1, y1, 0, 0, n, 0, 0, 1},
                      {x0, y0, 0, 0, n, 0, 0, 1}, {x1, y1, 0, 0, n, 0, 0, 1}, {x0, y1, 0, 0, n, 0, 0, 1}});
}

constexpr int kSide = 40;

// Which piece shows at each pixel, the pieces painted in the order given (-1: none).
using Canvas = std::vector<int>;

void Paint(Canvas& canvas, int x0, int y0, int x1, int y1, int number) {
    for (int y = std::max(0, y0); y < std::min(kSide, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(kSide, x1); ++x) canvas[std::size_t(y * kSide + x)] = number;
}

Canvas AsLaid(const std::vector<Piece>& pieces) {
    Canvas canvas(kSide * kSide, -1);
    for (std::size_t i = 0; i < pieces.size(); ++i)
        Paint(canvas, pieces[i].x, pieces[i].y, pieces[i].x + pieces[i].w, pieces[i].y + pieces[i].h, int(i));
    return canvas;
}

Canvas AsRun(const UiRuns& runs) {
    Canvas canvas(kSide * kSide, -1);
    for (const UiRun& run : runs.runs())
        for (std::size_t v = 0; v + 5 < run.vertices.size(); v += 6)
            Paint(canvas, int(run.vertices[v].x), int(run.vertices[v].y), int(run.vertices[v + 2].x),
                  int(run.vertices[v + 2].y), int(run.vertices[v].r));
    return canvas;
}

TEST(UiRuns, DrawnRunByRunWhatLiesOverWhatIsAsLaidAndApartPiecesShareRuns) {
    struct Case {
        std::string name;
        std::vector<Piece> pieces;
        std::size_t runs;
    };
    const std::vector<Case> cases = {
        {"buttons in a row, each with its label", {{false, 0, 0, 10, 8, }, {true, 2, 2, 6, 4}, {false, 12, 0, 10, 8},
                                                   {true, 14, 2, 6, 4}, {false, 24, 0, 10, 8}, {true, 26, 2, 6, 4}}, 2},
        {"a panel over a label", {{false, 0, 0, 10, 8}, {true, 2, 2, 6, 4}, {false, 0, 0, 20, 20}, {true, 4, 4, 6, 4}}, 4},
        {"a shape under a later label, apart from the earlier one",
         {{true, 0, 0, 6, 4}, {false, 20, 20, 10, 10}, {true, 22, 22, 4, 4}}, 3},
        {"pieces of one kind keep their own order", {{false, 0, 0, 10, 10}, {false, 5, 5, 10, 10}, {false, 2, 2, 4, 4}}, 1},
        {"touching edges do not overlap", {{false, 0, 0, 10, 10}, {true, 10, 0, 5, 5}, {false, 15, 0, 5, 5}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UiRuns runs;
        for (std::size_t i = 0; i < c.pieces.size(); ++i) Lay(runs, c.pieces[i], int(i));
        EXPECT_EQ(AsRun(runs), AsLaid(c.pieces));
        EXPECT_EQ(runs.runs().size(), c.runs);
    }
    // Many pieces laid at random over each other.
    std::minstd_rand random(11);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<Piece> pieces;
        UiRuns runs;
        for (int i = 0; i < 12; ++i) {
            const Piece p{random() % 2 == 0, int(random() % 34), int(random() % 34), 1 + int(random() % 12),
                          1 + int(random() % 12)};
            pieces.push_back(p);
            Lay(runs, p, i);
        }
        ASSERT_EQ(AsRun(runs), AsLaid(pieces));
        EXPECT_EQ(runs.VertexCount(), pieces.size() * 6);
    }
}

// GL's blend of a colour `c` at opacity `a` over `d`, into an 8-bit framebuffer.
float Over(float c, float a, float d) { return std::round((c * a + d * (1 - a)) * 255) / 255; }

TEST(TextShadow, OneShadowedLabelGivesWhatTheShadowThenTheTextGaveOverAnyBackground) {
    // A plain label as the font gives it: white, its coverage in its opacity.
    app::render::TextAtlas::Label plain;
    plain.w = 5;
    plain.h = 4;
    const std::uint8_t coverage[4][5] = {{0, 40, 255, 255, 0}, {128, 255, 255, 200, 10}, {0, 255, 90, 0, 0}, {0, 255, 0, 0, 77}};
    for (int y = 0; y < plain.h; ++y)
        for (int x = 0; x < plain.w; ++x) plain.rgba.insert(plain.rgba.end(), {255, 255, 255, coverage[y][x]});
    const app::render::TextAtlas::Label shadowed = app::render::WithShadow(plain);
    ASSERT_EQ(shadowed.w, plain.w + app::render::kTextShadowOffset.x);
    ASSERT_EQ(shadowed.h, plain.h + app::render::kTextShadowOffset.y);
    auto at = [](const app::render::TextAtlas::Label& l, int x, int y, int channel) {
        if (x < 0 || y < 0 || x >= l.w || y >= l.h) return 0.0f;
        return float(l.rgba[std::size_t((y * l.w + x) * 4 + channel)]) / 255;
    };
    const float colours[] = {0.96f, 0.69f, 1.0f, 0.0f};  // a channel of white, muted, gold, black text
    const float backgrounds[] = {0.0f, 0.25f, 0.5f, 0.8f, 1.0f};
    float worst = 0;
    for (float colour : colours) {
        for (float background : backgrounds) {
            for (int y = 0; y < shadowed.h; ++y) {
                for (int x = 0; x < shadowed.w; ++x) {
                    const float shadow = app::render::kTextShadowStrength *
                                         at(plain, x - app::render::kTextShadowOffset.x, y - app::render::kTextShadowOffset.y, 3);
                    const float twoQuads = Over(colour, at(plain, x, y, 3), Over(0, shadow, background));
                    const float oneQuad = Over(colour * at(shadowed, x, y, 0), at(shadowed, x, y, 3), background);
                    worst = std::max(worst, std::abs(twoQuads - oneQuad) * 255);
                }
            }
        }
    }
    EXPECT_LE(worst, 2.0f) << "levels of 255 apart";
    // Where neither the text nor its shadow falls, nothing is drawn.
    EXPECT_EQ(at(shadowed, 0, 0, 3), 0.0f);
    EXPECT_EQ(at(shadowed, shadowed.w - 1, 0, 3), 0.0f);
}

}  // namespace
#endif
