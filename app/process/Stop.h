#pragma once
// Being asked to stop: SIGTERM (a `timeout`, a CI cancel, the system shutting down) and
// SIGINT (Ctrl-C). Every command stops promptly on either, writing what it has (the trace,
// the store, the sound file) whole, and ends with status 128 + the signal's number (143
// for SIGTERM, 130 for SIGINT). The handlers only note the signal; the commands look at it
// between frames (and between the steps of a report). Should a command not get there within
// a second (a step that blocks), the signal's own action ends the process; a second signal
// ends it at once.
#include <stdexcept>
#include <string>

namespace app {

// Installs the handlers; once, early in main, before any library (SDL) could install its own.
void InstallStopHandlers();

// The signal that asked the process to stop, or 0.
int StopSignal();
inline bool StopRequested() { return StopSignal() != 0; }
// The exit status of a command stopped by `signal`: 128 + its number.
inline int StoppedStatus(int signal) { return 128 + signal; }

// Thrown between frames once a stop is asked for, so that a run unwinds to its command,
// which writes what it has and exits with StoppedStatus.
struct Stopped : std::runtime_error {
    explicit Stopped(int signal);
    int signal;
};

// Throws Stopped when a stop has been asked for.
void ThrowIfStopped();

// Sets the hint that keeps SDL from installing its own SIGINT and SIGTERM handlers (which
// would turn a signal into a quit event that a headless run never reads).
void KeepSignalsFromSdl();

}  // namespace app
