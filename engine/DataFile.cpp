/*
 * Reads a file whole, checking its size before a buffer is allocated, and turns each refusal into
 * an empty result with a reason.
 */
#include "engine/DataFile.h"

#include <fstream>
#include <system_error>

namespace engine {

namespace fs = std::filesystem;

namespace {

void Say(std::string* why, std::string text) {
    if (why) *why = std::move(text);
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
    // The size was taken before the open, so the file may have shrunk since; with 100 bytes
    // expected and 60 read, this drops the 40 zero bytes left over.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

}  // namespace engine
