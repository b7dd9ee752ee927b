#pragma once
// What the process finds around it for a window.

namespace app {

// Where there is a display: DISPLAY or WAYLAND_DISPLAY is set, or SDL is asked for a video
// driver by name (SDL_VIDEODRIVER: offscreen, dummy, kmsdrm...).
bool DisplayAvailable();

}  // namespace app
