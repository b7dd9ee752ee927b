#include "engine/Store.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>

#include "engine/Log.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFileName = "prefs.db";
// Keys are unique; a value is stored as INTEGER or TEXT, and its storage class says which.
constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY NOT NULL, value NOT NULL)";
constexpr const char* kUpsert =
    "INSERT INTO prefs (key, value) VALUES (?1, ?2) "
    "ON CONFLICT (key) DO UPDATE SET value = excluded.value";
constexpr const char* kSelectAll = "SELECT key, value FROM prefs";
// Another process (a second copy of the game, a backup tool) may hold the file briefly.
constexpr int kBusyTimeoutMs = 1000;
constexpr int kMaxDamagedCopies = 10000;

struct CloseDb {
    // close_v2 so that a handle still owning statements is closed once they are finalized.
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct FinalizeStatement {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using DbHandle = std::unique_ptr<sqlite3, CloseDb>;
using StatementHandle = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;
using Values = std::map<std::string, Store::Value, std::less<>>;

enum class Outcome { Ok, Damaged, Unavailable };

struct Problem {
    Outcome outcome = Outcome::Ok;
    std::string reason;
};

// One attempt at opening the file: a ready connection with its contents, or why not.
struct Attempt {
    Problem problem;
    DbHandle db;
    StatementHandle upsert;
    Values values;
};

// Only these errors say the bytes on disk are not a store. Anything else (locked, no
// permission, I/O error, disk full) says nothing about the file, so it is left alone.
bool IsDamage(int rc) {
    switch (rc & 0xff) {
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
        case SQLITE_FORMAT: return true;
        default: return false;
    }
}

// Log lines stay single lines whatever SQLite reports or a key holds.
std::string OneLine(std::string_view text) {
    constexpr std::size_t kMaxLength = 300;
    std::string line;
    for (char c : text.substr(0, kMaxLength)) {
        if (c == '\n') {
            line += "; ";
        } else {
            line += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
        }
    }
    if (text.size() > kMaxLength) line += "...";
    return line;
}

Problem SqliteProblem(sqlite3* db, int rc, std::string_view step) {
    return {IsDamage(rc) ? Outcome::Damaged : Outcome::Unavailable,
            std::string(step) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc))};
}

int Prepare(sqlite3* db, const char* sql, StatementHandle& statement, unsigned flags = 0) {
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v3(db, sql, -1, flags, &raw, nullptr);
    statement.reset(raw);
    return rc;
}

std::string ColumnText(sqlite3_stmt* statement, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    const int size = sqlite3_column_bytes(statement, column);
    return text ? std::string(text, static_cast<std::size_t>(size)) : std::string();
}

// Binds the bytes as they are; SQLITE_STATIC because every caller steps and clears the
// bindings before the text goes away.
void BindText(sqlite3_stmt* statement, int index, std::string_view text) {
    sqlite3_bind_text64(statement, index, text.empty() ? "" : text.data(), text.size(),
                        SQLITE_STATIC, SQLITE_UTF8);
}

// Runs a statement whose first row's first column is the answer.
std::optional<std::string> QueryText(sqlite3* db, const char* sql, Problem& problem,
                                     std::string_view step) {
    StatementHandle statement;
    int rc = Prepare(db, sql, statement);
    if (rc == SQLITE_OK) rc = sqlite3_step(statement.get());
    if (rc != SQLITE_ROW) {
        problem = SqliteProblem(db, rc, step);
        return std::nullopt;
    }
    return ColumnText(statement.get(), 0);
}

// Looked at before SQLite opens the file: finding a -wal next to it, SQLite would start
// recovery and rewrite the -shm before noticing the file is not a database at all.
std::optional<Problem> CheckHeader(const fs::path& file) {
    static constexpr std::string_view kMagic{"SQLite format 3\0", 16};
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;  // missing, or unreadable: SQLite reports that better
    std::array<char, kMagic.size()> header{};
    in.read(header.data(), header.size());
    const auto read = static_cast<std::size_t>(in.gcount());
    if (read == 0 || std::string_view(header.data(), read) == kMagic) return std::nullopt;
    return Problem{Outcome::Damaged, "not an SQLite database"};
}

