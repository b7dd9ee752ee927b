#include "app/render/Renderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <tuple>
#include <vector>

#include <SDL.h>
#include <SDL_ttf.h>
#include <epoxy/gl.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "app/render/Camera.h"
#include "app/render/Geometry.h"

namespace app::render {

namespace {

using view::Landscape;
using view::Rect;
using view::Widget;

constexpr float kPi = 3.14159265358979f;

// ---- shaders: one source, the #version line per context ----

// Lit per vertex: on a software rasteriser the fragments are what costs, and the shapes
// are small enough (terrain cells of a few metres, unit meshes) that per-vertex sun and
// fog look the same as per-pixel. Positions and normals come in the world already.
const char* kLitVertex = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aColour;
uniform mat4 uViewProj;
uniform vec3 uSun;
uniform vec3 uSunColour;
uniform vec3 uSkyAmbient;
uniform vec3 uGroundAmbient;
uniform vec3 uFogColour;
uniform float uFogDensity;
uniform vec3 uEye;
uniform int uUnlit;
out vec4 vColour;
void main() {
    vec4 world = vec4(aPosition, 1.0);
    vec4 colour = aColour;
    if (uUnlit == 0) {
        vec3 n = aNormal;
        float sun = max(dot(n, uSun), 0.0);
        vec3 ambient = mix(uGroundAmbient, uSkyAmbient, n.y * 0.5 + 0.5);
        colour.rgb *= ambient + uSunColour * sun;
    }
    float d = length(world.xyz - uEye) * uFogDensity;
    float fog = 1.0 - exp(-d * d);
    vColour = vec4(mix(colour.rgb, uFogColour, fog), colour.a);
    gl_Position = uViewProj * world;
}
)";

const char* kLitFragment = R"(
in vec4 vColour;
layout(location = 0) out vec4 oColour;
void main() {
    oColour = vColour;
}
)";

// The sky fills what the ground and the objects left uncovered above the horizon: drawn
// after them at the far plane, from the top of the screen down to `uBottom` (the
// horizon's height on the screen, in clip space), so only the pixels it shows are shaded;
// below the horizon the sky is the horizon's colour, which the frame is cleared to. The
// view ray is interpolated from the corners (points on the far plane are affine in screen
// position).
const char* kSkyVertex = R"(
uniform mat4 uInverseViewProj;
uniform vec3 uEye;
uniform float uBottom;
out vec3 vRay;
void main() {
    vec2 p = vec2(float(gl_VertexID & 1) * 2.0 - 1.0, (gl_VertexID & 2) != 0 ? 1.0 : uBottom);
    vec4 far = uInverseViewProj * vec4(p, 1.0, 1.0);
    vRay = far.xyz / far.w - uEye;
    gl_Position = vec4(p, 1.0, 1.0);
}
)";

const char* kSkyFragment = R"(
in vec3 vRay;
uniform vec3 uSun;
uniform vec3 uZenith;
uniform vec3 uHorizon;
layout(location = 0) out vec4 oColour;
void main() {
    vec3 dir = normalize(vRay);
    float up = clamp(dir.y, 0.0, 1.0);
    vec3 colour = mix(uHorizon, uZenith, sqrt(up));
    float toSun = max(dot(dir, uSun), 0.0);
    float glow = toSun * toSun;
    glow *= glow;
    glow *= glow;
    colour += vec3(1.0, 0.85, 0.6) * (glow * glow * 0.25 + (toSun > 0.9994 ? 1.5 : 0.0));
    oColour = vec4(colour, 1.0);
}
)";

const char* kUiVertex = R"(
layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColour;
uniform vec2 uScreen;
out vec2 vUv;
out vec4 vColour;
void main() {
    vUv = aUv;
    vColour = aColour;
    gl_Position = vec4(aPosition.x / uScreen.x * 2.0 - 1.0, 1.0 - aPosition.y / uScreen.y * 2.0, 0.0, 1.0);
}
)";

const char* kUiFragment = R"(
in vec2 vUv;
in vec4 vColour;
uniform sampler2D uAtlas;
layout(location = 0) out vec4 oColour;
void main() {
    oColour = texture(uAtlas, vUv) * vColour;
}
)";

// ---- the look of each landscape ----

struct Atmosphere {
    glm::vec3 zenith, horizon, sunColour, skyAmbient, groundAmbient;
    float fogDensity;
    glm::vec3 dust;
};

Atmosphere AtmosphereOf(Landscape l) {
    switch (l) {
        case Landscape::Desert:
            return {{0.24f, 0.50f, 0.86f}, {0.93f, 0.84f, 0.70f}, {1.05f, 0.95f, 0.80f}, {0.42f, 0.46f, 0.55f},
                    {0.40f, 0.32f, 0.24f}, 1.0f / 260.0f, {0.86f, 0.72f, 0.52f}};
        case Landscape::Hills:
            return {{0.20f, 0.46f, 0.86f}, {0.74f, 0.84f, 0.93f}, {1.0f, 0.96f, 0.86f}, {0.40f, 0.46f, 0.56f},
                    {0.26f, 0.28f, 0.20f}, 1.0f / 320.0f, {0.70f, 0.62f, 0.50f}};
        case Landscape::Forest:
        default:
            return {{0.26f, 0.48f, 0.80f}, {0.72f, 0.80f, 0.80f}, {1.0f, 0.92f, 0.78f}, {0.38f, 0.44f, 0.50f},
                    {0.22f, 0.22f, 0.16f}, 1.0f / 210.0f, {0.58f, 0.48f, 0.36f}};
    }
}

// Objects further than this from the eye are drawn with fewer facets.
constexpr float kFarDetailBeyond = 50.0f;

// The sky behind the menus.
constexpr Landscape kBackdropLandscape = Landscape::Hills;

// Terrain further than this from the eye is drawn at every other sample: its cells are a
// few pixels there.
constexpr float kCoarseTerrainBeyond = 70.0f;

const glm::vec3 kSun = glm::normalize(glm::vec3(0.45f, 0.75f, 0.35f));

// What a frame is cleared to where nothing is drawn over it.
const glm::vec3 kBackground(0.08f, 0.09f, 0.12f);

// The height on the screen (in clip space, -1 at the bottom, 1 at the top) of the horizon a
// view without roll sees: where level directions ahead of the eye go. -1 when the view
// looks straight up or down.
float HorizonOnScreen(const glm::mat4& viewProj, glm::vec3 eye) {
    const glm::vec4 far = glm::inverse(viewProj) * glm::vec4(0, 0, 1, 1);
    glm::vec3 ahead = glm::vec3(far) / far.w - eye;
    ahead.y = 0;
    if (glm::length(ahead) < 1e-6f) return -1;
    const glm::vec4 clip = viewProj * glm::vec4(ahead, 0);
    if (clip.w <= 1e-6f) return -1;
    return std::clamp(clip.y / clip.w, -1.0f, 1.0f);
}

// ---- GL helpers ----

struct Program {
    GLuint id = 0;
    std::map<std::string, GLint> uniforms;
    GLint U(const char* name) {
        auto it = uniforms.find(name);
        if (it != uniforms.end()) return it->second;
        return uniforms[name] = glGetUniformLocation(id, name);
    }
};

GLuint Compile(GLenum kind, const std::string& header, const char* body, std::string& error) {
    const GLuint s = glCreateShader(kind);
    const std::string source = header + body;
    const char* text = source.c_str();
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        error = std::string("a shader does not compile: ") + log;
    }
    return s;
}

Program Link(const std::string& header, const char* vertex, const char* fragment, std::string& error) {
    Program p;
    const GLuint v = Compile(GL_VERTEX_SHADER, header, vertex, error);
    const GLuint f = Compile(GL_FRAGMENT_SHADER, header, fragment, error);
    p.id = glCreateProgram();
    glAttachShader(p.id, v);
    glAttachShader(p.id, f);
    glLinkProgram(p.id);
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(p.id, GL_LINK_STATUS, &ok);
    if (!ok && error.empty()) {
        char log[1024] = {};
        glGetProgramInfoLog(p.id, sizeof log, nullptr, log);
        error = std::string("a shader program does not link: ") + log;
    }
    return p;
}

// A mesh in GL, drawn whole or a run of its indices at a time: uploaded once (the
// terrain) or again every frame (the objects in view, written out in the world).
struct GpuMesh {
    GLuint vao = 0, vertices = 0, indices = 0;
    GLsizei count = 0;

    void Upload(const MeshData& m, GLenum usage) {
        if (!vao) Make();
        glBindVertexArray(vao);
        glBindBuffer(GL_ARRAY_BUFFER, vertices);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(m.vertices.size() * sizeof(Vertex)), m.vertices.data(), usage);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(m.indices.size() * sizeof(std::uint32_t)), m.indices.data(),
                     usage);
        count = GLsizei(m.indices.size());
        glBindVertexArray(0);
    }

    // Draws the whole mesh; returns the triangles drawn.
    std::uint64_t Draw(FrameStats& stats) const { return DrawRange(0, std::uint32_t(count), stats); }

    // Draws a run of the mesh's indices; returns the triangles drawn.
    std::uint64_t DrawRange(std::uint32_t firstIndex, std::uint32_t indexCount, FrameStats& stats) const {
        if (!vao || indexCount == 0) return 0;
        glBindVertexArray(vao);
        glDrawElements(GL_TRIANGLES, GLsizei(indexCount), GL_UNSIGNED_INT,
                       reinterpret_cast<void*>(std::size_t(firstIndex) * sizeof(std::uint32_t)));
        ++stats.drawCalls;
        stats.triangles += indexCount / 3;
        return indexCount / 3;
    }

    void Free() {
        if (!vao) return;
        glDeleteVertexArrays(1, &vao);
        glDeleteBuffers(1, &vertices);
        glDeleteBuffers(1, &indices);
        vao = 0;
    }

