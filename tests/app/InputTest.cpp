// The window's driving controls, event in, driving inputs out, with no display: each kind
// of on-screen control, the keyboard and a game controller, and the back and pause keys;
// and each of them moving the level's vehicle in the very frame after its event.
#ifdef DUSTLINE_HAS_WINDOW
#include "app/window/Input.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/session/Session.h"
#include "game/Scripts/Managers/GameManager.h"

namespace {

using app::window::Action;
using app::window::DriveControls;
using app::view::LayoutControls;
using vehicle::DriveInput;
using K = app::view::ControlsKind;

// The layouts are asked for at this size, and nearly every event is handled at it, so a pixel
// taken from a layout falls on the same control when the event is handled. The smallest-window
// test uses its own size.
constexpr int kW = 1280, kH = 720;

// The driving cases give only the scancode, the key's place on the board, and leave the key symbol
// unknown, so driving has to work from the scancode alone. The Escape, P and F12 cases give both.
// A repeat other than 0 marks a key held down rather than newly pressed.
SDL_Event Key(SDL_Scancode code, bool down, SDL_Keycode sym = SDLK_UNKNOWN, Uint8 repeat = 0) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = code;
    e.key.keysym.sym = sym;
    e.key.repeat = repeat;
    return e;
}

// Motion and button events keep their coordinates in different members of SDL's event union, so
// the member filled must match the type. The motion event carries no held-button mask: a drag is
// told only by the press sent before it.
SDL_Event Mouse(Uint32 type, int x, int y) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
        e.motion.x = x;
        e.motion.y = y;
    } else {
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = x;
        e.button.y = y;
    }
    return e;
}

// SDL gives touch positions as fractions of the window, not pixels: x = 640 becomes 640 / 1280 =
// 0.5. The id tells fingers apart, so a motion must repeat the id of its press.
SDL_Event Finger(Uint32 type, SDL_FingerID id, int x, int y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerId = id;
    e.tfinger.x = static_cast<float>(x) / kW;
    e.tfinger.y = static_cast<float>(y) / kH;
    return e;
}

// Sticks run from -32768 to 32767, triggers from 0 to 32767. The value goes in raw, so scaling and
// the dead zone are left to the code under test.
SDL_Event PadAxis(SDL_GameControllerAxis axis, Sint16 value) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.axis = static_cast<Uint8>(axis);
    e.caxis.value = value;
    return e;
}

SDL_Event PadButton(SDL_GameControllerButton button) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.button = static_cast<Uint8>(button);
    return e;
}

// One row of the table: the events are built when the row is run, and the expected input is
// written in the order throttle, steer, brake.
struct Case {
    const char* what;
    K kind;
    std::function<std::vector<SDL_Event>()> events;
    DriveInput expected;
};

