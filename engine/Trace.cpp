/*
 * Holds the process's single sink and single flush function, each in a function-local static built
 * on first use, so static initialisers elsewhere may call in. With neither set, emitting and
 * flushing do nothing.
 */
#include "engine/Trace.h"

#include <nlohmann/json.hpp>

namespace engine::trace {

namespace {
TraceSink& Sink() {
    static TraceSink sink;
    return sink;
}
std::function<void()>& Flusher() {
    static std::function<void()> flush;
    return flush;
}
}  // namespace

void SetSink(TraceSink sink) { Sink() = std::move(sink); }
bool Enabled() { return static_cast<bool>(Sink()); }
void Emit(std::string_view kind) { Emit(kind, TraceFields::object()); }
void Emit(std::string_view kind, TraceFields fields) {
    if (auto& sink = Sink()) sink(kind, fields);
}

void SetFlush(std::function<void()> flush) { Flusher() = std::move(flush); }
void Flush() {
    if (auto& flush = Flusher()) flush();
}

}  // namespace engine::trace