private:
    void Make() {
        glGenVertexArrays(1, &vao);
        glGenBuffers(1, &vertices);
        glGenBuffers(1, &indices);
        glBindVertexArray(vao);
        glBindBuffer(GL_ARRAY_BUFFER, vertices);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, position)));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, normal)));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, colour)));
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
        glBindVertexArray(0);
    }
};

// ---- text: labels rendered by SDL_ttf into one atlas texture ----

struct UiVertex {
    float x, y, u, v;
    float r, g, b, a;
};

struct Colour {
    float r, g, b, a;
};
constexpr Colour Rgba(int r, int g, int b, int a = 255) {
    return {float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f, float(a) / 255.0f};
}

constexpr int kAtlasSize = 2048;

class TextAtlas {
public:
    struct Label {
        int w = 0, h = 0;
        std::vector<std::uint8_t> rgba;
        int ax = -1, ay = -1;  // place in the atlas; -1 not placed
        std::uint64_t used = 0;
    };

    explicit TextAtlas(std::string fontPath) : fontPath_(std::move(fontPath)) {
        // SDL_ttf counts its users and shuts down at the last quit: each atlas takes one
        // and gives it back, so one closing never pulls the library from under another's fonts.
        ownsTtf_ = TTF_Init() == 0;
        if (!ownsTtf_) fontPath_.clear();
        if (!fontPath_.empty()) {
            if (TTF_Font* probe = TTF_OpenFont(fontPath_.c_str(), 18)) {
                fonts_[18] = probe;
            } else {
                fontPath_.clear();
            }
        }
        glGenTextures(1, &texture_);
        glBindTexture(GL_TEXTURE_2D, texture_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kAtlasSize, kAtlasSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        // Labels land on whole pixels at their own size: the nearest texel is the exact
        // one, and much cheaper to fetch on a software rasteriser than a filtered four.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        Reset();
    }
    ~TextAtlas() {
        for (auto& [size, font] : fonts_) TTF_CloseFont(font);
        if (texture_) glDeleteTextures(1, &texture_);
        if (ownsTtf_) TTF_Quit();
    }
    TextAtlas(const TextAtlas&) = delete;
    TextAtlas& operator=(const TextAtlas&) = delete;

    bool hasFont() const { return !fontPath_.empty(); }
    GLuint texture() const { return texture_; }
    // The atlas's white corner, for solid quads.
    static glm::vec2 WhiteUv() { return {1.0f / kAtlasSize, 1.0f / kAtlasSize}; }

    Label* Get(const std::string& text, int size, int wrap) {
        if (text.empty() || fontPath_.empty()) return nullptr;
        const auto key = std::make_tuple(text, size, wrap);
        auto it = labels_.find(key);
        if (it == labels_.end()) {
            if (labels_.size() > 1500) Prune();
            it = labels_.emplace(key, Render(text, size, wrap)).first;
        }
        it->second.used = frame_;
        return &it->second;
    }

    // Puts a label into the atlas texture; false when the atlas is full (call Reset and
    // draw the batch again).
    bool Place(Label& label) {
        if (label.ax >= 0) return true;
        if (label.w + 2 > kAtlasSize || label.h + 2 > kAtlasSize) return true;  // never fits: drawn empty
        if (cursorX_ + label.w + 2 > kAtlasSize) {
            cursorX_ = 0;
            cursorY_ += rowHeight_ + 2;
            rowHeight_ = 0;
        }
        if (cursorY_ + label.h + 2 > kAtlasSize) return false;
        label.ax = cursorX_ + 1;
        label.ay = cursorY_ + 1;
        cursorX_ += label.w + 2;
        rowHeight_ = std::max(rowHeight_, label.h);
        glBindTexture(GL_TEXTURE_2D, texture_);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, label.ax, label.ay, label.w, label.h, GL_RGBA, GL_UNSIGNED_BYTE,
                        label.rgba.data());
        return true;
    }

    void Reset() {
        for (auto& [key, label] : labels_) label.ax = label.ay = -1;
        // A white block in the corner for solid quads.
        std::vector<std::uint8_t> white(8 * 8 * 4, 255);
        glBindTexture(GL_TEXTURE_2D, texture_);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 8, 8, GL_RGBA, GL_UNSIGNED_BYTE, white.data());
        cursorX_ = 10;
        cursorY_ = 0;
        rowHeight_ = 8;
    }

    void NextFrame() { ++frame_; }

    view::TextSize Measure(const std::string& text, int size, int wrap) {
        if (fontPath_.empty()) return view::EstimateText(text, size, wrap);
        const Label* label = Get(text, size, wrap);
        if (!label) return {0, TTF_FontLineSkip(Font(size))};
        return {label->w, label->h};
    }

private:
    TTF_Font* Font(int size) {
        auto& font = fonts_[size];
        if (!font) font = TTF_OpenFont(fontPath_.c_str(), size);
        if (font) TTF_SetFontWrappedAlign(font, TTF_WRAPPED_ALIGN_CENTER);
        return font;
    }

    Label Render(const std::string& text, int size, int wrap) {
        Label label;
        TTF_Font* font = Font(size);
        if (!font) return label;
        const SDL_Color white{255, 255, 255, 255};
        SDL_Surface* s = wrap > 0 ? TTF_RenderUTF8_Blended_Wrapped(font, text.c_str(), white, Uint32(wrap))
                                  : TTF_RenderUTF8_Blended(font, text.c_str(), white);
        if (!s) return label;
        SDL_Surface* rgba = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ABGR8888, 0);
        SDL_FreeSurface(s);
        if (!rgba) return label;
        label.w = rgba->w;
        label.h = rgba->h;
        label.rgba.resize(std::size_t(label.w) * std::size_t(label.h) * 4);
        SDL_LockSurface(rgba);
        for (int y = 0; y < label.h; ++y)
            std::copy_n(static_cast<const std::uint8_t*>(rgba->pixels) + std::size_t(y) * std::size_t(rgba->pitch),
                        std::size_t(label.w) * 4, label.rgba.data() + std::size_t(y) * std::size_t(label.w) * 4);
        SDL_UnlockSurface(rgba);
        SDL_FreeSurface(rgba);
        return label;
    }

    void Prune() {
        // Labels not used for a while go; the atlas starts over with the rest.
        for (auto it = labels_.begin(); it != labels_.end();)
            it = it->second.used + 2 < frame_ ? labels_.erase(it) : std::next(it);
        Reset();
    }

    std::string fontPath_;
    bool ownsTtf_ = false;
    std::map<int, TTF_Font*> fonts_;
    std::map<std::tuple<std::string, int, int>, Label> labels_;
    GLuint texture_ = 0;
    int cursorX_ = 0, cursorY_ = 0, rowHeight_ = 0;
    std::uint64_t frame_ = 1;
};

// Quads and shapes of the UI in screen pixels, one vertex list per batch.
class UiBatch {
public:
    explicit UiBatch(TextAtlas& atlas) : atlas_(atlas) {}
    std::vector<UiVertex> vertices;
    bool atlasFull = false;

    void Clear() {
        vertices.clear();
        atlasFull = false;
    }

    void Triangle(glm::vec2 a, glm::vec2 b, glm::vec2 c, Colour ca, Colour cb, Colour cc) {
        const glm::vec2 w = TextAtlas::WhiteUv();
        vertices.push_back({a.x, a.y, w.x, w.y, ca.r, ca.g, ca.b, ca.a});
        vertices.push_back({b.x, b.y, w.x, w.y, cb.r, cb.g, cb.b, cb.a});
        vertices.push_back({c.x, c.y, w.x, w.y, cc.r, cc.g, cc.b, cc.a});
    }

    void Fill(float x, float y, float w, float h, Colour top, Colour bottom) {
        Triangle({x, y}, {x + w, y}, {x + w, y + h}, top, top, bottom);
        Triangle({x, y}, {x + w, y + h}, {x, y + h}, top, bottom, bottom);
    }
    void Fill(Rect r, Colour c) { Fill(float(r.x), float(r.y), float(r.w), float(r.h), c, c); }

    // A rounded rectangle, shaded from its top colour to its bottom one.
    void Round(Rect r, float radius, Colour top, Colour bottom) {
        const auto outline = Outline(r, radius);
        const glm::vec2 centre(float(r.x) + float(r.w) / 2, float(r.y) + float(r.h) / 2);
        const Colour mid = Lerp(top, bottom, 0.5f);
        for (std::size_t i = 0; i < outline.size(); ++i) {
            const glm::vec2 a = outline[i], b = outline[(i + 1) % outline.size()];
            Triangle(centre, a, b, mid, At(r, a.y, top, bottom), At(r, b.y, top, bottom));
        }
    }
    void RoundOutline(Rect r, float radius, float thickness, Colour c) {
        const auto outer = Outline(r, radius);
        const Rect in{r.x, r.y, r.w, r.h};
        const auto inner = Outline(in, radius, thickness);
        for (std::size_t i = 0; i < outer.size(); ++i) {
            const std::size_t j = (i + 1) % outer.size();
            Triangle(outer[i], outer[j], inner[j], c, c, c);
            Triangle(outer[i], inner[j], inner[i], c, c, c);
        }
    }
    void Circle(glm::vec2 c, float radius, Colour inside, Colour rim, int segments = 28) {
        for (int i = 0; i < segments; ++i) {
            const float a0 = 2 * kPi * float(i) / float(segments), a1 = 2 * kPi * float(i + 1) / float(segments);
            Triangle(c, c + radius * glm::vec2(std::cos(a0), std::sin(a0)), c + radius * glm::vec2(std::cos(a1), std::sin(a1)),
                     inside, rim, rim);
        }
    }
    void Ring(glm::vec2 c, float radius, float thickness, Colour colour, int segments = 32) {
        for (int i = 0; i < segments; ++i) {
            const float a0 = 2 * kPi * float(i) / float(segments), a1 = 2 * kPi * float(i + 1) / float(segments);
            const glm::vec2 d0(std::cos(a0), std::sin(a0)), d1(std::cos(a1), std::sin(a1));
            const float r0 = radius - thickness;
            Triangle(c + radius * d0, c + radius * d1, c + r0 * d1, colour, colour, colour);
            Triangle(c + radius * d0, c + r0 * d1, c + r0 * d0, colour, colour, colour);
        }
    }
    void Line(glm::vec2 a, glm::vec2 b, float thickness, Colour c) {
        const glm::vec2 d = b - a;
        const float len = glm::length(d);
        if (len <= 0) return;
        const glm::vec2 n = glm::vec2(-d.y, d.x) / len * (thickness / 2);
        Triangle(a + n, b + n, b - n, c, c, c);
        Triangle(a + n, b - n, a - n, c, c, c);
    }

