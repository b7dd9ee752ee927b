/*
 * Writes files either through a temporary file renamed into place or by a single append, and reads
 * a file or standard input up to a size limit. A WholeFile opens its temporary file on
 * construction, takes Write and WriteAt calls in any number, and is finished by Commit. The first
 * error is kept, and every later step checks it, so a caller may ignore the results in between and
 * look only at the end. The free functions report through their returned text, where empty means
 * success.
 */
#include "engine/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace engine::files {

namespace {

// write() until every byte is in, or the error that stopped it.
int WriteAll(int fd, const char* data, std::size_t size) {
    // A write may take fewer bytes than asked, so the loop moves on by what went in. An
    // interrupted call is simply repeated, and a write of 0 bytes counts as a full disk, since
    // retrying it could loop forever.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return ENOSPC;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace

std::string Reason(int error) {
    if (error == ELOOP) return "it is a symbolic link, which is not followed";
    return std::strerror(error);
}

WholeFile::WholeFile(std::filesystem::path path) : path_(std::move(path)) {
    const std::filesystem::path dir = path_.has_parent_path() ? path_.parent_path() : std::filesystem::path(".");
    // The temporary file shares the target's directory because rename cannot cross filesystems:
    // "out/a.txt" gives "out/.a.txt.XXXXXX", whose X's mkostemp replaces in place.
    std::string pattern = (dir / ("." + path_.filename().string() + ".XXXXXX")).string();
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) {
        Fail(errno);
        return;
    }
    temp_ = pattern;
    // mkstemp makes it private to its owner; the finished file reads as any new file would.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_, 0666 & ~mask);
}

WholeFile::~WholeFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

void WholeFile::Fail(int error) {
    // Only the first failure is kept; later ones are usually its consequences.
    if (!error_.empty()) return;
    reason_ = Reason(error);
    error_ = "cannot write " + path_.string() + ": " + reason_;
}

bool WholeFile::Write(const void* data, std::size_t size) {
    if (!ok()) return false;
    if (const int error = WriteAll(fd_, static_cast<const char*>(data), size)) Fail(error);
    return ok();
}

bool WholeFile::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
    if (!ok()) return false;
    // The end position is remembered and restored below, so the next Write continues after the
    // last byte rather than after the patch.
    const off_t end = ::lseek(fd_, 0, SEEK_CUR);
    if (end < 0 || ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
        Fail(errno);
        return false;
    }
    if (const int error = WriteAll(fd_, static_cast<const char*>(data), size)) Fail(error);
    if (ok() && ::lseek(fd_, end, SEEK_SET) < 0) Fail(errno);
    return ok();
}

bool WholeFile::Commit() {
    if (committed_) return ok();
    // Closing can report a delayed write error, so it comes before the rename. The descriptor is
    // then forgotten even on failure, which keeps the destructor from closing it again.
    if (ok() && ::close(fd_) != 0) Fail(errno);
    fd_ = -1;
    if (ok() && ::rename(temp_.c_str(), path_.c_str()) != 0) Fail(errno);
    committed_ = ok();
    if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
    return ok();
}

std::string WriteWhole(const std::filesystem::path& path, std::string_view bytes) {
    WholeFile file(path);
    file.Write(bytes);
    file.Commit();
    return file.error();
}

std::string AppendLine(const std::filesystem::path& file, std::string_view line) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return Reason(errno);
    struct stat st {};
    std::string error;
    if (::fstat(fd, &st) != 0) {
        error = Reason(errno);
    } else if (!S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode)) {
        error = "not a regular file";
    } else if (const int failed = WriteAll(fd, line.data(), line.size())) {
        error = Reason(failed);
        // Whatever part of the line went in is taken back: the log keeps whole lines.
        if (S_ISREG(st.st_mode)) {
            struct stat now {};
            // With 100 bytes before and a 20-byte line, a size of 112 is cut back to 100. Growth
            // of 20 or more cannot be this partial line alone, so the file is left as it is.
            if (::fstat(fd, &now) == 0 && now.st_size > st.st_size &&
                now.st_size - st.st_size < static_cast<off_t>(line.size()))
                (void)::ftruncate(fd, st.st_size);
        }
    }
    ::close(fd);
    return error;
}

std::string ReadText(const std::filesystem::path& path, std::size_t maxBytes, std::string& text) {
    text.clear();
    const bool standardInput = path == "-";
    const int fd = standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Reason(errno);
    std::string error;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = Reason(errno);
    } else if (S_ISDIR(st.st_mode)) {
        error = "it is a directory";
    } else if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > maxBytes) {
        error = "it is larger than " + std::to_string(maxBytes) + " bytes";
    } else {
        char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = Reason(errno);
                break;
            }
            if (n == 0) break;
            // Pipes and devices have no size to check beforehand, and a file may grow while being
            // read, so the limit is checked again for each block. Exactly maxBytes is still
            // accepted.
            if (text.size() + static_cast<std::size_t>(n) > maxBytes) {
                error = "it is larger than " + std::to_string(maxBytes) + " bytes";
                break;
            }
            text.append(buffer, static_cast<std::size_t>(n));
        }
    }
    if (!standardInput) ::close(fd);
    if (!error.empty()) text.clear();
    return error;
}

}  // namespace engine::files
