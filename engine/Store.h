#pragma once
// The game's persistent key-value store: settings and progress that outlive the run.
// Backed by SQLite at <dataDir>/prefs.db. Every Set commits at once, so a key written
// survives the process being killed; Save() is the point after which it also survives
// power loss. Reads come from an in-memory copy and never touch the disk. Nothing here
// throws: disk trouble is logged and the game keeps the values for the rest of the run.
// Main thread only.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace engine {

class Store {
public:
    using Value = std::variant<int, std::string>;
    struct Entry {
        std::string key;
        Value value;
        bool operator==(const Entry&) const = default;
    };

    // Opens (creating if needed) <dataDir>/prefs.db, creating dataDir if missing. A file
    // that is not a usable store is moved aside to prefs.db.damaged-<N> (with its -wal and
    // -shm files) and the store starts empty; if the disk cannot be used at all the store
    // works in memory. Either way the trouble is logged as an error and a store is returned.
    static std::unique_ptr<Store> Open(const std::filesystem::path& dataDir);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    int GetInt(std::string_view key) const;             // 0 when absent or holding a string
    std::string GetString(std::string_view key) const;  // "" when absent or holding an int
    bool HasKey(std::string_view key) const;
    // A key holds one value: setting an int over a string replaces it, and the other way.
    void SetInt(std::string_view key, int value);
    void SetString(std::string_view key, std::string_view value);
    // Makes every write so far durable even across power loss.
    void Save();
    // Every key, sorted by key in byte order.
    std::vector<Entry> All() const;
    const std::filesystem::path& path() const;

private:
    struct Connection;

    explicit Store(std::filesystem::path path);
    void Set(std::string_view key, Value value);
    void Write(std::string_view key, const Value& value);

    std::filesystem::path path_;
    std::map<std::string, Value, std::less<>> values_;
    std::unique_ptr<Connection> connection_;  // null when working in memory
};

}  // namespace engine
