#pragma once
// The program's front end: the window (SDL2, SDL2_ttf), the OpenGL renderer and the sound
// device. The headless commands (`sim`, `report`, `monkey`, `trials`, the demo run) never
// need them, so the program reaches them only through this table, and only when it is to
// draw or play: in the usual build the front end is a module loaded at that moment
// (dustline-frontend.so beside the program), so a headless run loads none of the ~60
// libraries that SDL, Mesa's GL, FreeType and the sound servers bring; a static build
// (DUSTLINE_FRONTEND_MODULE off, or a platform without dlopen) links it in.
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

namespace app {

class Session;

// A session's screen drawn where nobody looks (`shot FILE` and `--render WxH` of `sim`).
class OffscreenScreen {
public:
    virtual ~OffscreenScreen() = default;
    // Lays out and draws the session's current frame, deltaTime seconds after the last.
    virtual void Render(Session& session, double deltaTime) = 0;
    // Draws the current frame and writes it as a PNG; false with the reason in `why`.
    virtual bool Shot(Session& session, const std::filesystem::path& file, std::string& why) = 0;
};

struct FrontEnd {
    // Plays in a window, its store in dataDir (empty: the user's data directory), until it
    // is closed or the game quits: the exit status, or -1 when no window could open (the
    // caller plays headless then). Null in a build without it.
    int (*runWindow)(const std::filesystem::path& dataDir, std::ostream& out) = nullptr;
    // An offscreen GL screen of width x height pixels, or null with the reason in `why`.
    // Null in a build without the renderer.
    std::unique_ptr<OffscreenScreen> (*offscreen)(int width, int height, std::string& why) = nullptr;
};

// The front end, loaded on the first call (a build without one has a table of nulls); null,
// with the reason in `why`, where it is built but cannot be loaded here.
const FrontEnd* LoadFrontEnd(std::string& why);

}  // namespace app
