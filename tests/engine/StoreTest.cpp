/*
 * Runs the engine's key-value store against real directories, files and SQLite databases, and
 * checks both what it returns and what it leaves on disk. Most tests open a store in a directory
 * of their own, write, let the store close at the end of a block, then open the directory again to
 * see what lasted. Log sinks gather the lines logged meanwhile, so a test can demand exactly one
 * error or none. Conditions that would spoil the test process itself, such as lost rights, a
 * file-size limit or a sudden kill, happen in forked children. A child's own checks would be lost
 * on the parent, so it sends its findings back through a pipe as text.
 */
#include "engine/Store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "engine/Log.h"

namespace engine {
// GoogleTest finds this overload by argument-dependent lookup, so it has to stand in the namespace
// of Store. Failed comparisons of entry lists then show keys and values, such as "laps" = 13,
// instead of raw bytes.
void PrintTo(const Store::Entry& entry, std::ostream* out) {
    *out << '"' << entry.key << "\" = ";
    if (const int* number = std::get_if<int>(&entry.value)) {
        *out << *number;
    } else {
        *out << '"' << std::get<std::string>(entry.value) << '"';
    }
}
}  // namespace engine

namespace {

namespace fs = std::filesystem;
using engine::Store;
using Entries = std::vector<Store::Entry>;

// Collects the error lines logged while it lives.
class ErrorLines {
public:
    // The sink captures the address of this object, so the object must stay where it was built for
    // as long as the sink is registered.
    ErrorLines() {
        handle_ = engine::Log().AddSink([this](engine::LogLevel level, std::string_view text) {
            if (level == engine::LogLevel::Error) lines.emplace_back(text);
        });
    }
    // Takes the sink out before `lines` is destroyed; a later log line would otherwise be appended
    // to a dead vector.
    ~ErrorLines() { engine::Log().RemoveSink(handle_); }
    std::vector<std::string> lines;

private:
    int handle_ = 0;
};

// Reads in binary and to the end, embedded nul bytes included. A file that cannot be opened gives
// an empty string, so compare the result with known content.
std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    // Truncation makes the bytes the whole content of the file, whatever was there. The temporary
    // stream closes at the end of the statement, so the data is written out before the caller goes
    // on.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Runs SQL on the file through a connection of its own, as another program would.
void Exec(const fs::path& path, const char* sql) {
    sqlite3* db = nullptr;
    // A failed ASSERT returns from this helper only; the calling test is marked as failed but
    // carries on.
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    // SQLite allocates the message, so SQLite has to free it. It stays null when the SQL succeeds,
    // and freeing null does nothing.
    sqlite3_free(error);
    sqlite3_close(db);
}

// The store's lines of a run, every level, as "level: text".
class StoreLines {
public:
    // Unlike ErrorLines this keeps each level, so a count of one line also proves that no warning
    // or notice was added. The captured address again ties the object to its place.
    StoreLines() {
        handle_ = engine::Log().AddSink([this](engine::LogLevel level, std::string_view text) {
            lines.push_back(std::string(engine::LogLevelName(level)) + ": " + std::string(text));
        });
    }
    ~StoreLines() { engine::Log().RemoveSink(handle_); }
    std::vector<std::string> lines;

private:
    int handle_ = 0;
};

std::string ModeName(Store::Mode mode) {
    // Without a default case the compiler can warn here when a mode is added. The names become
    // part of the text that tests compare.
    switch (mode) {
        case Store::Mode::Disk: return "disk";
        case Store::Mode::ReadOnly: return "read-only";
        case Store::Mode::Memory: return "memory";
        case Store::Mode::Refused: return "refused";
    }
    return "?";
}

// Runs `body` in a child process after `setup` (which gives up rights, or limits the
// disk), and returns the text the body made; "skip: ..." when the setup could not be had.
// The child is where a test may make the disk read-only or full for the store without
// touching the machine: file permissions that bind even root once it has given up its
// rights, a file-size limit that makes the disk look full.
std::string InChild(const std::function<std::string()>& setup, const std::function<std::string()>& body) {
    int pipe[2];
    if (::pipe(pipe) != 0) return "pipe failed";
    const pid_t child = fork();
    if (child == 0) {
        ::close(pipe[0]);
        // An empty result from the setup means it worked. Any other text is sent back in place of
        // the body's, and the body does not run.
        std::string out = setup();
        if (out.empty()) out = body();
        // The parent reads while the child writes, so a text larger than the pipe's buffer does
        // not leave the child blocked for good.
        const ssize_t written = ::write(pipe[1], out.data(), out.size());
        // Leaves without running exit handlers or flushing stdio buffers copied from the parent,
        // and without returning into the test runner, which would go on with the remaining tests a
        // second time.
        _exit(written == static_cast<ssize_t>(out.size()) ? 0 : 1);
    }
    ::close(pipe[1]);
    std::string out;
    char buffer[4096];
    // The loop ends when read returns 0, which needs every write end of the pipe closed. That is
    // why the parent closes its own copy first; with it open, the read would wait forever after
    // the child had finished.
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe[0]);
    int status = 0;
    // Waits for the child to be gone, so its files are closed and no zombie is left before the
    // caller looks at the disk.
    waitpid(child, &status, 0);
    return out;
}

