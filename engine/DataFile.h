#pragma once
// Whole files of the data directory beside the store (the ghosts of best runs): read in one
// go, and written so that a crash or a full disk leaves either the old file or the new one,
// never a torn mix. Nothing here throws; what went wrong comes back as text.
#include <filesystem>
#include <optional>
#include <string>

namespace engine {

// The file's bytes, or nothing when it is missing or cannot be read (`why` says which);
// a file larger than `maxBytes` is not read.
std::optional<std::string> ReadDataFile(const std::filesystem::path& path, std::size_t maxBytes, std::string* why = nullptr);

// Writes `bytes` to a new file beside `path`, flushes it to the disk and renames it over
// `path`, creating the directory if it is missing. False, with `why`, when any step
// failed; the old file is then as it was.
bool WriteDataFileAtomically(const std::filesystem::path& path, const std::string& bytes, std::string* why = nullptr);

}  // namespace engine
