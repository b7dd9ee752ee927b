#pragma once
// Whole files of the data directory beside the store (the ghosts of best runs), read in one
// go; they are written with engine/Files.h, so a crash or a full disk leaves either the old
// file or the new one. Nothing here throws; what went wrong comes back as text.
#include <filesystem>
#include <optional>
#include <string>

namespace engine {

// The file's bytes, or nothing when it is missing or cannot be read (`why` says which);
// a file larger than `maxBytes` is not read.
std::optional<std::string> ReadDataFile(const std::filesystem::path& path, std::size_t maxBytes, std::string* why = nullptr);

}  // namespace engine