// File permissions bind this process from now on: root gives up its rights.
std::string GiveUpRights() {
    // A process without root's rights is bound by file permissions already, so there is nothing to
    // give up.
    if (geteuid() != 0) return {};
    constexpr uid_t kNobody = 65534;
    // The group goes first: once the user is no longer root, the process may not change its group.
    // Setting the real, effective and saved ids together leaves no saved root id to return to.
    // This cannot be undone, so it belongs in a child process.
    if (setresgid(kNobody, kNobody, kNobody) != 0 || setresuid(kNobody, kNobody, kNobody) != 0)
        return "skip: cannot give up root's rights";
    return {};
}

// Files may grow to `bytes` at most from now on: past that, writes fail as on a full disk.
std::function<std::string()> DiskFullAt(rlim_t bytes) {
    return [bytes] {
        // By default the signal for passing the limit kills the process. With it ignored, the
        // write fails with an error that the store can handle.
        signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is lowered. The hard limit stays unlimited, so the same process can
        // later raise the soft one again and have room. Where the hard limit is already lower, an
        // ordinary process may not raise it, and the test is skipped.
        struct rlimit limit {bytes, RLIM_INFINITY};
        return setrlimit(RLIMIT_FSIZE, &limit) == 0 ? std::string() : std::string("skip: no file-size limit");
    };
}

// Puts mode, values and log lines into one text that fits through the pipe. A store with two
// values and one logged line begins "read-only | car=buggy laps=12 | 1 lines", with the logged
// lines below. The entries keep the order of All(), which the expected texts rely on.
std::string Describe(const Store& store, const std::vector<std::string>& lines) {
    std::string out = ModeName(store.mode()) + " |";
    for (const auto& e : store.All()) {
        out += " " + e.key + "=";
        if (const int* number = std::get_if<int>(&e.value)) out += std::to_string(*number);
        else out += std::get<std::string>(e.value);
    }
    out += " | " + std::to_string(lines.size()) + " lines";
    for (const auto& line : lines) out += "\n" + line;
    return out;
}

// Without a line break find returns npos, and substr then gives the whole text.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Opens a path to a child that has given up its rights, and later undoes a test's restrictions so
// that the files can be read and removed again.
void AllowEveryone(const fs::path& path) {
    fs::permissions(path, fs::perms::all, fs::perm_options::replace);
}

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id and test name keep runs side by side out of each other's directories. The
        // path is fixed before a test forks, so parent and child use the same one. The directory
        // is only named here; several tests rely on Store::Open to create it.
        dir_ = fs::temp_directory_path() /
               ("dustline-store-" + std::to_string(getpid()) + "-" + info->name());
        fs::remove_all(dir_);
    }
    void TearDown() override {
        // With an error code the removal does not throw, so leftovers that cannot be deleted do
        // not fail the test.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
};

