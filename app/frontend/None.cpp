// A build without SDL2 and SDL2_ttf: a front end with neither a window nor a renderer.
#include "app/frontend/FrontEnd.h"

namespace app {

const FrontEnd* LoadFrontEnd(std::string&) {
    static const FrontEnd none;
    return &none;
}

}  // namespace app
