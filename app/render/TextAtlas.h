#pragma once
// Labels rendered by SDL_ttf at their size (and wrap width) into one atlas texture, kept
// while they are used; white, their coverage in their opacity.
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <SDL_ttf.h>
#include <epoxy/gl.h>
#include <glm/glm.hpp>

#include "app/view/ViewModel.h"

namespace app::render {

inline constexpr int kAtlasSize = 2048;

// A text's soft shadow: black, this far right and down, this strong.
inline constexpr glm::ivec2 kTextShadowOffset{1, 2};
inline constexpr float kTextShadowStrength = 0.55f;

class TextAtlas {
public:
    struct Label {
        int w = 0, h = 0;
        std::vector<std::uint8_t> rgba;
        int ax = -1, ay = -1;  // place in the atlas; -1 not placed
        std::uint64_t used = 0;
    };

    explicit TextAtlas(std::string fontPath);
    ~TextAtlas();
    TextAtlas(const TextAtlas&) = delete;
    TextAtlas& operator=(const TextAtlas&) = delete;

    bool hasFont() const { return !fontPath_.empty(); }
    GLuint texture() const { return texture_; }

    // A label, rendered the first time it is asked for; `shadowed`: with its shadow under it
    // (see WithShadow).
    Label* Get(const std::string& text, int size, int wrap, bool shadowed = false);

    // Puts a label into the atlas texture; false when the atlas is full (call Reset and
    // draw the batch again).
    bool Place(Label& label);

    void Reset();

    void NextFrame() { ++frame_; }

    view::TextSize Measure(const std::string& text, int size, int wrap);

private:
    TTF_Font* Font(int size);

    Label Render(const std::string& text, int size, int wrap);

    void Prune();

    std::string fontPath_;
    bool ownsTtf_ = false;
    std::map<int, TTF_Font*> fonts_;
    std::map<std::tuple<std::string, int, int, bool>, Label> labels_;
    GLuint texture_ = 0;
    int cursorX_ = 0, cursorY_ = 0, rowHeight_ = 0;
    std::uint64_t frame_ = 1;
};

// A white label with its shadow under it, as one label kShadowOffset larger: drawn in an
// opaque colour over anything, it gives what the shadow (black at kTextShadowStrength of
// the label's coverage) drawn first and the label drawn over it would, to within two levels
// of 255 (the shadow's blend is in its opacity, the label's share of each pixel in how white
// it is), for one quad's pixels instead of two.
TextAtlas::Label WithShadow(const TextAtlas::Label& plain);

}  // namespace app::render
