#include "game/Level/Ground.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kShoulder = 1.5f;     // flat ground beside the track before the banks begin
constexpr float kBank = 16.0f;        // metres over which the track's level blends into the land
constexpr float kSceneryGap = 5.0f;   // nothing grows this close to the track's edge
constexpr float kSceneryBand = 20.0f; // how far from the track scenery still grows
constexpr float kClearOfCrests = 25.0f;  // no crest this close (along the track) to an obstacle
constexpr float kEndsFlat = 30.0f;       // no crest this close to the start or the finish

// splitmix64: a small, portable random sequence, so a seed gives the same ground anywhere.
class Sequence {
public:
    explicit Sequence(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    float Uniform(float lo, float hi) { return lo + (hi - lo) * float(Next() >> 40) / float(1ull << 24); }

private:
    std::uint64_t state_;
};

float Hash01(int x, int z, std::uint32_t seed) {
    std::uint32_t h = std::uint32_t(x) * 0x8da6b343u ^ std::uint32_t(z) * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return float(h & 0xffffffu) / float(0xffffffu);
}

// Smooth value noise in -1..1.
float ValueNoise(float x, float z, std::uint32_t seed) {
    const float fx = std::floor(x), fz = std::floor(z);
    const int ix = int(fx), iz = int(fz);
    float u = x - fx, v = z - fz;
    u = u * u * (3 - 2 * u);
    v = v * v * (3 - 2 * v);
    const float a = Hash01(ix, iz, seed), b = Hash01(ix + 1, iz, seed), c = Hash01(ix, iz + 1, seed),
                d = Hash01(ix + 1, iz + 1, seed);
    return 2 * ((a * (1 - u) + b * u) * (1 - v) + (c * (1 - u) + d * u) * v) - 1;
}

float Fractal(float x, float z, std::uint32_t seed) {
    float sum = 0, amplitude = 0.57f, frequency = 1;
    for (int octave = 0; octave < 3; ++octave) {
        sum += amplitude * ValueNoise(x * frequency, z * frequency, seed + std::uint32_t(octave) * 101u);
        amplitude *= 0.5f;
        frequency *= 2.03f;
    }
    return sum;
}

float Smoothstep(float lo, float hi, float x) {
    const float t = std::clamp((x - lo) / (hi - lo), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

float Lerp(float a, float b, float t) { return a + (b - a) * t; }

// The long rise and fall of the land, which the track follows: a few long waves in
// directions of the seed's choosing. Its steepest grade is the sum of the waves' grades,
// which `scale` sets.
struct Relief {
    struct Wave {
        float dx, dz, wavenumber, amplitude, phase;
    };
    Wave waves[3];
    float scale = 1;

    Relief(Sequence& seq, float wavelength) {
        const float lengths[3] = {1.0f, 0.61f, 0.37f}, weights[3] = {1.0f, 0.5f, 0.25f};
        for (int k = 0; k < 3; ++k) {
            const float angle = seq.Uniform(0, 2 * kPi);
            const float lambda = wavelength * lengths[k];
            waves[k] = {std::sin(angle), std::cos(angle), 2 * kPi / lambda, weights[k] * lambda / (2 * kPi),
                        seq.Uniform(0, 2 * kPi)};
        }
    }
    float At(float x, float z) const {
        float h = 0;
        for (const Wave& w : waves) h += w.amplitude * std::sin(w.wavenumber * (w.dx * x + w.dz * z) + w.phase);
        return h * scale;
    }
};

// The ground's own roughness off the track: rolling bumps, or dune ridges.
float Roughness(const Landscape& land, std::uint32_t seed, float windX, float windZ, float x, float z) {
    const float k = 1.0f / std::max(1.0f, land.groundWavelength);
    if (!land.dunes) return land.groundRelief * Fractal(x * k, z * k, seed);
    // Dunes: ridges across the wind, long along it, with sharp crests.
    const float across = (x * windX + z * windZ) * k, along = (-x * windZ + z * windX) * k * 0.35f;
    const float n = Fractal(across, along, seed);
    const float ridge = 1 - std::fabs(n) * 1.6f;
    return land.groundRelief * (ridge * std::fabs(ridge) * 0.8f + 0.3f * Fractal(x * k * 2.7f, z * k * 2.7f, seed + 7));
}

float FlatDistance(engine::Vec3 a, engine::Vec3 b) {
    const float dx = b.x - a.x, dz = b.z - a.z;
    return std::sqrt(dx * dx + dz * dz);
}

// The steepest grade over windows of `span` metres along a profile sampled `step` apart.
float SteepestGrade(const std::vector<float>& h, float step, int span) {
    float steepest = 0;
    for (std::size_t i = std::size_t(span); i < h.size(); ++i)
        steepest = std::max(steepest, std::fabs(h[i] - h[i - std::size_t(span)]) / (float(span) * step));
    return steepest;
}

}  // namespace

std::vector<engine::Vec3> SampleSpline(const std::vector<engine::Vec3>& control, float step) {
    std::vector<engine::Vec3> out;
    if (control.empty()) return out;
    if (control.size() == 1) return {engine::Vec3{control[0].x, 0, control[0].z}};
    const std::size_t n = control.size();
    auto at = [&](std::ptrdiff_t i) -> engine::Vec3 {
        // The ends are mirrored, so the line leaves the first point towards the second.
        if (i < 0) return control[0] * 2.0f - control[1];
        if (i >= std::ptrdiff_t(n)) return control[n - 1] * 2.0f - control[n - 2];
        return control[std::size_t(i)];
    };
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const engine::Vec3 p0 = at(std::ptrdiff_t(i) - 1), p1 = at(std::ptrdiff_t(i)), p2 = at(std::ptrdiff_t(i) + 1),
                           p3 = at(std::ptrdiff_t(i) + 2);
        const int pieces = std::max(1, int(std::ceil(FlatDistance(p1, p2) / step)));
        for (int k = 0; k < pieces; ++k) {
            const float t = float(k) / float(pieces), t2 = t * t, t3 = t2 * t;
            const engine::Vec3 q = (p1 * 2.0f + (p2 - p0) * t + (p0 * 2.0f - p1 * 5.0f + p2 * 4.0f - p3) * t2 +
                                    (p1 * 3.0f - p0 - p2 * 3.0f + p3) * t3) *
                                   0.5f;
            out.push_back({q.x, 0, q.z});
        }
    }
    out.push_back({control[n - 1].x, 0, control[n - 1].z});
    return out;
}

float TrackGradeLimit(const Landscape& landscape, float difficulty) {
    const float degrees = Lerp(landscape.slopeEasy, landscape.slopeHard, std::clamp(difficulty, 0.0f, 1.0f));
    return std::tan(degrees * kPi / 180.0f);
}

Ground BuildGround(const RoutePlan& plan, const Landscape& land, const GroundSettings& settings) {
    Ground ground;
    const float difficulty = std::clamp(plan.difficulty, 0.0f, 1.0f);
    const float halfWidth = plan.trackWidth * 0.5f;
    Sequence seq(plan.seed * 0x9e37u + std::uint64_t(land.landscape) * 0x1000193u + 17);

    // 1. The centre line, a metre between samples, and the distance along it.
    const float step = 1.0f;
    std::vector<engine::Vec3> centre = SampleSpline(plan.points, step);
    if (centre.size() < 2) return ground;
    std::vector<float> along(centre.size(), 0.0f);
    for (std::size_t i = 1; i < centre.size(); ++i) along[i] = along[i - 1] + FlatDistance(centre[i - 1], centre[i]);
    const float length = along.back();

    // 2. The track's profile follows the land's long relief, scaled so that its steepest
    //    grade is the landscape's limit at this difficulty.
    const float limit = TrackGradeLimit(land, difficulty);
    Relief relief(seq, std::max(20.0f, land.reliefWavelength));
    std::vector<float> profile(centre.size());
    for (std::size_t i = 0; i < centre.size(); ++i) profile[i] = relief.At(centre[i].x, centre[i].z);
    const float rawGrade = SteepestGrade(profile, step, 4);
    relief.scale = rawGrade > 1e-4f ? std::min(limit / rawGrade, 40.0f / land.reliefWavelength * 2 * kPi) : 0.0f;
    for (std::size_t i = 0; i < centre.size(); ++i) profile[i] *= relief.scale;

    // 3. Crests (the landscape's jumps), away from the ends and from every obstacle, each
    //    no steeper than the grade limit.
    std::vector<float> obstacleS;
    {
        const vehicle::Route line(centre, halfWidth);
        for (const engine::Vec3& o : plan.obstacles) obstacleS.push_back(line.Project(o).s);
    }
    const float humpsPerKm = Lerp(land.humpsPerKmEasy, land.humpsPerKmHard, difficulty);
    const int humps = int(std::floor(humpsPerKm * length / 1000.0f));
    const float humpLength = std::max(4.0f, land.humpLength);
    const float humpHeight = std::min(land.humpHeight, limit * humpLength / kPi);
    for (int k = 0; k < humps; ++k) {
        const float slot = (length - 2 * kEndsFlat) / float(humps);
        const float start = kEndsFlat + slot * (float(k) + seq.Uniform(0.2f, 0.8f)) - humpLength * 0.5f;
        const bool clear = std::all_of(obstacleS.begin(), obstacleS.end(), [&](float s) {
            return s < start - kClearOfCrests || s > start + humpLength + kClearOfCrests;
        });
        if (!clear || start < kEndsFlat || start + humpLength > length - kEndsFlat) continue;
        for (std::size_t i = 0; i < centre.size(); ++i) {
            const float u = (along[i] - start) / humpLength;
            if (u > 0 && u < 1) profile[i] += humpHeight * 0.5f * (1 - std::cos(2 * kPi * u));
        }
    }

    // 3b. Patches of mud or soft sand on the track, also away from the ends.
    struct Span {
        float from, to;
    };
    std::vector<Span> patches;
    {
        const float perKm = Lerp(land.patchesPerKmEasy, land.patchesPerKmHard, difficulty);
        const int count = land.patchGrip < land.trackGrip ? int(std::floor(perKm * length / 1000.0f)) : 0;
        const float patchLength = std::max(2.0f, land.patchLength);
        for (int k = 0; k < count; ++k) {
            const float slot = (length - 2 * kEndsFlat) / float(count);
            const float from = kEndsFlat + slot * (float(k) + seq.Uniform(0.1f, 0.9f)) - patchLength * 0.5f;
            if (from >= kEndsFlat && from + patchLength <= length - kEndsFlat) patches.push_back({from, from + patchLength});
        }
    }

    // 4. No stretch steeper than the limit (the crests can add to a climb), then a short
    //    moving average takes the corners off; averaging keeps the bound.
    const float rise = limit * step * 0.98f;
    for (std::size_t i = 1; i < profile.size(); ++i) profile[i] = std::clamp(profile[i], profile[i - 1] - rise, profile[i - 1] + rise);
    {
        const std::vector<float> raw = profile;
        const int half = 2;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            float sum = 0;
            int count = 0;
            for (int k = -half; k <= half; ++k) {
                const std::ptrdiff_t j = std::ptrdiff_t(i) + k;
                if (j < 0 || j >= std::ptrdiff_t(raw.size())) continue;
                sum += raw[std::size_t(j)];
                ++count;
            }
            profile[i] = sum / float(count);
        }
    }
    ground.maxGrade = SteepestGrade(profile, step, 1);

