/*
 * Opens the game's window and plays the game in it, frame by frame, until the player closes it,
 * the session asks to quit or a stop signal arrives. RunWindow sets up SDL, the window, an OpenGL
 * context or else an SDL 2D renderer, the session and the sound, then hands them as one WindowRun
 * to GlLoop or Loop. Both loops keep the same order in a frame: events, driving inputs, engine
 * step, sound, view model, drawing, presenting. Clicks and on-screen controls are tested against
 * the model the previous frame filled, since that is the picture the player was looking at. View
 * draws that model for Loop, with flat rectangles, text and a level seen from above.
 */
#include "app/window/Window.h"

#include "app/process/Stop.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>

#include "app/process/Display.h"
#include "app/session/AudioCapture.h"
#include "app/session/SceneView.h"
#include "app/session/Session.h"
#include "app/window/Input.h"
#include "app/window/Page.h"
#include "app/window/Sound.h"
#ifdef DUSTLINE_HAS_RENDERER
#include <epoxy/gl.h>

#include "app/render/GlContext.h"
#include "app/render/Png.h"
#include "app/render/Renderer.h"
#endif
#include "engine/Log.h"
#include "services/ads/SimAdSdk.h"
#include "vehicle/DriveInput.h"

namespace app::window {

namespace {

// When the program started (static data is made before main runs), for the wait to the
// first frame.
const auto kProgramStart = std::chrono::steady_clock::now();

// At this scale a window 1280 pixels wide shows 1280 / 12, about 107 units of ground.
constexpr float kPixelsPerUnit = 12.0f;  // the top-down view's scale
constexpr std::size_t kMaxLabels = 600;  // cached text textures before the cache starts over

constexpr SDL_Color kMenuBackground{28, 32, 42, 255};
constexpr SDL_Color kGround{112, 98, 72, 255};
constexpr SDL_Color kGridLine{126, 111, 83, 255};
constexpr SDL_Color kTrack{150, 132, 98, 255};
constexpr SDL_Color kWhite{240, 240, 240, 255};
constexpr SDL_Color kDark{20, 20, 24, 255};

// Where progress is kept when the caller names no directory. A relative XDG_DATA_HOME is passed
// over: with XDG_DATA_HOME=data and HOME=/home/player the result is
// /home/player/.local/share/dustline. The temporary directory serves when neither variable can be
// used.
std::filesystem::path UserDataDir() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return std::filesystem::path(xdg) / "dustline";
    if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / ".local/share/dustline";
    return std::filesystem::temp_directory_path() / "dustline";
}

// World (x, z) seen from above: x to the right, z up the screen, centred on a focus.
struct Projection {
    // The world point in focus; cx and cy are the pixel it lands on.
    float fx, fz;
    int cx, cy;
    // z is subtracted because screen y grows downwards. With the focus (5, 20) at pixel (640,
    // 500), the point (10, 30) lands at 640 + 5 * 12 = 700 and 500 - 10 * 12 = 380.
    SDL_FPoint operator()(float x, float z) const {
        return {static_cast<float>(cx) + (x - fx) * kPixelsPerUnit, static_cast<float>(cy) - (z - fz) * kPixelsPerUnit};
    }
};

// Two triangles that share the diagonal from corner 0 to corner 2, so the corners must go round
// the outline in order; in a crossed order the shape would fold over itself.
void FillQuad(SDL_Renderer* r, const SDL_FPoint (&p)[4], SDL_Color c) {
    SDL_Vertex v[4];
    for (int i = 0; i < 4; ++i) v[i] = {p[i], c, {0, 0}};
    const int indices[6] = {0, 1, 2, 0, 2, 3};
    SDL_RenderGeometry(r, nullptr, v, 4, indices, 6);
}

// The ground outline of a box of the given size about a pose, turned with it.
void BoxCorners(view::Vec3 p, view::Quat q, view::Vec3 size, const Projection& project, SDL_FPoint (&out)[4],
                float front = 0.5f, float back = -0.5f) {
    // `front` and `back` are fractions of the length, measured from the middle: 0.5 and 0.3 on a
    // vehicle 4 long give the strip from 1.2 to 2.0, its front fifth. The corners go round the
    // outline, as FillQuad needs.
    const float hx = size.x * 0.5f;
    const view::Vec3 local[4] = {{-hx, 0, size.z * back}, {hx, 0, size.z * back}, {hx, 0, size.z * front},
                                 {-hx, 0, size.z * front}};
    // The turn is made in three dimensions and the height dropped afterwards, so a box that
    // pitches or rolls shows the outline it has from straight above.
    for (int i = 0; i < 4; ++i) {
        const view::Vec3 w = p + q.Rotate(local[i]);
        out[i] = project(w.x, w.z);
    }
}

// The kinds DrawWorld fills as brown boxes. A new kind of obstacle must be added here, or this
// view leaves it out.
bool IsObstacle(view::ObjectKind kind) {
    using K = view::ObjectKind;
    return kind == K::Rock || kind == K::Log || kind == K::Barrel || kind == K::Crate || kind == K::Stump || kind == K::Block;
}

}  // namespace

// ---- driving ----

void Drive(engine::Engine&, const DriveKeys& keys, double) {
    // Opposite keys held together cancel out: accelerate and brake give 1 - 1 = 0. Braking is sent
    // as throttle -1, while the input's own brake field keeps its default.
    vehicle::DriveInput input;
    input.throttle = static_cast<float>((keys.accelerate ? 1 : 0) - (keys.brake ? 1 : 0));
    input.steer = static_cast<float>((keys.right ? 1 : 0) - (keys.left ? 1 : 0));
    vehicle::PlayerInput::Set(input);
}

// ---- the view ----