TEST_F(StoreTest, ValuesRoundTripWithinARunAndAcrossReopen) {
    // The order matters: a later write to the same key must replace the value and also its type.
    // "int-then-string" goes from 5 to "five", and "string-then-int" from "x" to 9.
    const std::vector<std::function<void(Store&)>> writes = {
        [](Store& s) { s.SetInt("zero", 0); },
        [](Store& s) { s.SetInt("max", INT_MAX); },
        [](Store& s) { s.SetInt("min", INT_MIN); },
        [](Store& s) { s.SetString("empty", ""); },
        [](Store& s) { s.SetString("name", "Rust Bucket"); },
        [](Store& s) { s.SetInt("int-then-string", 5); },
        [](Store& s) { s.SetString("int-then-string", "five"); },
        [](Store& s) { s.SetString("string-then-int", "x"); },
        [](Store& s) { s.SetInt("string-then-int", 9); },
        [](Store& s) { s.SetInt("overwritten", 1); },
        [](Store& s) { s.SetInt("overwritten", 2); },
    };
    // Each key is read as both types. The reading that does not match the stored type must give
    // the default: "name" read as a number is 0, and "max" read as text is empty.
    struct Expected {
        const char* key;
        bool has;
        int number;
        std::string text;
    };
    const std::vector<Expected> expected = {
        {"zero", true, 0, ""},
        {"max", true, INT_MAX, ""},
        {"min", true, INT_MIN, ""},
        {"empty", true, 0, ""},
        {"name", true, 0, "Rust Bucket"},
        {"int-then-string", true, 0, "five"},
        {"string-then-int", true, 9, ""},
        {"overwritten", true, 2, ""},
        {"absent", false, 0, ""},
    };
    auto check = [&](const Store& store) {
        for (const auto& e : expected) {
            SCOPED_TRACE(e.key);
            EXPECT_EQ(store.HasKey(e.key), e.has);
            EXPECT_EQ(store.GetInt(e.key), e.number);
            EXPECT_EQ(store.GetString(e.key), e.text);
        }
        // One less than the table, since "absent" is listed but not stored: nine rows, eight
        // entries. Reading a missing key must not create it.
        EXPECT_EQ(store.All().size(), expected.size() - 1);
    };

    ErrorLines errors;
    {
        auto store = Store::Open(dir_);
        EXPECT_EQ(store->path(), dir_ / "prefs.db");
        for (const auto& write : writes) write(*store);
        SCOPED_TRACE("same run");
        check(*store);
    }
    {
        SCOPED_TRACE("reopened");
        // The first store was closed at the end of its block, so these values can only come from
        // the disk. The temporary store lives until the check returns.
        check(*Store::Open(dir_));
    }
    EXPECT_TRUE(errors.lines.empty());
}

TEST_F(StoreTest, KeysAndValuesAreStoredVerbatim) {
    // These would show any key or value pasted into SQL text, trimmed, cut at a nul byte or
    // changed as text. The strings with nul bytes give their lengths, because a plain literal
    // would end at the first nul: "nul\0inside" is 10 bytes.
    const Entries odd = {
        {"", "empty key"},
        {"'; DROP TABLE prefs; --", "'); DELETE FROM prefs; --"},
        {"a key with spaces\tand\nbreaks", "  padded  "},
        {"it's \"quoted\"", 7},
        {std::string("nul\0inside", 10), std::string("\0\0", 2)},
        {"\xff\xfe not utf-8", "\x80\x81"},
        {"\xc3\xa9t\xc3\xa9", "\xe2\x9b\xb0"},
    };
    {
        auto store = Store::Open(dir_);
        for (const auto& [key, value] : odd) {
            if (const int* number = std::get_if<int>(&value)) {
                store->SetInt(key, *number);
            } else {
                store->SetString(key, std::get<std::string>(value));
            }
        }
    }
    auto store = Store::Open(dir_);
    for (const auto& [key, value] : odd) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(store->HasKey(key));
        if (const int* number = std::get_if<int>(&value)) {
            EXPECT_EQ(store->GetInt(key), *number);
        } else {
            EXPECT_EQ(store->GetString(key), std::get<std::string>(value));
        }
    }
    // Equal counts show that no two odd keys ran together, for instance by being cut short.
    EXPECT_EQ(store->All().size(), odd.size());
}

