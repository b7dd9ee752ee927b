#pragma once
// The on-screen driving controls, plain: which kind the game's settings chose, where they
// sit in a window of a size, what to draw of them, and whether a panel covers them. The view
// model's builder and the window's input (app/window/Input.h) both read these.
#include <cstdint>
#include <vector>

#include "app/view/Ui.h"

namespace app::view {

// Touch buttons (arrows and pedals), a steering wheel with pedals, tilting the device with
// pedals, or a joystick.
enum class ControlsKind : std::uint8_t { TouchButtons, SteeringWheel, Gyro, Joystick };

// Where the on-screen controls sit in a window of a size: pedals at the bottom right, the
// arrows, the wheel or the stick at the bottom left. Which of them a kind shows is in
// `shows`.
struct ControlsLayout {
    Rect accelerate, brake, left, right;
    int wheelX = 0, wheelY = 0, wheelRadius = 0;
    int stickX = 0, stickY = 0, stickRadius = 0;
    bool pedals = false, arrows = false, wheel = false, stick = false;
};
ControlsLayout LayoutControls(ControlsKind kind, int width, int height);

// What to draw of the on-screen controls now.
struct ControlsLook {
    ControlsKind kind = ControlsKind::TouchButtons;
    ControlsLayout layout;
    bool accelerate = false, brake = false, left = false, right = false;  // held
    float wheelDegrees = 0;    // the wheel turned, positive clockwise
    float stickX = 0, stickY = 0;  // the stick's knob off centre, -1..1 (y down)
    float tilt = 0;            // the tilt (or its mouse stand-in), -1..1
    bool tiltFromSensor = false;
};

// Whether a panel of the laid-out UI (the settings over the level) lies over one of the
// controls: they are neither drawn nor held then, so a tap there reaches the panel.
bool ControlsCovered(const std::vector<Widget>& widgets, ControlsKind kind, int width, int height);

}  // namespace app::view