std::optional<Problem> CheckIntegrity(sqlite3* db) {
    Problem problem;
    const auto verdict = QueryText(db, "PRAGMA quick_check", problem, "integrity check");
    if (!verdict) return problem;
    if (*verdict != "ok") return Problem{Outcome::Damaged, "integrity check: " + OneLine(*verdict)};
    return std::nullopt;
}

// A new file has no tables at all. Anything else must hold our prefs table: a file made
// by something else is not ours to write into.
std::optional<Problem> CheckLayout(sqlite3* db, bool& empty) {
    Problem problem;
    const auto objects = QueryText(db, "SELECT count(*) FROM sqlite_schema", problem, "reading schema");
    if (!objects) return problem;
    empty = *objects == "0";
    if (empty) return std::nullopt;

    StatementHandle columns;
    int rc = Prepare(db, "SELECT name, pk FROM pragma_table_info('prefs') ORDER BY cid", columns);
    if (rc != SQLITE_OK) return SqliteProblem(db, rc, "reading schema");
    std::vector<std::pair<std::string, int>> found;
    while ((rc = sqlite3_step(columns.get())) == SQLITE_ROW) {
        found.emplace_back(ColumnText(columns.get(), 0), sqlite3_column_int(columns.get(), 1));
    }
    if (rc != SQLITE_DONE) return SqliteProblem(db, rc, "reading schema");
    const std::vector<std::pair<std::string, int>> expected = {{"key", 1}, {"value", 0}};
    if (found.empty()) return Problem{Outcome::Damaged, "no prefs table"};
    if (found != expected) return Problem{Outcome::Damaged, "the prefs table has another layout"};
    return std::nullopt;
}

// WAL lets every write commit with an append and no sync; Save() does the syncing. A file
// system without WAL support gets the rollback journal with a sync on every commit instead.
std::optional<Problem> Configure(sqlite3* db, const fs::path& file) {
    Problem problem;
    const auto mode = QueryText(db, "PRAGMA journal_mode=WAL", problem, "setting journal mode");
    if (!mode) return problem;
    const bool wal = *mode == "wal";
    if (!wal) {
        LogWarning("prefs store: " + file.string() + " cannot use a write-ahead log (journal mode " +
                   *mode + "); every write will sync");
    }
    int rc = sqlite3_exec(db, wal ? "PRAGMA synchronous=NORMAL" : "PRAGMA synchronous=FULL", nullptr,
                          nullptr, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, kCreateTable, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return SqliteProblem(db, rc, "creating table");
    return std::nullopt;
}

std::optional<Problem> Load(sqlite3* db, const fs::path& file, Values& values) {
    StatementHandle select;
    int rc = Prepare(db, kSelectAll, select);
    if (rc != SQLITE_OK) return SqliteProblem(db, rc, "reading");
    int skipped = 0;
    while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) {
        std::string key = ColumnText(select.get(), 0);
        const int type = sqlite3_column_type(select.get(), 1);
        const sqlite3_int64 number = sqlite3_column_int64(select.get(), 1);
        if (type == SQLITE_TEXT) {
            values.emplace(std::move(key), ColumnText(select.get(), 1));
        } else if (type == SQLITE_INTEGER && number >= std::numeric_limits<int>::min() &&
                   number <= std::numeric_limits<int>::max()) {
            values.emplace(std::move(key), static_cast<int>(number));
        } else {
            ++skipped;
        }
    }
    if (rc != SQLITE_DONE) return SqliteProblem(db, rc, "reading");
    if (skipped > 0) {
        LogWarning("prefs store: ignored " + std::to_string(skipped) + " entries in " + file.string() +
                   " that hold neither a 32-bit int nor text");
    }
    return std::nullopt;
}