    // A text centred in `area` (wrapped to wrap pixels when wrap > 0), with a soft shadow.
    void Text(const std::string& text, int size, Rect area, Colour colour, int wrap = 0, bool shadow = true) {
        TextAtlas::Label* label = atlas_.Get(text, size, wrap);
        if (!label || label->w == 0) return;
        if (!atlas_.Place(*label)) {
            atlasFull = true;
            return;
        }
        if (label->ax < 0) return;
        const float x = std::round(float(area.x) + float(area.w - label->w) / 2);
        const float y = std::round(float(area.y) + float(area.h - label->h) / 2);
        if (shadow) Glyphs(*label, x + 1, y + 2, {0, 0, 0, colour.a * 0.55f});
        Glyphs(*label, x, y, colour);
    }

    // Left-aligned text starting at (x, y).
    void TextAt(const std::string& text, int size, float x, float y, Colour colour) {
        TextAtlas::Label* label = atlas_.Get(text, size, 0);
        if (!label || label->w == 0) return;
        if (!atlas_.Place(*label)) {
            atlasFull = true;
            return;
        }
        if (label->ax < 0) return;
        Glyphs(*label, std::round(x), std::round(y), colour);
    }

private:
    void Glyphs(const TextAtlas::Label& l, float x, float y, Colour c) {
        const float s = 1.0f / kAtlasSize;
        const float u0 = float(l.ax) * s, v0 = float(l.ay) * s, u1 = float(l.ax + l.w) * s, v1 = float(l.ay + l.h) * s;
        const float x1 = x + float(l.w), y1 = y + float(l.h);
        vertices.push_back({x, y, u0, v0, c.r, c.g, c.b, c.a});
        vertices.push_back({x1, y, u1, v0, c.r, c.g, c.b, c.a});
        vertices.push_back({x1, y1, u1, v1, c.r, c.g, c.b, c.a});
        vertices.push_back({x, y, u0, v0, c.r, c.g, c.b, c.a});
        vertices.push_back({x1, y1, u1, v1, c.r, c.g, c.b, c.a});
        vertices.push_back({x, y1, u0, v1, c.r, c.g, c.b, c.a});
    }

    static Colour Lerp(Colour a, Colour b, float t) {
        return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
    }
    static Colour At(Rect r, float y, Colour top, Colour bottom) {
        return Lerp(top, bottom, r.h > 0 ? std::clamp((y - float(r.y)) / float(r.h), 0.0f, 1.0f) : 0.0f);
    }
    static std::vector<glm::vec2> Outline(Rect r, float radius, float inset = 0) {
        radius = std::min({radius, float(r.w) / 2, float(r.h) / 2});
        const float x0 = float(r.x) + inset, y0 = float(r.y) + inset, x1 = float(r.x + r.w) - inset,
                    y1 = float(r.y + r.h) - inset;
        const float rr = std::max(0.0f, radius - inset);
        std::vector<glm::vec2> pts;
        const glm::vec2 corners[4] = {{x1 - rr, y0 + rr}, {x1 - rr, y1 - rr}, {x0 + rr, y1 - rr}, {x0 + rr, y0 + rr}};
        constexpr int kSteps = 5;
        for (int c = 0; c < 4; ++c) {
            const float start = -kPi / 2 + float(c) * kPi / 2;
            for (int i = 0; i <= kSteps; ++i) {
                const float a = start + (kPi / 2) * float(i) / kSteps;
                pts.push_back(corners[c] + rr * glm::vec2(std::cos(a), std::sin(a)));
            }
        }
        return pts;
    }

    TextAtlas& atlas_;
};

// The colours of the UI: warm orange buttons on dark glassy panels.
constexpr Colour kWhite = Rgba(245, 245, 245);
constexpr Colour kMuted = Rgba(176, 180, 188);
constexpr Colour kPanelTop = Rgba(28, 32, 42, 232), kPanelBottom = Rgba(16, 18, 26, 240);
constexpr Colour kButtonTop = Rgba(255, 160, 40), kButtonBottom = Rgba(226, 98, 18);
constexpr Colour kButtonOff = Rgba(86, 90, 100), kButtonOffBottom = Rgba(64, 67, 76);
constexpr Colour kGold = Rgba(255, 206, 64);

// A framebuffer of its own to draw a picture into once and copy from while it holds.
struct Canvas {
    GLuint fbo = 0, colour = 0, depth = 0;
    int width = 0, height = 0;
    std::uint64_t key = 0;
    bool drawn = false;

    // Sized for width x height and bound for drawing; false when GL cannot have it.
    bool Bind(int w, int h) {
        if (!fbo) {
            glGenFramebuffers(1, &fbo);
            glGenRenderbuffers(1, &colour);
            glGenRenderbuffers(1, &depth);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        if (w != width || h != height) {
            glBindRenderbuffer(GL_RENDERBUFFER, colour);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
            glBindRenderbuffer(GL_RENDERBUFFER, depth);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
            width = w;
            height = h;
            drawn = false;
        }
        return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    bool Holds(std::uint64_t k, int w, int h) const { return drawn && key == k && width == w && height == h; }
    // Copies the picture into `to` and leaves `to` bound.
    void CopyTo(GLuint to, FrameStats& stats) const {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
        glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, to);
        ++stats.drawCalls;
        stats.triangles += 2;
    }
    void Free() {
        if (!fbo) return;
        glDeleteFramebuffers(1, &fbo);
        glDeleteRenderbuffers(1, &colour);
        glDeleteRenderbuffers(1, &depth);
        fbo = 0;
    }
};

}  // namespace

// ---- the renderer ----

struct Renderer::Impl {
    bool es = false;
    std::string error;
    Program lit, sky, ui;
    // The unit shapes, written out in the world each frame into the meshes of what is
    // drawn: the solid parts, their blob shadows, the ghost, the dust.
    std::array<MeshData, kShapeCount> shapes, farShapes;
    MeshData written;
    std::vector<Instance> nearList, farList;
    glm::vec3 frameEye{0};  // where this frame's view stands, for the detail of what it sees
    GpuMesh solids, shadows, ghostSolids, puffs;
    GpuMesh terrain;
    std::vector<TerrainChunk> terrainChunks;
    const view::Ground* terrainOf = nullptr;
    std::uint64_t terrainVersion = 0;
    GLuint emptyVao = 0, uiVao = 0, uiBuffer = 0;
    std::size_t uiCapacity = 0;
    std::unique_ptr<TextAtlas> atlas, mono;
    Parts parts;
    Parts ghostParts;

    // The framebuffer the frame is being drawn into (the window's, an offscreen target's,
    // or the still frame's).
    GLuint frameFbo = 0;
    // What stands still behind the menus, drawn once and copied while nothing in it
    // changes: the world alone (under the showroom's turning stage), and the whole frame
    // with its UI.
    Canvas stillWorld, stillFrame;

    // The camera's state between frames (the renderer's own, for views without a camera).
    glm::vec3 eye{0}, aim{0};
    bool placed = false;

    struct Particle {
        glm::vec3 position, velocity;
        float age, life, size;
    };
    std::vector<Particle> dust;
    std::minstd_rand random{7};