View::View(SDL_Renderer* renderer, const std::string& fontPath) : renderer_(renderer) {
    // Without blending, the translucent fills (panels at alpha 230, controls at 160, the overlay
    // at 150) would cover what lies behind them completely.
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    if (TTF_WasInit() == 0 && TTF_Init() != 0) {
        engine::LogWarning(std::string("window: no text (") + TTF_GetError() + ")");
        return;
    }
    // Opening one size proves that the font can be read. The path is stored only then, and an
    // empty fontPath_ is how Font and Measure know to do without text.
    if (TTF_Font* probe = TTF_OpenFont(fontPath.c_str(), 18)) {
        TTF_SetFontWrappedAlign(probe, TTF_WRAPPED_ALIGN_CENTER);
        fonts_[18] = probe;
        fontPath_ = fontPath;
    } else {
        engine::LogWarning("window: the font " + fontPath + " is missing; drawing without text");
    }
}

// The textures belong to the renderer and the fonts need SDL_ttf still running, so a View must go
// before the renderer is destroyed and before TTF_Quit.
View::~View() {
    ClearLabels();
    for (auto& [size, font] : fonts_) TTF_CloseFont(font);
}

// Ends every Label pointer that Text has handed out, so none may be kept across a call that can
// reach this.
void View::ClearLabels() {
    for (auto& [key, label] : labels_)
        if (label.texture) SDL_DestroyTexture(label.texture);
    labels_.clear();
}

// Opens a size on its first use and keeps it until the View ends. A size that failed to open stays
// null in the map and is tried again at the next call.
TTF_Font* View::Font(int size) {
    if (fontPath_.empty()) return nullptr;
    auto& font = fonts_[size];
    if (!font) {
        font = TTF_OpenFont(fontPath_.c_str(), size);
        // Centres the lines of a wrapped text against each other; DrawText centres just the
        // finished block.
        if (font) TTF_SetFontWrappedAlign(font, TTF_WRAPPED_ALIGN_CENTER);
    }
    return font;
}

// Gives the cached picture of a text, rendering it on first use, or null when the text is empty or
// there is no font. The same words at another size or wrap width are a separate entry. The pointer
// may be used until the next call, which can clear the cache.
const View::Label* View::Text(const std::string& text, int size, int wrapWidth) {
    if (text.empty()) return nullptr;
    TTF_Font* font = Font(size);
    if (!font) return nullptr;
    const auto key = std::make_tuple(text, size, wrapWidth);
    if (auto it = labels_.find(key); it != labels_.end()) return &it->second;
    // Texts that keep changing, such as the speed, would otherwise add textures without end. The
    // whole cache goes at once: with 600 entries held, the next new text becomes the first of a
    // fresh one.
    if (labels_.size() >= kMaxLabels) ClearLabels();
    // Rendered in white so that one texture serves any colour: the tint set in DrawText multiplies
    // it, and white times a colour is that colour.
    SDL_Surface* surface = wrapWidth > 0 ? TTF_RenderUTF8_Blended_Wrapped(font, text.c_str(), kWhite, static_cast<Uint32>(wrapWidth))
                                         : TTF_RenderUTF8_Blended(font, text.c_str(), kWhite);
    Label label;
    if (surface) {
        label.texture = SDL_CreateTextureFromSurface(renderer_, surface);
        label.w = surface->w;
        label.h = surface->h;
        SDL_FreeSurface(surface);
    }
    // A rendering that failed is stored as well, so it is not tried again each frame; DrawText
    // skips a label without a texture.
    return &labels_.emplace(key, label).first->second;
}

// Measures by making the very label DrawText will use, so layout and drawing agree on the size,
// and the work is already cached when the text is drawn.
TextSize View::Measure(const std::string& text, int size, int wrapWidth) {
    if (fontPath_.empty()) return view::EstimateText(text, size, wrapWidth);
    const Label* label = Text(text, size, wrapWidth);
    // An empty text has no label; it takes no width but still the height of one line.
    if (!label) return {0, TTF_FontLineSkip(Font(size))};
    return {label->w, label->h};
}

// Centres the label on the middle of `area` without clipping: a label 100 wide in an area from x =
// 20 and 200 wide starts at 120 - 50 = 70, and one wider than its area sticks out equally on both
// sides.
void View::DrawText(const std::string& text, int size, Rect area, SDL_Color colour, int wrapWidth) {
    const Label* label = Text(text, size, wrapWidth);
    if (!label || !label->texture) return;
    // The tint and alpha stay on the shared texture after a draw, so they are set every time;
    // otherwise a text would show in the colour of its last use.
    SDL_SetTextureColorMod(label->texture, colour.r, colour.g, colour.b);
    SDL_SetTextureAlphaMod(label->texture, colour.a);
    const SDL_Rect dst{area.centreX() - label->w / 2, area.centreY() - label->h / 2, label->w, label->h};
    SDL_RenderCopy(renderer_, label->texture, nullptr, &dst);
}

void View::FillRect(Rect r, SDL_Color c) {
    SDL_SetRenderDrawColor(renderer_, c.r, c.g, c.b, c.a);
    const SDL_Rect rect{r.x, r.y, r.w, r.h};
    SDL_RenderFillRect(renderer_, &rect);
}

void View::OutlineRect(Rect r, SDL_Color c) {
    SDL_SetRenderDrawColor(renderer_, c.r, c.g, c.b, c.a);
    const SDL_Rect rect{r.x, r.y, r.w, r.h};
    SDL_RenderDrawRect(renderer_, &rect);
}

// Paints back to front, each layer over the one before. It does not present the picture, because
// Loop may still read it for a screenshot.
void View::Draw(const view::ViewModel& model) {
    // This colour is what shows behind the menus, where DrawWorld returns without painting any
    // ground.
    SDL_SetRenderDrawColor(renderer_, kMenuBackground.r, kMenuBackground.g, kMenuBackground.b, 255);
    SDL_RenderClear(renderer_);
    DrawWorld(model.world, model.width, model.height);
    for (const Widget& w : model.widgets) DrawWidget(w);
    DrawOverWidgets(model);
}

