#pragma once
// A small stable hash, so that generated ground, scenery and their looks repeat for the
// same level on every run and in every front end.
#include <cstdint>

namespace app::view {

inline std::uint32_t Mix(std::uint32_t h) {
    h ^= h >> 16;
    h *= 0x7feb352dU;
    h ^= h >> 15;
    h *= 0x846ca68bU;
    h ^= h >> 16;
    return h;
}
// A value in [0, 1) from a hash.
inline float Unit(std::uint32_t h) { return float(Mix(h) & 0xffffff) / float(0x1000000); }

}  // namespace app::view
