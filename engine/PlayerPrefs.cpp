/*
 * Forwards each static call to the store of the engine that is current at that moment and keeps no
 * state itself. The writing calls go to the store first and then emit a trace event, which appears
 * even when the disk refused the value, because the store returns no status.
 */
#include "engine/PlayerPrefs.h"

#include <nlohmann/json.hpp>

#include "engine/Engine.h"
#include "engine/Store.h"
#include "engine/Trace.h"

namespace engine {

int PlayerPrefs::GetInt(std::string_view key) { return Engine::Current().store().GetInt(key); }
std::string PlayerPrefs::GetString(std::string_view key) { return Engine::Current().store().GetString(key); }
bool PlayerPrefs::HasKey(std::string_view key) { return Engine::Current().store().HasKey(key); }

void PlayerPrefs::SetInt(std::string_view key, int value) {
    Engine::Current().store().SetInt(key, value);
    trace::Emit("pref", {{"key", key}, {"int", value}});
}

void PlayerPrefs::SetString(std::string_view key, std::string_view value) {
    Engine::Current().store().SetString(key, value);
    trace::Emit("pref", {{"key", key}, {"string", value}});
}

void PlayerPrefs::Save() {
    Engine::Current().store().Save();
    trace::Emit("flush");
}

}  // namespace engine
