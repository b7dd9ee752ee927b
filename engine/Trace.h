#pragma once
// What the game did, as records for the automation trace. The engine and the service
// back ends emit; the program that runs the game decides where records go (a file, a
// test's recorder) and stamps them with time and frame.
#include <functional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace engine {

using TraceFields = nlohmann::ordered_json;
using TraceSink = std::function<void(std::string_view kind, const TraceFields& fields)>;

namespace trace {
// Installs the process-wide sink (empty function: records are dropped).
void SetSink(TraceSink sink);
bool Enabled();
void Emit(std::string_view kind, TraceFields fields = TraceFields::object());
}  // namespace trace

}  // namespace engine
