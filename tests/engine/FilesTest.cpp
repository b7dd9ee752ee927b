// Whole files (the report, its tables, shots, sound files): a failed write leaves the old
// file and no scrap, a link where the file goes is replaced rather than followed, and the
// error says the system's reason.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/Files.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct WholeCase {
    const char* name;
    const char* target;   // where the file goes, under the test's directory
    long fileSizeLimit;   // bytes a file may grow to (a full disk); 0: none
    bool link;            // the target is a link to another file
    const char* reason;   // empty: written
};

class WholeFiles : public testing::TestWithParam<WholeCase> {};

TEST_P(WholeFiles, AreAllOrNothingAndNeverFollowALink) {
    const WholeCase& c = GetParam();
    const fs::path dir = fs::temp_directory_path() / ("dustline-files-" + std::string(c.name) + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path target = dir / c.target;
    std::ofstream(dir / "victim") << "someone else's\n";
    if (c.link) fs::create_symlink(dir / "victim", target);
    else if (target.parent_path() == dir) std::ofstream(target) << "old\n";
    const std::string bytes(64 * 1024, 'n');

    int fd[2];
    ASSERT_EQ(::pipe(fd), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        if (c.fileSizeLimit > 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{static_cast<rlim_t>(c.fileSizeLimit), static_cast<rlim_t>(c.fileSizeLimit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        const std::string error = engine::files::WriteWhole(target, bytes);
        (void)!::write(fd[1], error.data(), error.size());
        ::_exit(0);
    }
    ::close(fd[1]);
    std::string error;
    char buffer[1024];
    for (ssize_t n; (n = ::read(fd[0], buffer, sizeof buffer)) > 0;) error.append(buffer, static_cast<std::size_t>(n));
    ::close(fd[0]);
    ::waitpid(child, nullptr, 0);

    EXPECT_EQ(Read(dir / "victim"), "someone else's\n") << "the link was followed";
    if (std::string(c.reason).empty()) {
        EXPECT_EQ(error, "");
        EXPECT_FALSE(fs::is_symlink(target));
        EXPECT_TRUE(Read(target) == bytes);
    } else {
        EXPECT_EQ(error, "cannot write " + target.string() + ": " + c.reason);
        if (fs::exists(target)) {
            EXPECT_EQ(Read(target), "old\n") << "the old file stays whole";
        }
    }
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_NE(entry.path().filename().string().front(), '.') << "a scrap is left: " << entry.path();
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WholeFiles,
    testing::Values(WholeCase{"Written", "page.html", 0, false, ""},
                    WholeCase{"FullDisk", "page.html", 4096, false, "File too large"},
                    WholeCase{"LinkInItsPlace", "page.html", 0, true, ""},
                    WholeCase{"NoDirectory", "missing/page.html", 0, false, "No such file or directory"}),
    [](const testing::TestParamInfo<WholeCase>& param) { return std::string(param.param.name); });

}  // namespace
