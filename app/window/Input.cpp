/*
 * Gathers SDL keyboard, pointer, gamepad and sensor events into held state, and turns that state
 * into driving input and into what the on-screen controls should look like. Handle changes the
 * state as events arrive; Input and Look only read it, working out the layout again from the kind
 * and window size they are given, so these should match what Handle was given. The mouse and the
 * fingers share one table of pressed pointers, and a pointer that has grabbed the wheel or the
 * stick belongs to it until released. OpenDevices and CloseDevices bracket the use of pads and the
 * accelerometer.
 */
#include "app/window/Input.h"

#include <algorithm>
#include <cmath>
#include <limits>


namespace app::window {

namespace {

constexpr std::int64_t kMouse = std::numeric_limits<std::int64_t>::min();  // no finger has this id
constexpr float kPi = 3.14159265f;
constexpr float kPadDeadZone = 0.15f;     // a resting stick is never quite at zero
constexpr float kTiltDeadZone = 0.08f;
constexpr float kFullTiltMs2 = 5.0f;      // sideways gravity at full steer, m/s^2 (about 30 degrees)

// NaN or infinity becomes 0, the neutral value, instead of passing on into the steering.
float Clamp(float v, float lo, float hi) { return std::isfinite(v) ? std::clamp(v, lo, hi) : 0.0f; }

// Beyond the dead zone, rescaled so the range still reaches 1.
float DeadZone(float v, float zone) {
    // With a zone of 0.15, 0.575 gives (0.575 - 0.15) / 0.85 = 0.5, so the output grows from 0 at
    // the zone's edge without a jump; the sign is kept.
    const float a = std::fabs(v);
    if (a <= zone) return 0;
    return std::copysign(std::min(1.0f, (a - zone) / (1 - zone)), v);
}

// The raw range is lopsided, -32768 to 32767, so the lowest value would land just below -1 without
// the max.
float Axis(Sint16 value) { return std::max(-1.0f, static_cast<float>(value) / 32767.0f); }

// Compares squared distances, and a radius of 0 contains nothing, not even its own centre.
bool Inside(int cx, int cy, int radius, float x, float y) {
    const float dx = x - static_cast<float>(cx), dy = y - static_cast<float>(cy);
    return radius > 0 && dx * dx + dy * dy <= static_cast<float>(radius * radius);
}

bool Contains(const Rect& r, float x, float y) { return r.w > 0 && r.Contains(static_cast<int>(x), static_cast<int>(y)); }

}  // namespace

// Returns an action only for the press that triggers it; everything else is stored for Input and
// Look to read later. `consumed` is cleared first and becomes true only when a new press lands on
// a shown control, so the caller can tell it from a tap on the UI.
Action DriveControls::Handle(const SDL_Event& e, int width, int height, ControlsKind kind, bool shown,
                             bool* consumed) {
    if (consumed) *consumed = false;
    const ControlsLayout layout = LayoutControls(kind, width, height);
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const bool down = e.type == SDL_KEYDOWN;
            switch (e.key.keysym.scancode) {
                // Driving keys go by scancode, their place on the keyboard, so W, A, S and D keep
                // their shape on other layouts. Key repeats merely set the same flag again.
                case SDL_SCANCODE_UP: case SDL_SCANCODE_W: up_ = down; break;
                case SDL_SCANCODE_DOWN: case SDL_SCANCODE_S: down_ = down; break;
                case SDL_SCANCODE_LEFT: case SDL_SCANCODE_A: left_ = down; break;
                case SDL_SCANCODE_RIGHT: case SDL_SCANCODE_D: right_ = down; break;
                case SDL_SCANCODE_SPACE: space_ = down; break;
                default: break;
            }
            // The back key, exactly as before: once a press, never on the key's repeat.
            if (down && e.key.repeat == 0 && e.key.keysym.sym == SDLK_ESCAPE) return Action::Back;
            if (down && e.key.repeat == 0 && e.key.keysym.scancode == SDL_SCANCODE_P) return Action::Pause;
            if (down && e.key.repeat == 0 && e.key.keysym.sym == SDLK_F12) return Action::Debugger;
            return Action::None;
        }
        case SDL_MOUSEBUTTONDOWN:
            // A touch also arrives as a mouse press; the finger events count it once.
            if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) return Action::None;
            // Kept apart from the pointers because TiltSteer needs the mouse's place even with no
            // button down.
            mouseX_ = static_cast<float>(e.button.x);
            PointerDown(kMouse, {static_cast<float>(e.button.x), static_cast<float>(e.button.y)}, layout, shown, consumed);
            return Action::None;
        case SDL_MOUSEMOTION:
            if (e.motion.which == SDL_TOUCH_MOUSEID) return Action::None;
            mouseX_ = static_cast<float>(e.motion.x);
            PointerMove(kMouse, {static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)}, layout);
            return Action::None;
        case SDL_MOUSEBUTTONUP:
            if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) return Action::None;
            PointerUp(kMouse);
            return Action::None;
        case SDL_FINGERDOWN:
            // SDL gives finger positions as fractions of the window, so they are scaled to the
            // layout's pixels: 0.25 across a 1280 window is 320.
            PointerDown(e.tfinger.fingerId, {e.tfinger.x * w, e.tfinger.y * h}, layout, shown, consumed);
            return Action::None;
        case SDL_FINGERMOTION:
            PointerMove(e.tfinger.fingerId, {e.tfinger.x * w, e.tfinger.y * h}, layout);
            return Action::None;
        case SDL_FINGERUP:
            PointerUp(e.tfinger.fingerId);
            return Action::None;
        case SDL_CONTROLLERAXISMOTION:
            if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX) padSteer_ = DeadZone(Axis(e.caxis.value), kPadDeadZone);
            if (e.caxis.axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT) padThrottle_ = Clamp(Axis(e.caxis.value), 0, 1);
            if (e.caxis.axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT) padBrake_ = Clamp(Axis(e.caxis.value), 0, 1);
            return Action::None;
        case SDL_CONTROLLERBUTTONDOWN:
            if (e.cbutton.button == SDL_CONTROLLER_BUTTON_START) return Action::Pause;
            if (e.cbutton.button == SDL_CONTROLLER_BUTTON_B) return Action::Back;
            return Action::None;
        case SDL_CONTROLLERDEVICEADDED:
            // In this event `which` is a device index, while the removal event carries an instance
            // id; the table is keyed by instance id so that removal finds the pad.
            if (SDL_WasInit(SDL_INIT_GAMECONTROLLER))
                if (SDL_GameController* pad = SDL_GameControllerOpen(e.cdevice.which))
                    pads_[SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad))] = pad;
            return Action::None;
        case SDL_CONTROLLERDEVICEREMOVED:
            if (auto it = pads_.find(e.cdevice.which); it != pads_.end()) {
                SDL_GameControllerClose(it->second);
                pads_.erase(it);
            }
            // An unplugged pad sends no more axis events, so a trigger held at that moment would
            // stay pressed without this.
            padSteer_ = padThrottle_ = padBrake_ = 0;
            return Action::None;
        // A sideways pull of 2.7 m/s^2 is 0.54 of full, and 0.5 after the dead zone. From the
        // first reading on, sensorTilt_ has a value and TiltSteer stops using the mouse.
        case SDL_SENSORUPDATE:
            // Held sideways, the phone's long axis (y) carries gravity as it is tilted like a wheel.
            sensorTilt_ = DeadZone(Clamp(e.sensor.data[1] / kFullTiltMs2, -1, 1), kTiltDeadZone);
            return Action::None;
        case SDL_WINDOWEVENT:
            // Keys and presses let go while the window was away are never heard: let go of all.
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                // The grabs must go along with the pointers: a grab left behind would block a new
                // one, since PointerDown takes the wheel or stick only when it is free.
                up_ = down_ = left_ = right_ = space_ = false;
                pointers_.clear();
                wheelGrab_.reset();
                stickGrab_.reset();
                wheel_ = 0;
                stick_ = {};
            }
            return Action::None;
        default:
            return Action::None;
    }
}