    Impl(bool isEs, const std::string& fontPath) : es(isEs) {
        const std::string header = es ? "#version 300 es\nprecision highp float;\nprecision highp int;\n"
                                      : "#version 330 core\n";
        lit = Link(header, kLitVertex, kLitFragment, error);
        sky = Link(header, kSkyVertex, kSkyFragment, error);
        ui = Link(header, kUiVertex, kUiFragment, error);
        for (std::size_t i = 0; i < kShapeCount; ++i) {
            shapes[i] = MakeShape(Shape(i));
            farShapes[i] = MakeShape(Shape(i), Detail::Far);
        }
        glGenVertexArrays(1, &emptyVao);
        glGenVertexArrays(1, &uiVao);
        glGenBuffers(1, &uiBuffer);
        glBindVertexArray(uiVao);
        glBindBuffer(GL_ARRAY_BUFFER, uiBuffer);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(UiVertex), reinterpret_cast<void*>(0));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(UiVertex), reinterpret_cast<void*>(2 * sizeof(float)));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(UiVertex), reinterpret_cast<void*>(4 * sizeof(float)));
        glBindVertexArray(0);
        atlas = std::make_unique<TextAtlas>(fontPath);
        if (glGetError() != GL_NO_ERROR && error.empty()) error = "GL reported an error while setting up";
    }

    ~Impl() {
        for (GpuMesh* mesh : {&solids, &shadows, &ghostSolids, &puffs, &terrain}) mesh->Free();
        atlas.reset();
        mono.reset();
        stillWorld.Free();
        stillFrame.Free();
        glDeleteVertexArrays(1, &emptyVao);
        glDeleteVertexArrays(1, &uiVao);
        glDeleteBuffers(1, &uiBuffer);
        for (Program* p : {&lit, &sky, &ui})
            if (p->id) glDeleteProgram(p->id);
    }

    FrameStats Draw(const view::ViewModel& m, double dt);
    void Begin(int width, int height, glm::vec3 clear = kBackground);
    void DrawWorld(const view::WorldView& world, int width, int height, double dt, double time, FrameStats& stats);
    void DrawStage(const view::ShowroomView& show, double time, int width, int height, FrameStats& stats);
    void DrawBackdrop(int width, int height, FrameStats& stats);
    void DrawStill(const view::WorldView& world, int width, int height, double time, FrameStats& stats);
    void SetScene(const glm::mat4& viewProj, glm::vec3 eyeAt, const Atmosphere& air);
    void DrawSky(const glm::mat4& viewProj, glm::vec3 eyeAt, const Atmosphere& air, FrameStats& stats);
    void DrawParts(FrameStats& stats);
    // Writes the lists of instances of each shape out as `mesh`.
    void Write(GpuMesh& mesh, const std::array<std::vector<Instance>, kShapeCount>& lists);
    // Writes discs out as `mesh`.
    void WriteDiscs(GpuMesh& mesh, const std::vector<Instance>& discs);
    void DrawGhost(const view::VehicleView& ghost, FrameStats& stats);
    void StepDust(const view::WorldView& world, double dt);
    void Chase(const view::WorldView& world, double dt, double time);
    // The showroom's name, coin balance and price over its stage.
    void Lettering(UiBatch& b, const view::ViewModel& m);
    // Draws the widgets `picked` says (by their place in the list), then the extras if asked.
    void Ui(const view::ViewModel& m, const std::function<bool(std::size_t)>& picked, bool extras, FrameStats& stats);
    void Widgets(UiBatch& batch, const view::ViewModel& m, const std::function<bool(std::size_t)>& picked, bool extras);
    void Flush(UiBatch& batch, int width, int height, FrameStats& stats);
};

void Renderer::Impl::SetScene(const glm::mat4& viewProj, glm::vec3 eyeAt, const Atmosphere& air) {
    frameEye = eyeAt;
    glUseProgram(lit.id);
    glUniformMatrix4fv(lit.U("uViewProj"), 1, GL_FALSE, glm::value_ptr(viewProj));
    glUniform3fv(lit.U("uSun"), 1, glm::value_ptr(kSun));
    glUniform3fv(lit.U("uSunColour"), 1, glm::value_ptr(air.sunColour));
    glUniform3fv(lit.U("uSkyAmbient"), 1, glm::value_ptr(air.skyAmbient));
    glUniform3fv(lit.U("uGroundAmbient"), 1, glm::value_ptr(air.groundAmbient));
    glUniform3fv(lit.U("uFogColour"), 1, glm::value_ptr(air.horizon));
    glUniform1f(lit.U("uFogDensity"), air.fogDensity);
    glUniform3fv(lit.U("uEye"), 1, glm::value_ptr(eyeAt));
    glUniform1i(lit.U("uUnlit"), 0);
}

void Renderer::Impl::DrawSky(const glm::mat4& viewProj, glm::vec3 eyeAt, const Atmosphere& air, FrameStats& stats) {
    glUseProgram(sky.id);
    const glm::mat4 inverse = glm::inverse(viewProj);
    glUniformMatrix4fv(sky.U("uInverseViewProj"), 1, GL_FALSE, glm::value_ptr(inverse));
    glUniform3fv(sky.U("uEye"), 1, glm::value_ptr(eyeAt));
    glUniform3fv(sky.U("uSun"), 1, glm::value_ptr(kSun));
    glUniform3fv(sky.U("uZenith"), 1, glm::value_ptr(air.zenith));
    glUniform3fv(sky.U("uHorizon"), 1, glm::value_ptr(air.horizon));
    glUniform1f(sky.U("uBottom"), HorizonOnScreen(viewProj, eyeAt) - 0.02f);
    glDepthMask(GL_FALSE);
    glBindVertexArray(emptyVao);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDepthMask(GL_TRUE);
    ++stats.drawCalls;
    stats.triangles += 2;
}

void Renderer::Impl::Write(GpuMesh& mesh, const std::array<std::vector<Instance>, kShapeCount>& lists) {
    written.vertices.clear();
    written.indices.clear();
    for (std::size_t i = 0; i < kShapeCount; ++i) {
        // What stands far is written with the shape's fewer facets.
        nearList.clear();
        farList.clear();
        for (const Instance& instance : lists[i])
            (glm::distance(glm::vec3(instance.model[3]), frameEye) > kFarDetailBeyond ? farList : nearList).push_back(instance);
        AppendInstances(shapes[i], nearList, written);
        AppendInstances(farShapes[i], farList, written);
    }
    mesh.Upload(written, GL_STREAM_DRAW);
}

void Renderer::Impl::WriteDiscs(GpuMesh& mesh, const std::vector<Instance>& discs) {
    written.vertices.clear();
    written.indices.clear();
    AppendInstances(shapes[std::size_t(Shape::Disc)], discs, written);
    mesh.Upload(written, GL_STREAM_DRAW);
}

void Renderer::Impl::DrawParts(FrameStats& stats) {
    Write(solids, parts.solid);
    glEnable(GL_CULL_FACE);
    solids.Draw(stats);
    glDisable(GL_CULL_FACE);
    if (!parts.shadows.empty()) {
        // Blob shadows darken what is under them without hiding each other.
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
        glDepthMask(GL_FALSE);
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(-2, -2);
        glUniform1i(lit.U("uUnlit"), 1);
        WriteDiscs(shadows, parts.shadows);
        shadows.Draw(stats);
        glUniform1i(lit.U("uUnlit"), 0);
        glDisable(GL_POLYGON_OFFSET_FILL);
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
    }
}

// The ghost: its nearest surfaces alone, pale and see-through, over what stands behind it
// (its depth first, then its colour where that depth is, so its own parts never show
// through each other).
void Renderer::Impl::DrawGhost(const view::VehicleView& ghost, FrameStats& stats) {
    ghostParts.Clear();
    AddVehicle(ghost, ghostParts);
    const glm::vec4 tint(0.72f, 0.86f, 1.0f, 1.0f);
    for (auto& list : ghostParts.solid)
        for (Instance& part : list) part.colour = glm::vec4(glm::mix(glm::vec3(part.colour), glm::vec3(tint), 0.55f), 0.42f);
    Write(ghostSolids, ghostParts.solid);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    ghostSolids.Draw(stats);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_FALSE);  // the frame's depth test lets equal depths through
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
    ghostSolids.Draw(stats);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
}

void Renderer::Impl::Chase(const view::WorldView& world, double dt, double time) {
    const view::VehicleView& car = world.player;
    const glm::vec3 at = ToGlm(car.position);
    glm::vec3 forward = ToGlm(car.rotation.Rotate(view::Vec3::forward()));
    forward.y = 0;
    forward = glm::length(forward) > 1e-3f ? glm::normalize(forward) : glm::vec3(0, 0, 1);
    glm::vec3 wantEye, wantTarget;
    switch (world.moment) {
        case view::Moment::Completed: {
            // A slow swing round the vehicle at the finish.
            const float a = float(time) * 0.5f;
            const glm::vec3 side(std::cos(a), 0, std::sin(a));
            wantEye = at + side * 8.0f + glm::vec3(0, 3.0f, 0);
            wantTarget = at + glm::vec3(0, 1.0f, 0);
            break;
        }
        case view::Moment::Parked: {
            // From down the track in front of it and a little aside, standing still: the
            // picture behind the menus is drawn once and kept.
            const float a = 0.3f;
            const glm::vec3 side(forward.z, 0, -forward.x);
            wantEye = at + (forward * std::cos(a) + side * std::sin(a)) * 13.0f + glm::vec3(0, 3.5f, 0);
            wantTarget = at + glm::vec3(0, 2.2f, 0);
            break;
        }
        case view::Moment::Failed:
            wantEye = at - forward * 5.0f + glm::vec3(0, 9.0f, 0);
            wantTarget = at;
            break;
        case view::Moment::Driving:
        default: {
            // Behind and above, looking far enough ahead to drive; a little further back with speed.
            const float back = 8.5f + std::min(4.0f, std::abs(car.speed) * 0.12f);
            wantEye = at - forward * back + glm::vec3(0, 3.6f, 0);
            wantTarget = at + forward * 7.0f + glm::vec3(0, 1.2f, 0);
            break;
        }
    }
    if (!placed || dt <= 0 || glm::distance(eye, wantEye) > 40.0f || world.moment == view::Moment::Parked) {
        eye = wantEye;
        aim = wantTarget;
        placed = true;
    } else {
        const float k = 1.0f - std::exp(-float(dt) * 5.0f);
        eye += (wantEye - eye) * k;
        aim += (wantTarget - aim) * std::min(1.0f, k * 1.6f);
    }
    // Never under the ground, and the vehicle never hidden behind a rise, a rock or a tree.
    eye = ClearView(at + glm::vec3(0, 1.0f, 0), eye, world.terrain, world.objects);
}