// What the view model puts over the widgets: the showroom's vehicle, the driving controls,
// the speed, a message, and the ad SDK's mediation debugger over everything.
void View::DrawOverWidgets(const view::ViewModel& model) {
    if (const view::ShowroomView& show = model.showroom; show.shown && !show.offer) {
        // A model without a stage rectangle gets one below the top 80 pixels: in a 1280x800 window
        // it is 1280x400. The name takes its upper half and the coins its lower half.
        const Rect stage = show.stage.w > 0 ? show.stage : Rect{0, 80, model.width, model.height / 2};
        OutlineRect(stage, {150, 154, 166, 255});
        DrawText(show.name, 26, {stage.x, stage.y, stage.w, stage.h / 2}, kWhite);
        const std::string coins = "YOU HAVE " + std::to_string(show.coins) +
                                  (show.locked ? "   PRICE " + std::to_string(show.price) : std::string());
        DrawText(coins, 14, {stage.x, stage.y + stage.h / 2, stage.w, stage.h / 2}, {250, 210, 90, 255});
    }
    // Pressing changes just the colour. The wheel and the stick arrive with an empty label and are
    // never marked pressed, so they appear here as plain boxes.
    for (const view::ControlView& c : model.controls) {
        FillRect(c.rect, c.pressed ? SDL_Color{96, 150, 220, 200} : SDL_Color{40, 44, 56, 160});
        OutlineRect(c.rect, {170, 180, 200, 255});
        DrawText(c.label, 18, c.rect, kWhite);
    }
    if (const view::HudView& hud = model.hud; hud.shown && hud.speedRect.w > 0) {
        FillRect(hud.speedRect, {18, 22, 30, 200});
        DrawText(std::to_string(int(std::lround(hud.speedKmh))) + " km/h", 20, hud.speedRect, kWhite);
    }
    if (!model.toast.empty()) {
        const Rect r{model.width / 4, model.height - 120, model.width / 2, 40};
        // The clamp keeps the alpha within a byte: a toastAlpha of 0.5 gives 110, while 1.2
        // unclamped would give 264, which wraps to 8 and nearly hides the box.
        FillRect(r, {18, 22, 30, Uint8(std::lround(220 * std::clamp(model.toastAlpha, 0.0f, 1.0f)))});
        DrawText(model.toast, 16, r, kWhite, r.w - 16);
    }
    if (const view::DebuggerView& debugger = model.debugger; debugger.shown) {
        const int width = model.width, height = model.height;
        FillRect({16, 16, width - 32, height - 32}, {248, 248, 250, 245});
        DrawText(debugger.title + " (back closes it)", 18, {16, 16, width - 32, 44}, kDark);
        // The title fills the strip from 16 to 60; row i, counted from 0, then stands at 70 + 22 *
        // i.
        int y = 70;
        for (const auto& row : debugger.rows) {
            DrawText(row.unit + "   " + row.format + "   " + row.state + "   " + row.lastEvent, 14, {16, y, width - 32, 20}, kDark);
            y += 22;
        }
    }
}

void View::DrawWidget(const Widget& w) {
    switch (w.kind) {
        case Widget::Kind::Screen:
            FillRect(w.rect, {16, 18, 24, 255});
            break;
        case Widget::Kind::Overlay:
            FillRect(w.rect, {0, 0, 0, 150});
            break;
        case Widget::Kind::Panel:
            FillRect(w.rect, {18, 22, 30, 230});
            OutlineRect(w.rect, {150, 160, 180, 255});
            break;
        case Widget::Kind::Button: {
            // A locked button is dimmed even when it is enabled. This affects the looks alone:
            // which button a click reaches is decided by ButtonAt.
            const bool live = w.enabled && !w.locked;
            FillRect(w.rect, live ? SDL_Color{52, 104, 182, 255} : SDL_Color{70, 74, 84, 255});
            OutlineRect(w.rect, live ? SDL_Color{170, 200, 240, 255} : SDL_Color{110, 114, 124, 255});
            // Two one-pixel outlines, 3 and 2 pixels outside the button, make a gold frame two
            // pixels thick that leaves the button's own outline visible.
            if (w.selected) {
                OutlineRect({w.rect.x - 3, w.rect.y - 3, w.rect.w + 6, w.rect.h + 6}, {250, 210, 90, 255});
                OutlineRect({w.rect.x - 2, w.rect.y - 2, w.rect.w + 4, w.rect.h + 4}, {250, 210, 90, 255});
            }
            DrawText(w.label, w.fontSize, w.rect, live ? kWhite : SDL_Color{170, 170, 176, 255}, w.rect.w - 8);
            // The note uses the bottom 14 pixels, so a button lower than 40 goes without it to
            // keep its label readable.
            if (w.locked && w.rect.h >= 40) {
                DrawText("locked", 11, {w.rect.x, w.rect.y + w.rect.h - 14, w.rect.w, 12}, {230, 190, 90, 255});
            }
            break;
        }
        case Widget::Kind::Text:
        case Widget::Kind::Rating:
            DrawText(w.label, w.fontSize, w.rect, kWhite, w.rect.w);
            break;
        case Widget::Kind::Bar: {
            // A labelled bar gives three tenths of its width to the label: at 300 wide the label
            // has 90, of which the text area uses 82, and the bar the other 210. A fill of 0.5
            // then colours 105 pixels. The fill is not clamped here, so it has to arrive as 0 to
            // 1.
            const int labelWidth = w.label.empty() ? 0 : w.rect.w * 3 / 10;
            const Rect bar{w.rect.x + labelWidth, w.rect.y + 4, w.rect.w - labelWidth, w.rect.h - 8};
            DrawText(w.label, 14, {w.rect.x, w.rect.y, labelWidth - 8, w.rect.h}, {200, 200, 210, 255});
            FillRect(bar, {50, 54, 64, 255});
            FillRect({bar.x, bar.y, static_cast<int>(std::lround(bar.w * w.fill)), bar.h}, {96, 196, 110, 255});
            OutlineRect(bar, {130, 136, 150, 255});
            break;
        }
        case Widget::Kind::Tick:
        case Widget::Kind::Lock:
        case Widget::Kind::Box:
            FillRect(w.rect, w.kind == Widget::Kind::Tick ? SDL_Color{210, 60, 60, 255} : SDL_Color{64, 68, 80, 200});
            OutlineRect(w.rect, {150, 154, 166, 255});
            DrawText(w.label, w.fontSize, w.rect, {220, 220, 226, 255}, w.rect.w - 6);
            break;
        case Widget::Kind::Ad: {
            // A full-screen ad is a dark sheet with a note below its middle; any other ad is a
            // yellow strip with dark text.
            const bool fullScreen = w.fullScreen;
            FillRect(w.rect, fullScreen ? SDL_Color{8, 8, 10, 255} : SDL_Color{236, 208, 96, 255});
            OutlineRect(w.rect, {90, 70, 20, 255});
            DrawText(w.label, w.fontSize, w.rect, fullScreen ? kWhite : kDark);
            if (fullScreen)
                DrawText("simulated ad; it closes by itself", 16, {w.rect.x, w.rect.centreY() + 40, w.rect.w, 24},
                         {180, 180, 190, 255});
            break;
        }
    }
}

