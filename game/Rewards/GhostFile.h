#pragma once
// The ghost of a best run: the vehicle's pose through the run, kept as a file of the data
// directory ("ghosts/<mode>-<level number>.ghost") and replayed beside the player.
//
// A ghost holds a pose about every tenth of a second of run time, and one more wherever a
// straight line between two poses would pass more than 5 cm from where the vehicle was
// (a hit, a bounce), so a replay stays on the run. The file is little-endian: the text
// "DUSTGHST", a version, the level index, the vehicle index, the run time in milliseconds,
// the mode, the count of poses and each pose (run time, position, rotation, as 32-bit
// floats), then a CRC-32 of all that. A file whose checksum, version, level or mode is not
// what it should be, or that holds a pose no run could have, is refused with the reason.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Math.h"

namespace rewards {

struct GhostPose {
    float time = 0;  // seconds of run time
    engine::Vec3 position;
    engine::Quat rotation;
};

struct Ghost {
    std::string mode;
    int levelIndex = 0;
    int vehicleIndex = 0;
    long long timeMs = 0;  // the run's time
    std::vector<GhostPose> poses;  // in time order

    // Where the ghost is at `time` seconds of run time: between the two poses round it;
    // none before the first pose or after the last (the ghost has finished).
    std::optional<GhostPose> At(double time) const;
};

inline constexpr std::size_t kMostGhostPoses = 250000;  // far more than a day's run at 10 Hz

std::string EncodeGhost(const Ghost& ghost);

struct DecodedGhost {
    std::optional<Ghost> ghost;
    std::string why;  // what is wrong with the bytes, when there is no ghost
};
// Reads a ghost for `mode` and `levelIndex`; anything else is refused.
DecodedGhost DecodeGhost(std::string_view bytes, const std::string& mode, int levelIndex);

// The ghost's file under the data directory. The mode is written into the name letter for
// letter where it is a letter, digit, '-' or '_', anything else as hex, so no mode can
// reach outside the ghosts' directory.
std::filesystem::path GhostPath(const std::filesystem::path& dataDir, const std::string& mode, int levelIndex);

std::uint32_t Crc32(std::string_view bytes);

// Keeps a pose about every `interval` seconds, and those between that a straight line
// would miss by more than `tolerance` metres. Feed it every frame's pose in time order.
class GhostRecorder {
public:
    explicit GhostRecorder(double interval = 0.1, float tolerance = 0.05f) : interval_(interval), tolerance_(tolerance) {}
    void Add(const GhostPose& pose);
    // The last pose given is kept too; the poses in order.
    std::vector<GhostPose> Finish();
    std::size_t kept() const { return kept_.size(); }

private:
    void Settle(const GhostPose& upTo);
    double interval_;
    float tolerance_;
    std::vector<GhostPose> kept_;
    std::vector<GhostPose> since_;  // the poses after the last kept one
};

}  // namespace rewards