void Renderer::Impl::StepDust(const view::WorldView& world, double dt) {
    const float step = float(std::clamp(dt, 0.0, 0.1));
    for (Particle& p : dust) {
        p.age += step;
        p.position += p.velocity * step;
        p.velocity *= 1.0f - 1.5f * step;
        p.velocity.y += 0.3f * step;
        p.size += 1.2f * step;
    }
    dust.erase(std::remove_if(dust.begin(), dust.end(), [](const Particle& p) { return p.age >= p.life; }), dust.end());
    if (!world.hasPlayer || step <= 0) return;
    const view::VehicleView& car = world.player;
    const float speed = std::abs(car.speed);
    if (speed < 2.0f || dust.size() > 400) return;
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    const glm::vec3 forward = ToGlm(car.rotation.Rotate(view::Vec3::forward()));
    const glm::vec3 right = ToGlm(car.rotation.Rotate({1, 0, 0}));
    const float rate = std::min(60.0f, speed * 3.0f) * (1.0f + car.slip * 2);
    const int spawn = int(rate * step + 0.5f);
    for (int i = 0; i < spawn; ++i) {
        const float side = (i % 2 == 0) ? -1.0f : 1.0f;
        glm::vec3 wheel;
        if (car.hasWheels) {
            const auto& w = car.wheels[2 + (i % 2)];
            if (!w.touching) continue;
            wheel = ToGlm(w.position) - glm::vec3(0, w.radius * 0.8f, 0);
        } else {
            wheel = ToGlm(car.position) + right * side * car.size.x * 0.45f - forward * car.size.z * 0.4f;
        }
        Particle p;
        p.position = wheel + glm::vec3(u(random), 0.1f, u(random)) * 0.3f;
        p.velocity = -forward * speed * 0.15f + glm::vec3(u(random) * 0.8f, 0.9f + 0.5f * u(random), u(random) * 0.8f);
        p.age = 0;
        p.life = 1.1f + 0.4f * u(random);
        p.size = 0.6f;
        dust.push_back(p);
    }
}

void Renderer::Impl::DrawWorld(const view::WorldView& world, int width, int height, double dt, double time,
                               FrameStats& stats) {
    const Atmosphere air = AtmosphereOf(world.landscape);
    if (world.hasCamera) {
        // The level's own chase camera.
        eye = ToGlm(world.cameraEye);
        aim = ToGlm(world.cameraAim);
        placed = false;
    } else if (world.hasPlayer) {
        Chase(world, dt, time);
    } else if (!world.track.empty()) {
        // No vehicle yet: look down the track from behind its start.
        const glm::vec3 a = ToGlm(world.track.front()), b = ToGlm(world.track.back());
        const glm::vec3 dir = glm::length(b - a) > 0 ? glm::normalize(b - a) : glm::vec3(0, 0, 1);
        eye = a - dir * 10.0f + glm::vec3(0, 5, 0);
        aim = a + dir * 10.0f;
        placed = false;
    }
    const float aspect = float(width) / float(std::max(1, height));
    // A tall screen sees more of the ground ahead with a wider vertical view.
    const float fov = glm::radians(aspect < 1.0f ? 72.0f : 55.0f);
    const glm::mat4 proj = glm::perspective(fov, aspect, 0.3f, 700.0f);
    const glm::mat4 viewM = glm::lookAt(eye, aim, glm::vec3(0, 1, 0));
    const glm::mat4 viewProj = proj * viewM;

    SetScene(viewProj, eye, air);

    // The terrain, re-made when the level's ground changes.
    if (world.terrain && (world.terrain != terrainOf || world.terrainVersion != terrainVersion)) {
        TerrainMesh made = MakeTerrain(*world.terrain, world.landscape, world.track, world.trackWidth);
        terrain.Upload(made.mesh, GL_STATIC_DRAW);
        terrainChunks = std::move(made.chunks);
        terrainOf = world.terrain;
        terrainVersion = world.terrainVersion;
    }
    const Frustum frustum(viewProj);
    if (world.terrain && terrain.vao) {
        // The chunks in view, neighbours in the index list drawn as one run.
        std::uint32_t runStart = 0, runCount = 0;
        for (const TerrainChunk& chunk : terrainChunks) {
            if (!frustum.Sees(chunk.min, chunk.max)) continue;
            const float distance = glm::distance(eye, glm::clamp(eye, chunk.min, chunk.max));
            const bool coarse = distance > kCoarseTerrainBeyond;
            const std::uint32_t first = coarse ? chunk.coarseFirst : chunk.firstIndex;
            const std::uint32_t count = coarse ? chunk.coarseCount : chunk.indexCount;
            if (runCount > 0 && runStart + runCount == first) {
                runCount += count;
                continue;
            }
            terrain.DrawRange(runStart, runCount, stats);
            runStart = first;
            runCount = count;
        }
        terrain.DrawRange(runStart, runCount, stats);
    }

    parts.Clear();
    for (const view::WorldObject& o : world.objects) {
        // Out of view or deep in the fog: not drawn.
        // A loose prop is drawn from its base in its own frame, wherever it flew and however
        // it lies; everything else stands on the ground under it.
        view::WorldObject loose = o;
        if (o.loose) loose.position = o.position - o.rotation.Rotate({0, o.size.y * 0.5f, 0});
        const float ground = o.loose ? loose.position.y
                             : world.terrain ? world.terrain->HeightAt(o.position.x, o.position.z)
                                             : o.position.y;
        const Bounds bounds = BoundsOf(loose, ground);
        if (glm::distance(bounds.centre, eye) > 420.0f + bounds.radius || !frustum.Sees(bounds.centre, bounds.radius))
            continue;
        AddObject(loose, ground, parts);
    }
    if (world.hasPlayer) AddVehicle(world.player, parts);
    DrawParts(stats);
    DrawSky(viewProj, eye, air, stats);
    glUseProgram(lit.id);
    if (world.hasGhost) DrawGhost(world.ghost, stats);

    // Dust from the wheels: soft discs turned to the camera.
    StepDust(world, dt);
    if (!dust.empty()) {
        std::vector<Instance> discs;
        discs.reserve(dust.size());
        const glm::mat4 facing = glm::inverse(glm::mat4(glm::mat3(viewM)));  // the camera's turn
        const glm::mat4 upright = glm::rotate(glm::mat4(1), kPi / 2, glm::vec3(1, 0, 0));
        for (const Particle& p : dust) {
            const float fade = 1.0f - p.age / p.life;
            discs.push_back({glm::translate(glm::mat4(1), p.position) * facing * upright *
                                 glm::scale(glm::mat4(1), glm::vec3(p.size)),
                             glm::vec4(air.dust, 0.45f * fade)});
        }
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
        glDepthMask(GL_FALSE);
        glUniform1i(lit.U("uUnlit"), 1);
        WriteDiscs(puffs, discs);
        puffs.Draw(stats);
        glUniform1i(lit.U("uUnlit"), 0);
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
    }
}

// A key that changes whenever the still world would look different.
std::uint64_t StillKey(const view::WorldView& world, int width, int height) {
    std::uint64_t h = 1469598103934665603ULL;
    auto add = [&](std::uint64_t v) { h = (h ^ v) * 1099511628211ULL; };
    auto addFloat = [&](float f) { add(std::uint64_t(std::int64_t(std::lround(f * 100.0f)))); };
    add(reinterpret_cast<std::uintptr_t>(world.terrain));
    add(world.terrainVersion);
    add(std::uint64_t(width) << 32 | std::uint64_t(height));
    add(std::uint64_t(world.landscape));
    add(world.objects.size());
    add(std::uint64_t(world.player.style));
    for (float f : {world.player.position.x, world.player.position.y, world.player.position.z, world.player.rotation.x,
                    world.player.rotation.y, world.player.rotation.z, world.player.rotation.w})
        addFloat(f);
    return h;
}

// A key that changes whenever the picked widgets of the UI (and the extras over them:
// the HUD, the controls, a toast, the debugger) would be drawn differently.
template <class Picked>
std::uint64_t UiKey(const view::ViewModel& m, Picked picked, bool extras) {
    std::uint64_t h = 1099511628211ULL;
    auto add = [&](std::uint64_t v) { h = (h ^ v) * 1099511628211ULL; };
    auto addText = [&](const std::string& t) { add(std::hash<std::string>{}(t)); };
    auto addRect = [&](Rect r) {
        add(std::uint64_t(std::uint32_t(r.x)) << 32 | std::uint32_t(r.y));
        add(std::uint64_t(std::uint32_t(r.w)) << 32 | std::uint32_t(r.h));
    };
    auto addFloat = [&](float f) { add(std::uint64_t(std::int64_t(std::lround(f * 1000.0f)))); };
    for (std::size_t i = 0; i < m.widgets.size(); ++i) {
        if (!picked(i)) continue;
        const Widget& w = m.widgets[i];
        add(std::uint64_t(w.kind) | std::uint64_t(w.fontSize) << 8 | std::uint64_t(w.enabled) << 40 |
            std::uint64_t(w.locked) << 41 | std::uint64_t(w.selected) << 42);
        addRect(w.rect);
        addText(w.label);
        addText(w.detail);
        addFloat(w.fill);
    }
    if (!extras) return h;
    for (const view::ControlView& c : m.controls) {
        add(std::uint64_t(c.kind) | std::uint64_t(c.pressed) << 8);
        addRect(c.rect);
        addText(c.label);
        addFloat(c.value);
        addFloat(c.valueY);
    }
    addText(m.toast);
    addFloat(m.toastAlpha);
    addFloat(m.hud.hit);
    addFloat(m.hud.hitAge);
    add(std::uint64_t(m.hud.shown) | std::uint64_t(m.debugger.shown) << 1);
    if (m.hud.shown) {
        add(std::uint64_t(m.hud.level) << 32 | std::uint64_t(std::uint32_t(m.hud.ticks)));
        add(std::uint64_t(m.hud.maxTicks));
        addFloat(std::round(m.hud.speedKmh));
        addRect(m.hud.speedRect);
    }
    if (m.debugger.shown) {
        addText(m.debugger.title);
        for (const view::DebuggerView::Row& row : m.debugger.rows)
            for (const std::string* t : {&row.unit, &row.format, &row.state, &row.lastEvent}) addText(*t);
    }
    return h;
}