TEST(DriveControls, EachKindTurnsItsEventsIntoThrottleSteerAndBrake) {
    // Press points come from the layouts rather than from written-out pixels, so moving a control
    // on screen moves the test's events with it.
    const auto touch = LayoutControls(K::TouchButtons, kW, kH);
    const auto wheel = LayoutControls(K::SteeringWheel, kW, kH);
    const auto stick = LayoutControls(K::Joystick, kW, kH);
    const int wx = wheel.wheelX, wy = wheel.wheelY, r = wheel.wheelRadius;
    const Case cases[] = {
        {"keys: up and left", K::TouchButtons,
         [] { return std::vector{Key(SDL_SCANCODE_UP, true), Key(SDL_SCANCODE_A, true)}; }, {1, -1, 0}},
        {"keys: down reverses, space brakes", K::TouchButtons,
         [] { return std::vector{Key(SDL_SCANCODE_S, true), Key(SDL_SCANCODE_SPACE, true)}; }, {-1, 0, 1}},
        {"keys: let go", K::TouchButtons,
         [] { return std::vector{Key(SDL_SCANCODE_W, true), Key(SDL_SCANCODE_W, false)}; }, {0, 0, 0}},
        {"touch: the mouse held on accelerate", K::TouchButtons,
         [&] { return std::vector{Mouse(SDL_MOUSEBUTTONDOWN, touch.accelerate.centreX(), touch.accelerate.centreY())}; },
         {1, 0, 0}},
        {"touch: the mouse let go", K::TouchButtons,
         [&] {
             return std::vector{Mouse(SDL_MOUSEBUTTONDOWN, touch.accelerate.centreX(), touch.accelerate.centreY()),
                                Mouse(SDL_MOUSEBUTTONUP, touch.accelerate.centreX(), touch.accelerate.centreY())};
         },
         {0, 0, 0}},
        {"touch: two fingers, brake and right", K::TouchButtons,
         [&] {
             // Two ids held together: the second press must not replace the first. The brake pedal
             // gives brake 1 and leaves the throttle at 0, unlike the down key, which reverses.
             return std::vector{Finger(SDL_FINGERDOWN, 1, touch.brake.centreX(), touch.brake.centreY()),
                                Finger(SDL_FINGERDOWN, 2, touch.right.centreX(), touch.right.centreY())};
         },
         {0, 1, 1}},
        {"touch: a finger slid off the arrow", K::TouchButtons,
         [&] {
             // The finger is never lifted, only moved to the middle of the window. What counts is
             // where it is now, not where it was put down.
             return std::vector{Finger(SDL_FINGERDOWN, 1, touch.left.centreX(), touch.left.centreY()),
                                Finger(SDL_FINGERMOTION, 1, kW / 2, kH / 2)};
         },
         {0, 0, 0}},
        {"wheel: dragged a quarter turn clockwise, with the pedal", K::SteeringWheel,
         [=] {
             // Screen y grows downwards, so the press is above the hub and the drag ends to its
             // right: 90 degrees clockwise. The mouse keeps hold of the wheel while a finger works
             // the pedal.
             return std::vector{Mouse(SDL_MOUSEBUTTONDOWN, wx, wy - r / 2), Mouse(SDL_MOUSEMOTION, wx + r / 2, wy),
                                Finger(SDL_FINGERDOWN, 5, wheel.accelerate.centreX(), wheel.accelerate.centreY())};
         },
         {1, 90.0f / DriveControls::kWheelMaxDegrees, 0}},
        {"wheel: turned past its stop", K::SteeringWheel,
         [=] {
             // Three quarter turns add up to 270 degrees, and the steer is held at 1. The steps
             // matter: a single move from the top to the left would read as a quarter turn
             // anticlockwise.
             return std::vector{Mouse(SDL_MOUSEBUTTONDOWN, wx, wy - r / 2), Mouse(SDL_MOUSEMOTION, wx + r / 2, wy),
                                Mouse(SDL_MOUSEMOTION, wx, wy + r / 2), Mouse(SDL_MOUSEMOTION, wx - r / 2, wy)};
         },
         {0, 1, 0}},
        {"wheel: let go springs back", K::SteeringWheel,
         [=] {
             // The drag to the left leaves the wheel turned before the release. Input is read
             // straight after, with no time run, so the steer must already be 0 by then.
             return std::vector{Mouse(SDL_MOUSEBUTTONDOWN, wx, wy - r / 2), Mouse(SDL_MOUSEMOTION, wx - r / 2, wy),
                                Mouse(SDL_MOUSEBUTTONUP, wx - r / 2, wy)};
         },
         {0, 0, 0}},
        {"tilt: the mouse at the right edge stands in", K::Gyro,
         [] { return std::vector{Mouse(SDL_MOUSEMOTION, kW, kH / 2)}; }, {0, 1, 0}},
        {"tilt: the mouse in the middle is level", K::Gyro,
         [] { return std::vector{Mouse(SDL_MOUSEMOTION, kW / 2, kH / 2)}; }, {0, 0, 0}},
        {"joystick: pushed up and right, beyond its rim", K::Joystick,
         [&] {
             // The offset (3R, -3R) is about 4.24R long and is cut back to the rim along its own
             // direction: 3 / 4.24 = 0.707 on each axis. Clamping the axes separately would give 1
             // and 1. Up the screen is negative y but forward throttle.
             return std::vector{Mouse(SDL_MOUSEBUTTONDOWN, stick.stickX, stick.stickY),
                                Mouse(SDL_MOUSEMOTION, stick.stickX + 3 * stick.stickRadius, stick.stickY - 3 * stick.stickRadius)};
         },
         {std::sqrt(0.5f), std::sqrt(0.5f), 0}},
        {"controller: triggers and stick", K::TouchButtons,
         [] {
             // The left trigger at 16384 / 32767 is about half brake. In the next case 3000 /
             // 32767, about 0.09, must give exactly no steer: a stick at rest seldom reads 0.
             return std::vector{PadAxis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767), PadAxis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 16384),
                                PadAxis(SDL_CONTROLLER_AXIS_LEFTX, -32768)};
         },
         {1, -1, 16384.0f / 32767}},
        {"controller: a resting stick", K::TouchButtons,
         [] { return std::vector{PadAxis(SDL_CONTROLLER_AXIS_LEFTX, 3000)}; }, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        // Held keys, fingers and wheel angle live in this object, so a new one for each case keeps
        // one case's presses out of the next.
        DriveControls controls;
        for (const SDL_Event& e : c.events()) controls.Handle(e, kW, kH, c.kind, true);
        const DriveInput got = controls.Input(c.kind, kW, kH, true);
        EXPECT_NEAR(got.throttle, c.expected.throttle, 1e-3) << c.what;
        EXPECT_NEAR(got.steer, c.expected.steer, 1e-3) << c.what;
        EXPECT_NEAR(got.brake, c.expected.brake, 1e-3) << c.what;
    }
}