TEST_F(StoreTest, AllIsSortedByKeyBytes) {
    // Bytes above 0x7f sort last, as unsigned bytes do.
    const Entries sorted = {{"1", 1}, {"B", 2}, {"_", 3}, {"a", 4}, {"a b", 5},
                            {"aa", 6}, {"b", 7}, {"\xc3\xa9", 8}};
    {
        auto store = Store::Open(dir_);
        // Written out of order, "aa" first and "a" last, so that insertion order cannot pass for
        // sorted order.
        for (int i : {5, 0, 7, 2, 6, 1, 4, 3}) store->SetInt(sorted[i].key, std::get<int>(sorted[i].value));
        // Compared once in the store that made the writes and once after reopening, since both
        // must give the same order. A space sorts before letters, which puts "a b" between "a" and
        // "aa".
        EXPECT_EQ(store->All(), sorted);
    }
    EXPECT_EQ(Store::Open(dir_)->All(), sorted);
}

TEST_F(StoreTest, WritesSurviveTheProcessBeingKilled) {
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        auto store = Store::Open(dir_);
        store->SetInt("laps", 12);
        store->SetString("car", "dune buggy");
        store->SetInt("laps", 13);
        // SIGKILL cannot be caught, so no destructor runs and the store gets no chance to close or
        // save. Each write must have reached the log by the time its call returned.
        raise(SIGKILL);
        // Should the signal fail to end the child, it still must not run on into the parent's
        // checks.
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Proves that the child died by the kill. A normal exit would mean the test had not shown what
    // it claims.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // Never closed, so the writes live only in the log the next open recovers.
    EXPECT_TRUE(fs::exists(dir_ / "prefs.db-wal"));

    ErrorLines errors;
    EXPECT_EQ(Store::Open(dir_)->All(), (Entries{{"car", "dune buggy"}, {"laps", 13}}));
    EXPECT_TRUE(errors.lines.empty());
}

TEST_F(StoreTest, DamagedFileIsMovedAsideAndTheStoreStartsEmpty) {
    // Each kind of damage prepares prefs.db in a directory of its own, from bytes that are no
    // database to a valid database the store cannot use.
    struct Damage {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    const std::vector<Damage> damages = {
        {"garbage bytes",
         [](const fs::path& file) { WriteBytes(file, std::string("not a store \x01\x02\xff", 16) + std::string(3000, 'x')); }},
        {"another program's database",
         [](const fs::path& file) { Exec(file, "CREATE TABLE scores (player TEXT, points INTEGER)"); }},
        {"prefs table of another layout",
         [](const fs::path& file) { Exec(file, "CREATE TABLE prefs (key TEXT, value); INSERT INTO prefs VALUES ('a', 1)"); }},
        {"damaged pages",
         [](const fs::path& file) {
             {
                 auto store = Store::Open(file.parent_path());
                 // 300 values of 100 bytes make the file larger than the three blocks of 4096
                 // bytes needed below. The store closes at the end of the block, before the file
                 // is read and altered.
                 for (int i = 0; i < 300; ++i) store->SetString("key" + std::to_string(i), std::string(100, 'v'));
             }
             std::string bytes = ReadBytes(file);
             ASSERT_GT(bytes.size(), 3 * 4096u);
             // Overwrites bytes 4096 to 12287 and keeps the first 4096, so the SQLite header is
             // intact and the damage lies further inside.
             std::fill(bytes.begin() + 4096, bytes.begin() + 3 * 4096, '\x5a');
             WriteBytes(file, bytes);
         }},
    };
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.name);
        const fs::path dir = dir_ / damage.name;
        const fs::path file = dir / "prefs.db";
        fs::create_directories(dir);
        damage.make(file);
        // Taken before the store sees the file, to prove later that moving it aside kept every
        // byte.
        const std::string damagedBytes = ReadBytes(file);

        ErrorLines errors;
        {
            auto store = Store::Open(dir);
            // One line must name both the file and the place it was moved to, so that the player
            // can find the old data.
            ASSERT_EQ(errors.lines.size(), 1u);
            EXPECT_NE(errors.lines[0].find(file.string()), std::string::npos) << errors.lines[0];
            EXPECT_NE(errors.lines[0].find(file.string() + ".damaged-1"), std::string::npos) << errors.lines[0];
            EXPECT_TRUE(store->All().empty());
            store->SetInt("fresh", 1);
        }
        EXPECT_EQ(ReadBytes(dir / "prefs.db.damaged-1"), damagedBytes);
        EXPECT_EQ(Store::Open(dir)->All(), (Entries{{"fresh", 1}}));
        // The sink was still listening during the reopening above, so an unchanged count shows
        // that the fresh store opened without complaint.
        EXPECT_EQ(errors.lines.size(), 1u);
    }
}

