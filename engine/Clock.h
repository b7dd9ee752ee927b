#pragma once
// Injected clocks: the frame clock that advances time each frame, and the UTC clock.
#include <chrono>

namespace engine {

class FrameClock {
public:
    virtual ~FrameClock() = default;
    // Real seconds elapsed since the previous frame.
    virtual double NextDelta() = 0;
};

// Headless runs: a fixed step, as fast as the machine allows.
class FixedStepClock final : public FrameClock {
public:
    explicit FixedStepClock(double step = 1.0 / 60.0) : step_(step) {}
    double NextDelta() override { return step_; }

private:
    double step_;
};

// Windowed runs: the wall clock, with long stalls (a debugger, a dragged window) capped.
class WallClock final : public FrameClock {
public:
    double NextDelta() override {
        auto now = std::chrono::steady_clock::now();
        double dt = started_ ? std::chrono::duration<double>(now - last_).count() : 0.0;
        started_ = true;
        last_ = now;
        return dt > 0.25 ? 0.25 : dt;
    }

private:
    bool started_ = false;
    std::chrono::steady_clock::time_point last_;
};

// Seconds since the Unix epoch, UTC.
using UtcSeconds = double;
// The earliest time a stamp can hold (the start of year 1).
inline constexpr UtcSeconds kUtcMin = -62135596800.0;

class UtcClock {
public:
    virtual ~UtcClock() = default;
    virtual UtcSeconds Now() const = 0;
};

class SystemUtcClock final : public UtcClock {
public:
    UtcSeconds Now() const override {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    }
};

// A settable clock for tests and repeatable runs.
class ManualUtcClock final : public UtcClock {
public:
    explicit ManualUtcClock(UtcSeconds start = 1767225600.0 /* 2026-01-01 */) : now_(start) {}
    UtcSeconds Now() const override { return now_; }
    void Set(UtcSeconds t) { now_ = t; }
    void Advance(double seconds) { now_ += seconds; }

private:
    UtcSeconds now_;
};

}  // namespace engine