void View::DrawWorld(const view::WorldView& world, int width, int height) {
    // Only a level has a world to show from above (the menus' parked vehicle stays behind
    // their background): the track, the obstacles, the finish and the player's vehicle,
    // following it.
    if (!world.shown || world.moment == view::Moment::Parked) return;
    // Without a player the view rests on the start of the track, and without a track on the
    // world's origin.
    const view::Vec3 focus = world.hasPlayer ? world.player.position : world.track.empty() ? view::Vec3{} : world.track.front();
    // The focus sits an eighth of the height below the middle, at 400 + 100 = 500 in a window 800
    // high, so more ground shows towards greater z than behind.
    const Projection project{focus.x, focus.z, width / 2, height / 2 + height / 8};

    FillRect({0, 0, width, height}, kGround);
    // A grid every 10 units shows the ground passing by.
    SDL_SetRenderDrawColor(renderer_, kGridLine.r, kGridLine.g, kGridLine.b, 255);
    // Half the width in units plus 10 to spare. The height is not halved, because the focus is off
    // the middle and one side shows more than half of it. A 1280x800 window gives about 63 and 77.
    const float halfW = float(width) / (2 * kPixelsPerUnit) + 10, halfH = float(height) / kPixelsPerUnit + 10;
    // Starting from a multiple of 10 ties the lines to the ground, so they slide past as the
    // vehicle moves. With the focus at 7 and halfW 63.3 the first line is at floor(-5.63) * 10 =
    // -60.
    for (float x = std::floor((focus.x - halfW) / 10) * 10; x < focus.x + halfW; x += 10) {
        const SDL_FPoint p = project(x, 0);
        SDL_RenderDrawLineF(renderer_, p.x, 0, p.x, static_cast<float>(height));
    }
    for (float z = std::floor((focus.z - halfH) / 10) * 10; z < focus.z + halfH; z += 10) {
        const SDL_FPoint p = project(0, z);
        SDL_RenderDrawLineF(renderer_, 0, p.y, static_cast<float>(width), p.y);
    }

    // The track along its centre line, as wide as it is.
    const float half = world.trackWidth / 2;
    // Written as i + 1 < size because size - 1 would wrap round to a huge number for an empty
    // track.
    for (std::size_t i = 0; i + 1 < world.track.size(); ++i) {
        const view::Vec3 a = world.track[i], b = world.track[i + 1];
        const float dx = b.x - a.x, dz = b.z - a.z, len = std::sqrt(dx * dx + dz * dz);
        // Two equal points give no direction, and the next step would divide by zero.
        if (len <= 0) continue;
        // The segment's direction turned by a quarter and stretched to half the track's width.
        // From (0, 0) to (0, 10) on a track 6 wide it is (-3, 0), so the edges run at x = -3 and x
        // = 3.
        const float nx = -dz / len * half, nz = dx / len * half;
        const SDL_FPoint quad[4] = {project(a.x + nx, a.z + nz), project(a.x - nx, a.z - nz),
                                    project(b.x - nx, b.z - nz), project(b.x + nx, b.z + nz)};
        FillQuad(renderer_, quad, kTrack);
    }

    // The start, the finish and the obstacles (the scenery beside the track is left out).
    for (const view::WorldObject& o : world.objects) {
        const SDL_FPoint at = project(o.position.x, o.position.z);
        // A text area 120x18 centred on the object. START is moved down by 23, which puts it just
        // under its 24-pixel square.
        const Rect label{static_cast<int>(at.x) - 60, static_cast<int>(at.y) - 9, 120, 18};
        if (o.kind == view::ObjectKind::StartMarker) {
            FillRect({static_cast<int>(at.x) - 12, static_cast<int>(at.y) - 12, 24, 24}, {70, 170, 90, 255});
            DrawText("START", 14, {label.x, label.y + 23, label.w, label.h}, kWhite);
        } else if (o.kind == view::ObjectKind::FinishGate) {
            SDL_FPoint corners[4];
            BoxCorners(o.position, o.rotation, o.size, project, corners);
            // Translucent, so the track stays visible through the finish.
            FillQuad(renderer_, corners, {90, 220, 120, 150});
            DrawText("FINISH", 16, label, kWhite);
        } else if (IsObstacle(o.kind)) {
            SDL_FPoint corners[4];
            BoxCorners(o.position, o.rotation, o.size, project, corners);
            FillQuad(renderer_, corners, {150, 84, 44, 255});
        }
    }

    // Drawn after the objects so that nothing on the ground covers the player's vehicle.
    if (world.hasPlayer) {
        const view::VehicleView& car = world.player;
        SDL_FPoint body[4], nose[4];
        BoxCorners(car.position, car.rotation, car.size, project, body);
        BoxCorners(car.position, car.rotation, car.size, project, nose, 0.5f, 0.3f);  // the front, to show the heading
        FillQuad(renderer_, body, {60, 120, 220, 255});
        FillQuad(renderer_, nose, {235, 235, 240, 255});
    }
}

