#pragma once
// The driving controls of the window: the on-screen controls of the chosen kind (touch
// buttons, a steering wheel with pedals, tilt with pedals, a joystick), always together
// with the keyboard and a game controller. SDL events go in; the player's driving inputs
// come out, and what the on-screen controls look like now (for the renderer to draw).
// Nothing here draws or calls the game: the window asks for the back key and the pause
// button when Handle says so.
#include <cstdint>
#include <map>
#include <optional>

#include <SDL.h>

#include "app/view/Controls.h"
#include "vehicle/DriveInput.h"

namespace app::window {

using view::ControlsKind;
using view::ControlsLayout;
using view::ControlsLook;
using view::Rect;

// What an event asks of the window besides driving (Debugger: F12, a developer's key for
// the ad SDK's mediation debugger).
enum class Action { None, Back, Pause, Debugger };

class DriveControls {
public:
    static constexpr float kWheelMaxDegrees = 135;  // the wheel's turn at full steer

    // Takes one event for a window of the size, with the controls of `kind` on screen
    // when `shown`. Sets `consumed` when a press landed on an on-screen control (so it
    // is no button tap).
    Action Handle(const SDL_Event& event, int width, int height, ControlsKind kind, bool shown,
                  bool* consumed = nullptr);
    // The driving inputs for this frame: the on-screen controls (when shown), the keys and
    // the game controller together, each clamped to its range.
    vehicle::DriveInput Input(ControlsKind kind, int width, int height, bool shown) const;
    ControlsLook Look(ControlsKind kind, int width, int height, bool shown) const;

    // Game controllers and the accelerometer, where SDL has them (the window calls this).
    void OpenDevices();
    void CloseDevices();

private:
    struct Point {
        float x = 0, y = 0;
    };
    struct Grab {
        std::int64_t pointer = 0;
        float startAngle = 0;  // where the pointer took the wheel, radians
        float startWheel = 0;  // the wheel's turn then, degrees
    };
    void PointerDown(std::int64_t id, Point p, const ControlsLayout& layout, bool shown, bool* consumed);
    void PointerMove(std::int64_t id, Point p, const ControlsLayout& layout);
    void PointerUp(std::int64_t id);
    bool Held(const Rect& r) const;  // a pointer that is neither on the wheel nor the stick is in r
    float TiltSteer(int width) const;

    // Keys held, by scancode.
    bool up_ = false, down_ = false, left_ = false, right_ = false, space_ = false;
    std::map<std::int64_t, Point> pointers_;  // the mouse (while its button is down) and each finger
    std::optional<Grab> wheelGrab_;
    float wheel_ = 0;                          // degrees
    std::optional<std::int64_t> stickGrab_;
    Point stick_;                              // -1..1 each
    std::optional<float> mouseX_;              // the mouse's last horizontal position, pixels
    std::optional<float> sensorTilt_;          // -1..1 from the accelerometer
    float padSteer_ = 0, padThrottle_ = 0, padBrake_ = 0;
    std::map<SDL_JoystickID, SDL_GameController*> pads_;
    SDL_Sensor* sensor_ = nullptr;
};

}  // namespace app::window
