/*
 * Thins a recorded run, turns it into bytes and back, and gives the pose at any moment of it.
 * GhostRecorder drops poses that interpolation can restore, EncodeGhost writes header, mode, poses
 * and checksum, and DecodeGhost reads them in the same order, refusing with a reason at the first
 * thing that does not fit. Ghost::At needs poses in time order, which DecodeGhost enforces and
 * Settle restores by sorting. Encoder, decoder and kVersion belong together: a change of layout
 * touches all three.
 */
#include "game/Rewards/GhostFile.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cmath>
#include <cstring>

namespace rewards {

namespace {

constexpr char kMagic[8] = {'D', 'U', 'S', 'T', 'G', 'H', 'S', 'T'};
constexpr std::uint32_t kVersion = 1;
// Time, three of position and four of rotation, so a pose takes 8 * 4 = 32 bytes.
constexpr std::size_t kFloatsPerPose = 8;
constexpr float kFarthest = 100000.0f;  // metres from the origin: no level reaches that far
constexpr std::size_t kLongestMode = 64;

// Shifts put the lowest byte first whatever the machine's own byte order: 1 becomes 01 00 00 00.
void PutU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutF32(std::string& out, float f) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    PutU32(out, bits);
}

class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    bool U32(std::uint32_t& v) {
        // at_ never passes the end, so the subtraction cannot wrap. A failed read leaves the
        // position where it was.
        if (bytes_.size() - at_ < 4) return false;
        v = 0;
        // Without the unsigned char step, a byte of 0xFF could turn into -1 and set all the higher
        // bits.
        for (int i = 0; i < 4; ++i) v |= std::uint32_t(static_cast<unsigned char>(bytes_[at_ + std::size_t(i)])) << (8 * i);
        at_ += 4;
        return true;
    }
    bool F32(float& f) {
        std::uint32_t bits = 0;
        if (!U32(bits)) return false;
        std::memcpy(&f, &bits, sizeof f);
        return true;
    }
    bool Text(std::size_t n, std::string& out) {
        if (bytes_.size() - at_ < n) return false;
        out.assign(bytes_.substr(at_, n));
        at_ += n;
        return true;
    }
    std::size_t left() const { return bytes_.size() - at_; }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

// Built on first use: entry i holds the result of eight bit steps on i, so Crc32 needs one lookup
// for each byte.
const std::array<std::uint32_t, 256>& CrcTable() {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

float Distance(engine::Vec3 a, engine::Vec3 b) {
    const engine::Vec3 d = a - b;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

engine::Vec3 Lerp(engine::Vec3 a, engine::Vec3 b, float u) { return a + (b - a) * u; }

engine::Quat Nlerp(engine::Quat a, engine::Quat b, float u) {
    // The shorter way round.
    const float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // A quaternion and its negative are the same rotation, so b is flipped when it lies on the far
    // side of a.
    const float s = dot < 0 ? -1.0f : 1.0f;
    engine::Quat q{a.x + (s * b.x - a.x) * u, a.y + (s * b.y - a.y) * u, a.z + (s * b.z - a.z) * u,
                   a.w + (s * b.w - a.w) * u};
    const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // A blend of nearly zero length has no direction to normalise, so a stands in for it.
    if (n <= 1e-6f) return a;
    return {q.x / n, q.y / n, q.z / n, q.w / n};
}

bool Finite(float v) { return std::isfinite(v); }

}  // namespace

std::uint32_t Crc32(std::string_view bytes) {
    const auto& table = CrcTable();
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::optional<GhostPose> Ghost::At(double time) const {
    if (poses.empty() || time < poses.front().time || time > poses.back().time) return std::nullopt;
    // Finds the first pose later than the time. The first pose is never later, so there is a pose
    // before the one found. With poses at 0, 1 and 2, a time of 1.5 lies between the last two and
    // u is 0.5.
    const auto after = std::upper_bound(poses.begin(), poses.end(), time,
                                        [](double t, const GhostPose& p) { return t < double(p.time); });
    if (after == poses.end()) return poses.back();
    const GhostPose& b = *after;
    const GhostPose& a = *(after - 1);
    const double span = double(b.time) - double(a.time);
    const float u = span > 0 ? float((time - double(a.time)) / span) : 1.0f;
    return GhostPose{float(time), Lerp(a.position, b.position, u), Nlerp(a.rotation, b.rotation, u)};
}

std::string EncodeGhost(const Ghost& ghost) {
    std::string out(kMagic, sizeof kMagic);
    PutU32(out, kVersion);
    PutU32(out, std::uint32_t(std::max(0, ghost.levelIndex)));
    PutU32(out, std::uint32_t(std::max(0, ghost.vehicleIndex)));
    PutU32(out, std::uint32_t(std::clamp<long long>(ghost.timeMs, 0, 0xFFFFFFFFLL)));
    const std::string mode = ghost.mode.substr(0, kLongestMode);
    PutU32(out, std::uint32_t(mode.size()));
    out += mode;
    PutU32(out, std::uint32_t(ghost.poses.size()));
    for (const GhostPose& p : ghost.poses) {
        for (float f : {p.time, p.position.x, p.position.y, p.position.z, p.rotation.x, p.rotation.y, p.rotation.z,
                        p.rotation.w})
            PutF32(out, f);
    }
    // The checksum is worked out before its own bytes are appended, so it covers everything ahead
    // of it, kMagic included.
    PutU32(out, Crc32(out));
    return out;
}

DecodedGhost DecodeGhost(std::string_view bytes, const std::string& mode, int levelIndex) {
    DecodedGhost out;
    auto refuse = [&](std::string why) {
        out.why = std::move(why);
        return out;
    };
    if (bytes.size() < sizeof kMagic + 4 || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
        return refuse("not a ghost file");
    // Seven numbers follow kMagic at the least: version, level, vehicle, time, mode length, pose
    // count and checksum, 36 bytes in all. That is why the first reads below go unchecked.
    if (bytes.size() < sizeof kMagic + 7 * 4) return refuse("cut short");
    std::uint32_t stored = 0;
    Reader tail(bytes.substr(bytes.size() - 4));
    tail.U32(stored);
    if (Crc32(bytes.substr(0, bytes.size() - 4)) != stored) return refuse("its checksum does not match (damaged or cut short)");

    // Leaves out kMagic and the checksum, so that once the header is read left() counts pose bytes
    // only.
    Reader in(bytes.substr(sizeof kMagic, bytes.size() - sizeof kMagic - 4));
    std::uint32_t version = 0, level = 0, vehicle = 0, timeMs = 0, modeLength = 0, count = 0;
    in.U32(version);
    if (version != kVersion) return refuse("version " + std::to_string(version) + ", not " + std::to_string(kVersion));
    in.U32(level);
    in.U32(vehicle);
    in.U32(timeMs);
    in.U32(modeLength);
    Ghost g;
    if (modeLength > kLongestMode || !in.Text(modeLength, g.mode) || !in.U32(count)) return refuse("cut short");
    // Catches a file that lies under the name of another level.
    if (g.mode != mode || level != std::uint32_t(levelIndex))
        return refuse("the ghost of " + g.mode + " level " + std::to_string(level + 1) + ", not of this level");
    // Checked before the resize below, so the count read from the file cannot ask for unbounded
    // memory.
    if (count < 2 || count > kMostGhostPoses) return refuse(std::to_string(count) + " poses");
    // The match must be exact: 100 poses need 3200 bytes. After this the F32 reads in the loop
    // cannot run short.
    if (in.left() != std::size_t(count) * kFloatsPerPose * 4) return refuse("its length does not match its poses");
    if (vehicle > 1000 || timeMs == 0) return refuse("a vehicle or run time no run could have");
    g.levelIndex = levelIndex;
    g.vehicleIndex = int(vehicle);
    g.timeMs = timeMs;
    g.poses.resize(count);
    float last = 0;
    for (GhostPose& p : g.poses) {
        float f[kFloatsPerPose];
        for (float& v : f) in.F32(v);
        if (!std::all_of(std::begin(f), std::end(f), Finite)) return refuse("a pose that is not a number");
        p.time = f[0];
        p.position = {f[1], f[2], f[3]};
        const float n = std::sqrt(f[4] * f[4] + f[5] * f[5] + f[6] * f[6] + f[7] * f[7]);
        // Times may repeat but not go back, and the first may not be negative. A rotation should
        // have length 1; 0.5 to 1.5 is accepted and scaled below, which also rules out dividing by
        // zero.
        if (p.time < last || std::abs(p.position.x) > kFarthest || std::abs(p.position.y) > kFarthest ||
            std::abs(p.position.z) > kFarthest || n < 0.5f || n > 1.5f)
            return refuse("a pose no run could have");
        p.rotation = {f[4] / n, f[5] / n, f[6] / n, f[7] / n};
        last = p.time;
    }
    out.ghost = std::move(g);
    return out;
}

std::filesystem::path GhostPath(const std::filesystem::path& dataDir, const std::string& mode, int levelIndex) {
    static const char* hex = "0123456789abcdef";
    std::string name;
    // Other characters become % and two hex digits, so a mode name cannot add a folder to the
    // path. "Old Town" with index 0 gives Old%20Town-01.ghost.
    for (unsigned char c : mode.substr(0, kLongestMode)) {
        if (std::isalnum(c) || c == '-' || c == '_') {
            name += char(c);
        } else {
            name += '%';
            name += hex[c >> 4];
            name += hex[c & 15];
        }
    }
    char number[32];
    std::snprintf(number, sizeof number, "-%02d.ghost", levelIndex + 1);
    return dataDir / "ghosts" / (name + number);
}

void GhostRecorder::Add(const GhostPose& pose) {
    if (kept_.empty()) {
        kept_.push_back(pose);
        return;
    }
    since_.push_back(pose);
    // The small slack absorbs float rounding: from 0.6f to 0.7f is slightly less than 0.1, yet
    // counts as a full interval of 0.1.
    if (double(pose.time) - double(kept_.back().time) >= interval_ - 1e-6) Settle(pose);
}

// Keeps `upTo` (the last of `since_`) and, between it and the last kept pose, the poses a
// straight line would miss by more than the tolerance (the farthest first, then again on
// each side of it).
void GhostRecorder::Settle(const GhostPose& upTo) {
    const GhostPose from = kept_.back();
    // Needs at least one pose in since_; Add and Finish both see to that.
    std::vector<GhostPose> between(since_.begin(), since_.end() - 1);
    std::vector<GhostPose> extra;
    struct Span {
        GhostPose a, b;
        std::size_t lo, hi;  // the poses of `between` inside it
    };
    std::vector<Span> todo{{from, upTo, 0, between.size()}};
    while (!todo.empty()) {
        const Span s = todo.back();
        todo.pop_back();
        // Starting at the tolerance, only a greater miss is taken, and at == s.hi means none was.
        // With a tolerance of 0.1, misses of 0.05, 0.3 and 0.2 choose the second.
        float worst = tolerance_;
        std::size_t at = s.hi;
        for (std::size_t i = s.lo; i < s.hi; ++i) {
            const double span = double(s.b.time) - double(s.a.time);
            const float u = span > 0 ? float((double(between[i].time) - double(s.a.time)) / span) : 1.0f;
            // Only position is compared, so a turn on the spot adds no pose by itself.
            const float miss = Distance(Lerp(s.a.position, s.b.position, u), between[i].position);
            if (miss > worst) {
                worst = miss;
                at = i;
            }
        }
        if (at == s.hi) continue;
        extra.push_back(between[at]);
        // The chosen pose belongs to neither half, so the ranges shrink and the loop ends.
        todo.push_back({s.a, between[at], s.lo, at});
        todo.push_back({between[at], s.b, at + 1, s.hi});
    }
    // The splits find poses out of order, and kept_ must stay in time order.
    std::sort(extra.begin(), extra.end(), [](const GhostPose& a, const GhostPose& b) { return a.time < b.time; });
    kept_.insert(kept_.end(), extra.begin(), extra.end());
    kept_.push_back(upTo);
    // Cleared last, because Finish passes a reference to an element of since_ itself.
    since_.clear();
}

// Settles the remainder even if the interval has not passed, so the run's last pose is kept. The
// poses are moved out, so call this once, after the last Add.
std::vector<GhostPose> GhostRecorder::Finish() {
    if (!since_.empty()) Settle(since_.back());
    return std::move(kept_);
}

}  // namespace rewards
