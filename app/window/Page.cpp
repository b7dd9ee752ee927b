#include "app/window/Page.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#include <emscripten/html5.h>

#include <SDL.h>

#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "app/session/Session.h"
#ifdef DUSTLINE_HAS_RENDERER
#include "app/session/SceneView.h"
#include "app/view/ViewModel.h"
#endif
#endif

namespace app::window::page {

#ifndef __EMSCRIPTEN__

bool InPage() { return false; }
void RunFrames(std::function<bool()> frame) {
    while (frame()) {
    }
}
void Publish(Session&) {}
void ShowLayout(const view::ViewModel&, const SceneView&, double) {}
void AfterFrame() {}
void Say(const std::string&) {}
bool PageSize(int&, int&) { return false; }

#else

namespace {

Session* published = nullptr;
const view::ViewModel* shown = nullptr;  // the last frame's, where the window draws with GL
const SceneView* shownBy = nullptr;       // which filled it
double cssPerPixel = 1;
std::function<bool()> frames;
std::string reply;  // the text last handed to the page (it copies it at once)

void OneFrame() {
    if (!frames()) {
        emscripten_cancel_main_loop();
        Say("Dustline has ended. Reload the page to play again.");
    }
}

}  // namespace

bool InPage() { return true; }

void RunFrames(std::function<bool()> frame) {
    frames = std::move(frame);
    emscripten_set_main_loop(OneFrame, 0, true);
}

void Publish(Session& session) {
    published = &session;
    EM_ASM({ if (Module.dustlineStarted) Module.dustlineStarted(); });
}

void ShowLayout(const view::ViewModel& model, const SceneView& scene, double scale) {
    shown = &model;
    shownBy = &scene;
    cssPerPixel = scale;
}

void AfterFrame() {
    EM_ASM({ if (Module.dustlineAfterFrame) Module.dustlineAfterFrame(); });
}

void Say(const std::string& text) {
    EM_ASM({ if (Module.dustlineSay) Module.dustlineSay(UTF8ToString($0)); }, text.c_str());
}

bool PageSize(int& width, int& height) {
    double w = 0, h = 0;
    if (emscripten_get_element_css_size("#canvas", &w, &h) != EMSCRIPTEN_RESULT_SUCCESS || w < 1 || h < 1) return false;
    width = static_cast<int>(std::lround(w));
    height = static_cast<int>(std::lround(h));
    return true;
}

#endif

}  // namespace app::window::page

#ifdef __EMSCRIPTEN__
// What the page's window.dustline calls (app/web/shell.html). Each returns JSON text, or
// for press an empty text when the button was pressed, else why not.
extern "C" {

EMSCRIPTEN_KEEPALIVE const char* dustline_page_state() {
    using app::window::page::published;
    app::window::page::reply = published ? published->State().dump() : "null";
    return app::window::page::reply.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* dustline_page_buttons() {
    using app::window::page::published;
    app::window::page::reply = published ? published->ButtonNames().dump() : "[]";
    return app::window::page::reply.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* dustline_page_press(const char* op, const char* arg) {
    using app::window::page::published;
    if (!published) return "the game has not started";
    const std::string argument = arg ? arg : "";
    app::window::page::reply = published->Press(op ? op : "", arg ? &argument : nullptr);
    return app::window::page::reply.c_str();
}

// Where the last frame drew the button bound to `name` (and `arg`, when given), the button
// of the object path `name` (Canvas/LevelSelectionWindow/Levels/Level1), or the on-screen
// control labelled `name` (GAS, BRAKE, <, >): {x, y, w, h} in CSS pixels, or null.
EMSCRIPTEN_KEEPALIVE const char* dustline_page_where(const char* name, const char* arg) {
    using namespace app::window::page;
    nlohmann::json found = nullptr;
#ifdef DUSTLINE_HAS_RENDERER
    auto rect = [](const app::view::Rect& r) {
        return nlohmann::json{{"x", r.x * cssPerPixel}, {"y", r.y * cssPerPixel}, {"w", r.w * cssPerPixel},
                              {"h", r.h * cssPerPixel}};
    };
    const std::string op = name ? name : "";
    const std::string argument = arg ? arg : "";
    if (shown && shownBy) {
        for (const app::view::Widget& w : shown->widgets) {
            if (w.kind != app::view::Widget::Kind::Button) continue;
            if (w.path == op || shownBy->BoundTo(w.button, op, arg ? &argument : nullptr)) found = rect(w.rect);
        }
        for (const app::view::ControlView& c : shown->controls)
            if (found.is_null() && c.label == op) found = rect(c.rect);
    }
#endif
    reply = found.dump();
    return reply.c_str();
}

// The device's tilt as its accelerometer would read it (m/s^2 along the device's x, y and
// z), from the page's devicemotion or deviceorientation events: the window's tilt control
// hears it as SDL's accelerometer.
EMSCRIPTEN_KEEPALIVE void dustline_page_tilt(float x, float y, float z) {
    SDL_Event e{};
    e.type = SDL_SENSORUPDATE;
    e.sensor.which = -1;
    e.sensor.data[0] = x;
    e.sensor.data[1] = y;
    e.sensor.data[2] = z;
    SDL_PushEvent(&e);
}
}
#endif
