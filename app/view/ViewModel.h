#pragma once
// What the screen shows, as plain data: the 3D world (terrain, track, objects, the
// player's vehicle), the showroom's vehicle, the HUD values, the laid-out UI (panels,
// buttons with their labels, texts, the ad views) and the on-screen driving controls.
// It is data only: the session's side fills it (app/session/SceneView.h), and a renderer,
// the window's input and the page read it and nothing else, so none of them reaches for
// object names or game singletons, or calls the game. A button is known by its number,
// which the one that filled the view model maps back to the game's button.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/view/Controls.h"
#include "app/view/Math.h"
#include "app/view/Ui.h"

namespace app::view {

// The world's ground as a regular grid of heights, read where the scene keeps it: rows run
// along +z, columns along +x; sample (c, r) sits at origin + (c * cellSize,
// heights[r * columns + c], r * cellSize).
struct Ground {
    int columns = 0;
    int rows = 0;
    float cellSize = 1.0f;
    Vec3 origin;                   // the corner sample (0, 0); its y is added to every height
    std::span<const float> heights;
    std::span<const float> grip;   // tyre grip per sample (1: a dry dirt track); may be empty

    bool empty() const { return columns < 2 || rows < 2 || heights.size() != std::size_t(columns) * std::size_t(rows); }
    float At(int c, int r) const {
        c = std::clamp(c, 0, columns - 1);
        r = std::clamp(r, 0, rows - 1);
        return heights[std::size_t(r) * std::size_t(columns) + std::size_t(c)];
    }
    // Bilinear height at world (x, z), clamped to the grid's edge.
    float HeightAt(float x, float z) const {
        if (empty()) return origin.y;
        const float fx = std::clamp((x - origin.x) / cellSize, 0.0f, float(columns - 1));
        const float fz = std::clamp((z - origin.z) / cellSize, 0.0f, float(rows - 1));
        const int c = std::min(int(fx), columns - 2), r = std::min(int(fz), rows - 2);
        const float u = fx - float(c), v = fz - float(r);
        const float h = At(c, r) * (1 - u) * (1 - v) + At(c + 1, r) * u * (1 - v) + At(c, r + 1) * (1 - u) * v +
                        At(c + 1, r + 1) * u * v;
        return origin.y + h;
    }
    // The grip of the nearest sample (1 where the grid says nothing of it).
    float GripAt(float x, float z) const {
        if (grip.size() != heights.size() || empty()) return 1.0f;
        const int c = int(std::lround((x - origin.x) / cellSize)), r = int(std::lround((z - origin.z) / cellSize));
        return grip[std::size_t(std::clamp(r, 0, rows - 1)) * std::size_t(columns) + std::size_t(std::clamp(c, 0, columns - 1))];
    }
};

// What an object of the world is, so a renderer can build its shape.
enum class ObjectKind : std::uint8_t {
    Rock,
    Log,
    Barrel,
    Crate,
    Stump,
    Tree,        // a broadleaf tree
    Pine,
    Bush,
    Cactus,
    GrassTuft,   // dune grass, meadow grass
    Boulder,     // big scenery rock
    FinishGate,  // the finish arch over the track
    StartMarker,
    Block,       // anything else with a size: a plain block
    MarkerPost,  // a post along the track's edge (variant: the landscape's style)
    Fence,       // a length of fence along the world's edge, size.x long
};

struct WorldObject {
    ObjectKind kind = ObjectKind::Block;
    Vec3 position;
    Quat rotation;
    Vec3 size{1, 1, 1};  // its extent in metres (a trigger's size for obstacles)
    std::uint32_t variant = 0;   // a stable number that varies the shape and colour
    bool loose = false;          // knocked about by the physics: drawn at its own pose (position is
                                 // its centre), not stood on the ground under it
};

// Which of the six vehicle looks, and where its parts are.
struct VehicleView {
    int style = 0;  // 0..5
    Vec3 position;
    Quat rotation;
    Vec3 size{2.0f, 1.5f, 4.0f};  // body extent (width, height, length)
    struct Wheel {
        Vec3 position;  // world centre
        float steer = 0;        // radians about the vehicle's up axis
        float spin = 0;         // radians about the axle
        float radius = 0.4f;
        bool touching = true;
    };
    bool hasWheels = false;  // false: the renderer places the wheels itself from the body
    Wheel wheels[4];         // front left, front right, rear left, rear right
    float speed = 0;         // m/s along its forward axis
    float slip = 0;          // 0..1
};

// How the camera should frame the player's vehicle.
// (Parked: a vehicle standing behind the menus, seen from afar.)
enum class Moment : std::uint8_t { Driving, Completed, Failed, Parked };

enum class Landscape : std::uint8_t { Forest = 0, Hills = 1, Desert = 2 };

struct WorldView {
    bool shown = false;
    const Ground* terrain = nullptr;  // owned by the builder, read from the scene
    std::uint64_t terrainVersion = 0;             // changes whenever the terrain does
    Landscape landscape = Landscape::Forest;
    std::vector<Vec3> track;  // the track's centre line, start to finish
    float trackWidth = 7.0f;
    std::vector<WorldObject> objects;
    bool hasPlayer = false;
    VehicleView player;
    // The ghost of the level's best run, drawn see-through beside the player.
    bool hasGhost = false;
    VehicleView ghost;
    Moment moment = Moment::Driving;
    // Where the level's chase camera stands and what it looks at; without one (the menus'
    // backdrop) the renderer frames the vehicle itself.
    bool hasCamera = false;
    Vec3 cameraEye, cameraAim;
};

// The vehicle on a turntable: the showroom's, or the one a giveaway offers (`offer`: no
// name, price or balance beside it, the offer's panel says what it is).
struct ShowroomView {
    bool shown = false;
    bool offer = false;
    int style = 0;
    std::string name;
    int price = 0;
    bool locked = false;
    int coins = 0;
    Rect stage;  // where on screen the turntable shows (empty: the whole window)
    std::size_t stageIndex = 0;  // the widgets before it are drawn under it, the rest over it
};

struct HudView {
    bool shown = false;
    int level = 0;  // 1-based; 0 unknown
    int ticks = 0;  // health ticks left
    int maxTicks = 0;
    float speedKmh = 0;
    Rect speedRect;  // where the speed shows, clear of the laid-out UI (empty: not shown)
    // A hit just now: 1 in the frame the health tick went, falling to 0 over a moment (the
    // flash at the screen's edges fades with it, also when the last tick took the HUD
    // away); hitAge the seconds since; brokenTick where the lost tick stood (empty: unknown).
    float hit = 0;
    float hitAge = 0;
    Rect brokenTick;
};

// The on-screen driving controls of a touch screen, as the game's controls setting
// chooses them; filled by the controls' own code.
struct ControlView {
    enum class Kind : std::uint8_t { Pedal, Arrow, Wheel, Stick };
    Kind kind = Kind::Pedal;
    std::string label;   // "GAS", "BRAKE", "<", ">"...
    Rect rect;
    float value = 0;     // Wheel: turn −1..1; Stick: x −1..1; Pedal/Arrow: 0..1 pressed
    float valueY = 0;    // Stick: y −1..1
    bool pressed = false;
};

// The simulated ad SDK's mediation debugger: every ad unit with its state and the last
// thing that happened to it, over everything until the back key closes it.
struct DebuggerView {
    bool shown = false;
    std::string title;
    struct Row {
        std::string unit, format, state, lastEvent;
    };
    std::vector<Row> rows;
};

struct ViewModel {
    int width = 0, height = 0;
    double time = 0;  // real seconds since start, for idle motion (the turntable)
    WorldView world;
    ShowroomView showroom;
    HudView hud;
    std::vector<Widget> widgets;  // the UI, laid out, back to front (ads last)
    std::vector<ControlView> controls;       // the on-screen driving controls shown (none: not shown)
    ControlsKind controlsKind = ControlsKind::TouchButtons;  // the kind the game's settings chose
    std::string toast;        // a short message to the player, empty: none
    float toastAlpha = 1.0f;  // fades the toast out
    DebuggerView debugger;
};

}  // namespace app::view
