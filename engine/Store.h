#pragma once
// The game's persistent key-value store: settings and progress that outlive the run.
// Backed by SQLite at <dataDir>/prefs.db. Every Set commits at once, so a key written
// survives the process being killed; Save() is the point after which it also survives
// power loss. Reads come from an in-memory copy and never touch the disk. Nothing here
// throws: disk trouble is said once and the game keeps the values for the rest of the run.
// Main thread only.
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/Log.h"

namespace engine {

class Store {
public:
    using Value = std::variant<int, std::string>;
    struct Entry {
        std::string key;
        Value value;
        bool operator==(const Entry&) const = default;
    };

        // Where the values live, and so what becomes of a write.
    enum class Mode {
        Disk,      // read from the file and written to it
        ReadOnly,  // read from a file that cannot be written: writes last for the run
        Memory,    // no file could be made (and none was there to lose): nothing is saved
        Refused,   // a file is there that cannot be opened: its progress must not be
                   // replaced, so the store holds nothing of it and nothing is saved
    };
    // Hears every line the store reports, besides the engine log.
    using Reporter = std::function<void(LogLevel, std::string_view)>;

    // Opens (creating if needed) <dataDir>/prefs.db, creating dataDir if missing. A file
    // that is not a usable store is moved aside to prefs.db.damaged-<N> (with its -wal and
    // -shm files) and the store starts empty. A file that can be read but not written is
    // opened read-only. A file that cannot be opened at all is refused. Without a file
    // and without a usable disk the store works in memory. Each of these is said once, as
    // an error line to the engine log and to `also`; a store is always returned.
    static std::unique_ptr<Store> Open(const std::filesystem::path& dataDir, Reporter also = {});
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
    // The values set through this store that are not on disk: those whose write the disk
    // refused, or every one set when the store keeps no file (read-only, in memory,
    // refused). What another store opened on the same file will not find.
    std::vector<Entry> Unsaved() const;
    const std::filesystem::path& path() const;
    Mode mode() const { return mode_; }

private:
    struct Connection;

    Store(std::filesystem::path path, Reporter also);
    void Report(LogLevel level, const std::string& text) const;
    void Set(std::string_view key, Value value);
    void Write(std::string_view key, const Value& value);
    bool WriteOne(std::string_view key, const Value& value);
    void CatchUp();
    void NoteFailure(const std::string& what, const char* reason);

    std::filesystem::path path_;
    Reporter also_;
    Mode mode_ = Mode::Memory;
    std::map<std::string, Value, std::less<>> values_;
    std::unique_ptr<Connection> connection_;  // only in Disk mode
    // While the disk refuses writes (full, failing): the keys whose last write did not
    // reach it, made up for as soon as a write goes through again.
    bool failing_ = false;
    std::set<std::string, std::less<>> unsaved_;  // also every key set while there is no connection
};

}  // namespace engine
