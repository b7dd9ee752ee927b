#include "engine/DataFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

namespace engine {

namespace fs = std::filesystem;

namespace {

void Say(std::string* why, std::string text) {
    if (why) *why = std::move(text);
}

std::string Reason() { return std::strerror(errno); }

// A directory entry (a rename into it) is only durable once the directory itself is synced.
void SyncDirectory(const fs::path& dir) {
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::optional<std::string> ReadDataFile(const fs::path& path, std::size_t maxBytes, std::string* why) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) {
        Say(why, ec == std::errc::no_such_file_or_directory ? "missing" : ec.message());
        return std::nullopt;
    }
    if (size > maxBytes) {
        Say(why, std::to_string(size) + " bytes, more than " + std::to_string(maxBytes));
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Say(why, "cannot be opened");
        return std::nullopt;
    }
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

bool WriteDataFileAtomically(const fs::path& path, const std::string& bytes, std::string* why) {
    std::error_code ec;
    const fs::path dir = path.parent_path();
    if (!dir.empty()) fs::create_directories(dir, ec);
    if (ec) {
        Say(why, "cannot create " + dir.string() + " (" + ec.message() + ")");
        return false;
    }
    const fs::path temporary = path.string() + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        Say(why, "cannot create " + temporary.string() + " (" + Reason() + ")");
        return false;
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    const bool whole = written == bytes.size();
    const std::string writeReason = whole ? std::string() : Reason();
    const bool synced = whole && ::fsync(fd) == 0;
    ::close(fd);
    if (!whole || !synced) {
        Say(why, "cannot write " + temporary.string() + " (" + (whole ? Reason() : writeReason) + ")");
        fs::remove(temporary, ec);
        return false;
    }
    fs::rename(temporary, path, ec);
    if (ec) {
        Say(why, "cannot rename " + temporary.string() + " to " + path.filename().string() + " (" + ec.message() + ")");
        fs::remove(temporary, ec);
        return false;
    }
    SyncDirectory(dir);
    return true;
}

}  // namespace engine
