#pragma once
// The UI's quads and shapes in screen pixels (fills, rounded rectangles, circles, rings,
// lines) and its text from the atlas, gathered into one vertex list per batch.
#include <initializer_list>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "app/render/TextAtlas.h"
#include "app/view/ViewModel.h"

namespace app::render {

// A corner of the UI's triangles: where on the screen, where in the atlas, its colour.
struct UiVertex {
    float x, y, u, v;
    float r, g, b, a;
};

// A colour with its opacity, each 0..1.
struct Colour {
    float r, g, b, a;
};
constexpr Colour Rgba(int r, int g, int b, int a = 255) {
    return {float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f, float(a) / 255.0f};
}

// A run of the UI's vertices drawn in one call: shapes in their vertices' colours alone, or
// text from the atlas (on a software rasteriser a texture fetch is a good part of a pixel's
// cost, so the shapes never pay for one).
struct UiRun {
    bool text = false;
    std::vector<UiVertex> vertices;
    glm::vec2 low{0}, high{0};  // the box round them, in screen pixels
};

// The UI's triangles in as few runs as keep what lies over what: a piece joins the last run
// of its kind unless a piece of the other kind laid after that run overlaps it (the
// pieces it then goes before never cover it, nor it them); else it begins a run.
class UiRuns {
public:
    // A piece: whole triangles, text from the atlas or a shape.
    void Add(bool text, std::initializer_list<UiVertex> piece);
    const std::vector<UiRun>& runs() const { return runs_; }
    std::size_t VertexCount() const;
    bool empty() const { return runs_.empty(); }
    void Clear() { runs_.clear(); }

private:
    std::vector<UiRun> runs_;
};

// Quads and shapes of the UI in screen pixels, gathered per batch into runs of shapes and
// of text.
class UiBatch {
public:
    explicit UiBatch(TextAtlas& atlas) : atlas_(atlas) {}
    UiRuns runs;
    bool atlasFull = false;

    void Clear();

    void Triangle(glm::vec2 a, glm::vec2 b, glm::vec2 c, Colour ca, Colour cb, Colour cc);

    void Fill(float x, float y, float w, float h, Colour top, Colour bottom);
    void Fill(view::Rect r, Colour c) { Fill(float(r.x), float(r.y), float(r.w), float(r.h), c, c); }

    // A rounded rectangle, shaded from its top colour to its bottom one; below `from` alone
    // when that is under its top corners (what shows of a shadow under something opaque).
    void Round(view::Rect r, float radius, Colour top, Colour bottom, float from = -1e9f);
    void RoundOutline(view::Rect r, float radius, float thickness, Colour c);
    void Circle(glm::vec2 c, float radius, Colour inside, Colour rim, int segments = 28);
    void Ring(glm::vec2 c, float radius, float thickness, Colour colour, int segments = 32);
    void Line(glm::vec2 a, glm::vec2 b, float thickness, Colour c);

    // A text centred in `area` (wrapped to wrap pixels when wrap > 0), with a soft shadow.
    void Text(const std::string& text, int size, view::Rect area, Colour colour, int wrap = 0, bool shadow = true);

    // Left-aligned text starting at (x, y).
    void TextAt(const std::string& text, int size, float x, float y, Colour colour);

private:
    void Glyphs(const TextAtlas::Label& l, float x, float y, Colour c);

    static Colour Lerp(Colour a, Colour b, float t);
    static Colour At(view::Rect r, float y, Colour top, Colour bottom);
    static std::vector<glm::vec2> Outline(view::Rect r, float radius, float inset = 0);

    TextAtlas& atlas_;
};

}  // namespace app::render