// ---- the program ----

namespace {

// Holds SDL for the length of RunWindow. It must be made before the window and outlive whatever
// SDL made.
struct SdlVideo {
    SdlVideo() {
        // With only an X display named, ask for X alone: SDL would probe Wayland as well and
        // its library complains on standard error when there is none.
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        // The hint counts only if it is set before SDL_Init picks a driver. A driver named in the
        // environment is left to decide for itself.
        if (!(wayland && *wayland) && !std::getenv("SDL_VIDEODRIVER")) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        ok = SDL_Init(SDL_INIT_VIDEO) == 0;
    }
    SdlVideo(const SdlVideo&) = delete;
    SdlVideo& operator=(const SdlVideo&) = delete;
    bool ok = false;
    ~SdlVideo() {
        // SDL_ttf is started by View, if at all, so it is closed here only when running, and
        // before SDL itself.
        if (TTF_WasInit()) TTF_Quit();
        SDL_Quit();
    }
};

struct WindowDeleter {
    void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
    void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
};

// DUSTLINE_SCREENSHOT=path.bmp saves the window once, DUSTLINE_SCREENSHOT_AFTER seconds
// (default 3) into the run: a look at the window from a script.
class Screenshot {
public:
    Screenshot() {
        if (const char* path = std::getenv("DUSTLINE_SCREENSHOT")) path_ = path;
        // A value that is no number reads as 0, which takes the picture on the first frame.
        if (const char* after = std::getenv("DUSTLINE_SCREENSHOT_AFTER")) after_ = std::atof(after);
    }
    // Call it after drawing and before SDL_RenderPresent: once presented, the back buffer's
    // contents can no longer be relied on.
    void MaybeTake(SDL_Renderer* renderer, double realtime) {
        if (path_.empty() || taken_ || realtime < after_) return;
        // Set before the attempt, so a failure is not repeated every frame.
        taken_ = true;
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(renderer, &w, &h);
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
        if (!s) return;
        if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, s->pixels, s->pitch) == 0)
            SDL_SaveBMP(s, path_.c_str());
        SDL_FreeSurface(s);
    }

private:
    std::string path_;
    double after_ = 3;
    bool taken_ = false;
};

// The frame's events: window points scaled to drawable pixels (they differ on a
// high-density display), the driving controls fed, the back, pause and debugger keys passed
// on, and a click or tap off the controls given to `click`. While the mediation debugger is
// up it takes every event: only the back key does anything there. False once the window
// has been closed.
template <class Click>
bool HandleEvents(SDL_Window* window, Session& session, DriveControls& controls, ControlsKind kind,
                  bool shown, int dw, int dh, Click&& click) {
    int ww = 1, wh = 1;
    SDL_GetWindowSize(window, &ww, &wh);
    bool open = true;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        // The events behind it in the queue are still handled, and the calling loop finishes its
        // frame before it ends.
        if (event.type == SDL_QUIT) {
            open = false;
            continue;
        }
        SDL_Event scaled = event;
        if (event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP) {
            // Multiplied before dividing to keep the precision of whole numbers: x = 300 in a
            // window 1280 wide with 2560 drawable pixels becomes 600. A width of 0 is taken as 1
            // to avoid dividing by zero. Finger positions come as fractions from 0 to 1 and need
            // no scaling here.
            scaled.button.x = event.button.x * dw / std::max(1, ww);
            scaled.button.y = event.button.y * dh / std::max(1, wh);
        } else if (event.type == SDL_MOUSEMOTION) {
            scaled.motion.x = event.motion.x * dw / std::max(1, ww);
            scaled.motion.y = event.motion.y * dh / std::max(1, wh);
        }
        bool onControl = false;
        // Asked anew for each event, since the one before may have opened or closed the debugger.
        const bool debugger = session.adSdk().DebuggerShown();
        // The controls receive the event even under the debugger, so they can follow a key or
        // finger being let go there; passing them as not shown keeps new presses off them.
        const Action action = controls.Handle(scaled, dw, dh, kind, shown && !debugger, &onControl);
        if (debugger) {
            if (action == Action::Back) session.Back();
            continue;
        }
        switch (action) {
            case Action::Back: session.Back(); break;
            case Action::Pause: session.Press("OpenPausePanel", nullptr); break;  // only while it is shown
            case Action::Debugger: session.OpenMediationDebugger(); break;
            case Action::None: break;
        }
        // Buttons act on the press, not the release. SDL also reports a touch as a mouse press
        // with a special id; that copy is skipped because the finger event below already counts,
        // and one tap would otherwise click twice.
        if (!onControl && scaled.type == SDL_MOUSEBUTTONDOWN && scaled.button.button == SDL_BUTTON_LEFT &&
            scaled.button.which != SDL_TOUCH_MOUSEID)
            click(scaled.button.x, scaled.button.y);
        else if (!onControl && scaled.type == SDL_FINGERDOWN)
            click(static_cast<int>(scaled.tfinger.x * static_cast<float>(dw)),
                  static_cast<int>(scaled.tfinger.y * static_cast<float>(dh)));
    }
    return open;
}

