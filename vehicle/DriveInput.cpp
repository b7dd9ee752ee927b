/*
 * Sanitises driving input as it is stored, so readers get finite, in-range values; a NaN or
 * infinity becomes 0, not the nearest limit.
 */
#include "vehicle/DriveInput.h"

#include <algorithm>
#include <cmath>

namespace vehicle {

namespace {
DriveInput held;

float Clamp(float v, float lo, float hi) { return std::isfinite(v) ? std::clamp(v, lo, hi) : 0.0f; }
}  // namespace

void PlayerInput::Set(const DriveInput& input) {
    held = {Clamp(input.throttle, -1, 1), Clamp(input.steer, -1, 1), Clamp(input.brake, 0, 1)};
}
const DriveInput& PlayerInput::Get() { return held; }
void PlayerInput::Reset() { held = {}; }

}  // namespace vehicle