void Renderer::Impl::DrawStill(const view::WorldView& world, int width, int height, double time, FrameStats& stats) {
    const std::uint64_t key = StillKey(world, width, height);
    if (!stillWorld.Holds(key, width, height)) {
        const GLuint into = frameFbo;
        if (!stillWorld.Bind(width, height)) {
            // No framebuffer of its own: drawn into the frame, every frame.
            glBindFramebuffer(GL_FRAMEBUFFER, into);
            DrawWorld(world, width, height, 0, time, stats);
            return;
        }
        const glm::vec3 horizon = AtmosphereOf(world.landscape).horizon;
        glClearColor(horizon.r, horizon.g, horizon.b, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        DrawWorld(world, width, height, 0, time, stats);
        stillWorld.key = key;
        stillWorld.drawn = true;
        glBindFramebuffer(GL_FRAMEBUFFER, into);
    }
    stillWorld.CopyTo(frameFbo, stats);
}

void Renderer::Impl::DrawBackdrop(int width, int height, FrameStats& stats) {
    // The menus: an evening sky over low hills, seen from a fixed place.
    const Atmosphere air = AtmosphereOf(kBackdropLandscape);
    const float aspect = float(width) / float(std::max(1, height));
    const glm::mat4 viewProj = glm::perspective(glm::radians(55.0f), aspect, 0.3f, 500.0f) *
                               glm::lookAt(glm::vec3(0, 2, 0), glm::vec3(0, 3.2f, 10), glm::vec3(0, 1, 0));
    DrawSky(viewProj, glm::vec3(0, 2, 0), air, stats);
}

void Renderer::Impl::DrawStage(const view::ShowroomView& show, double time, int width, int height, FrameStats& stats) {
    Rect r = show.stage;
    if (r.w <= 0 || r.h <= 0) r = {0, 0, width, height};
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glEnable(GL_SCISSOR_TEST);
    glScissor(r.x, height - r.y - r.h, r.w, r.h);
    glViewport(r.x, height - r.y - r.h, r.w, r.h);
    glClear(GL_DEPTH_BUFFER_BIT);
    const Atmosphere air = AtmosphereOf(Landscape::Hills);
    const float a = float(time) * 0.6f + 0.8f;
    const glm::vec3 at(0, 0.8f, 0);
    const glm::vec3 from = at + glm::vec3(std::sin(a) * 9.0f, 2.6f, std::cos(a) * 9.0f);
    const float aspect = float(r.w) / float(std::max(1, r.h));
    const glm::mat4 viewProj = glm::perspective(glm::radians(aspect < 1.2f ? 50.0f : 34.0f), aspect, 0.3f, 100.0f) *
                               glm::lookAt(from, at, glm::vec3(0, 1, 0));
    SetScene(viewProj, from, air);
    glUniform1f(lit.U("uFogDensity"), 0.0f);
    parts.Clear();
    // The turntable: a low drum under the vehicle.
    parts.Add(Shape::Cylinder,
              glm::rotate(glm::mat4(1), kPi / 2, glm::vec3(0, 0, 1)) * glm::translate(glm::mat4(1), {-0.1f, 0, 0}) *
                  glm::scale(glm::mat4(1), {0.2f, 6.4f, 6.4f}),
              {0.95f, 0.55f, 0.15f, 1});
    parts.Add(Shape::Cylinder,
              glm::rotate(glm::mat4(1), kPi / 2, glm::vec3(0, 0, 1)) * glm::translate(glm::mat4(1), {0.01f, 0, 0}) *
                  glm::scale(glm::mat4(1), {0.02f, 6.0f, 6.0f}),
              {0.26f, 0.28f, 0.32f, 1});
    view::VehicleView car;
    car.style = show.style;
    car.position = {0, 0.02f, 0};
    AddVehicle(car, parts);
    DrawParts(stats);
    glViewport(0, 0, width, height);
    glDisable(GL_SCISSOR_TEST);
}

void Renderer::Impl::Flush(UiBatch& batch, int width, int height, FrameStats& stats) {
    if (batch.vertices.empty()) return;
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(ui.id);
    glUniform2f(ui.U("uScreen"), float(width), float(height));
    glUniform1i(ui.U("uAtlas"), 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, atlas->texture());
    glBindVertexArray(uiVao);
    glBindBuffer(GL_ARRAY_BUFFER, uiBuffer);
    const std::size_t bytes = batch.vertices.size() * sizeof(UiVertex);
    if (bytes > uiCapacity) {
        uiCapacity = std::max(bytes, uiCapacity * 2);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(uiCapacity), nullptr, GL_STREAM_DRAW);
    }
    glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes), batch.vertices.data());
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(batch.vertices.size()));
    ++stats.drawCalls;
    stats.triangles += batch.vertices.size() / 3;
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
}

void Renderer::Impl::Ui(const view::ViewModel& m, const std::function<bool(std::size_t)>& picked, bool extras,
                        FrameStats& stats) {
    UiBatch batch(*atlas);
    Widgets(batch, m, picked, extras);
    if (batch.atlasFull) {
        // The atlas ran out of room: start it over and lay this batch out again.
        atlas->Reset();
        batch.Clear();
        Widgets(batch, m, picked, extras);
    }
    Flush(batch, m.width, m.height, stats);
}

void Renderer::Impl::Lettering(UiBatch& b, const view::ViewModel& m) {
    // The showroom's vehicle: its name over the turntable, its price while it is locked,
    // and the player's coin balance, where PlaceShowroom puts them (the giveaway's stage
    // shows the vehicle alone).
    if (!m.showroom.shown || m.showroom.offer) return;
    {
        auto coinPill = [&](Rect pill, const char* caption, const std::string& amount, Colour text) {
            b.Round(pill, float(pill.h) / 2, Rgba(14, 16, 22, 210), Rgba(8, 10, 14, 230));
            const float r = float(pill.h) * 0.3f;
            b.Circle({float(pill.x) + float(pill.h) / 2, float(pill.centreY())}, r, kGold, Rgba(220, 150, 20));
            const int captionW = atlas->Measure(caption, ShowroomPlaces::kCaptionSize, 0).w;
            b.Text(caption, ShowroomPlaces::kCaptionSize, {pill.x + pill.h, pill.y, captionW, pill.h}, kMuted, 0, false);
            const int at = pill.x + pill.h + captionW + 6;
            b.Text(amount, ShowroomPlaces::kAmountSize, {at, pill.y, pill.x + pill.w - 8 - at, pill.h}, text);
        };
        const ShowroomPlaces places = PlaceShowroom(
            m.showroom, m.widgets, m.width, m.height,
            [this](const std::string& text, int size, int wrap) { return atlas->Measure(text, size, wrap); });
        b.Text(m.showroom.name, places.nameSize, places.name, kWhite);
        coinPill(places.coins, ShowroomPlaces::kCoinsCaption, std::to_string(m.showroom.coins), kWhite);
        if (places.price.w > 0)
            coinPill(places.price, ShowroomPlaces::kPriceCaption, std::to_string(m.showroom.price), kGold);
    }
}