    // 5. The grid covers the route and a margin round it.
    float minX = centre[0].x, maxX = minX, minZ = centre[0].z, maxZ = minZ;
    for (const engine::Vec3& p : centre) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minZ = std::min(minZ, p.z), maxZ = std::max(maxZ, p.z);
    }
    const float cell = std::max(0.5f, settings.cellSize);
    engine::HeightGrid& grid = ground.grid;
    grid.cellSize = cell;
    grid.origin = {std::floor((minX - settings.margin) / cell) * cell, 0, std::floor((minZ - settings.margin) / cell) * cell};
    grid.columns = int(std::ceil((maxX + settings.margin - grid.origin.x) / cell)) + 1;
    grid.rows = int(std::ceil((maxZ + settings.margin - grid.origin.z) / cell)) + 1;
    grid.landscape = std::uint8_t(std::clamp(land.landscape, 0, 255));
    const std::size_t samples = std::size_t(grid.columns) * std::size_t(grid.rows);
    const float inset = std::clamp(settings.fenceInset, 0.0f, std::max(0.0f, settings.margin - 10.0f));
    ground.edgeMin = {grid.origin.x + inset, 0, grid.origin.z + inset};
    ground.edgeMax = {grid.origin.x + grid.width() - inset, 0, grid.origin.z + grid.depth() - inset};

    // 6. For every sample near the route, the nearest centre sample (and its distance).
    std::vector<float> distance(samples, std::numeric_limits<float>::infinity());
    std::vector<int> nearest(samples, -1);
    const float reach = halfWidth + kShoulder + kBank + kSceneryBand;
    const int cells = int(std::ceil(reach / cell));
    // Every other centre sample is enough here: the exact foot is found in step 7.
    for (std::size_t i = 0; i < centre.size(); i += (i + 2 < centre.size() || i + 1 == centre.size()) ? 2 : 1) {
        const int c0 = int(std::lround((centre[i].x - grid.origin.x) / cell)),
                  r0 = int(std::lround((centre[i].z - grid.origin.z) / cell));
        for (int r = std::max(0, r0 - cells); r <= std::min(grid.rows - 1, r0 + cells); ++r)
            for (int c = std::max(0, c0 - cells); c <= std::min(grid.columns - 1, c0 + cells); ++c) {
                const float dx = grid.origin.x + float(c) * cell - centre[i].x,
                            dz = grid.origin.z + float(r) * cell - centre[i].z;
                const float d2 = dx * dx + dz * dz;
                const std::size_t at = std::size_t(r) * std::size_t(grid.columns) + std::size_t(c);
                if (d2 < distance[at]) distance[at] = d2, nearest[at] = int(i);
            }
    }
    for (float& d : distance) d = std::sqrt(d);  // squared while stamping

    // 7. Heights, grip and drag: on the track the profile's level straight across; beyond the
    //    shoulder the banks blend into the land (the long relief plus its roughness).
    const float windAngle = seq.Uniform(0, 2 * kPi);
    const float windX = std::sin(windAngle), windZ = std::cos(windAngle);
    const std::uint32_t noiseSeed = std::uint32_t(seq.Next() & 0xffffffu);
    grid.heights.assign(samples, 0.0f);
    grid.grip.assign(samples, land.groundGrip);
    grid.drag.assign(samples, land.groundDrag);
    for (int r = 0; r < grid.rows; ++r)
        for (int c = 0; c < grid.columns; ++c) {
            const std::size_t at = std::size_t(r) * std::size_t(grid.columns) + std::size_t(c);
            const float x = grid.origin.x + float(c) * cell, z = grid.origin.z + float(r) * cell;
            const float land_h = relief.At(x, z) + Roughness(land, noiseSeed, windX, windZ, x, z);
            if (nearest[at] < 0) {
                grid.heights[at] = land_h;
                continue;
            }
            // The exact foot on the segments round the nearest stamped sample.
            const std::size_t i = std::size_t(nearest[at]);
            float bestD = distance[at], level = profile[i], footS = along[i];
            for (std::size_t j = i >= 2 ? i - 2 : 0; j <= i + 1 && j + 1 < centre.size(); ++j) {
                const engine::Vec3 a = centre[j], b = centre[j + 1];
                const float dx = b.x - a.x, dz = b.z - a.z, len2 = dx * dx + dz * dz;
                const float u = len2 > 0 ? std::clamp(((x - a.x) * dx + (z - a.z) * dz) / len2, 0.0f, 1.0f) : 0.0f;
                const float ex = x - (a.x + dx * u), ez = z - (a.z + dz * u);
                const float d = std::sqrt(ex * ex + ez * ez);
                if (d <= bestD) bestD = d, level = Lerp(profile[j], profile[j + 1], u), footS = Lerp(along[j], along[j + 1], u);
            }
            distance[at] = bestD;
            const float w = Smoothstep(halfWidth + kShoulder, halfWidth + kShoulder + kBank, bestD);
            grid.heights[at] = Lerp(level, land_h, w);
            float trackGrip = land.trackGrip, trackDrag = land.trackDrag;
            for (const Span& p : patches)
                if (footS > p.from - 2 && footS < p.to + 2) {
                    // Soft edges, a couple of metres each way.
                    const float inside = std::min(Smoothstep(p.from - 2, p.from + 2, footS), 1 - Smoothstep(p.to - 2, p.to + 2, footS));
                    trackGrip = Lerp(trackGrip, land.patchGrip, inside);
                    trackDrag = Lerp(trackDrag, land.patchDrag, inside);
                }
            const float offTrack = Smoothstep(halfWidth, halfWidth + kShoulder, bestD);
            grid.grip[at] = Lerp(trackGrip, land.groundGrip, offTrack);
            grid.drag[at] = Lerp(trackDrag, land.groundDrag, offTrack);
        }

    // 8. The route on the ground, for the driver.
    for (std::size_t i = 0; i < centre.size(); ++i) centre[i].y = profile[i];
    ground.route = vehicle::Route(centre, halfWidth);

    // 9. Scenery on a jittered lattice, in the band beside the track.
    if (!land.scenery.empty() && land.sceneryDensity > 0) {
        const float spacing = 1.0f / std::sqrt(land.sceneryDensity);
        const int across = int(grid.width() / spacing), down = int(grid.depth() / spacing);
        for (int gz = 0; gz <= down; ++gz)
            for (int gx = 0; gx <= across; ++gx) {
                const std::uint32_t salt = plan.seed * 31u + std::uint32_t(land.landscape);
                const float x = grid.origin.x + (float(gx) + Hash01(gx, gz, salt)) * spacing;
                const float z = grid.origin.z + (float(gz) + Hash01(gx, gz, salt + 1)) * spacing;
                const int c = std::clamp(int(std::lround((x - grid.origin.x) / cell)), 0, grid.columns - 1);
                const int r = std::clamp(int(std::lround((z - grid.origin.z) / cell)), 0, grid.rows - 1);
                const float d = distance[std::size_t(r) * std::size_t(grid.columns) + std::size_t(c)];
                if (d < halfWidth + kSceneryGap || d > halfWidth + kSceneryGap + kSceneryBand) continue;
                SceneryItem item;
                item.kind = int(Hash01(gx, gz, salt + 2) * float(land.scenery.size())) % int(land.scenery.size());
                item.position = {x, grid.HeightAt(x, z), z};
                item.yaw = Hash01(gx, gz, salt + 3) * 360.0f;
                item.scale = 0.8f + 0.5f * Hash01(gx, gz, salt + 4);
                ground.scenery.push_back(item);
            }
    }
    return ground;
}