TEST_F(StoreTest, EachDamagedFileTakesTheNextFreeNameWithItsLogFiles) {
    const fs::path file = dir_ / "prefs.db";
    fs::create_directories(dir_);
    WriteBytes(file, "first damage");
    // The log and index must move together with their database. Left under the old names, they
    // would lie beside the new store's file.
    WriteBytes(dir_ / "prefs.db-wal", "first log");
    WriteBytes(dir_ / "prefs.db-shm", "first index");
    // The returned store is dropped at once and closes, so the test can then overwrite the new
    // prefs.db with the second damage.
    Store::Open(dir_);
    EXPECT_EQ(ReadBytes(dir_ / "prefs.db.damaged-1"), "first damage");
    EXPECT_EQ(ReadBytes(dir_ / "prefs.db.damaged-1-wal"), "first log");
    EXPECT_EQ(ReadBytes(dir_ / "prefs.db.damaged-1-shm"), "first index");

    WriteBytes(file, "second damage");
    ErrorLines errors;
    auto store = Store::Open(dir_);
    ASSERT_EQ(errors.lines.size(), 1u);
    EXPECT_NE(errors.lines[0].find(file.string() + ".damaged-2"), std::string::npos) << errors.lines[0];
    EXPECT_EQ(ReadBytes(dir_ / "prefs.db.damaged-2"), "second damage");
    // The second move must take a free name and leave the earlier file alone.
    EXPECT_EQ(ReadBytes(dir_ / "prefs.db.damaged-1"), "first damage");
    EXPECT_TRUE(store->All().empty());
}

TEST_F(StoreTest, UnusableDirectoryWorksInMemory) {
    // A regular file where a directory should be: not even root can create the store.
    fs::create_directories(dir_);
    WriteBytes(dir_ / "blocker", "a file");
    const fs::path dataDir = dir_ / "blocker" / "data";

    ErrorLines errors;
    auto store = Store::Open(dataDir);
    EXPECT_EQ(errors.lines.size(), 1u);
    // The path still names the intended file, although nothing can exist there.
    EXPECT_EQ(store->path(), dataDir / "prefs.db");
    store->SetInt("laps", 3);
    store->SetString("car", "buggy");
    store->Save();
    EXPECT_EQ(store->All(), (Entries{{"car", "buggy"}, {"laps", 3}}));
    // Writes and Save in memory add no errors; the failure was reported once, at opening.
    EXPECT_EQ(errors.lines.size(), 1u);
}

TEST_F(StoreTest, FailedWriteIsLoggedAndTheValueStillChanges) {
    auto store = Store::Open(dir_);
    store->SetInt("laps", 1);
    // Another program pulls the table away, so the next write fails inside SQLite.
    Exec(dir_ / "prefs.db", "DROP TABLE prefs");

    ErrorLines errors;
    store->SetInt("laps", 2);
    // The error must name the key, while the running store already gives the new value, 2,
    // although the table is gone.
    ASSERT_EQ(errors.lines.size(), 1u);
    EXPECT_NE(errors.lines[0].find("laps"), std::string::npos) << errors.lines[0];
    EXPECT_EQ(store->GetInt("laps"), 2);
}

