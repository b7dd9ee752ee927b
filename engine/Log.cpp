/*
 * Hands each log line to the sinks of one logger, in the order they were added; the free functions
 * reach it through Log(), which picks the installed logger or a default one built on first use.
 */
#include "engine/Log.h"

#include <algorithm>

namespace engine {

const char* LogLevelName(LogLevel level) {
    switch (level) {
        case LogLevel::Info: return "info";
        case LogLevel::Warning: return "warning";
        case LogLevel::Error: return "error";
    }
    return "info";
}

int Logger::AddSink(Sink sink) {
    // Handles count up from 1 and are not reused, so removing one twice does nothing the second
    // time.
    sinks_.push_back({next_, std::move(sink)});
    return next_++;
}

void Logger::RemoveSink(int handle) {
    std::erase_if(sinks_, [handle](const Entry& e) { return e.handle == handle; });
}

void Logger::Write(LogLevel level, std::string_view text) {
    // A sink may add or remove sinks; walk a copy.
    auto sinks = sinks_;
    for (auto& e : sinks) e.sink(level, text);
}

namespace {
Logger& DefaultLogger() {
    static Logger logger;
    return logger;
}
Logger* current = nullptr;
}  // namespace

Logger& Log() { return current ? *current : DefaultLogger(); }
void SetCurrentLogger(Logger* logger) { current = logger; }
Logger* CurrentLogger() { return current; }

void LogInfo(std::string_view text) { Log().Write(LogLevel::Info, text); }
void LogWarning(std::string_view text) { Log().Write(LogLevel::Warning, text); }
void LogError(std::string_view text) { Log().Write(LogLevel::Error, text); }

}  // namespace engine
