/*
 * Turns strings into RGBA bitmaps with SDL_ttf, caches them by text, size, wrap and shadow, and
 * packs them into one GL texture. Get makes or finds a label and stamps it with the current frame;
 * Place then gives it a spot in the texture and uploads it. Places are provisional: Reset forgets
 * them all, while the pixels kept in each label let Place upload it again. An empty fontPath_
 * means no usable font: Get returns null and Measure falls back to an estimate.
 */
#include "app/render/TextAtlas.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include <SDL.h>

namespace app::render {

// Needs a current GL context, as does the destructor. The font is tried once at size 18, and that
// handle is kept as the first entry of fonts_.
TextAtlas::TextAtlas(std::string fontPath) : fontPath_(std::move(fontPath)) {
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
    // Null pixels only reserve the storage; Place fills it label by label.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kAtlasSize, kAtlasSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // Labels land on whole pixels at their own size: the nearest texel is the exact
    // one, and much cheaper to fetch on a software rasteriser than a filtered four.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    Reset();
}

TextAtlas::~TextAtlas() {
    // Fonts must be closed before TTF_Quit, which may shut the library down.
    for (auto& [size, font] : fonts_) TTF_CloseFont(font);
    if (texture_) glDeleteTextures(1, &texture_);
    if (ownsTtf_) TTF_Quit();
}

TextAtlas::Label* TextAtlas::Get(const std::string& text, int size, int wrap, bool shadowed) {
    if (text.empty() || fontPath_.empty()) return nullptr;
    const auto key = std::make_tuple(text, size, wrap, shadowed);
    auto it = labels_.find(key);
    if (it == labels_.end()) {
        // Pruning comes before the insertion, as a new label gets its frame stamp only at the end.
        // Labels in recent use survive it, so the cache can still grow past this count.
        if (labels_.size() > 1500) Prune();
        // The inner Get cannot return null here: the same text and path have just passed its
        // tests. It caches the plain label too, which Measure shares.
        Label made = shadowed ? WithShadow(*Get(text, size, wrap)) : Render(text, size, wrap);
        it = labels_.emplace(key, std::move(made)).first;
    }
    it->second.used = frame_;
    return &it->second;
}

// Fills rows from left to right, each as high as its tallest label. False means the atlas is full
// as it stands; after a Reset the label would fit.
bool TextAtlas::Place(Label& label) {
    if (label.ax >= 0) return true;
    if (label.w + 2 > kAtlasSize || label.h + 2 > kAtlasSize) return true;  // never fits: drawn empty
    if (cursorX_ + label.w + 2 > kAtlasSize) {
        cursorX_ = 0;
        cursorY_ += rowHeight_ + 2;
        rowHeight_ = 0;
    }
    if (cursorY_ + label.h + 2 > kAtlasSize) return false;
    // The margins leave two empty texels between neighbours: in a fresh atlas a 50 by 20 label
    // lands at (1, 1), the next in its row at x = 53, and the next row's at y = 23.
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

// The texture itself is not cleared, so quads using old places must be drawn before new labels are
// uploaded over them.
void TextAtlas::Reset() {
    for (auto& [key, label] : labels_) label.ax = label.ay = -1;
    cursorX_ = 0;
    cursorY_ = 0;
    rowHeight_ = 0;
}

view::TextSize TextAtlas::Measure(const std::string& text, int size, int wrap) {
    if (fontPath_.empty()) return view::EstimateText(text, size, wrap);
    const Label* label = Get(text, size, wrap);
    // Empty text has no label but still takes a line's height.
    if (!label) return {0, TTF_FontLineSkip(Font(size))};
    return {label->w, label->h};
}

TTF_Font* TextAtlas::Font(int size) {
    auto& font = fonts_[size];
    // A failed open leaves null in the map, so the next call tries again.
    if (!font) font = TTF_OpenFont(fontPath_.c_str(), size);
    if (font) TTF_SetFontWrappedAlign(font, TTF_WRAPPED_ALIGN_CENTER);
    return font;
}

// On failure returns an empty label, which Get caches like any other, so the text is not retried
// until pruned.
TextAtlas::Label TextAtlas::Render(const std::string& text, int size, int wrap) {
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
    // Copied row by row, since a surface's pitch may exceed its width in bytes.
    for (int y = 0; y < label.h; ++y)
        std::copy_n(static_cast<const std::uint8_t*>(rgba->pixels) + std::size_t(y) * std::size_t(rgba->pitch),
                    std::size_t(label.w) * 4, label.rgba.data() + std::size_t(y) * std::size_t(label.w) * 4);
    SDL_UnlockSurface(rgba);
    SDL_FreeSurface(rgba);
    return label;
}

void TextAtlas::Prune() {
    // Labels not used for a while go; the atlas starts over with the rest.
    for (auto it = labels_.begin(); it != labels_.end();)
        it = it->second.used + 2 < frame_ ? labels_.erase(it) : std::next(it);
    Reset();
}

// Bakes text and shadow into one bitmap, larger by the shadow's offset, so both are drawn as a
// single quad.
TextAtlas::Label WithShadow(const TextAtlas::Label& plain) {
    TextAtlas::Label out;
    if (plain.w <= 0 || plain.h <= 0) return out;
    out.w = plain.w + kTextShadowOffset.x;
    out.h = plain.h + kTextShadowOffset.y;
    out.rgba.assign(std::size_t(out.w) * std::size_t(out.h) * 4, 0);
    auto coverage = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= plain.w || y >= plain.h) return 0.0f;
        return float(plain.rgba[(std::size_t(y) * std::size_t(plain.w) + std::size_t(x)) * 4 + 3]) / 255.0f;
    };
    for (int y = 0; y < out.h; ++y) {
        for (int x = 0; x < out.w; ++x) {
            const float text = coverage(x, y);
            const float shadow = kTextShadowStrength * coverage(x - kTextShadowOffset.x, y - kTextShadowOffset.y);
            // Over a pixel d, the shadow then the text give text + d (1 - text)(1 - shadow).
            const float opacity = text + shadow * (1.0f - text);
            // Dividing by opacity undoes the alpha applied in blending: text 0.5 over shadow 0.5
            // gives opacity 0.75 and white 0.667, stored as 191 and 170.
            const float white = opacity > 0 ? text / opacity : 0.0f;
            std::uint8_t* texel = &out.rgba[(std::size_t(y) * std::size_t(out.w) + std::size_t(x)) * 4];
            texel[0] = texel[1] = texel[2] = std::uint8_t(std::lround(white * 255.0f));
            texel[3] = std::uint8_t(std::lround(opacity * 255.0f));
        }
    }
    return out;
}

}  // namespace app::render
