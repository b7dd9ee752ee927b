#pragma once
// The JSON value's name for declarations (a parameter, a return type) without the library
// itself: the source files that read or build values include <nlohmann/json.hpp>.
#include <nlohmann/json_fwd.hpp>

namespace engine {

using Json = nlohmann::ordered_json;

}  // namespace engine