// A file that is there but cannot be opened holds the player's progress: the store never
// stands in for it with an empty one. It refuses, says so, and writes nothing anywhere.
TEST_F(StoreTest, AFileThatCannotBeOpenedIsRefusedNeverReplacedByAnEmptyOne) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& file)> make;
        // Permissions do not stop root, so this case needs a child that has given up its rights. A
        // directory in the file's place cannot be opened by root either.
        bool needsUnprivileged;
    };
    const std::vector<Case> cases = {
        {"a directory named prefs.db", [](const fs::path& file) { fs::create_directories(file / "inside"); }, false},
        {"a file nobody may read",
         [](const fs::path& file) {
             Store::Open(file.parent_path())->SetInt("laps", 7);
             // The directory is opened up so that the child can reach it, which leaves the file's
             // own permissions as the one obstacle.
             AllowEveryone(file.parent_path());
             fs::permissions(file, fs::perms::none, fs::perm_options::replace);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = dir_ / c.name;
        const fs::path file = dir / "prefs.db";
        fs::create_directories(dir);
        c.make(file);
        const std::string seen = InChild(c.needsUnprivileged ? GiveUpRights : [] { return std::string(); }, [&] {
            StoreLines lines;
            auto store = Store::Open(dir);
            store->SetInt("laps", 1);
            store->Save();
            return Describe(*store, lines.lines);
        });
        // The skip ends the whole test, not just this case.
        if (seen.rfind("skip:", 0) == 0) GTEST_SKIP() << seen;
        // The value 1 comes from this run's memory; the 7 saved in the unreadable file must not be
        // replaced or hidden without a word.
        EXPECT_EQ(FirstLine(seen), "refused | laps=1 | 1 lines") << seen;
        EXPECT_NE(seen.find("error: prefs store: " + file.string()), std::string::npos) << seen;
        EXPECT_NE(seen.find("not start"), std::string::npos) << seen;
        EXPECT_FALSE(fs::exists(file.string() + ".damaged-1"));
        // Gives the permissions back, so that the reopening below can read the file and the
        // cleanup can remove it.
        AllowEveryone(file);
    }
    // What the file held is all still there.
    EXPECT_EQ(Store::Open(dir_ / "a file nobody may read")->All(), (Entries{{"laps", 7}}));
}

// A link planted where the store or one of its log files goes is not followed: the store is
// refused (as a file it cannot open), and the file the link names is never written.
TEST_F(StoreTest, ALinkWhereTheStoreGoesIsRefusedAndNeverFollowed) {
    // The empty part is the database itself; the others are the log and index names that SQLite
    // uses beside it. With "-wal", for example, prefs.db does not exist and only its log name is a
    // link.
    for (const char* part : {"", "-wal", "-shm"}) {
        SCOPED_TRACE(std::string("prefs.db") + part);
        const fs::path dir = dir_ / (std::string("link") + part);
        fs::create_directories(dir);
        { std::ofstream(dir / "victim") << "someone else's\n"; }
        fs::create_symlink(dir / "victim", dir / (std::string("prefs.db") + part));
        StoreLines lines;
        auto store = Store::Open(dir);
        store->SetInt("laps", 1);
        store->Save();
        EXPECT_EQ(store->mode(), Store::Mode::Refused);
        ASSERT_EQ(lines.lines.size(), 1u);
        EXPECT_NE(lines.lines[0].find("is a symbolic link"), std::string::npos) << lines.lines[0];
        std::ifstream in(dir / "victim");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "someone else's\n");
    }
}

// A read-only disk: the saved progress is played with, the store says once that this run's
// progress will not be saved, and nothing on the disk changes. A run killed earlier may
// have left its last writes in the log beside the file; they are read too.
TEST_F(StoreTest, OnAReadOnlyDiskTheSavedProgressIsPlayedAndNothingIsWritten) {
    struct Case {
        const char* name;
        bool killedWithALog;
    };
    for (const Case c : {Case{"closed cleanly", false}, Case{"killed with a log", true}}) {
        SCOPED_TRACE(c.name);
        const fs::path dir = dir_ / c.name;
        if (c.killedWithALog) {
            const pid_t child = fork();
            // The killed run leaves its log behind, while the other case closes the store
            // normally.
            if (child == 0) {
                auto store = Store::Open(dir);
                store->SetInt("laps", 12);
                store->SetString("car", "buggy");
                raise(SIGKILL);
            }
            waitpid(child, nullptr, 0);
            ASSERT_TRUE(fs::exists(dir / "prefs.db-wal"));
        } else {
            auto store = Store::Open(dir);
            store->SetInt("laps", 12);
            store->SetString("car", "buggy");
        }
        std::map<fs::path, std::string> before;
        for (const auto& entry : fs::directory_iterator(dir)) {
            // The content is recorded before the write permission goes, with the log files
            // included if there are any.
            before[entry.path()] = ReadBytes(entry.path());
            fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                            fs::perm_options::replace);
        }
        // Without write permission on the directory itself, the child cannot create new files
        // beside the database either.
        fs::permissions(dir, fs::perms::all & ~(fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write),
                        fs::perm_options::replace);

        const std::string seen = InChild(GiveUpRights, [&] {
            StoreLines lines;
            auto store = Store::Open(dir);
            // Described before the writes, so that the saved values and the opening message are
            // kept apart from what this run changes.
            const std::string opened = Describe(*store, lines.lines);
            store->SetInt("laps", 13);
            store->SetInt("new", 1);
            store->Save();
            return opened + "\nafter: " + Describe(*store, lines.lines);
        });
        if (seen.rfind("skip:", 0) == 0) GTEST_SKIP() << seen;
        EXPECT_EQ(FirstLine(seen), "read-only | car=buggy laps=12 | 1 lines") << seen;
        EXPECT_NE(seen.find("not be saved"), std::string::npos) << seen;
        // The new values are visible to the game, and the three later calls have added no second
        // message.
        EXPECT_NE(seen.find("after: read-only | car=buggy laps=13 new=1 | 1 lines"), std::string::npos) << seen;

        AllowEveryone(dir);
        std::map<fs::path, std::string> after;
        for (const auto& entry : fs::directory_iterator(dir)) {
            after[entry.path()] = ReadBytes(entry.path());
            AllowEveryone(entry.path());
        }
        EXPECT_EQ(after.size(), before.size());
        // Comparing names and bytes together catches a changed, added or removed file.
        EXPECT_TRUE(after == before) << "the files changed";
    }
}

