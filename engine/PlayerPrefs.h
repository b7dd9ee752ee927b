#pragma once
// The persistent key-value store as game code uses it. Every write by the game is traced.
#include <string>
#include <string_view>

namespace engine {

struct PlayerPrefs {
    static int GetInt(std::string_view key);  // 0 when absent
    static std::string GetString(std::string_view key);
    static bool HasKey(std::string_view key);
    static void SetInt(std::string_view key, int value);
    static void SetString(std::string_view key, std::string_view value);
    // The explicit flush to disk.
    static void Save();
};

}  // namespace engine