void Renderer::Impl::Widgets(UiBatch& b, const view::ViewModel& m, const std::function<bool(std::size_t)>& picked,
                             bool extras) {
    // Over the showroom's stage, its lettering comes first: what lies over the stage later in
    // the list (an overlay, a panel, an ad) lies over the lettering too.
    if (extras) Lettering(b, m);
    for (std::size_t i = 0; i < m.widgets.size(); ++i) {
        if (!picked(i)) continue;
        const Widget& w = m.widgets[i];
        const Rect r = w.rect;
        switch (w.kind) {
            case Widget::Kind::Screen:
                b.Fill(float(r.x), float(r.y), float(r.w), float(r.h), Rgba(44, 36, 30), Rgba(16, 14, 14));
                break;
            case Widget::Kind::Overlay:
                b.Fill(r, Rgba(0, 0, 0, 150));
                break;
            case Widget::Kind::Panel:
                b.Round({r.x + 2, r.y + 5, r.w, r.h}, 16, Rgba(0, 0, 0, 90), Rgba(0, 0, 0, 90));
                b.Round(r, 16, kPanelTop, kPanelBottom);
                b.RoundOutline(r, 16, 2, Rgba(255, 255, 255, 40));
                break;
            case Widget::Kind::Button: {
                const bool live = w.enabled && !w.locked;
                const float radius = std::min(14.0f, float(r.h) / 2);
                b.Round({r.x, r.y + 3, r.w, r.h}, radius, Rgba(0, 0, 0, 110), Rgba(0, 0, 0, 110));
                b.Round(r, radius, live ? kButtonTop : kButtonOff, live ? kButtonBottom : kButtonOffBottom);
                b.Round({r.x + 4, r.y + 2, r.w - 8, r.h / 2 - 2}, radius - 2, Rgba(255, 255, 255, 46),
                        Rgba(255, 255, 255, 8));
                if (w.selected) b.RoundOutline({r.x - 4, r.y - 4, r.w + 8, r.h + 8}, radius + 4, 3, kGold);
                const view::LabelPlace place = view::PlaceLabel(w);
                if (w.detail.empty()) {
                    b.Text(w.label, w.fontSize, place.room, live ? kWhite : kMuted, place.wrap);
                } else {
                    // The label in the upper part, the detail's lines under it, as large as fits.
                    const int labelH = r.h * 9 / 20;
                    b.Text(w.label, std::min(w.fontSize, labelH), place.room, live ? kWhite : kMuted);
                    const Rect below{r.x + 3, r.y + labelH, r.w - 6, r.h - labelH - 2};
                    const int lines = 1 + int(std::count(w.detail.begin(), w.detail.end(), '\n'));
                    int size = std::max(7, std::min(12, below.h / lines - 1));
                    auto widest = [&](int at) {
                        int most = 0;
                        std::size_t from = 0;
                        while (from <= w.detail.size()) {
                            const std::size_t to = std::min(w.detail.find('\n', from), w.detail.size());
                            most = std::max(most, atlas->Measure(w.detail.substr(from, to - from), at, 0).w);
                            from = to + 1;
                        }
                        return most;
                    };
                    while (size > 7 && widest(size) > below.w) --size;
                    b.Text(w.detail, size, below, kGold, below.w);
                }
                if (const Rect badge = view::LockBadge(w); badge.w > 0) {
                    b.Round({badge.x, badge.y + 1, badge.w, badge.h}, 5, Rgba(0, 0, 0, 90), Rgba(0, 0, 0, 90));
                    b.Round(badge, 5, kGold, kGold);
                    b.Text("LOCK", 8, badge, Rgba(40, 30, 10), 0, false);
                }
                break;
            }
            case Widget::Kind::Text:
                b.Text(w.label, w.fontSize, r, kWhite, r.w);
                break;
            case Widget::Kind::Rating:
                b.Text(w.label, w.fontSize, r, kGold, r.w);
                break;
            case Widget::Kind::Bar: {
                const int labelWidth = w.label.empty() ? 0 : r.w * 3 / 10;
                const Rect bar{r.x + labelWidth, r.y + 6, r.w - labelWidth, r.h - 12};
                if (!w.label.empty()) {
                    // The caption's size is what fits beside the bar.
                    const int size = atlas->Measure(w.label, 13, 0).w <= labelWidth - 8 ? 13 : 10;
                    b.Text(w.label, size, {r.x, r.y, labelWidth - 8, r.h}, kMuted);
                }
                b.Round(bar, float(bar.h) / 2, Rgba(50, 54, 64), Rgba(40, 44, 52));
                const int fill = int(std::lround(float(bar.w) * std::clamp(w.fill, 0.0f, 1.0f)));
                if (fill > 2) b.Round({bar.x, bar.y, fill, bar.h}, float(bar.h) / 2, Rgba(140, 226, 96), Rgba(70, 170, 60));
                if (w.marked) {
                    // The finish at the end, the vehicle's place a light knob on the bar.
                    const int flag = bar.h + 4;
                    b.Round({bar.x + bar.w - flag / 2, bar.y - 2, flag / 2, flag}, 2, Rgba(245, 245, 245), Rgba(200, 200, 200));
                    const int knob = bar.h + 8;
                    b.Round({bar.x + fill - knob / 2, bar.y - 4, knob, knob}, float(knob) / 2, Rgba(255, 255, 255),
                            Rgba(225, 225, 225));
                }
                break;
            }
            case Widget::Kind::Tick:
                b.Round({r.x - 1, r.y + 1, r.w + 2, r.h + 2}, 6, Rgba(0, 0, 0, 120), Rgba(0, 0, 0, 120));
                b.Round(r, 5, Rgba(255, 92, 80), Rgba(200, 30, 36));
                break;
            case Widget::Kind::Lock:
                b.Round(r, 8, Rgba(70, 56, 20, 220), Rgba(50, 40, 14, 220));
                b.Text(w.label, w.fontSize, r, kGold, r.w - 6);
                break;
            case Widget::Kind::Box:
                b.Round(r, 8, Rgba(20, 24, 32, 170), Rgba(12, 14, 20, 190));
                b.Text(w.label, w.fontSize, r, Rgba(220, 222, 228), r.w - 6);
                break;
            case Widget::Kind::Ad: {
                const bool fullScreen = w.fullScreen;
                if (fullScreen) {
                    // Its name across the middle (wrapped on a narrow window), a note under it.
                    const view::LabelPlace place = view::PlaceLabel(w);
                    const int nameH = atlas->Measure(w.label, w.fontSize, place.wrap).h;
                    b.Fill(float(r.x), float(r.y), float(r.w), float(r.h), Rgba(20, 22, 30), Rgba(6, 6, 10));
                    b.Text(w.label, w.fontSize, place.room, kWhite, place.wrap);
                    b.Text("simulated ad; it closes by itself", 16, {r.x, r.centreY() + nameH / 2 + 12, r.w, 24}, kMuted,
                           std::max(0, r.w - 32));
                } else {
                    b.Fill(float(r.x), float(r.y), float(r.w), float(r.h), Rgba(250, 236, 170), Rgba(236, 208, 110));
                    b.Text(w.label, w.fontSize, r, Rgba(40, 32, 10), 0, false);
                    b.Round({r.x + 6, r.y + 6, 26, 16}, 4, Rgba(40, 32, 10), Rgba(40, 32, 10));
                    b.Text("AD", 10, {r.x + 6, r.y + 6, 26, 16}, Rgba(250, 236, 170), 0, false);
                }
                break;
            }
        }
    }
    if (!extras) return;

    // The speed, bottom centre, while driving.
    if (m.hud.shown && m.hud.speedRect.w > 0) {
        const Rect pill = m.hud.speedRect;
        b.Round(pill, 22, Rgba(14, 16, 22, 190), Rgba(8, 10, 14, 210));
        b.Text(std::to_string(int(std::lround(m.hud.speedKmh))), 28, {pill.x, pill.y + 2, pill.w, 34}, kWhite);
        b.Text("km/h", 12, {pill.x, pill.y + 34, pill.w, 18}, kMuted, 0, false);
    }
    // The on-screen driving controls.
    for (const view::ControlView& c : m.controls) {
        const Rect r = c.rect;
        const glm::vec2 centre(float(r.x) + float(r.w) / 2, float(r.y) + float(r.h) / 2);
        const float radius = float(std::min(r.w, r.h)) / 2;
        const Colour face = c.pressed ? Rgba(255, 170, 60, 220) : Rgba(20, 22, 30, 150);
        switch (c.kind) {
            case view::ControlView::Kind::Pedal:
                b.Round(r, 14, face, c.pressed ? Rgba(220, 110, 30, 230) : Rgba(10, 12, 18, 170));
                for (int i = 1; i <= 3; ++i)
                    b.Line({float(r.x + 10), float(r.y) + float(r.h) * float(i) / 4.0f},
                           {float(r.x + r.w - 10), float(r.y) + float(r.h) * float(i) / 4.0f}, 3, Rgba(255, 255, 255, 40));
                b.Text(c.label, 16, r, kWhite);
                break;
            case view::ControlView::Kind::Arrow:
                b.Circle(centre, radius, face, c.pressed ? Rgba(220, 110, 30, 230) : Rgba(10, 12, 18, 170));
                b.Text(c.label, 26, r, kWhite);
                break;
            case view::ControlView::Kind::Wheel: {
                const float turn = std::clamp(c.value, -1.0f, 1.0f) * kPi * 0.75f;  // a full turn is 135 degrees
                b.Ring(centre, radius, radius * 0.18f, Rgba(30, 32, 38, 220));
                for (float spoke : {-kPi / 2, kPi / 6, 5 * kPi / 6}) {
                    const float a = spoke + turn;
                    b.Line(centre, centre + radius * 0.85f * glm::vec2(std::cos(a), std::sin(a)), radius * 0.14f,
                           Rgba(30, 32, 38, 220));
                }
                b.Circle(centre, radius * 0.22f, Rgba(255, 160, 40), Rgba(226, 98, 18));
                break;
            }
            case view::ControlView::Kind::Stick: {
                b.Circle(centre, radius, Rgba(20, 22, 30, 120), Rgba(10, 12, 18, 170));
                b.Ring(centre, radius, 3, Rgba(255, 255, 255, 60));
                const glm::vec2 knob = centre + radius * 0.6f * glm::vec2(std::clamp(c.value, -1.0f, 1.0f),
                                                                          std::clamp(c.valueY, -1.0f, 1.0f));
                b.Circle(knob, radius * 0.38f, Rgba(255, 170, 60, 230), Rgba(220, 110, 30, 230));
                break;
            }
        }
    }
    // A hit: red creeping in from the screen's edges and the lost tick breaking in two,
    // both fading as the moment passes.
    if (m.hud.hit > 0) {
        const float hit = std::clamp(m.hud.hit, 0.0f, 1.0f);
        const Colour red = Rgba(230, 20, 16, int(170 * hit)), clear = Rgba(230, 20, 16, 0);
        const float w = float(m.width), h = float(m.height), band = std::min(w, h) * 0.16f;
        // Each band runs from red at the edge to clear inwards.
        auto band4 = [&](glm::vec2 a, glm::vec2 bb, glm::vec2 c, glm::vec2 d, Colour ca, Colour cb, Colour cc,
                         Colour cd) {
            b.Triangle(a, bb, c, ca, cb, cc);
            b.Triangle(a, c, d, ca, cc, cd);
        };
        band4({0, 0}, {w, 0}, {w - band, band}, {band, band}, red, red, clear, clear);
        band4({0, h}, {w, h}, {w - band, h - band}, {band, h - band}, red, red, clear, clear);
        band4({0, 0}, {band, band}, {band, h - band}, {0, h}, red, clear, clear, red);
        band4({w, 0}, {w - band, band}, {w - band, h - band}, {w, h}, red, clear, clear, red);
        if (const Rect t = m.hud.brokenTick; t.w > 0) {
            // The two halves drift apart and down.
            const float age = std::max(0.0f, m.hud.hitAge);
            const int apart = int(std::lround(age * 60)), drop = int(std::lround(age * age * 160));
            const int alpha = int(255 * hit);
            const int half = t.w / 2;
            b.Round({t.x - apart, t.y + drop, half - 1, t.h}, 4, Rgba(255, 92, 80, alpha), Rgba(200, 30, 36, alpha));
            b.Round({t.x + half + 1 + apart, t.y + drop + apart / 3, t.w - half - 1, t.h}, 4, Rgba(255, 92, 80, alpha),
                    Rgba(200, 30, 36, alpha));
        }
    }
    // A message to the player.
    if (!m.toast.empty()) {
        const float alpha = std::clamp(m.toastAlpha, 0.0f, 1.0f);
        const int w = std::min(m.width - 40, 520);
        const Rect r{(m.width - w) / 2, m.height / 4, w, 52};
        b.Round(r, 24, Rgba(14, 16, 22, int(220 * alpha)), Rgba(8, 10, 14, int(230 * alpha)));
        b.Text(m.toast, 18, r, {kWhite.r, kWhite.g, kWhite.b, alpha}, w - 24);
    }
    // The ad SDK's mediation debugger: a sheet of unit states over everything.
    if (m.debugger.shown) {
        if (!mono) mono = std::make_unique<TextAtlas>(kMonoFont);
        const Rect r{16, 16, m.width - 32, m.height - 32};
        b.Fill(r, Rgba(248, 248, 250));
        b.Fill({r.x, r.y, r.w, 44}, Rgba(40, 44, 56));
        b.Text(m.debugger.title.empty() ? "Mediation debugger" : m.debugger.title, 18, {r.x, r.y, r.w, 44}, kWhite);
        // Columns: the unit, its format, its state (coloured), its last event.
        const float columns[4] = {float(r.x + 14), float(r.x) + float(r.w) * 0.26f, float(r.x) + float(r.w) * 0.42f,
                                  float(r.x) + float(r.w) * 0.54f};
        auto stateColour = [](const std::string& state) {
            if (state == "ready") return Rgba(30, 140, 60);
            if (state == "showing") return Rgba(40, 90, 200);
            if (state == "loading") return Rgba(190, 130, 10);
            if (state == "failed") return Rgba(200, 40, 40);
            return Rgba(110, 112, 120);
        };
        float y = float(r.y + 56);
        const char* heads[4] = {"AD UNIT", "FORMAT", "STATE", "LAST EVENT"};
        for (int c = 0; c < 4; ++c) b.TextAt(heads[c], 12, columns[c], y, Rgba(110, 112, 120));
        y += 24;
        for (const view::DebuggerView::Row& row : m.debugger.rows) {
            if (y > float(r.y + r.h - 44)) break;
            b.TextAt(row.unit, 14, columns[0], y, Rgba(30, 32, 40));
            b.TextAt(row.format, 14, columns[1], y, Rgba(30, 32, 40));
            b.TextAt(row.state, 14, columns[2], y, stateColour(row.state));
            b.TextAt(row.lastEvent, 14, columns[3], y, Rgba(30, 32, 40));
            y += 22;
        }
        b.Text("back closes the debugger", 12, {r.x, r.y + r.h - 30, r.w, 24}, Rgba(110, 112, 120), 0, false);
    }
}