TEST(DriveControls, HiddenControlsLeaveTheClicksToTheButtonsAndOnlyTheKeysDrive) {
    const auto touch = LayoutControls(K::TouchButtons, kW, kH);
    DriveControls controls;
    // Starts true so that the check below fails unless Handle itself writes false.
    bool consumed = true;
    controls.Handle(Mouse(SDL_MOUSEBUTTONDOWN, touch.accelerate.centreX(), touch.accelerate.centreY()), kW, kH,
                    K::TouchButtons, false, &consumed);
    EXPECT_FALSE(consumed);
    controls.Handle(Key(SDL_SCANCODE_RIGHT, true), kW, kH, K::TouchButtons, false);
    // The accelerate press made while the controls were hidden adds no throttle, while the right
    // arrow key still steers.
    EXPECT_EQ(controls.Input(K::TouchButtons, kW, kH, false), (DriveInput{0, 1, 0}));

    DriveControls shown;
    shown.Handle(Mouse(SDL_MOUSEBUTTONDOWN, touch.accelerate.centreX(), touch.accelerate.centreY()), kW, kH,
                 K::TouchButtons, true, &consumed);
    EXPECT_TRUE(consumed) << "a press on a pedal is no tap on what lies under it";
    // The point (640, 180) lies on no control. The flag is still true from the pedal press, so it
    // must be written again for this event.
    shown.Handle(Mouse(SDL_MOUSEBUTTONDOWN, kW / 2, kH / 4), kW, kH, K::TouchButtons, true, &consumed);
    EXPECT_FALSE(consumed);
}

TEST(DriveControls, EscapeAndControllerBGoBackPAndStartPause) {
    struct ActionCase {
        const char* what;
        SDL_Event event;
        Action expected;
    };
    const ActionCase cases[] = {
        {"Escape", Key(SDL_SCANCODE_ESCAPE, true, SDLK_ESCAPE), Action::Back},
        {"Escape held (a repeat)", Key(SDL_SCANCODE_ESCAPE, true, SDLK_ESCAPE, 1), Action::None},
        {"P", Key(SDL_SCANCODE_P, true, SDLK_p), Action::Pause},
        {"controller Start", PadButton(SDL_CONTROLLER_BUTTON_START), Action::Pause},
        {"controller B", PadButton(SDL_CONTROLLER_BUTTON_B), Action::Back},
        {"controller A", PadButton(SDL_CONTROLLER_BUTTON_A), Action::None},
        {"F12, the developer's key for the ad SDK's debugger", Key(SDL_SCANCODE_F12, true, SDLK_F12), Action::Debugger},
    };
    // Handle returns the action from the same call that takes in driving events. A repeated Escape
    // gives None, so holding the key goes back once and not once per repeat.
    for (const ActionCase& c : cases) {
        DriveControls controls;
        EXPECT_EQ(controls.Handle(c.event, kW, kH, K::TouchButtons, true), c.expected) << c.what;
    }
}

TEST(DriveControls, EveryKindsControlsFitTheSmallestWindowWithoutOverlapping) {
    for (K kind : {K::TouchButtons, K::SteeringWheel, K::Gyro, K::Joystick}) {
        const auto l = LayoutControls(kind, 800, 560);
        std::vector<app::view::Rect> parts;
        // Only the parts this kind shows are collected; the other fields of the layout would be
        // compared for nothing.
        if (l.arrows || l.pedals) parts.insert(parts.end(), {l.accelerate, l.brake});
        if (l.arrows) parts.insert(parts.end(), {l.left, l.right});
        // Round controls are checked as their bounding squares, which is stricter than the
        // circles: two may fail here by their corners alone.
        if (l.wheel) parts.push_back({l.wheelX - l.wheelRadius, l.wheelY - l.wheelRadius, 2 * l.wheelRadius, 2 * l.wheelRadius});
        if (l.stick) parts.push_back({l.stickX - l.stickRadius, l.stickY - l.stickRadius, 2 * l.stickRadius, 2 * l.stickRadius});
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const auto& a = parts[i];
            EXPECT_TRUE(a.x >= 0 && a.y >= 0 && a.x + a.w <= 800 && a.y + a.h <= 560) << int(kind);
            for (std::size_t j = i + 1; j < parts.size(); ++j) {
                const auto& b = parts[j];
                // Strict comparisons let neighbours share an edge: parts spanning 0 to 100 and 100
                // to 200 do not overlap, as 100 < 100 is false.
                EXPECT_FALSE(a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h)
                    << int(kind) << " parts " << i << " and " << j;
            }
        }
    }
}