// Everything a run of the window holds, in the order it is made (and so unmade in reverse).
// It is on the heap and shared with the frames: in a page the frames run after RunWindow has
// handed its thread back to the browser.
struct WindowRun {
    WorldSettings world;
    std::unique_ptr<SDL_Window, WindowDeleter> window;
#ifdef DUSTLINE_HAS_RENDERER
    std::unique_ptr<render::GlContext> gl;
#endif
    // Stays null when an OpenGL context draws the window.
    std::unique_ptr<SDL_Renderer, WindowDeleter> renderer;
    std::unique_ptr<Session> session;
    std::unique_ptr<Sound> sound;
};

// The on-screen controls as they are held now, for a back end to draw.
std::vector<view::ControlView> ControlViews(const ControlsLook& look) {
    using Kind = view::ControlView::Kind;
    std::vector<view::ControlView> out;
    const ControlsLayout& l = look.layout;
    auto add = [&](Kind kind, const std::string& label, Rect r, bool pressed, float value = 0, float valueY = 0) {
        view::ControlView c;
        c.kind = kind;
        c.label = label;
        c.rect = r;
        c.pressed = pressed;
        c.value = value;
        c.valueY = valueY;
        out.push_back(c);
    };
    if (l.pedals || l.arrows) {
        // The labels double as names: dustline_page_where looks a control up by this text.
        add(Kind::Pedal, "GAS", l.accelerate, look.accelerate);
        add(Kind::Pedal, "BRAKE", l.brake, look.brake);
    }
    if (l.arrows) {
        add(Kind::Arrow, "<", l.left, look.left);
        add(Kind::Arrow, ">", l.right, look.right);
    }
    if (l.wheel) {
        // The square around the circle: a wheel of radius 90 centred on (150, 600) becomes {60,
        // 510, 180, 180}.
        const Rect r{l.wheelX - l.wheelRadius, l.wheelY - l.wheelRadius, 2 * l.wheelRadius, 2 * l.wheelRadius};
        // Turns degrees into a share of full steer: 67.5 / 135 = 0.5.
        add(Kind::Wheel, "", r, false, look.wheelDegrees / DriveControls::kWheelMaxDegrees);
    }
    if (l.stick) {
        const Rect r{l.stickX - l.stickRadius, l.stickY - l.stickRadius, 2 * l.stickRadius, 2 * l.stickRadius};
        add(Kind::Stick, "", r, false, look.stickX, look.stickY);
    }
    return out;
}

int Loop(const std::shared_ptr<WindowRun>& run) {
    struct Frames {
        explicit Frames(SDL_Renderer* r) : view(r) {}
        View view;
        SceneView scene;
        view::ViewModel model;
        Screenshot screenshot;
        DriveControls controls;
    };
    // Shared with the frame function, which may outlive this call in a page. On the desktop it is
    // released when Loop returns, while RunWindow still holds the renderer that the View's
    // textures belong to.
    auto frames = std::make_shared<Frames>(run->renderer.get());
    frames->controls.OpenDevices();
    constexpr Uint32 kFrameMs = 1000 / 60;
    page::RunFrames([run, frames] {
        SDL_Window* window = run->window.get();
        SDL_Renderer* renderer = run->renderer.get();
        Session& session = *run->session;
        Sound& sound = *run->sound;
        engine::Engine& engine = session.engine();
        // Asked to stop (SIGTERM, SIGINT): the window closes before this frame, as when closed.
        if (StopRequested()) return false;
        View& view = frames->view;
        SceneView& scene = frames->scene;
        view::ViewModel& model = frames->model;
        Screenshot& screenshot = frames->screenshot;
        DriveControls& controls = frames->controls;
        bool running = true;
        const Uint32 frameStart = SDL_GetTicks();
        int rw = 1, rh = 1;
        SDL_GetRendererOutputSize(renderer, &rw, &rh);
        // Both the kind and the visibility come from the model of the last frame. Before the first
        // one it has no controls and no widgets, so nothing can be pressed.
        const ControlsKind kind = model.controlsKind;
        // The controls as the last frame showed them.
        const bool shown = !model.controls.empty();
        if (!HandleEvents(window, session, controls, kind, shown, rw, rh,
                          [&](int x, int y) { scene.Press(view::ButtonAt(model.widgets, x, y)); }))
            running = false;
        // Every kind of control writes the player's driving inputs; the top-down vehicle of
        // this view follows them as keys.
        const vehicle::DriveInput input =
            session.adSdk().DebuggerShown() ? vehicle::DriveInput{} : controls.Input(kind, rw, rh, shown);
        vehicle::PlayerInput::Set(input);
        DriveKeys drive;
        // An analogue value counts as a key beyond 0.1: steer 0.4 is right held, 0.05 is nothing.
        // The brake key stands for the brake pedal as well as for negative throttle.
        drive.accelerate = input.throttle > 0.1f;
        drive.brake = input.brake > 0.1f || input.throttle < -0.1f;
        drive.left = input.steer < -0.1f;
        drive.right = input.steer > 0.1f;
        Drive(engine, drive, engine.deltaTime());

        // The inputs are set before this, so the step already moves the vehicle by what the player
        // holds now.
        engine.Step();
        // Without a device the scene is not even captured, so no clip is made for a sound nobody
        // hears.
        if (sound.open()) sound.Frame(CaptureAudio(engine, audio::ClipBank::Shared()));
        if (session.quitRequested()) running = false;

        // Filled after the step, so the picture shows its result. Handing over the View's own
        // measure lets the layout size texts with the font that will draw them.
        scene.Fill(session, rw, rh, model, view.Measurer());
        // Fill decides whether controls are on screen; their places and pressed states are then
        // replaced by what the player holds now.
        if (!model.controls.empty()) model.controls = ControlViews(controls.Look(kind, rw, rh, true));
        view.Draw(model);
        screenshot.MaybeTake(renderer, engine.realtimeSinceStartup());
        SDL_RenderPresent(renderer);
        page::AfterFrame();
        const Uint32 spent = SDL_GetTicks() - frameStart;
        // Presenting may already have waited for the display; this adds what is left of 16 ms, so
        // a renderer without that wait does not spin. A frame that took 10 ms sleeps for 6.
        if (!page::InPage() && spent < kFrameMs) SDL_Delay(kFrameMs - spent);  // the page's frames are paced
        return running;
    });
    frames->controls.CloseDevices();
    return StopRequested() ? StoppedStatus(StopSignal()) : 0;
}