FrameStats Renderer::Impl::Draw(const view::ViewModel& m, double dt) {
    FrameStats stats;
    atlas->NextFrame();
    GLint bound = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    const GLuint target = GLuint(bound);
    // Around the showroom's turning stage the UI is drawn in two parts: what lies under the
    // stage or clear of it, then what lies over it (with the name and the coins).
    const bool showroom = m.showroom.shown;
    const std::size_t split = std::min(m.showroom.stageIndex, m.widgets.size());
    const Rect stage = m.showroom.stage;
    auto onStage = [&](std::size_t i) {
        if (!showroom || i < split) return false;
        const Rect r = m.widgets[i].rect;
        return r.x < stage.x + stage.w && stage.x < r.x + r.w && r.y < stage.y + stage.h && stage.y < r.y + r.h;
    };
    const auto underOrClear = [&](std::size_t i) { return !onStage(i); };
    const bool still = m.world.shown && m.world.moment == view::Moment::Parked;
    // Under the sky's horizon the frame's clear colour shows where no ground is.
    const glm::vec3 horizon = AtmosphereOf(m.world.shown ? m.world.landscape : kBackdropLandscape).horizon;
    frameFbo = target;
    if (still) {
        // A menu over the still world: what stands still of the frame is drawn once and
        // copied while it holds.
        const std::uint64_t key = StillKey(m.world, m.width, m.height) ^ UiKey(m, underOrClear, !showroom);
        if (stillFrame.Holds(key, m.width, m.height)) {
            stillFrame.CopyTo(target, stats);
        } else if (stillFrame.Bind(m.width, m.height)) {
            frameFbo = stillFrame.fbo;
            Begin(m.width, m.height, horizon);
            DrawStill(m.world, m.width, m.height, m.time, stats);
            Ui(m, underOrClear, !showroom, stats);
            stillFrame.key = key;
            stillFrame.drawn = true;
            frameFbo = target;
            stillFrame.CopyTo(target, stats);
        } else {
            glBindFramebuffer(GL_FRAMEBUFFER, target);
            Begin(m.width, m.height, horizon);
            DrawStill(m.world, m.width, m.height, m.time, stats);
            Ui(m, underOrClear, !showroom, stats);
        }
    } else {
        Begin(m.width, m.height, horizon);
        if (m.world.shown) DrawWorld(m.world, m.width, m.height, dt, m.time, stats);
        else DrawBackdrop(m.width, m.height, stats);
        Ui(m, underOrClear, !showroom, stats);
    }
    if (showroom) {
        DrawStage(m.showroom, m.time, m.width, m.height, stats);
        Ui(m, onStage, true, stats);
    }
    return stats;
}

// A frame starts empty (cleared to `clear`), with the depth test on and blending off.
void Renderer::Impl::Begin(int width, int height, glm::vec3 clear) {
    glViewport(0, 0, width, height);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    glClearColor(clear.r, clear.g, clear.b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

ShowroomPlaces PlaceShowroom(const view::ShowroomView& show, const std::vector<Widget>& widgets, int width, int height,
                             const view::MeasureText& measure) {
    const Rect stage = show.stage.w > 0 ? show.stage : Rect{0, 80, width, height / 2};
    // The stage's width, at a height y..y+h, between the buttons standing on it there (the
    // arrows at its sides).
    struct Span {
        int left, right;
    };
    auto between = [&](int y, int h) {
        Span span{stage.x, stage.x + stage.w};
        for (const Widget& w : widgets) {
            const Rect r = w.rect;
            if (w.kind != Widget::Kind::Button || r.x >= stage.x + stage.w || stage.x >= r.x + r.w || r.y >= y + h ||
                y >= r.y + r.h)
                continue;
            if (r.centreX() < stage.centreX()) span.left = std::max(span.left, r.x + r.w);
            else span.right = std::min(span.right, r.x);
        }
        return span;
    };
    ShowroomPlaces p;
    const int pillH = 30, inset = 6;
    // A pill holds its coin, its caption and its amount.
    auto pillWidth = [&](const char* caption, int amount) {
        return pillH + measure(caption, ShowroomPlaces::kCaptionSize, 0).w + 6 +
               measure(std::to_string(amount), ShowroomPlaces::kAmountSize, 0).w + 14;
    };
    const int pillW = std::max({96, pillWidth(ShowroomPlaces::kCoinsCaption, show.coins),
                                show.locked ? pillWidth(ShowroomPlaces::kPriceCaption, show.price) : 0});
    // The name at the largest of a few sizes that fits its room.
    auto fit = [&](int room, std::initializer_list<int> sizes) {
        for (int size : sizes)
            if (measure(show.name, size, 0).w <= room) return size;
        return *std::prev(sizes.end());
    };
    if (stage.h >= 140) {
        // A tall stage: the name over the turntable, the balance and price under it.
        const Span top = between(stage.y + 4, 38);
        p.nameSize = fit(top.right - top.left - 2 * inset, {28, 22, 16});
        p.name = {top.left + inset, stage.y + 4, top.right - top.left - 2 * inset, 38};
        const int bottom = stage.y + stage.h - pillH - inset;
        const Span low = between(bottom, pillH);
        p.coins = {low.right - pillW - inset, bottom, pillW, pillH};
        if (show.locked) p.price = {low.left + inset, bottom, pillW, pillH};
        // Too narrow for the two side by side: the price over the balance.
        if (show.locked && p.price.x + pillW + inset > p.coins.x) p.price = {p.coins.x, bottom - pillH - 4, pillW, pillH};
    } else {
        // A short one: the name at its left, the balance and price at its right, the
        // turntable between.
        const Span mid = between(stage.y, stage.h);
        const int room = std::max(0, (mid.right - mid.left) / 2 - 70 - inset);
        p.nameSize = fit(room, {22, 16, 12});
        const view::TextSize t = measure(show.name, p.nameSize, 0);
        p.name = {mid.left + inset, stage.centreY() - t.h / 2, std::min(t.w, room), t.h};
        p.coins = {mid.right - pillW - inset, stage.y + 4, pillW, pillH};
        if (show.locked) p.price = {mid.right - pillW - inset, stage.y + stage.h - pillH - 4, pillW, pillH};
    }
    return p;
}

Renderer::Renderer(bool es, const std::string& fontPath) : impl_(std::make_unique<Impl>(es, fontPath)) {}
Renderer::~Renderer() = default;
bool Renderer::ok() const { return impl_->error.empty(); }
const std::string& Renderer::error() const { return impl_->error; }
FrameStats Renderer::Draw(const view::ViewModel& model, double deltaTime) { return impl_->Draw(model, deltaTime); }

view::MeasureText Renderer::Measurer() {
    return [this](const std::string& text, int size, int wrap) { return impl_->atlas->Measure(text, size, wrap); };
}

}  // namespace app::render
