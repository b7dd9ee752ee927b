#pragma once
// Running the dustline program itself from a test, as a shell would: forked and executed,
// its standard output and standard error sent to files.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace programkit {

namespace fs = std::filesystem;

inline std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Program {
    std::vector<std::string> args = {};  // after the program's name
    fs::path out = {}, err = {};         // where its standard output and error go (empty: the test's)
    fs::path dir = {};                   // the directory it runs in (empty: the test's)
    std::vector<std::string> env = {};   // "NAME=VALUE" is set, "NAME" unset
    bool ownGroup = false;               // a process group of its own, for kill(-pid, ...) of all it starts
    std::function<void()> beforeExec = {};  // runs in the child first (it knows its process id)
};

namespace detail {
inline void SendTo(const fs::path& file, int fd) {
    if (file.empty()) return;
    const int opened = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (opened < 0) ::_exit(126);
    ::dup2(opened, fd);
    ::close(opened);
}
}  // namespace detail

// Starts the program; its process id.
inline pid_t Start(const Program& p) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (p.ownGroup) ::setpgid(0, 0);
        if (!p.dir.empty() && ::chdir(p.dir.c_str()) != 0) ::_exit(126);
        for (const std::string& e : p.env) {
            const auto eq = e.find('=');
            if (eq == std::string::npos) ::unsetenv(e.c_str());
            else ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
        if (p.beforeExec) p.beforeExec();
        detail::SendTo(p.out, 1);
        detail::SendTo(p.err, 2);
        std::vector<char*> argv{const_cast<char*>(DUSTLINE_BINARY)};
        for (const std::string& a : p.args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(DUSTLINE_BINARY, argv.data());
        ::_exit(127);
    }
    return pid;
}

inline int ShellStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// Waits for it to end; its exit status, or 128 + the signal that ended it.
inline int Wait(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return ShellStatus(status);
}

// Waits at most `limit`; its status as Wait gives it, or -1 when it was still running (it
// is then killed).
inline int WaitAtMost(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return ShellStatus(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

struct Ran {
    int status = -1;
    std::string out, err;
};

// Runs it to its end in `dir`, its outputs in the files "stdout" and "stderr" there.
inline Ran Run(const fs::path& dir, std::vector<std::string> args, std::function<void()> beforeExec = {}) {
    Ran ran;
    ran.status = Wait(Start({.args = std::move(args), .out = dir / "stdout", .err = dir / "stderr", .dir = dir,
                             .beforeExec = std::move(beforeExec)}));
    ran.out = Read(dir / "stdout");
    ran.err = Read(dir / "stderr");
    return ran;
}

}  // namespace programkit
