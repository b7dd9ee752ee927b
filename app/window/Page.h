#pragma once
// The window in a web page (the WebAssembly build): what the page adds to the desktop
// window, and the one place of the window that knows it runs in a browser. On the desktop
// each of these does nothing, or what the window always did.
//
// In the page the frames are the browser's animation frames, the progress lives in the
// browser's IndexedDB (the store's directory is mounted from it by the page, and every
// frame that wrote to the store is followed by a sync), and window.dustline lets tests and
// anyone read and drive the game as a scenario does (docs/automation.md, "Browser").
#include <functional>
#include <string>

namespace app {
class Session;
class SceneView;
namespace view {
struct ViewModel;
}
}  // namespace app

namespace app::window::page {

// True in the web build.
bool InPage();

// Runs `frame` once a display frame until it returns false. On the desktop a loop; in the
// page the browser's animation frames, and it never returns to its caller: what lives on
// the caller's stack lives as long as the page.
void RunFrames(std::function<bool()> frame);

// window.dustline.state(), buttons() and press(OP, ARG) reach `session` from now on.
void Publish(Session& session);

// What the frame showed, for window.dustline.where(): the laid-out buttons and the
// on-screen controls, in drawable pixels, `cssPerPixel` CSS pixels each; `scene`, which
// filled the model, says which operations a button runs.
void ShowLayout(const view::ViewModel& model, const SceneView& scene, double cssPerPixel);

// After a frame: the store's files are synced to IndexedDB when the frame wrote to them,
// and the page hears of its first drawn frame.
void AfterFrame();

// A line the player must read (the store cannot be opened): shown over the page.
void Say(const std::string& text);

// The window's first size in the page: the page's own size, in CSS pixels.
bool PageSize(int& width, int& height);

}  // namespace app::window::page
