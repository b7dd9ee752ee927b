/*
 * Builds a PNG in memory and hands it over to be written in one go. WritePng filters the rows,
 * compresses them as one zlib stream and wraps the result in chunks, with Chunk and Put32 doing
 * the framing.
 */
#include "app/render/Png.h"

#include "engine/Files.h"

#include <array>
#include <fstream>
#include <string>

#include <zlib.h>

namespace app::render {

namespace {

// PNG stores its numbers with the highest byte first: 258 becomes 0, 0, 1, 2.
void Put32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char((v >> shift) & 0xff));
}

// The length counts the data alone, while the checksum covers type and data, hence `start` after
// the length. `type` has to have four characters.
void Chunk(std::string& out, const char* type, const std::string& data) {
    Put32(out, std::uint32_t(data.size()));
    const std::size_t start = out.size();
    out.append(type, 4);
    out += data;
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(out.data() + start), uInt(out.size() - start));
    Put32(out, std::uint32_t(crc));
}

}  // namespace

std::string WritePng(const std::filesystem::path& path, int width, int height, const std::vector<std::uint8_t>& rgba) {
    if (width <= 0 || height <= 0 || rgba.size() != std::size_t(width) * std::size_t(height) * 4)
        return "cannot write the picture " + path.string() + ": no pixels";
    // Each row starts with its filter byte: "Sub" (each byte less the one to its left)
    // packs the smooth gradients of a rendered frame far better than none.
    const std::size_t stride = std::size_t(width) * 4;
    std::string raw;
    raw.reserve((stride + 1) * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = rgba.data() + std::size_t(y) * stride;
        raw.push_back(1);
        // A row's first pixel has no left neighbour and goes in as it is. Differences wrap at 256:
        // 10 after 250 is stored as 16, and 250 + 16 wraps back to 10.
        for (std::size_t i = 0; i < stride; ++i) raw.push_back(char(i < 4 ? row[i] : std::uint8_t(row[i] - row[i - 4])));
    }
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
                  uLong(raw.size()), 6) != Z_OK)
        return "cannot write the picture " + path.string() + ": compression failed";
    // compress2 has replaced the capacity in packedSize with the length used.
    packed.resize(packedSize);

    std::string file("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    Put32(header, std::uint32_t(width));
    Put32(header, std::uint32_t(height));
    // The explicit length keeps the zero bytes, at which a plain literal would end.
    header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter set, no interlace
    Chunk(file, "IHDR", header);
    Chunk(file, "IDAT", packed);
    Chunk(file, "IEND", "");
    return engine::files::WriteWhole(path, file);
}

}  // namespace app::render
