#pragma once
// The engine log: info, warning and error lines, handed to every registered sink.
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class LogLevel { Info, Warning, Error };

const char* LogLevelName(LogLevel level);

class Logger {
public:
    using Sink = std::function<void(LogLevel, std::string_view)>;

    // Returns a handle for RemoveSink.
    int AddSink(Sink sink);
    void RemoveSink(int handle);
    void Write(LogLevel level, std::string_view text);

private:
    struct Entry {
        int handle;
        Sink sink;
    };
    std::vector<Entry> sinks_;
    int next_ = 1;
};

// The process-wide log. The engine installs its own logger while it runs; before and
// after that a default logger (no sinks) takes the lines.
Logger& Log();
void SetCurrentLogger(Logger* logger);
Logger* CurrentLogger();  // null while the default logger takes the lines

// A callback that threw, caught where it was called (an event handler, a service's
// callback): counted as a fault of the running engine and logged as an error (only logged
// when no engine runs).
void ReportFault(const char* what, const std::exception& e);

void LogInfo(std::string_view text);
void LogWarning(std::string_view text);
void LogError(std::string_view text);

}  // namespace engine