// A full disk: the game goes on with its values, the store says once that writes fail, and
// what is on the disk stays whole. Once there is room again the missed writes are made.
TEST_F(StoreTest, OnAFullDiskWritesFailOnceSaidAndNothingOnDiskIsLost) {
    {
        auto store = Store::Open(dir_);
        for (int i = 0; i < 20; ++i) store->SetString("key" + std::to_string(i), std::string(200, 'a'));
        store->SetInt("laps", 3);
        store->Save();
    }
    // Measured after the store has closed, and used as the limit for each file the child writes.
    const auto fileSize = fs::file_size(dir_ / "prefs.db");
    // The setup does nothing here: the limit must come after opening, or the opening itself might
    // fail instead of the writes.
    const std::string seen = InChild([] { return std::string(); }, [&] {
        StoreLines lines;
        auto store = Store::Open(dir_);
        // The disk fills once the store is open: its log can hardly grow any more.
        if (std::string skip = DiskFullAt(fileSize)(); !skip.empty()) return skip;
        // Every value changes from 'a' to 'b', so old and new data can be told apart afterwards.
        for (int i = 0; i < 20; ++i) store->SetString("key" + std::to_string(i), std::string(200, 'b'));
        store->SetInt("laps", 4);
        store->Save();
        const std::string full = Describe(*store, lines.lines);
        // Room again: the next write makes up for the ones that failed.
        struct rlimit unlimited {RLIM_INFINITY, RLIM_INFINITY};
        // Allowed without special rights because DiskFullAt lowered only the soft limit.
        setrlimit(RLIMIT_FSIZE, &unlimited);
        store->SetInt("laps", 5);
        return full + "\nroom again: " + std::to_string(lines.lines.size()) + " lines";
    });
    if (seen.rfind("skip:", 0) == 0) GTEST_SKIP() << seen;
    // The mode stays "disk": a failed write does not turn the store into a memory store. key0
    // comes first in key order and laps last.
    EXPECT_NE(FirstLine(seen).find("disk | key0=bbbb"), std::string::npos) << seen;
    EXPECT_NE(FirstLine(seen).find("laps=4 | 1 lines"), std::string::npos) << seen;
    EXPECT_NE(seen.find("error: prefs store: could not write"), std::string::npos) << seen;
    // The count goes from one to two, so the recovery adds a single line, however many writes were
    // missed.
    EXPECT_NE(seen.find("room again: 2 lines"), std::string::npos) << seen;

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2((dir_ / "prefs.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* check = nullptr;
    // Examines the file through a read-only connection of its own, without relying on the store.
    // SQLite answers with a single "ok" when it finds no damage.
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    // The statement has to be finalized first, or SQLite refuses to close the connection.
    sqlite3_finalize(check);
    sqlite3_close(db);
    auto store = Store::Open(dir_);
    EXPECT_EQ(store->GetInt("laps"), 5);
    // key19 was written only while the limit held, so finding 'b' here shows that the write of
    // laps=5 brought the missed ones with it.
    EXPECT_EQ(store->GetString("key19"), std::string(200, 'b'));
}

}  // namespace
