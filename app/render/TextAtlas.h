#pragma once
// Labels rendered by SDL_ttf at their size (and wrap width) into one atlas texture, kept
// while they are used, with a white corner for solid quads.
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

    Label* Get(const std::string& text, int size, int wrap);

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
    std::map<std::tuple<std::string, int, int>, Label> labels_;
    GLuint texture_ = 0;
    int cursorX_ = 0, cursorY_ = 0, rowHeight_ = 0;
    std::uint64_t frame_ = 1;
};

}  // namespace app::render
