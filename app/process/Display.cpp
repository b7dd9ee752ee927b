/*
 * Reads environment variables only, without trying a connection; one set to the empty string
 * counts as unset.
 */
#include "app/process/Display.h"

#include <cstdlib>

namespace app {

bool DisplayAvailable() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    return (x11 && *x11) || (wayland && *wayland) || (driver && *driver);
}

}  // namespace app