void DriveControls::PointerDown(std::int64_t id, Point p, const ControlsLayout& l, bool shown, bool* consumed) {
    // Recorded even when the controls are hidden, so a press already held counts in Held once they
    // show.
    pointers_[id] = p;
    if (!shown) return;
    bool onControl = false;
    if (l.wheel && !wheelGrab_ && Inside(l.wheelX, l.wheelY, l.wheelRadius, p.x, p.y)) {
        // Stores the angle of the press and the wheel's present turn, so the wheel moves by the
        // pointer's change of angle and does not jump to the pointer.
        wheelGrab_ = Grab{id, std::atan2(p.y - static_cast<float>(l.wheelY), p.x - static_cast<float>(l.wheelX)), wheel_};
        onControl = true;
    } else if (l.stick && !stickGrab_ && Inside(l.stickX, l.stickY, l.stickRadius, p.x, p.y)) {
        stickGrab_ = id;
        // Deflects the stick at once to the pressed point, without waiting for a motion. It needs
        // both the pointer's entry and the grab set beforehand, or PointerMove would ignore it.
        PointerMove(id, p, l);
        onControl = true;
    } else {
        // Pedals and arrows take no grab: this only reports the hit, and Held later finds the
        // press by its position.
        for (const Rect* r : {&l.accelerate, &l.brake, &l.left, &l.right})
            if (Contains(*r, p.x, p.y)) onControl = true;
    }
    if (consumed) *consumed = onControl;
}

