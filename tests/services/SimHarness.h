#pragma once
// A hand-driven main thread for the simulated back ends: a fake real-time clock, the
// dispatcher the frame loop would pump, the world switches, and recorders of the trace
// and the log.
#include <cmath>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/Dispatcher.h"
#include "engine/Log.h"
#include "engine/Trace.h"
#include "services/SimWorld.h"

namespace services::sim::testing {

struct Harness {
    double now = 0;
    engine::Dispatcher dispatcher;
    SimWorld world;

    std::function<double()> Clock() {
        return [this] { return now; };
    }
    // The start of a frame at real time `t`.
    void PumpAt(double t) {
        now = t;
        dispatcher.Pump(now);
    }
    void Pump() { dispatcher.Pump(now); }
    // Frames every kStep seconds of real time, up to and including `t`.
    static constexpr double kStep = 0.05;
    void RunTo(double t) {
        for (long frame = std::lround(now / kStep) + 1; frame <= std::lround(t / kStep); ++frame) PumpAt(frame * kStep);
    }
};

struct Record {
    std::string kind;
    engine::TraceFields fields;
};

// Collects trace records while it lives.
class TraceRecorder {
public:
    TraceRecorder() {
        engine::trace::SetSink([this](std::string_view kind, const engine::TraceFields& fields) {
            records.push_back({std::string(kind), fields});
        });
    }
    ~TraceRecorder() { engine::trace::SetSink({}); }

    std::vector<engine::TraceFields> Of(std::string_view kind) const {
        std::vector<engine::TraceFields> found;
        for (const auto& r : records)
            if (r.kind == kind) found.push_back(r.fields);
        return found;
    }
    std::vector<Record> records;
};

// Collects log lines while it lives.
class LogRecorder {
public:
    LogRecorder() {
        handle_ = engine::Log().AddSink([this](engine::LogLevel level, std::string_view text) {
            lines.push_back({level, std::string(text)});
        });
    }
    ~LogRecorder() { engine::Log().RemoveSink(handle_); }

    std::vector<std::string> Texts(engine::LogLevel level) const {
        std::vector<std::string> found;
        for (const auto& [l, text] : lines)
            if (l == level) found.push_back(text);
        return found;
    }
    std::vector<std::pair<engine::LogLevel, std::string>> lines;

private:
    int handle_ = 0;
};

}  // namespace services::sim::testing