#ifdef DUSTLINE_HAS_RENDERER
// The window drawn by the OpenGL renderer: the same pictures `shot` makes.
int GlLoop(const std::shared_ptr<WindowRun>& run, std::ostream& out) {
    struct Frames {
        explicit Frames(bool es) : renderer(es) {}
        render::Renderer renderer;
        SceneView scene;
        view::ViewModel model;
        DriveControls controls;
        // Empty means there is no picture to take, or that it has been taken.
        std::string screenshot = std::getenv("DUSTLINE_SCREENSHOT") ? std::getenv("DUSTLINE_SCREENSHOT") : "";
        double screenshotAfter =
            std::getenv("DUSTLINE_SCREENSHOT_AFTER") ? std::atof(std::getenv("DUSTLINE_SCREENSHOT_AFTER")) : 3;
        bool firstFrame = true;
        // Starts at the set-up, so the first frame's dt is the time since then.
        Uint64 last = SDL_GetPerformanceCounter();
    };
    // Needs the OpenGL context to exist already. On the desktop it is released when GlLoop
    // returns, before RunWindow lets go of that context.
    auto frames = std::make_shared<Frames>(run->gl->es());
    if (!frames->renderer.ok()) {
        engine::LogWarning("window: " + frames->renderer.error());
        return -1;
    }
    frames->controls.OpenDevices();
    // Makes the buffer swap wait for the display, which is what paces this loop: unlike Loop, it
    // has no delay of its own.
    SDL_GL_SetSwapInterval(1);
    page::RunFrames([run, frames, &out] {
        SDL_Window* window = run->window.get();
        Session& session = *run->session;
        Sound& sound = *run->sound;
        engine::Engine& engine = session.engine();
        // Asked to stop (SIGTERM, SIGINT): the window closes before this frame, as when closed.
        if (StopRequested()) return false;
        render::Renderer& renderer = frames->renderer;
        SceneView& scene = frames->scene;
        view::ViewModel& model = frames->model;
        DriveControls& controls = frames->controls;
        std::string& screenshot = frames->screenshot;
        const double screenshotAfter = frames->screenshotAfter;
        bool& firstFrame = frames->firstFrame;
        Uint64& last = frames->last;
        auto click = [&model, &scene](int x, int y) { scene.Press(view::ButtonAt(model.widgets, x, y)); };
        bool running = true;
        int dw = 1, dh = 1;
        SDL_GL_GetDrawableSize(window, &dw, &dh);
        const ControlsKind kind = model.controlsKind;
        // The controls as the last frame showed them.
        const bool shown = !model.controls.empty();
        if (!HandleEvents(window, session, controls, kind, shown, dw, dh, click)) running = false;
        const vehicle::DriveInput input =
            session.adSdk().DebuggerShown() ? vehicle::DriveInput{} : controls.Input(kind, dw, dh, shown);
        vehicle::PlayerInput::Set(input);  // the vehicle reads it every physics step

        engine.Step();
        if (sound.open()) sound.Frame(CaptureAudio(engine, audio::ClipBank::Shared()));
        if (session.quitRequested()) running = false;

        const Uint64 now = SDL_GetPerformanceCounter();
        // The counters are subtracted as whole numbers first; turned into doubles earlier, large
        // values could lose the small difference.
        const double dt = double(now - last) / double(SDL_GetPerformanceFrequency());
        last = now;
        scene.Fill(session, dw, dh, model, renderer.Measurer());
        if (!model.controls.empty()) model.controls = ControlViews(controls.Look(kind, dw, dh, true));
        if (page::InPage()) {
            int ww = 1, wh = 1;
            SDL_GetWindowSize(window, &ww, &wh);
            // The page measures in CSS pixels, the layout in drawable ones: a window 800 wide with
            // 1600 drawable pixels gives 0.5.
            page::ShowLayout(model, scene, double(ww) / std::max(1, dw));
        }
        renderer.Draw(model, dt);
        // Read between drawing and swapping, while the back buffer still holds this frame.
        if (!screenshot.empty() && engine.realtimeSinceStartup() >= screenshotAfter) {
            std::vector<std::uint8_t> rgba(std::size_t(dw) * std::size_t(dh) * 4);
            // Rows are read without padding, as the stride below counts them.
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, dw, dh, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
            std::vector<std::uint8_t> flipped(rgba.size());
            const std::size_t stride = std::size_t(dw) * 4;
            // OpenGL's first row is the bottom one and the picture file's is the top one: at a
            // height of 800, output row 0 comes from row 799.
            for (int y = 0; y < dh; ++y)
                std::copy_n(rgba.data() + std::size_t(dh - 1 - y) * stride, stride, flipped.data() + std::size_t(y) * stride);
            // Blending leaves odd alpha values in the frame, which would make parts of the saved
            // picture see-through.
            for (std::size_t i = 3; i < flipped.size(); i += 4) flipped[i] = 255;
            if (const std::string why = render::WritePng(screenshot, dw, dh, flipped); !why.empty())
                std::cerr << "dustline play: " << why << "\n";
            // Cleared after a failure too, so there is a single attempt.
            screenshot.clear();
        }
        SDL_GL_SwapWindow(window);
        // Reported after the swap, so the time covers the whole way to the screen.
        if (firstFrame) {
            // How long a player waits for the first picture.
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - kProgramStart).count();
            char line[96];
            std::snprintf(line, sizeof line, "Dustline: first frame drawn %.2f s after start.\n", seconds);
            out << line;
            out.flush();
            firstFrame = false;
        }
        page::AfterFrame();
        return running;
    });
    frames->controls.CloseDevices();
    return StopRequested() ? StoppedStatus(StopSignal()) : 0;
}
#endif

