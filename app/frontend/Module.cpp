// The front end as a module beside the program, loaded the first time something is to be
// drawn or played. Its undefined symbols (the session, the game, the engine) are the
// program's own, which exports them.
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include "app/frontend/FrontEnd.h"

namespace app {

namespace {

struct Loaded {
    const FrontEnd* table = nullptr;
    std::string why;
};

// The program's own directory (not the working directory: the module goes with the build).
std::filesystem::path ProgramDirectory() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    return std::filesystem::path(std::string(buffer, static_cast<std::size_t>(n))).parent_path();
}

Loaded Load() {
    Loaded out;
    const std::filesystem::path dir = ProgramDirectory();
    if (dir.empty()) {
        out.why = "the program's own directory cannot be found, nor the window front end beside it";
        return out;
    }
    const std::filesystem::path file = dir / DUSTLINE_FRONTEND_FILE;
    // Once loaded it stays: the GL driver and the sound server's threads live as long as
    // the process.
    void* module = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* error = ::dlerror();
        out.why = "the window front end " + file.string() + " cannot be loaded (" + (error ? error : "unknown") + ")";
        return out;
    }
    using Entry = const FrontEnd* (*)();
    auto entry = reinterpret_cast<Entry>(::dlsym(module, "dustline_front_end"));
    if (!entry) {
        out.why = "the window front end " + file.string() + " is not this program's";
        return out;
    }
    out.table = entry();
    return out;
}

}  // namespace

const FrontEnd* LoadFrontEnd(std::string& why) {
    static const Loaded loaded = Load();
    if (!loaded.table) why = loaded.why;
    return loaded.table;
}

}  // namespace app
