/*
 * Keeps requests to the device in memory and traces them. The headless device stops there:
 * quitting, for one, only sets a flag to be read through quitRequested(). The desktop device does
 * the same recording before it tries to open a link, so a link that is refused or fails to open
 * still shows in openedUrls() and in the trace.
 */
#include "engine/Device.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#else
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;
#endif

#include <nlohmann/json.hpp>

#include "engine/Log.h"
#include "engine/Trace.h"

namespace engine {

void HeadlessDevice::Vibrate() {
    ++vibrations_;
    trace::Emit("device", {{"op", "vibrate"}});
}

void HeadlessDevice::Quit() {
    quit_ = true;
    trace::Emit("device", {{"op", "quit"}});
}

bool HeadlessDevice::OpenURL(const std::string& url) {
    urls_.push_back(url);
    trace::Emit("device", {{"op", "open-url"}, {"value", url}});
    return false;
}

void HeadlessDevice::RequestPermission(const std::string& permission) {
    requested_.push_back(permission);
    trace::Emit("device", {{"op", "request-permission"}, {"value", permission}});
}

bool DesktopDevice::OpenURL(const std::string& url) {
    HeadlessDevice::OpenURL(url);
    // Only web links; the link is one argument of xdg-open, never parsed by a shell.
    if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0) {
        LogWarning("OpenURL: not a web link, not opened");
        return false;
    }
#ifdef __EMSCRIPTEN__
    // In a page: a new tab, with no hold on this one.
    const int opened = EM_ASM_INT({
        const tab = typeof window !== "undefined" ? window.open(UTF8ToString($0), "_blank") : null;
        if (tab) tab.opener = null;
        return tab ? 1 : 0;
    }, url.c_str());
    if (!opened) LogWarning("OpenURL: the browser opened no tab");
    return opened != 0;
#else
    // posix_spawnp takes an array of non-const char pointers ending in null, hence the local
    // copies of the program name and the link.
    char prog[] = "xdg-open";
    std::string arg = url;
    char* argv[] = {prog, arg.data(), nullptr};
    pid_t pid = 0;
    // Non-zero means the program could not be started; the true returned further down says only
    // that it was, not that a page opened.
    if (posix_spawnp(&pid, prog, nullptr, nullptr, argv, environ) != 0) {
        LogWarning("OpenURL: no system browser available");
        return false;
    }
    int status = 0;
    waitpid(pid, &status, WNOHANG);
    return true;
#endif
}

}  // namespace engine
