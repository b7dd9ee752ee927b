#pragma once
// Writing files so that a failure never leaves half of one, and never through a symbolic
// link that someone planted where the file goes.
//
// A whole file (a page, a table, a picture, a sound) is written under a temporary name
// beside its place, made fresh for it, and renamed over the place only once every byte is
// in: the place holds the old file or the new one, never part of one, and a link standing
// there is replaced rather than followed. A log line is appended in one write to a file
// opened without following a link; a write the disk cuts short is taken back, so the log
// holds whole lines only. Every error says the system's reason.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace engine::files {

// The system's reason for `error` (an errno value), as a player reads it.
std::string Reason(int error);

// A file written under a temporary name and put in its place by Commit.
class WholeFile {
public:
    explicit WholeFile(std::filesystem::path path);
    ~WholeFile();  // without Commit, the temporary file goes and the place is untouched
    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;

    bool ok() const { return error_.empty(); }
    // Why the file cannot be written ("cannot write PATH: REASON"), or empty.
    const std::string& error() const { return error_; }
    const std::string& reason() const { return reason_; }  // the system's reason alone
    bool Write(const void* data, std::size_t size);
    bool Write(std::string_view text) { return Write(text.data(), text.size()); }
    // Overwrites bytes already written (a header whose sizes are known at the end).
    bool WriteAt(std::uint64_t offset, const void* data, std::size_t size);
    // Puts the file in its place; false (with error()) when any step failed.
    bool Commit();

private:
    void Fail(int error);

    std::filesystem::path path_, temp_;
    int fd_ = -1;
    bool committed_ = false;
    std::string error_, reason_;
};

// Writes `bytes` as the whole of `path`. Returns the error, or empty when written.
std::string WriteWhole(const std::filesystem::path& path, std::string_view bytes);

// Appends `line` (which ends in a newline) to `file` in one write, creating the file when
// missing. A symbolic link at `file` is refused. When the disk takes only part of the line,
// the file is cut back to where it was. Returns the system's reason when the line is not
// in, or empty.
std::string AppendLine(const std::filesystem::path& file, std::string_view line);

// Reads the whole of `path` into `text`: a file, or a pipe or device read to its end, of at
// most `maxBytes` (a directory, /dev/zero or a file of gigabytes is refused rather than
// read without end). Returns why it cannot be read ("is a directory", "is larger than N
// bytes", the system's reason), or empty. "-" reads standard input.
std::string ReadText(const std::filesystem::path& path, std::size_t maxBytes, std::string& text);

}  // namespace engine::files