TEST(DriveControls, EveryKindMovesTheVehiclesThrottleAndSteeringInTheFrameAfterItsEvent) {
    // mkdtemp writes the real name over the X's in this string, so the path is taken from it only
    // after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "dustline-input-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path dir = pattern;
    {
        // The session lives in a block of its own so that it is destroyed before its directory is
        // removed.
        app::WorldSettings world;
        app::Session s({dir, 1, {}}, world);
        s.store().SetInt("UserConsent", 1);
        s.Launch();
        // The runs between presses give each screen time to come up before its button is pressed.
        // An empty string from a press means it was accepted.
        s.RunFor(11);
        ASSERT_EQ(s.Press("SwitchToCarSelectionFromMainMenu", nullptr), "");
        s.RunFor(3);
        ASSERT_EQ(s.Press("SetmodelID", nullptr), "");
        s.RunFor(3);
        ASSERT_EQ(s.PressMode("Offroad"), "");
        s.RunFor(3);
        ASSERT_EQ(s.PressLevel(0), "");
        s.RunFor(8);
        ASSERT_TRUE(GameManager::Instance.alive());
        // Borrowed from the running level and used only to read telemetry, so it must not outlive
        // the session.
        const vehicle::VehicleController* car = GameManager::Instance->currentCarScript.get();
        ASSERT_NE(car, nullptr);

        const auto touch = LayoutControls(K::TouchButtons, kW, kH);
        const auto wheel = LayoutControls(K::SteeringWheel, kW, kH);
        const auto tilt = LayoutControls(K::Gyro, kW, kH);
        const auto stick = LayoutControls(K::Joystick, kW, kH);
        // Each: its events, and the signs of the throttle and the steer it must give.
        struct Response {
            const char* what;
            K kind;
            std::vector<SDL_Event> events;
            // Signs rather than values, because a single frame may bring the controls only part of
            // the way to their target.
            int throttle, steer;
        };
        const Response cases[] = {
            {"touch buttons: accelerate and right", K::TouchButtons,
             {Finger(SDL_FINGERDOWN, 1, touch.accelerate.centreX(), touch.accelerate.centreY()),
              Finger(SDL_FINGERDOWN, 2, touch.right.centreX(), touch.right.centreY())},
             1, 1},
            {"steering wheel: turned anticlockwise, with the pedal", K::SteeringWheel,
             {Mouse(SDL_MOUSEBUTTONDOWN, wheel.wheelX, wheel.wheelY - wheel.wheelRadius / 2),
              Mouse(SDL_MOUSEMOTION, wheel.wheelX - wheel.wheelRadius / 2, wheel.wheelY),
              Finger(SDL_FINGERDOWN, 5, wheel.accelerate.centreX(), wheel.accelerate.centreY())},
             1, -1},
            {"tilt: the mouse to the right, with the pedal", K::Gyro,
             {Mouse(SDL_MOUSEMOTION, kW * 7 / 8, kH / 2),
              Finger(SDL_FINGERDOWN, 5, tilt.accelerate.centreX(), tilt.accelerate.centreY())},
             1, 1},
            {"joystick: pulled back and left", K::Joystick,
             {Mouse(SDL_MOUSEBUTTONDOWN, stick.stickX, stick.stickY),
              Mouse(SDL_MOUSEMOTION, stick.stickX - stick.stickRadius / 2, stick.stickY + stick.stickRadius)},
             -1, -1},
            {"keyboard: W and A", K::TouchButtons, {Key(SDL_SCANCODE_W, true), Key(SDL_SCANCODE_A, true)}, 1, -1},
            {"game controller: right trigger, stick right", K::TouchButtons,
             {PadAxis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767), PadAxis(SDL_CONTROLLER_AXIS_LEFTX, 32767)}, 1, 1},
        };
        auto sign = [](float v) { return v > 1e-4f ? 1 : v < -1e-4f ? -1 : 0; };
        for (const Response& c : cases) {
            // At rest with the inputs let go, then one frame after the events.
            vehicle::PlayerInput::Set({});
            s.RunFor(1);
            // The steering may not be back at exactly 0 after the second at rest, so the frame is
            // judged by the change from here.
            const float steerBefore = car->telemetry().wheels[0].steer;
            DriveControls controls;
            for (const SDL_Event& e : c.events) controls.Handle(e, kW, kH, c.kind, true);
            vehicle::PlayerInput::Set(controls.Input(c.kind, kW, kH, true));
            // Exactly one frame: running more would hide an input that arrives a frame late.
            s.RunFrames(1);
            EXPECT_EQ(sign(car->telemetry().throttle), c.throttle) << c.what;
            EXPECT_EQ(sign(car->telemetry().wheels[0].steer - steerBefore), c.steer) << c.what;
        }
        // The player's input is static and outlasts the session, so the last case's throttle is
        // cleared for whatever test runs next in this process.
        vehicle::PlayerInput::Set({});
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
#endif
