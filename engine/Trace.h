#pragma once
// What the game did, as records for the automation trace. The engine and the service
// back ends emit; the program that runs the game decides where records go (a file, a
// test's recorder) and stamps them with time and frame.
#include <functional>
#include <stdexcept>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace engine {

// A record's fields, a JSON object (the code that fills one includes <nlohmann/json.hpp>).
using TraceFields = nlohmann::ordered_json;
using TraceSink = std::function<void(std::string_view kind, const TraceFields& fields)>;

// A trace that cannot be written out: the run cannot say what it did, so it stops.
class TraceWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace trace {
// Installs the process-wide sink (empty function: records are dropped).
void SetSink(TraceSink sink);
bool Enabled();
// A record of `kind`, without fields or with them.
void Emit(std::string_view kind);
void Emit(std::string_view kind, TraceFields fields);
// A sink may hold records back and write them out when flushed. The frame loop flushes
// before every frame, so what one frame traced is out before the next one runs. A flush
// that cannot write throws TraceWriteError, which the frame loop lets through (the frame
// has not begun). An empty function: nothing to flush.
void SetFlush(std::function<void()> flush);
void Flush();
}  // namespace trace

}  // namespace engine
