#pragma once
// Measuring sound in tests: loudness over a stretch of interleaved stereo, the pitch of a
// periodic sound, how its energy spreads over frequency, and reading back a WAV file that
// `sim --audio` wrote.
#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace audiokit {

constexpr int kRate = 44100;

// Root mean square of both channels over [from, to) seconds.
template <class Sample>
double Rms(const std::vector<Sample>& stereo, double from, double to, double fullScale = 1.0) {
    const auto a = static_cast<std::size_t>(from * kRate) * 2;
    const auto b = std::min(stereo.size(), static_cast<std::size_t>(to * kRate) * 2);
    if (b <= a) return 0;
    double sum = 0;
    for (std::size_t i = a; i < b; ++i) {
        const double v = static_cast<double>(stereo[i]) / fullScale;
        sum += v * v;
    }
    return std::sqrt(sum / static_cast<double>(b - a));
}

// The fundamental of the left channel over [from, to) seconds, between minHz and maxHz: the
// shortest lag whose autocorrelation comes close to the best one (so not an octave below).
inline double PitchHz(const std::vector<float>& stereo, double from, double to, double minHz, double maxHz) {
    std::vector<double> x;
    for (std::size_t i = static_cast<std::size_t>(from * kRate); i < static_cast<std::size_t>(to * kRate); ++i)
        x.push_back(stereo[2 * i]);
    const auto minLag = static_cast<std::size_t>(kRate / maxHz);
    const auto maxLag = static_cast<std::size_t>(kRate / minHz);
    std::vector<double> r(maxLag + 1, 0.0);
    double best = 0;
    for (std::size_t lag = minLag; lag <= maxLag && lag < x.size(); ++lag) {
        double s = 0, e0 = 0, e1 = 0;
        for (std::size_t i = 0; i + lag < x.size(); ++i) {
            s += x[i] * x[i + lag];
            e0 += x[i] * x[i];
            e1 += x[i + lag] * x[i + lag];
        }
        r[lag] = e0 > 0 && e1 > 0 ? s / std::sqrt(e0 * e1) : 0;
        best = std::max(best, r[lag]);
    }
    for (std::size_t lag = minLag; lag <= maxLag; ++lag)
        if (r[lag] >= 0.95 * best && (lag + 1 > maxLag || r[lag] >= r[lag + 1])) return static_cast<double>(kRate) / lag;
    return 0;
}

// The power spectrum of `n` samples (a power of two) of x from `at`, under a Hann window:
// n / 2 + 1 bins, bin k at k * kRate / n Hz.
inline std::vector<double> Spectrum(const std::vector<double>& x, std::size_t at, std::size_t n) {
    std::vector<std::complex<double>> a(n);
    for (std::size_t i = 0; i < n; ++i)
        a[i] = (at + i < x.size() ? x[at + i] : 0.0) * (0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / n));
    for (std::size_t i = 1, j = 0; i < n; ++i) {  // iterative radix-2
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2 * M_PI / static_cast<double>(len));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> r = 1;
            for (std::size_t k = 0; k < len / 2; ++k, r *= w) {
                const auto u = a[i + k], v = a[i + k + len / 2] * r;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
    std::vector<double> p(n / 2 + 1);
    for (std::size_t k = 0; k < p.size(); ++k) p[k] = std::norm(a[k]);
    return p;
}

// Both channels summed, over [from, to) seconds.
template <class Sample>
std::vector<double> Mono(const std::vector<Sample>& stereo, double from, double to) {
    std::vector<double> x;
    const auto a = static_cast<std::size_t>(from * kRate), b = std::min(stereo.size() / 2, static_cast<std::size_t>(to * kRate));
    for (std::size_t i = a; i < b; ++i) x.push_back(static_cast<double>(stereo[2 * i]) + static_cast<double>(stereo[2 * i + 1]));
    return x;
}

// The share (0..1) of the energy over [from, to) seconds that lies between loHz and hiHz
// (averaged spectra of 4096-sample windows, half overlapping).
template <class Sample>
double BandShare(const std::vector<Sample>& stereo, double from, double to, double loHz, double hiHz) {
    constexpr std::size_t n = 4096;
    const std::vector<double> x = Mono(stereo, from, to);
    double band = 0, all = 0;
    for (std::size_t at = 0; at == 0 || at + n <= x.size(); at += n / 2) {
        const std::vector<double> p = Spectrum(x, at, n);
        for (std::size_t k = 1; k < p.size(); ++k) {
            const double hz = static_cast<double>(k) * kRate / n;
            all += p[k];
            if (hz >= loHz && hz < hiHz) band += p[k];
        }
    }
    return all > 0 ? band / all : 0;
}

// The energy-weighted mean frequency over [from, to) seconds.
template <class Sample>
double CentroidHz(const std::vector<Sample>& stereo, double from, double to) {
    constexpr std::size_t n = 4096;
    const std::vector<double> x = Mono(stereo, from, to);
    double weighted = 0, all = 0;
    for (std::size_t at = 0; at == 0 || at + n <= x.size(); at += n / 2) {
        const std::vector<double> p = Spectrum(x, at, n);
        for (std::size_t k = 1; k < p.size(); ++k) {
            weighted += p[k] * static_cast<double>(k) * kRate / n;
            all += p[k];
        }
    }
    return all > 0 ? weighted / all : 0;
}

// The longest run of 50 ms windows quieter than `dbfs` over [from, to) seconds, in seconds.
template <class Sample>
double LongestSilence(const std::vector<Sample>& stereo, double from, double to, double dbfs, double fullScale = 1.0) {
    const double threshold = std::pow(10.0, dbfs / 20);
    double run = 0, longest = 0;
    for (double t = from; t + 0.05 <= to; t += 0.05) {
        run = Rms(stereo, t, t + 0.05, fullScale) < threshold ? run + 0.05 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

struct Wav {
    bool ok = false;
    std::uint16_t format = 0, channels = 0, bits = 0;
    std::uint32_t rate = 0;
    std::vector<std::int16_t> samples;  // interleaved
    std::string bytes;                  // the whole file
};

inline Wav ReadWav(const std::filesystem::path& path) {
    Wav w;
    std::ifstream in(path, std::ios::binary);
    w.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    const std::string& b = w.bytes;
    auto u32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        std::memcpy(&v, b.data() + at, 4);
        return v;
    };
    auto u16 = [&](std::size_t at) {
        std::uint16_t v = 0;
        std::memcpy(&v, b.data() + at, 2);
        return v;
    };
    if (b.size() < 44 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 8, "WAVEfmt ") != 0 || b.compare(36, 4, "data") != 0)
        return w;
    if (u32(4) != b.size() - 8 || u32(40) != b.size() - 44) return w;
    w.format = u16(20);
    w.channels = u16(22);
    w.rate = u32(24);
    w.bits = u16(34);
    w.samples.resize((b.size() - 44) / 2);
    std::memcpy(w.samples.data(), b.data() + 44, w.samples.size() * 2);
    w.ok = true;
    return w;
}

}  // namespace audiokit