Attempt Failed(Problem problem) {
    Attempt attempt;
    attempt.problem = std::move(problem);
    return attempt;
}

// How a file is opened: to read and write it; to read it only, as a read-only disk
// allows; or as a file nothing else writes meanwhile, which SQLite can read even where it
// cannot make the shared-memory file it would otherwise need beside it.
enum class Access { ReadWrite, ReadOnly, Immutable };

// A path as an SQLite URI: the characters that mean something in a URI are escaped.
std::string FileUri(const fs::path& file) {
    std::string uri = "file:";
    for (char c : file.string()) {
        if (c == '%' || c == '?' || c == '#') {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
            uri += escaped;
        } else {
            uri += c;
        }
    }
    return uri + "?immutable=1";
}

Attempt TryOpen(const fs::path& file, Access access = Access::ReadWrite) {
    if (auto problem = CheckHeader(file)) return Failed(std::move(*problem));
    Attempt attempt;
    sqlite3* raw = nullptr;
    int rc = SQLITE_OK;
    switch (access) {
        case Access::ReadWrite:
            rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW,
                                 nullptr);
            break;
        case Access::ReadOnly: rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr); break;
        case Access::Immutable:
            rc = sqlite3_open_v2(FileUri(file).c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
            break;
    }
    attempt.db.reset(raw);
    sqlite3* db = raw;
    if (rc != SQLITE_OK) return Failed(SqliteProblem(db, rc, "opening"));

    // Until the file has passed its checks, closing must not write into it.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    if (auto problem = CheckIntegrity(db)) return Failed(std::move(*problem));
    bool empty = false;
    if (auto problem = CheckLayout(db, empty)) return Failed(std::move(*problem));
    if (access != Access::ReadWrite) {
        // Nothing to prepare for writing; an empty file simply holds no values.
        if (!empty)
            if (auto problem = Load(db, file, attempt.values)) return Failed(std::move(*problem));
        return attempt;
    }
    if (auto problem = Configure(db, file)) return Failed(std::move(*problem));

    const int prepared = Prepare(db, kUpsert, attempt.upsert, SQLITE_PREPARE_PERSISTENT);
    if (prepared != SQLITE_OK) return Failed(SqliteProblem(db, prepared, "preparing"));
    if (auto problem = Load(db, file, attempt.values)) return Failed(std::move(*problem));

    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    return attempt;
}

// A file that could not be opened for writing, read as it stands: plainly read-only
// first, then as an immutable file.
Attempt TryReadOnly(const fs::path& file) {
    Attempt attempt = TryOpen(file, Access::ReadOnly);
    if (attempt.problem.outcome == Outcome::Unavailable) attempt = TryOpen(file, Access::Immutable);
    return attempt;
}

fs::path WithSuffix(fs::path path, std::string_view suffix) {
    path += suffix;
    return path;
}

bool Exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

struct MoveResult {
    fs::path target;  // empty when the move failed
    std::string error;
};

// Moves the file and its -wal and -shm files to the first prefs.db.damaged-<N> free for all
// three, so the player's data is kept for rescue and the copies still open together.
MoveResult MoveAside(const fs::path& file) {
    constexpr std::array<std::string_view, 3> kParts = {"", "-wal", "-shm"};
    for (int n = 1; n <= kMaxDamagedCopies; ++n) {
        const fs::path target = WithSuffix(file, ".damaged-" + std::to_string(n));
        const bool taken = std::any_of(kParts.begin(), kParts.end(), [&](std::string_view part) {
            return Exists(WithSuffix(target, part));
        });
        if (taken) continue;
        for (std::string_view part : kParts) {
            const fs::path from = WithSuffix(file, part);
            if (!Exists(from)) continue;
            std::error_code ec;
            fs::rename(from, WithSuffix(target, part), ec);
            if (ec) return {{}, "moving " + from.string() + ": " + ec.message()};
        }
        return {target, {}};
    }
    return {{}, "no free name for the copy"};
}

}  // namespace

