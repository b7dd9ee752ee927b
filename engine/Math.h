/*
 * Does the arithmetic behind scene poses: vectors for places and directions, quaternions for
 * turns. Everything is passed and returned by value. Rotations are built by AxisAngle or Euler,
 * combined by the product and applied by Rotate, which counts on unit length.
 */
#pragma once
// Small vector and rotation types for scene placement.
#include <cmath>

namespace engine {

struct Vec3 {
    float x = 0, y = 0, z = 0;
    friend Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    friend Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    friend Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
    friend bool operator==(Vec3, Vec3) = default;
    static constexpr Vec3 up() { return {0, 1, 0}; }
    static constexpr Vec3 forward() { return {0, 0, 1}; }
    static constexpr Vec3 right() { return {1, 0, 0}; }
};

inline float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float Length(Vec3 v) { return std::sqrt(Dot(v, v)); }
// A vector no longer than 1e-9 gives zero instead of a division by almost nothing, so the result
// is not always of unit length.
inline Vec3 Normalized(Vec3 v) {
    const float l = Length(v);
    return l > 1e-9f ? v * (1.0f / l) : Vec3{};
}

struct Quat {
    float x = 0, y = 0, z = 0, w = 1;
    friend bool operator==(Quat, Quat) = default;
    static constexpr Quat identity() { return {}; }

    // The right factor turns first: (a * b).Rotate(v) equals a.Rotate(b.Rotate(v)) for unit
    // quaternions.
    friend Quat operator*(Quat a, Quat b) {
        return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
                a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
    }
    Quat inverse() const { return {-x, -y, -z, w}; }  // unit quaternions only
    Vec3 Rotate(Vec3 v) const {
        // v' = q v q*, expanded.
        const Vec3 u{x, y, z};
        const float s = w;
        auto dot = [](Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
        auto cross = [](Vec3 a, Vec3 b) {
            return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
        };
        // A quarter turn about y has u = (0, 0.707, 0) and s = 0.707. For v = (0, 0, 1) the first
        // two terms vanish and the third gives (1, 0, 0).
        return u * (2.0f * dot(u, v)) + v * (s * s - dot(u, u)) + cross(u, v) * (2.0f * s);
    }
    static Quat AxisAngle(Vec3 axis, float radians) {
        // Half the angle, because Rotate applies the quaternion on both sides of v. The axis must
        // have unit length.
        const float h = radians * 0.5f, s = std::sin(h);
        return {axis.x * s, axis.y * s, axis.z * s, std::cos(h)};
    }
    static Quat Euler(float xDeg, float yDeg, float zDeg) {
        constexpr float k = 3.14159265358979f / 180.0f;
        // Applied as z, then x, then y, as scene tools usually author them.
        return AxisAngle({0, 1, 0}, yDeg * k) * AxisAngle({1, 0, 0}, xDeg * k) * AxisAngle({0, 0, 1}, zDeg * k);
    }
};

}  // namespace engine