void DriveControls::PointerMove(std::int64_t id, Point p, const ControlsLayout& l) {
    auto it = pointers_.find(id);
    if (it == pointers_.end()) return;  // a mouse moving with its button up
    it->second = p;
    if (wheelGrab_ && wheelGrab_->pointer == id) {
        // The wheel turns with the pointer round its centre, the turn carried across the
        // half-turn line so that it can go past 180 degrees up to its stop.
        const float angle = std::atan2(p.y - static_cast<float>(l.wheelY), p.x - static_cast<float>(l.wheelX));
        // From 170 to -170 degrees the raw difference is -340; adding a full turn makes it the 20
        // degrees really moved. Screen y grows downward, so a positive turn is clockwise, which
        // steers right.
        float delta = angle - wheelGrab_->startAngle;
        while (delta > kPi) delta -= 2 * kPi;
        while (delta < -kPi) delta += 2 * kPi;
        wheel_ = Clamp(wheelGrab_->startWheel + delta * 180 / kPi, -kWheelMaxDegrees, kWheelMaxDegrees);
        // Starting afresh from each move keeps every step small enough to unwrap. It also starts
        // from the clamped turn, so after pushing past the stop, turning back moves the wheel
        // immediately.
        wheelGrab_->startAngle = angle;
        wheelGrab_->startWheel = wheel_;
    }
    if (stickGrab_ && *stickGrab_ == id && l.stickRadius > 0) {
        float dx = (p.x - static_cast<float>(l.stickX)) / static_cast<float>(l.stickRadius);
        float dy = (p.y - static_cast<float>(l.stickY)) / static_cast<float>(l.stickRadius);
        const float length = std::sqrt(dx * dx + dy * dy);
        // Beyond the rim only the direction counts: a pointer at (3, 4) radii gives (0.6, 0.8),
        // while inside the rim the offset is used as it is.
        if (length > 1) {
            dx /= length;
            dy /= length;
        }
        stick_ = {dx, dy};
    }
}

void DriveControls::PointerUp(std::int64_t id) {
    pointers_.erase(id);
    // Let go, the wheel and the stick spring back to the centre.
    if (wheelGrab_ && wheelGrab_->pointer == id) {
        wheelGrab_.reset();
        wheel_ = 0;
    }
    if (stickGrab_ && *stickGrab_ == id) {
        stickGrab_.reset();
        stick_ = {};
    }
}

// Goes by where each pressed pointer is now, so a finger sliding onto a pedal presses it and
// sliding off releases it.
bool DriveControls::Held(const Rect& r) const {
    for (const auto& [id, p] : pointers_) {
        // A finger turning the wheel or pushing the stick may stray over a pedal; skipping it
        // keeps that from pressing the pedal.
        if ((wheelGrab_ && wheelGrab_->pointer == id) || (stickGrab_ && *stickGrab_ == id)) continue;
        if (Contains(r, p.x, p.y)) return true;
    }
    return false;
}