struct Store::Connection {
    DbHandle db;
    StatementHandle upsert;
};

std::unique_ptr<Store> Store::Open(const fs::path& dataDir, Reporter also) {
    const fs::path file = dataDir / kFileName;
    std::unique_ptr<Store> store(new Store(file, std::move(also)));
    const std::string where = "prefs store: " + file.string();
    const std::string unsaved = "; progress will not be saved this run";

    std::error_code ec;
    fs::create_directories(dataDir, ec);
    if (ec) {
        store->Report(LogLevel::Error, where + ": cannot create " + dataDir.string() + " (" + ec.message() + ")" + unsaved);
        return store;
    }

    // A link where the store or its log files go could send every write to another file:
    // it is not followed, and the progress it may stand for is not replaced either.
    for (std::string_view part : {"", "-wal", "-shm", "-journal"}) {
        const fs::path at = WithSuffix(file, part);
        if (!fs::is_symlink(fs::symlink_status(at, ec))) continue;
        store->mode_ = Mode::Refused;
        store->Report(LogLevel::Error, where + " cannot be opened (" + at.filename().string() +
                                           " is a symbolic link, which is not followed); the game must not start "
                                           "on an empty store in its place");
        return store;
    }

    Attempt attempt = TryOpen(file);
    if (attempt.problem.outcome == Outcome::Damaged) {
        const std::string reason = attempt.problem.reason;
        attempt = Attempt{};  // let go of the file before moving it
        const MoveResult moved = MoveAside(file);
        if (moved.target.empty()) {
            // What is in it cannot be read anyway; nothing more is lost by not writing.
            store->Report(LogLevel::Error, where + " is not a readable store (" + reason +
                                               ") and could not be moved aside (" + moved.error + ")" + unsaved);
            return store;
        }
        store->Report(LogLevel::Error, where + " is not a readable store (" + reason + "); moved it to " +
                                           moved.target.string() + " and started an empty store");
        attempt = TryOpen(file);
    }

    std::string readOnlyReason;
    if (attempt.problem.outcome == Outcome::Ok && sqlite3_db_readonly(attempt.db.get(), "main") == 1) {
        // SQLite fell back to reading a file it may not write: the same as a read-only disk.
        readOnlyReason = "the file cannot be written";
        attempt.upsert.reset();
    } else if (attempt.problem.outcome != Outcome::Ok && Exists(file)) {
        // The file is there: its progress is read if it can be, and never replaced.
        const std::string reason = attempt.problem.reason;
        attempt = fs::is_regular_file(file, ec) ? TryReadOnly(file) : Failed({Outcome::Unavailable, "not a file"});
        if (attempt.problem.outcome != Outcome::Ok) {
            store->mode_ = Mode::Refused;
            store->Report(LogLevel::Error, where + " cannot be opened (" + reason + "; " + attempt.problem.reason +
                                               "); the game must not start on an empty store in its place");
            return store;
        }
        readOnlyReason = reason;
    } else if (attempt.problem.outcome != Outcome::Ok) {
        store->Report(LogLevel::Error, where + ": cannot create it (" + attempt.problem.reason + ")" + unsaved);
        return store;
    }

    store->values_ = std::move(attempt.values);
    if (!readOnlyReason.empty()) {
        store->mode_ = Mode::ReadOnly;
        store->Report(LogLevel::Error, where + " is read-only (" + readOnlyReason +
                                           "); playing with the saved progress, but progress will not be saved this run");
        return store;
    }
    store->mode_ = Mode::Disk;
    store->connection_ = std::make_unique<Connection>(Connection{std::move(attempt.db), std::move(attempt.upsert)});
    return store;
}

Store::Store(fs::path path, Reporter also) : path_(std::move(path)), also_(std::move(also)) {}

Store::~Store() = default;

void Store::Report(LogLevel level, const std::string& text) const {
    Log().Write(level, text);
    if (also_) also_(level, text);
}

