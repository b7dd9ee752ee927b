#pragma once
// Small helpers the engine tests share: an engine built from scene factories, a recorder
// of error lines and one of trace records, and a journal that test components write to.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/Engine.h"
#include "engine/Fields.h"
#include "engine/Log.h"
#include "engine/Trace.h"

namespace enginetest {

// What happened, in the order it happened; test components append "<object>.<event>".
inline std::vector<std::string>& Journal() {
    static std::vector<std::string> lines;
    return lines;
}
inline void Note(std::string line) { Journal().push_back(std::move(line)); }

inline engine::SceneFactory EmptyScene() {
    return [](engine::Engine&, engine::Scene&) { return true; };
}

// A launched engine (scene 0 loaded, no frame run yet) with a scratch store.
inline std::unique_ptr<engine::Engine> Launched(std::vector<engine::SceneFactory> scenes = {EmptyScene()}) {
    engine::RegisterEngineComponents();
    engine::EngineConfig cfg;
    cfg.buildScenes = std::move(scenes);
    auto e = std::make_unique<engine::Engine>(std::move(cfg));
    e->Launch();
    return e;
}

inline void Steps(engine::Engine& e, int frames) {
    for (int i = 0; i < frames; ++i) e.Step();
}

// Error lines written to a logger while this lives.
class ErrorLines {
public:
    explicit ErrorLines(engine::Logger& logger) : logger_(logger) {
        handle_ = logger_.AddSink([this](engine::LogLevel level, std::string_view text) {
            if (level == engine::LogLevel::Error) lines.emplace_back(text);
        });
    }
    ~ErrorLines() { logger_.RemoveSink(handle_); }
    ErrorLines(const ErrorLines&) = delete;
    ErrorLines& operator=(const ErrorLines&) = delete;

    bool Any(std::string_view part) const {
        for (auto& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> lines;

private:
    engine::Logger& logger_;
    int handle_ = 0;
};

// Trace records emitted while this lives.
class TraceRecords {
public:
    struct Record {
        std::string kind;
        engine::TraceFields fields;
    };
    TraceRecords() {
        engine::trace::SetSink([this](std::string_view kind, const engine::TraceFields& fields) {
            records.push_back({std::string(kind), fields});
        });
    }
    ~TraceRecords() { engine::trace::SetSink({}); }
    TraceRecords(const TraceRecords&) = delete;
    TraceRecords& operator=(const TraceRecords&) = delete;

    std::vector<Record> OfKind(std::string_view kind) const {
        std::vector<Record> out;
        for (auto& r : records)
            if (r.kind == kind) out.push_back(r);
        return out;
    }
    std::vector<Record> records;
};

}  // namespace enginetest
