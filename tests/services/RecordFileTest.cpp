// The record files the simulated back ends append to (analytics.jsonl, attribution.jsonl)
// when the disk will not take them: whole lines only, one error line a spell with the
// system's reason, every lost record counted, and never a write through a planted link.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/Log.h"
#include "services/SimSupport.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Appended {
    std::uint64_t lost = 0;
    std::string errors;  // the error lines the log heard, one a line
};

// Appends `records` records to `file` with a size limit on every file the process writes
// (a disk that fills up), in a child process so that the limit stays there.
Appended AppendInChild(const fs::path& file, int records, long fileSizeLimit) {
    int fd[2];
    if (::pipe(fd) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fd[0]);
        if (fileSizeLimit > 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        std::string errors;
        engine::Log().AddSink([&](engine::LogLevel level, std::string_view text) {
            if (level == engine::LogLevel::Error) errors += std::string(text) + "\n";
        });
        std::uint64_t lost = 0;
        {
            services::sim::RecordFile log(file);
            for (int i = 0; i < records; ++i)
                log.Append({{"name", "LVL_ST_" + std::to_string(100 + i).substr(1)}, {"params", {{"pad", std::string(40, 'p')}}}});
            lost = log.lost();
        }
        const std::string report = std::to_string(lost) + "\n" + errors;
        (void)!::write(fd[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(fd[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd[0]);
    ::waitpid(child, nullptr, 0);
    Appended out;
    const auto newline = text.find('\n');
    if (newline == std::string::npos) return out;
    out.lost = std::stoull(text.substr(0, newline));
    out.errors = text.substr(newline + 1);
    return out;
}

int Lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

struct RefusedCase {
    const char* name;
    long fileSizeLimit;  // 0: none
    bool link;           // the file's place holds a link to another file
    const char* reason;  // the system's reason, in the error line
    int kept;            // records that reach the file
};

class RecordFileRefused : public testing::TestWithParam<RefusedCase> {};

TEST_P(RecordFileRefused, KeepsWholeLinesSaysItOnceAndCountsTheLoss) {
    const RefusedCase& c = GetParam();
    const fs::path dir = fs::temp_directory_path() / ("dustline-records-" + std::string(c.name) + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path file = dir / "analytics.jsonl";
    std::ofstream(dir / "victim") << "someone else's\n";
    if (c.link) fs::create_symlink(dir / "victim", file);

    const Appended run = AppendInChild(file, 100, c.fileSizeLimit);
    EXPECT_EQ(run.lost, 100u - static_cast<unsigned>(c.kept));
    // One line when the spell began, one with the count when the file closed.
    EXPECT_EQ(Lines(run.errors), 2) << run.errors;
    EXPECT_NE(run.errors.find("Could not append to " + file.string() + " (" + c.reason), std::string::npos)
        << run.errors;
    EXPECT_NE(run.errors.find(std::to_string(run.lost) + " records could not be appended"), std::string::npos)
        << run.errors;
    EXPECT_EQ(Read(dir / "victim"), "someone else's\n") << "the link was followed";

    const std::string text = c.link ? std::string() : Read(file);
    EXPECT_EQ(Lines(text), c.kept);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        EXPECT_FALSE(nlohmann::json::parse(line, nullptr, false).is_discarded()) << "a torn line: " << line;
    EXPECT_TRUE(text.empty() || text.back() == '\n');
    fs::remove_all(dir);
}

// Each record is 82 bytes as a line; 1000 bytes hold 12 of them and part of the 13th.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordFileRefused,
    testing::Values(RefusedCase{"FullDisk", 1000, false, "File too large", 12},
                    RefusedCase{"PlantedLink", 0, true, "it is a symbolic link", 0}),
    [](const testing::TestParamInfo<RefusedCase>& param) { return std::string(param.param.name); });

TEST(RecordFile, SaysWhenWritesWorkAgainAndHowManyWereLost) {
    const fs::path dir = fs::temp_directory_path() / ("dustline-records-again-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "analytics.jsonl");  // a directory in the way: nothing can be appended
    std::string lines;
    const int sink = engine::Log().AddSink([&](engine::LogLevel, std::string_view text) { lines += std::string(text) + "\n"; });
    {
        services::sim::RecordFile log(dir / "analytics.jsonl");
        log.Append({{"name", "a"}});
        log.Append({{"name", "b"}});
        fs::remove_all(dir / "analytics.jsonl");
        log.Append({{"name", "c"}});
        EXPECT_EQ(log.lost(), 2u);
    }
    engine::Log().RemoveSink(sink);
    EXPECT_EQ(Lines(lines), 2) << lines;
    EXPECT_NE(lines.find("work again; 2 records were lost"), std::string::npos) << lines;
    EXPECT_EQ(Read(dir / "analytics.jsonl"), "{\"name\":\"c\"}\n");
    fs::remove_all(dir);
}

}  // namespace