int Store::GetInt(std::string_view key) const {
    const auto it = values_.find(key);
    if (it == values_.end()) return 0;
    const int* number = std::get_if<int>(&it->second);
    return number ? *number : 0;
}

std::string Store::GetString(std::string_view key) const {
    const auto it = values_.find(key);
    if (it == values_.end()) return {};
    const std::string* text = std::get_if<std::string>(&it->second);
    return text ? *text : std::string();
}

bool Store::HasKey(std::string_view key) const { return values_.find(key) != values_.end(); }

void Store::SetInt(std::string_view key, int value) { Set(key, value); }

void Store::SetString(std::string_view key, std::string_view value) { Set(key, std::string(value)); }

void Store::Set(std::string_view key, Value value) {
    Write(key, value);
    // The cached value changes even when the disk refuses, so the run stays consistent.
    const auto it = values_.find(key);
    if (it != values_.end()) {
        it->second = std::move(value);
    } else {
        values_.emplace(std::string(key), std::move(value));
    }
}

// One statement in autocommit mode: its own small transaction, committed on return.
void Store::Write(std::string_view key, const Value& value) {
    if (!connection_) {
        unsaved_.emplace(key);  // read-only, in memory or refused: said once, at the open
        return;
    }
    if (!WriteOne(key, value)) {
        unsaved_.emplace(key);
        NoteFailure("could not write key '" + OneLine(key) + "'", sqlite3_errmsg(connection_->db.get()));
        return;
    }
    unsaved_.erase(std::string(key));
    if (failing_) CatchUp();
}

bool Store::WriteOne(std::string_view key, const Value& value) {
    sqlite3_stmt* upsert = connection_->upsert.get();
    BindText(upsert, 1, key);
    if (const int* number = std::get_if<int>(&value)) {
        sqlite3_bind_int(upsert, 2, *number);
    } else {
        BindText(upsert, 2, std::get<std::string>(value));
    }
    const int rc = sqlite3_step(upsert);
    sqlite3_reset(upsert);
    sqlite3_clear_bindings(upsert);
    return rc == SQLITE_DONE;
}

// The disk took a write again: the keys it refused meanwhile are written with the values
// they hold now, and the store says that saving works again.
void Store::CatchUp() {
    for (auto it = unsaved_.begin(); it != unsaved_.end();) {
        const auto value = values_.find(*it);
        if (value != values_.end() && !WriteOne(value->first, value->second)) return;  // still failing
        it = unsaved_.erase(it);
    }
    failing_ = false;
    Report(LogLevel::Info, "prefs store: writes to " + path_.string() + " work again; progress is saved");
}

// The first failure of a spell is said; the ones after it are not, until writes work again.
void Store::NoteFailure(const std::string& what, const char* reason) {
    if (failing_) return;
    failing_ = true;
    Report(LogLevel::Error, "prefs store: " + what + " to " + path_.string() + ": " + reason +
                                "; the game goes on, but progress is not saved until writes work again");
}

// With synchronous=NORMAL a commit only appends to the log. A full checkpoint syncs the log,
// copies it into the database file and syncs that, so everything written so far is on disk.
void Store::Save() {
    if (!connection_) return;
    if (!unsaved_.empty()) CatchUp();
    sqlite3* db = connection_->db.get();
    const int rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_FULL, nullptr, nullptr);
    if (rc != SQLITE_OK) NoteFailure("could not save", sqlite3_errmsg(db));
}

std::vector<Store::Entry> Store::All() const {
    std::vector<Entry> entries;
    entries.reserve(values_.size());
    for (const auto& [key, value] : values_) entries.push_back({key, value});
    return entries;
}

std::vector<Store::Entry> Store::Unsaved() const {
    std::vector<Entry> entries;
    for (const std::string& key : unsaved_)
        if (const auto it = values_.find(key); it != values_.end()) entries.push_back({key, it->second});
    return entries;
}

const fs::path& Store::path() const { return path_; }

}  // namespace engine
