#pragma once
// PNG files of rendered frames (8-bit RGBA, zlib through the system's libz).
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace app::render {

// Writes width x height RGBA pixels, top row first, as a whole file (see engine/Files.h).
// Returns why the file cannot be written, or empty.
std::string WritePng(const std::filesystem::path& path, int width, int height, const std::vector<std::uint8_t>& rgba);

}  // namespace app::render
