#include "app/process/Stop.h"

#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace app {

namespace {

std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "read and written in a signal handler");

// The stop was asked for a second ago and the command has not got there: the signal's own
// action ends the process (status 143 for SIGTERM, as a shell reports it).
void OnAlarm(int) {
    const int signal = stopSignal.load();
    ::signal(signal ? signal : SIGTERM, SIG_DFL);
    ::raise(signal ? signal : SIGTERM);
}

void OnStop(int signal) {
    int none = 0;
    if (!stopSignal.compare_exchange_strong(none, signal)) {
        // Asked twice: no more waiting.
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        return;
    }
    ::alarm(1);
}

void Install(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
}

}  // namespace

void InstallStopHandlers() {
    Install(SIGTERM, OnStop);
    Install(SIGINT, OnStop);
    Install(SIGALRM, OnAlarm);
}

int StopSignal() { return stopSignal.load(); }

Stopped::Stopped(int s) : std::runtime_error(std::string("stopped by ") + (s == SIGINT ? "SIGINT" : s == SIGTERM ? "SIGTERM" : "a signal")), signal(s) {}

void ThrowIfStopped() {
    if (const int signal = StopSignal()) throw Stopped(signal);
}

void KeepSignalsFromSdl() {
    // SDL reads the hint from the environment as well as from SDL_SetHint; the environment
    // reaches every SDL_Init, in whichever library it is called.
    ::setenv("SDL_NO_SIGNAL_HANDLERS", "1", 0);
}

}  // namespace app
