#pragma once
// The player's driving inputs: what the on-screen controls, the keyboard, a game
// controller, a scenario's `drive` and the autopilot all write, and what the player's
// vehicle reads every physics step. One holder for the whole process; a scene load puts
// it back to rest.
namespace vehicle {

struct DriveInput {
    float throttle = 0;  // -1..1, negative drives backwards
    float steer = 0;     // -1..1, negative steers left
    float brake = 0;     // 0..1
    friend bool operator==(const DriveInput&, const DriveInput&) = default;
};

struct PlayerInput {
    // Clamps each value to its range.
    static void Set(const DriveInput& input);
    static const DriveInput& Get();
    static void Reset();  // back to rest (a scene load, the process ends)
};

}  // namespace vehicle
