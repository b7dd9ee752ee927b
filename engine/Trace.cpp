#include "engine/Trace.h"

namespace engine::trace {

namespace {
TraceSink& Sink() {
    static TraceSink sink;
    return sink;
}
}  // namespace

void SetSink(TraceSink sink) { Sink() = std::move(sink); }
bool Enabled() { return static_cast<bool>(Sink()); }
void Emit(std::string_view kind, TraceFields fields) {
    if (auto& sink = Sink()) sink(kind, fields);
}

}  // namespace engine::trace