// The window's first size: 1280x800 where the display has room, else what fits on it
// (never taller than the screen), kept to the game's proportions.
SDL_Rect FirstWindowSize() {
    // Taken as it is: neither the proportions nor the smallest size below apply to the page.
    if (int w = 0, h = 0; page::PageSize(w, h)) return {0, 0, w, h};  // the page's canvas, however it is held
    SDL_Rect usable{0, 0, 1280, 800};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = {0, 0, 1280, 800};
    // Nine tenths of the usable area at most; the full 1280x800 needs about 1423x889 of it.
    int w = std::min(1280, usable.w * 9 / 10), h = std::min(800, usable.h * 9 / 10);
    // Holds to 16:10 by cutting the side that is too long. A usable 1366x728 gives 1229x655, then
    // a width of 655 * 16 / 10 = 1048. A usable 1080x1920 gives 972x800, then a height of 607 + 1
    // = 608, the 1 making up for the division's rounding down.
    if (w * 10 > h * 16) w = h * 16 / 10;
    else h = std::min(h, w * 10 / 16 + 1);
    // The smallest side wins over the proportions.
    return {0, 0, std::max(360, w), std::max(360, h)};
}

}  // namespace

// Returns -1 when there is no way to show the game, 1 when the session cannot be used, and
// otherwise the status the loop ended with.
int RunWindow(const std::filesystem::path& dataDir, std::ostream& out) {
    if (!DisplayAvailable()) return -1;
    // Declared before the run, so at the end the window and the rest are destroyed while SDL is
    // still up.
    SdlVideo video;
    if (!video.ok) {
        std::cerr << "dustline play: no window (" << SDL_GetError() << "); playing the demo headless\n";
        return -1;
    }
    // SDL falls back to drivers that draw where nobody looks when the display cannot be
    // reached; that is no window for a player.
    // (Asked for by name in SDL_VIDEODRIVER, as a soak or a test does, they are what was asked.)
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
        (driver == "offscreen" || driver == "dummy") && !(asked && driver == asked)) {
        std::cerr << "dustline play: the display cannot be reached; playing the demo headless\n";
        return -1;
    }
    auto run = std::make_shared<WindowRun>();
    const SDL_Rect size = FirstWindowSize();
    // The high-density flag is why drawable pixels can outnumber window points, the difference
    // HandleEvents scales away.
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
#ifdef DUSTLINE_HAS_RENDERER
    // A window can be given an OpenGL context only if it was created for one.
    flags |= SDL_WINDOW_OPENGL;
#endif
    run->window.reset(SDL_CreateWindow("Dustline", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w, size.h, flags));
    if (!run->window) {
        std::cerr << "dustline play: no window (" << SDL_GetError() << "); playing the demo headless\n";
        return -1;
    }
    SDL_Window* window = run->window.get();
    // The OpenGL renderer where a context can be had; SDL's 2D renderer (the level from
    // above) where it cannot.
    bool drawsWithGl = false;
#ifdef DUSTLINE_HAS_RENDERER
    std::string why;
    run->gl = render::GlContext::ForWindow(window, why);
    if (!run->gl) std::cerr << "dustline play: " << why << "; drawing the level from above\n";
    drawsWithGl = run->gl != nullptr;
#endif
    if (!drawsWithGl) {
        run->renderer.reset(SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC));
        // The software renderer is the last resort, for machines where no accelerated one can be
        // made.
        if (!run->renderer) run->renderer.reset(SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE));
        if (!run->renderer) {
            std::cerr << "dustline play: no renderer (" << SDL_GetError() << "); playing the demo headless\n";
            return -1;
        }
    }
    if (!page::InPage()) SDL_SetWindowMinimumSize(window, 360, 360);

    const std::filesystem::path dir = dataDir.empty() ? UserDataDir() : dataDir;
    std::error_code ec;
    // The error code keeps this from throwing; whether the run can go on is judged by the
    // session's failure below.
    std::filesystem::create_directories(dir, ec);
    SessionConfig config;
    config.dataDir = dir;
    // Whole seconds, so runs begun in different seconds get different seeds.
    config.seed = static_cast<std::uint64_t>(std::time(nullptr));
    config.windowed = true;
    run->session = std::make_unique<Session>(std::move(config), run->world);
    Session& session = *run->session;
    if (!session.failure().empty()) {
        out << "Dustline: " << session.failure() << "\n";
        // Repeated on the page, where a player does not see the console.
        page::Say("Dustline: " + session.failure());
        return 1;
    }
    out << "Dustline: playing in a window (progress in " << dir.string()
        << "). Click the buttons; Escape goes back; arrow keys or WASD drive.\n";
    out.flush();
    session.Launch();
    // Tells the page that the game has started, so it follows Launch.
    page::Publish(session);
    run->sound = std::make_unique<Sound>(out);
    int status = 0;
#ifdef DUSTLINE_HAS_RENDERER
    if (run->gl) status = GlLoop(run, out);
#endif
    if (!drawsWithGl) status = Loop(run);
    // Asked for while the sound device is still open, since the summary is empty without one.
    if (const std::string summary = run->sound->Summary(); !summary.empty()) out << "Dustline: " << summary << "\n";
    return status;
}

}  // namespace app::window