float DriveControls::TiltSteer(int width) const {
    if (sensorTilt_) return *sensorTilt_;
    // No accelerometer: the mouse's place across the window stands in for the tilt.
    if (!mouseX_ || width <= 0) return 0;
    // Maps the window's width to -1..1 with the centre as straight ahead: x 960 of 1280 gives 0.5,
    // about 0.46 after the dead zone.
    return DeadZone(Clamp(*mouseX_ / static_cast<float>(width) * 2 - 1, -1, 1), kTiltDeadZone);
}

// Adds up the sources and clamps only at the end, so opposite inputs cancel and two agreeing ones
// cannot exceed full. Keys and pad work whether or not the on-screen controls are shown.
vehicle::DriveInput DriveControls::Input(ControlsKind kind, int width, int height, bool shown) const {
    using K = ControlsKind;
    // The down key is negative throttle, not the brake; braking comes from space, the left trigger
    // or the brake pedal.
    float throttle = (up_ ? 1.0f : 0.0f) - (down_ ? 1.0f : 0.0f) + padThrottle_;
    float steer = (right_ ? 1.0f : 0.0f) - (left_ ? 1.0f : 0.0f) + padSteer_;
    float brake = std::max(space_ ? 1.0f : 0.0f, padBrake_);
    if (shown) {
        const ControlsLayout l = LayoutControls(kind, width, height);
        if (l.arrows || l.pedals) {
            if (Held(l.accelerate)) throttle += 1;
            if (Held(l.brake)) brake = 1;
        }
        if (l.arrows) steer += (Held(l.right) ? 1.0f : 0.0f) - (Held(l.left) ? 1.0f : 0.0f);
        // wheel_ is in degrees within plus or minus kWheelMaxDegrees, so the quotient is already
        // -1..1.
        if (kind == K::SteeringWheel) steer += wheel_ / kWheelMaxDegrees;
        if (kind == K::Gyro) steer += TiltSteer(width);
        if (kind == K::Joystick) {
            steer += stick_.x;
            throttle -= stick_.y;  // up the screen is forward
        }
    }
    return {Clamp(throttle, -1, 1), Clamp(steer, -1, 1), Clamp(brake, 0, 1)};
}

ControlsLook DriveControls::Look(ControlsKind kind, int width, int height, bool shown) const {
    ControlsLook look;
    look.kind = kind;
    look.layout = LayoutControls(kind, width, height);
    // Hidden controls keep only their kind and layout; the pressed and turned values stay at their
    // defaults.
    if (!shown) return look;
    look.accelerate = Held(look.layout.accelerate);
    look.brake = Held(look.layout.brake);
    look.left = Held(look.layout.left);
    look.right = Held(look.layout.right);
    look.wheelDegrees = wheel_;
    look.stickX = stick_.x;
    look.stickY = stick_.y;
    look.tilt = TiltSteer(width);
    look.tiltFromSensor = sensorTilt_.has_value();
    return look;
}

// Opens pads already plugged in; Handle adds those that come later. The two subsystems start
// independently, so failing to get one still leaves the other usable.
void DriveControls::OpenDevices() {
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0)
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_IsGameController(i))
                if (SDL_GameController* pad = SDL_GameControllerOpen(i))
                    pads_[SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad))] = pad;
    if (SDL_InitSubSystem(SDL_INIT_SENSOR) == 0)
        for (int i = 0; i < SDL_NumSensors() && !sensor_; ++i)
            if (SDL_SensorGetDeviceType(i) == SDL_SENSOR_ACCEL) sensor_ = SDL_SensorOpen(i);
}

// Emptying the table and nulling sensor_ makes a second call do nothing, and lets OpenDevices look
// for a sensor again.
void DriveControls::CloseDevices() {
    for (auto& [id, pad] : pads_) SDL_GameControllerClose(pad);
    pads_.clear();
    if (sensor_) SDL_SensorClose(sensor_);
    sensor_ = nullptr;
}

}  // namespace app::window
