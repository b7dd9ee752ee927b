/*
 * Builds, once per frame, the complete picture a renderer needs from the engine's live objects:
 * widgets, world, HUD, driving controls, showroom and debugger rows. Fill lays the UI out first,
 * then describes either the running level or a backdrop for the menus, then the showroom, and
 * finally removes what a covering widget would hide. Widgets are matched to game objects by their
 * path, so later steps can rename, move or erase what the layout produced. The cache carries
 * ground, scenery, hit state and button references from one frame to the next. Press and BoundTo
 * take button numbers that belong to the most recent Fill.
 */
#include "app/session/SceneView.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "app/session/Layout.h"
#include "app/session/Session.h"
#include "app/view/Hash.h"
#include "engine/Physics.h"
#include "game/AdsWrapper/AdsManagerWrapper.h"
#include "game/Level/ChaseCamera.h"
#include "game/Level/LevelGround.h"
#include "game/Rewards/LevelRun.h"
#include "game/Scripts/GlobalPrefs.h"
#include "game/Scripts/Managers/GameManager.h"
#include "game/Scripts/Managers/LevelData.h"
#include "game/Scripts/Managers/MainMenuManager.h"
#include "game/Scripts/Managers/VehicleSelectionManager.h"
#include "services/ads/SimAdSdk.h"
#include "vehicle/VehicleController.h"

namespace app {

using view::ControlView;
using view::HudView;
using view::Landscape;
using view::Mix;
using view::Moment;
using view::ObjectKind;
using view::Rect;
using view::ShowroomView;
using view::Unit;
using view::VehicleView;
using view::ViewModel;
using view::Widget;
using view::WorldObject;
using view::WorldView;

namespace {

view::Vec3 V(engine::Vec3 v) { return {v.x, v.y, v.z}; }

// The on-screen controls the game's settings chose.
view::ControlsKind ControlsKindNow() {
    // There is no default case; a value outside the four listed falls through to the return below
    // and gets touch buttons.
    switch (vehicle::MobileControls::Current()) {
        case vehicle::MobileControllerKind::TouchButtons: return view::ControlsKind::TouchButtons;
        case vehicle::MobileControllerKind::SteeringWheel: return view::ControlsKind::SteeringWheel;
        case vehicle::MobileControllerKind::Gyro: return view::ControlsKind::Gyro;
        case vehicle::MobileControllerKind::Joystick: return view::ControlsKind::Joystick;
    }
    return view::ControlsKind::TouchButtons;
}
view::Quat Q(engine::Quat q) { return {q.x, q.y, q.z, q.w}; }
std::vector<view::Vec3> V(const std::vector<engine::Vec3>& points) {
    std::vector<view::Vec3> out;
    out.reserve(points.size());
    for (const engine::Vec3& p : points) out.push_back(V(p));
    return out;
}

constexpr float kPi = 3.14159265358979f;


// Smooth value noise on a lattice, for rolling ground.
float Noise(float x, float z, std::uint32_t seed) {
    // Floor, not a plain cast, so that negative coordinates land in the right cell: x = -0.25
    // gives ix = -1 and fx = 0.75, where truncation would give cell 0 and a fraction of -0.25.
    const int ix = int(std::floor(x)), iz = int(std::floor(z));
    const float fx = x - float(ix), fz = z - float(iz);
    auto corner = [&](int cx, int cz) {
        // The value at a lattice corner depends only on its integer coordinates and the seed, so
        // neighbouring cells agree on the corners they share and the noise has no seams. Unsigned
        // arithmetic lets the products wrap without undefined behaviour.
        return Unit(seed ^ (std::uint32_t(cx) * 73856093U) ^ (std::uint32_t(cz) * 19349663U));
    };
    // The smoothstep weights have zero slope at 0 and 1, which hides the lattice lines; plain
    // linear weights would leave visible creases there.
    const float u = fx * fx * (3 - 2 * fx), v = fz * fz * (3 - 2 * fz);
    const float a = corner(ix, iz), b = corner(ix + 1, iz), c = corner(ix, iz + 1), d = corner(ix + 1, iz + 1);
    return (a * (1 - u) + b * u) * (1 - v) + (c * (1 - u) + d * u) * v;
}

// Sums four layers of noise, each half as strong as the one before and about twice as fine. The
// weights 0.5, 0.25, 0.125 and 0.0625 add up to 0.9375. The factor 2.03 instead of 2 keeps the
// layers' lattices from lining up, and each layer has its own seed.
float Fbm(float x, float z, std::uint32_t seed) {
    float sum = 0, amp = 0.5f, freq = 1;
    for (int o = 0; o < 4; ++o) {
        sum += amp * Noise(x * freq, z * freq, seed + std::uint32_t(o) * 1013U);
        amp *= 0.5f;
        freq *= 2.03f;
    }
    return sum;  // about 0..1
}

// Distance in the ground plane from a point to a polyline, and the height of the line there.
struct Nearest {
    // The largest float stands for "no segment seen yet", so the first segment measured replaces
    // it.
    float distance = std::numeric_limits<float>::max();
    float height = 0;
};
// Tries each segment and keeps the closest; on a tie the earlier one stays. A track of fewer than
// two points has no segments, so the result is then the largest float with height 0.
Nearest NearestOnTrack(const std::vector<engine::Vec3>& track, float x, float z) {
    Nearest best;
    for (std::size_t i = 0; i + 1 < track.size(); ++i) {
        const engine::Vec3 a = track[i], b = track[i + 1];
        const float dx = b.x - a.x, dz = b.z - a.z, len2 = dx * dx + dz * dz;
        // Projects the point on the segment as a fraction of its length. For a = (0, 0), b = (0,
        // 70) and the point (3, 35), t is 35 * 70 / 4900 = 0.5 and the distance comes out as 3. A
        // segment with no extent in the ground plane uses its start, which avoids a division by
        // zero.
        float t = len2 > 0 ? ((x - a.x) * dx + (z - a.z) * dz) / len2 : 0;
        // Beyond either end the distance is measured to the end point itself, not to the endless
        // line through the segment.
        t = std::clamp(t, 0.0f, 1.0f);
        const float px = a.x + dx * t - x, pz = a.z + dz * t - z;
        const float d = std::sqrt(px * px + pz * pz);
        if (d < best.distance) best = {d, a.y + (b.y - a.y) * t};
    }
    return best;
}

// Gives 17 points, both ends included, so 16 equal pieces; a 70 m line has a point every 4.375 m.
std::vector<engine::Vec3> StraightTrack(engine::Vec3 a, engine::Vec3 b) {
    std::vector<engine::Vec3> out;
    constexpr int kPieces = 16;
    for (int i = 0; i <= kPieces; ++i) out.push_back(a + (b - a) * (float(i) / kPieces));
    return out;
}

// Any name other than these two, an unset mode included, counts as forest.
Landscape LandscapeOfMode(const std::string& mode) {
    if (mode == "Hills") return Landscape::Hills;
    if (mode == "Desert") return Landscape::Desert;
    return Landscape::Forest;
}

// True when the reference is alive and its object is active along with its parents. For a
// component the owning object is asked; whether the component itself is enabled does not matter
// here.
template <class T>
bool Shown(const engine::Ref<T>& r) {
    const T* p = r.get();
    if constexpr (std::is_same_v<T, engine::GameObject>) return p && p->activeInHierarchy();
    else return p && p->gameObject().activeInHierarchy();
}

// The script may be null, as it is for the ghost: the view then has a pose, a style and perhaps a
// size, but no speed, slip or wheels.
VehicleView VehicleOf(const engine::GameObject& car, const vehicle::VehicleController* script, int style) {
    VehicleView v;
    // Brings any integer into 0..5. C++ keeps the sign in a remainder, so -1 % 6 is -1; adding 6
    // and reducing again gives 5.
    v.style = ((style % 6) + 6) % 6;
    v.position = V(car.transform().position());
    v.rotation = Q(car.transform().rotation());
    if (const auto* c = car.GetComponent<engine::Collider>()) v.size = V(c->size);
    if (!script) return v;
    const auto& t = script->telemetry();
    v.speed = t.forwardSpeed;
    v.slip = t.slip;
    // Wheels count as usable once at least one of them reports a position other than the exact
    // origin. Telemetry with all four at the origin leaves hasWheels false.
    bool placed = false;
    for (int i = 0; i < 4; ++i) {
        const auto& w = t.wheels[i];
        v.wheels[i] = {V(w.position), w.steer, w.spin, w.radius, w.touching};
        placed = placed || !(w.position == engine::Vec3{});
    }
    v.hasWheels = placed;
    return v;
}

// The scenery kinds the landscapes name ("Pine", "Oak", "DryBush"...).
ObjectKind SceneryKind(const std::string& name) {
    // Names must match exactly here, unlike the prefixes in ObstacleKind, and an unknown name
    // becomes a bush.
    static const std::pair<const char*, ObjectKind> kinds[] = {
        {"Pine", ObjectKind::Pine},       {"Oak", ObjectKind::Tree},        {"Tree", ObjectKind::Tree},
        {"Bush", ObjectKind::Bush},       {"DryBush", ObjectKind::Bush},    {"Rock", ObjectKind::Boulder},
        {"Boulder", ObjectKind::Boulder}, {"Grass", ObjectKind::GrassTuft}, {"Cactus", ObjectKind::Cactus},
    };
    for (auto& [n, kind] : kinds)
        if (name == n) return kind;
    return ObjectKind::Bush;
}

// A number that changes when the ground does: its shape and a sample of its heights.
std::uint64_t GroundVersion(const engine::HeightGrid& g) {
    // Multiplication binds tighter than ^, so the columns are scaled before the rows are mixed in;
    // a 3 by 5 grid and a 5 by 3 grid therefore start from different values.
    std::uint64_t h = std::uint64_t(g.columns) * 1000003ULL ^ std::uint64_t(g.rows);
    auto add = [&](float v) {
        std::uint32_t bits = 0;
        // Copying the bytes reads the float's bit pattern without breaking the aliasing rules, as
        // a pointer cast would.
        std::memcpy(&bits, &v, sizeof bits);
        h = (h ^ bits) * 1099511628211ULL;
    };
    add(g.origin.x);
    add(g.origin.z);
    // Every 97th height is hashed, which keeps this cheap enough to run each frame. Cell size,
    // grip and the heights in between do not enter the number.
    for (std::size_t i = 0; i < g.heights.size(); i += 97) add(g.heights[i]);
    return h | 1;  // never 0, the version of the menus' backdrop
}

// The speed's place: the bottom right corner, lifted over whatever the layout put there;
// none while a panel leaves it no clear place below the HUD's row.
Rect SpeedPlace(const std::vector<Widget>& widgets, const std::vector<ControlView>& controls, int width,
                        int height) {
    // Collects what the speed must not overlap. Widgets as wide as the window are left out, since
    // they would block every position at their height and no sideways room could exist.
    std::vector<Rect> taken;
    for (const Widget& w : widgets)
        if (w.kind != Widget::Kind::Ad && w.rect.w < width) taken.push_back(w.rect);  // ads cover anything
    for (const ControlView& c : controls) taken.push_back(c.rect);
    // Returns the first rectangle that overlaps r, or null. Rectangles that merely touch along an
    // edge do not clash. The pointer refers into the list above, which must not change while it is
    // in use.
    auto clash = [&](const Rect& r) {
        for (const Rect& o : taken)
            if (!(r.x + r.w <= o.x || o.x + o.w <= r.x || r.y + r.h <= o.y || o.y + o.h <= r.y)) return &o;
        return static_cast<const Rect*>(nullptr);
    };
    // In a window of 1280 by 720 this starts at x = 1116, y = 640.
    Rect r{width - 140 - 24, height - 56 - 24, 140, 56};
    while (const Rect* o = clash(r)) {
        // Jumps to 10 pixels above whatever is in the way: with an obstacle whose top is at 600, y
        // becomes 600 - 56 - 10 = 534. An overlap implies that each jump goes up by more than 10
        // pixels, so the loop ends.
        r.y = o->y - r.h - 10;
        // In the upper third of the window the search gives up, and the empty rectangle means that
        // no speed has a place.
        if (r.y < height / 3) return {};
    }
    return r;
}

// The on-screen driving controls of the kind the settings chose, where the window puts
// them, at rest (the window fills in what is held); they replace the layout's key hints.
std::vector<ControlView> OnScreenControls(const engine::GameObject& controls, std::vector<Widget>& widgets,
                                          int width, int height) {
    std::vector<ControlView> out;
    const view::ControlsLayout l = view::LayoutControls(ControlsKindNow(), width, height);
    auto add = [&](ControlView::Kind kind, const std::string& label, Rect r) {
        ControlView c;
        c.kind = kind;
        c.label = label;
        c.rect = r;
        out.push_back(c);
    };
    // Both layouts with pedals and layouts with arrows need gas and brake; steering arrows are
    // added only for the latter.
    if (l.pedals || l.arrows) {
        add(ControlView::Kind::Pedal, "GAS", l.accelerate);
        add(ControlView::Kind::Pedal, "BRAKE", l.brake);
    }
    if (l.arrows) {
        add(ControlView::Kind::Arrow, "<", l.left);
        add(ControlView::Kind::Arrow, ">", l.right);
    }
    // Wheel and stick are laid out by centre and radius, while a control view holds a rectangle,
    // so each becomes its bounding square: a centre at x = 200 with radius 80 gives x = 120 and
    // width 160.
    if (l.wheel)
        add(ControlView::Kind::Wheel, "", {l.wheelX - l.wheelRadius, l.wheelY - l.wheelRadius, 2 * l.wheelRadius, 2 * l.wheelRadius});
    if (l.stick)
        add(ControlView::Kind::Stick, "", {l.stickX - l.stickRadius, l.stickY - l.stickRadius, 2 * l.stickRadius, 2 * l.stickRadius});
    // The closing slash limits the match to objects below the controls. Without it "UI/Controls"
    // would also match a sibling such as "UI/Controls2", and the container's own widget would go
    // too.
    const std::string prefix = controls.Path() + "/";
    std::erase_if(widgets, [&](const Widget& w) { return w.path.starts_with(prefix); });
    return out;
}

// The giveaway offer in a player's words: the game keeps its two counters as bare numbers
// in two labels; the panel shows the name of the vehicle on offer in the first one's place
// and "VIDEOS WATCHED 1 / 3" in the second's.
void OfferWords(const GameManager& gm, std::vector<Widget>& widgets) {
    const engine::Text* watched = gm.giveAwayCarWatchedAdsText.get();
    const engine::Text* total = gm.totalGiveAwayCarAdsText.get();
    if (!watched || !total) return;
    // Ties a label to its widget by object path; the result is the end iterator when the layout
    // made no widget for it, for instance because the label is inactive.
    auto widgetOf = [&](const engine::Text& label) {
        const std::string path = label.gameObject().Path();
        return std::find_if(widgets.begin(), widgets.end(), [&](const Widget& w) { return w.path == path; });
    };
    // The name shown is the offered object's name without the suffix that marks an instantiated
    // copy. It stays empty when no such object exists.
    std::string name;
    if (const engine::GameObject* copy = gm.giveAwayCarObj.get()) {
        name = copy->name();
        if (name.ends_with("(Clone)")) name.resize(name.size() - std::strlen("(Clone)"));
    }
    // The total's widget is looked up first: when it is missing, both labels stay as they are, so
    // the panel is not left half reworded.
    const auto count = widgetOf(*total);
    if (count == widgets.end()) return;
    // Text that does not start with a number reads as 0 and so leads to the "no video needed"
    // wording.
    const int needed = std::atoi(total->text().c_str());
    count->label = needed > 0 ? "VIDEOS WATCHED " + watched->text() + " / " + total->text() : "NO VIDEO NEEDED";
    // This step comes last because erasing invalidates iterators into the list, the one to the
    // count included. With no name to show, the bare number is removed instead of being left alone
    // on the panel.
    if (const auto first = widgetOf(*watched); first != widgets.end()) {
        if (name.empty()) widgets.erase(first);
        else first->label = name;
    }
}

// The vehicle on offer, turning on a stage above the offer's panel where the window has
// room for it.
void OfferStage(const GameManager& gm, const std::vector<Widget>& widgets, ShowroomView& out) {
    const engine::GameObject* panel = gm.giveAwayCarPanel.get();
    if (!panel || gm.giveAwayCar < 0) return;
    // The panel's own widget gives the position; requiring the kind as well keeps another widget
    // with the same path from being taken for it.
    const std::string path = panel->Path();
    const auto it = std::find_if(widgets.begin(), widgets.end(), [&](const Widget& w) {
        return w.path == path && w.kind == Widget::Kind::Panel;
    });
    if (it == widgets.end()) return;
    // Drawn with the panel: what comes after the panel's own widgets (an ad) goes over it.
    const auto last = std::find_if(widgets.rbegin(), widgets.rend(), [&](const Widget& w) {
        return w.path == path || w.path.starts_with(path + "/");
    });
    constexpr int kTop = 64;  // clear of a banner along the top
    // The stage fills the space from 64 down to 8 pixels above the panel. A panel at y = 300
    // leaves 228 pixels; one at y = 150 leaves 78, which is under the minimum of 100, so no stage
    // is shown.
    const Rect stage{it->rect.x, kTop, it->rect.w, it->rect.y - 8 - kTop};
    if (stage.h < 100) return;
    out.shown = true;
    out.offer = true;
    out.style = gm.giveAwayCar % 6;
    out.stage = stage;
    // Counting from the reverse end gives the index just after the panel's last widget: if that is
    // widget 6 of 0..9, the result is 7. The search above cannot come back empty, since the panel
    // itself matches.
    out.stageIndex = std::size_t(widgets.rend() - last);
}

// Shared edges count as covered, so a rectangle covers another of the same size and place.
bool Covers(Rect outer, Rect inner) {
    return outer.x <= inner.x && outer.y <= inner.y && outer.x + outer.w >= inner.x + inner.w &&
           outer.y + outer.h >= inner.y + inner.h;
}

// What the renderer draws after the widgets (the showroom's stage and its lettering, the
// speed, the driving controls, a hit's flash, a message) must not show through what covers
// it: a full-window ad or the loading screen hides them all, and the stage is hidden by
// any later panel, screen or ad that covers it whole (a smaller one in front is drawn over
// it in turn).
void HideWhatIsCovered(ViewModel& out) {
    // A single screen or ad widget has to cover the whole window; several that cover it only
    // together do not count.
    const Rect window{0, 0, out.width, out.height};
    const bool covered = std::any_of(out.widgets.begin(), out.widgets.end(), [&](const Widget& w) {
        return (w.kind == Widget::Kind::Screen || w.kind == Widget::Kind::Ad) && Covers(w.rect, window);
    });
    if (covered) {
        out.controls.clear();
        out.hud.speedRect = {};
        out.hud.hit = 0;
        out.hud.brokenTick = {};
        out.toast.clear();
    }
    ShowroomView& show = out.showroom;
    if (!show.shown) return;
    // A showroom without a place of its own fills the window, so only something as large as the
    // window can hide it.
    const Rect stage = show.stage.w > 0 ? show.stage : window;
    // Widgets before the stage's index are drawn under it and cannot hide it, so the check starts
    // at that index.
    for (std::size_t i = std::min(show.stageIndex, out.widgets.size()); i < out.widgets.size(); ++i) {
        const Widget& w = out.widgets[i];
        const bool veil = w.kind == Widget::Kind::Screen || w.kind == Widget::Kind::Ad ||
                          w.kind == Widget::Kind::Panel;
        // Resetting the whole view also clears its name, price and offer flag, so no lettering
        // remains for a stage that is gone.
        if (veil && Covers(w.rect, stage)) show = ShowroomView{};
        if (!show.shown) return;
    }
}

// A hit: a flash at the edges, the HUD shaking and the lost tick breaking apart, for this
// long after the tick goes.
constexpr double kHitSeconds = 0.6;

}  // namespace

view::AdsOnScreen AdsShown(const Session& session) {
    view::AdsOnScreen ads;
    const services::sim::SimAdSdk& sdk = session.adSdk();
    ads.banner = sdk.BannerShowing();
    ads.mrec = sdk.MRecShowing();
    ads.fullScreen = sdk.FullScreenShowing();
    if (const AdsManagerWrapper* wrapper = AdsManagerWrapper::Instance.get()) {
        const engine::GameObject* top = wrapper->topBar.get();
        const engine::GameObject* bottom = wrapper->bottomBar.get();
        // The banner is at the bottom only when the bottom bar alone is active; with both bars
        // active, the top wins.
        ads.bannerAtBottom = bottom && bottom->activeInHierarchy() && !(top && top->activeInHierarchy());
    }
    return ads;
}

view::Ground GroundOf(const engine::HeightGrid& grid) {
    view::Ground g;
    g.columns = grid.columns;
    g.rows = grid.rows;
    g.cellSize = grid.cellSize;
    g.origin = V(grid.origin);
    g.heights = grid.heights;
    g.grip = grid.grip;
    return g;
}

// A prefix is enough here, so a numbered copy such as "Rock (3)" is still a rock; a name with none
// of these prefixes is drawn as a block.
ObjectKind ObstacleKind(const std::string& name) {
    static const std::pair<const char*, ObjectKind> kinds[] = {
        {"Rock", ObjectKind::Rock},   {"Log", ObjectKind::Log},     {"Barrel", ObjectKind::Barrel},
        {"Crate", ObjectKind::Crate}, {"Stump", ObjectKind::Stump},   {"Cactus", ObjectKind::Cactus},
    };
    for (auto& [prefix, kind] : kinds)
        if (name.starts_with(prefix)) return kind;
    return ObjectKind::Block;
}

// Makes a height grid around a straight route, with 140 m to spare on each side. Equal arguments
// give equal ground, so callers can rebuild it from a seed.
engine::HeightGrid RouteTerrain(engine::Vec3 start, engine::Vec3 end, Landscape landscape, std::uint32_t seed) {
    constexpr float kMargin = 140.0f, kCell = 2.0f;
    const float minX = std::min(start.x, end.x) - kMargin, maxX = std::max(start.x, end.x) + kMargin;
    const float minZ = std::min(start.z, end.z) - kMargin, maxZ = std::max(start.z, end.z) + kMargin;
    engine::HeightGrid g;
    g.cellSize = kCell;
    // One more sample than there are cells, because both borders carry heights. A route from (0,
    // 0) to (0, 70) spans 280 by 350 m and gets 141 columns and 176 rows.
    g.columns = int(std::ceil((maxX - minX) / kCell)) + 1;
    g.rows = int(std::ceil((maxZ - minZ) / kCell)) + 1;
    g.origin = {minX, 0, minZ};
    g.landscape = std::uint8_t(landscape);
    g.heights.resize(std::size_t(g.columns) * std::size_t(g.rows));
    const std::vector<engine::Vec3> track = StraightTrack(start, end);
    // Relief per landscape: forest floors roll gently, hills rise high away from the
    // track, desert dunes are long ridges.
    const float relief = landscape == Landscape::Hills ? 16.0f : landscape == Landscape::Desert ? 6.0f : 5.0f;
    const float scale = landscape == Landscape::Hills ? 1.0f / 45.0f : 1.0f / 30.0f;
    for (int r = 0; r < g.rows; ++r) {
        for (int c = 0; c < g.columns; ++c) {
            const float x = minX + float(c) * kCell, z = minZ + float(r) * kCell;
            float n = Fbm(x * scale, z * scale, seed);
            if (landscape == Landscape::Desert) {
                // One minus the absolute sine peaks in a sharp line wherever the sine crosses
                // zero, which makes long parallel crests. Adding the noise to the angle bends them
                // so that they do not look ruled, and squaring narrows them.
                const float ridge = 1.0f - std::abs(std::sin((x * 0.6f + z) / 22.0f + n * 3.0f));
                n = 0.45f * n + 0.55f * ridge * ridge;
            }
            const Nearest near = NearestOnTrack(track, x, z);
            // Flat on the track, the landscape's relief rising beside it.
            const float blend = std::clamp((near.distance - 6.0f) / 30.0f, 0.0f, 1.0f);
            const float smooth = blend * blend * (3 - 2 * blend);
            // Noise under 0.3 dips below the track's height. For hills 21 m from the track with n
            // = 0.8, blend and smooth are both 0.5, ground is 0.5 * 16 * 0.625 = 5 m above the
            // track, and the stored height is 2.475 m above it. Within 6 m the result is simply
            // the track's height less 0.05.
            const float ground = near.height + (n - 0.3f) * relief * (0.25f + 0.75f * smooth);
            g.heights[std::size_t(r) * std::size_t(g.columns) + std::size_t(c)] =
                (1 - smooth) * (near.height - 0.05f) + smooth * ground;
        }
    }
    return g;
}

std::vector<WorldObject> RouteScenery(const engine::HeightGrid& ground, const std::vector<engine::Vec3>& track,
                                      float trackWidth, Landscape landscape, std::uint32_t seed) {
    std::vector<WorldObject> out;
    // The code below reads the second point and measures against segments, so it needs at least
    // two points.
    if (ground.empty() || track.size() < 2) return out;
    // Behind the start too, where the chase camera waits.
    std::vector<engine::Vec3> clear = track;
    const engine::Vec3 back = track.front() - track[1];
    const float backLength = std::sqrt(back.x * back.x + back.z * back.z);
    if (backLength > 0) clear.insert(clear.begin(), track.front() + back * (25.0f / backLength));
    constexpr int kTries = 1400;
    for (int i = 0; i < kTries; ++i) {
        // Each try has its own base value, and the offsets 1 to 6 below give it separate draws for
        // place, density, kind, size, turn and look. The tries lie far enough apart that these
        // never overlap, and the same seed repeats the same scenery.
        const std::uint32_t h = seed * 2654435761U + std::uint32_t(i) * 40503U;
        const float x = ground.origin.x + Unit(h) * ground.width();
        const float z = ground.origin.z + Unit(h + 1) * ground.depth();
        const Nearest near = NearestOnTrack(clear, x, z);
        // Keeps 5 m free beyond the track's edge: a track 7 m wide stays clear up to 8.5 m from
        // its centre line. This also keeps the distance above zero for the division below.
        if (near.distance < trackWidth * 0.5f + 5.0f) continue;
        // Denser near the track, where the player sees it.
        if (Unit(h + 2) > std::clamp(40.0f / near.distance, 0.12f, 1.0f)) continue;
        const float pick = Unit(h + 3);
        ObjectKind kind;
        switch (landscape) {
            case Landscape::Forest:
                // The thresholds are cumulative: 45% pines, 25% trees, 18% bushes and the
                // remaining 12% boulders. The other landscapes work the same way.
                kind = pick < 0.45f ? ObjectKind::Pine : pick < 0.7f ? ObjectKind::Tree
                       : pick < 0.88f ? ObjectKind::Bush : ObjectKind::Boulder;
                break;
            case Landscape::Hills:
                kind = pick < 0.3f ? ObjectKind::Tree : pick < 0.5f ? ObjectKind::Boulder
                       : pick < 0.62f ? ObjectKind::Pine : pick < 0.8f ? ObjectKind::Bush : ObjectKind::GrassTuft;
                break;
            // Desert shares its branch with the default, so kind is set whatever value the
            // landscape holds.
            case Landscape::Desert:
            default:
                kind = pick < 0.3f ? ObjectKind::Cactus : pick < 0.75f ? ObjectKind::GrassTuft : ObjectKind::Boulder;
                break;
        }
        const float s = 0.7f + 0.7f * Unit(h + 4);
        WorldObject o;
        o.kind = kind;
        o.position = {x, ground.HeightAt(x, z), z};
        o.rotation = Q(engine::Quat::AxisAngle(engine::Vec3::up(), Unit(h + 5) * 2 * kPi));
        o.size = {s, s, s};
        o.variant = Mix(h + 6);
        out.push_back(o);
    }
    return out;
}

// The posts along both edges of the track and the fence round the world's edge, as the
// level's ground lays them out.
std::vector<WorldObject> TrackAndEdge(const Ground& ground) {
    std::vector<WorldObject> out;
    const vehicle::Route& route = ground.route;
    const std::uint32_t style = std::uint32_t(std::clamp<int>(ground.grid.landscape, 0, 2));
    constexpr float kPostEvery = 12.0f, kPostOut = 0.9f;
    // Posts start 6 m in and stop 6 m short of the end. A route of 100 m gets pairs at 6, 18 and
    // so on up to 90; one of 12 m or less gets none.
    for (float s = 6; s < route.length() - 6; s += kPostEvery)
        for (const float side : {-1.0f, 1.0f}) {
            WorldObject post;
            post.kind = ObjectKind::MarkerPost;
            const engine::Vec3 at = route.OffsetPoint(s, side * (route.halfWidth() + kPostOut));
            post.position = {at.x, ground.grid.HeightAt(at.x, at.z), at.z};
            post.variant = style;
            out.push_back(post);
        }
    // The fence: lengths of kFence metres along each side of the rectangle.
    constexpr float kFence = 8.0f;
    const engine::Vec3 lo = ground.edgeMin, hi = ground.edgeMax;
    auto side = [&](engine::Vec3 a, engine::Vec3 b) {
        const float dx = b.x - a.x, dz = b.z - a.z, length = std::hypot(dx, dz);
        // Rounding up keeps each piece at 8 m or less, and the pieces then share the side evenly:
        // 100 m takes 13 pieces of about 7.69 m. The minimum of one avoids a division by zero on a
        // side without length.
        const int pieces = std::max(1, int(std::ceil(length / kFence)));
        const float yaw = std::atan2(dz, -dx);  // the fence's length lies along its x
        for (int i = 0; i < pieces; ++i) {
            // A piece is placed by its middle, hence the half.
            const float t = (float(i) + 0.5f) / float(pieces);
            WorldObject f;
            f.kind = ObjectKind::Fence;
            f.position = {a.x + dx * t, 0, a.z + dz * t};
            f.position.y = ground.grid.HeightAt(f.position.x, f.position.z);
            f.rotation = Q(engine::Quat::AxisAngle(engine::Vec3::up(), yaw));
            f.size = {length / float(pieces), 1.5f, 0.2f};
            // Mixing in the side's starting corner keeps pieces with the same index on different
            // sides from all looking alike.
            f.variant = Mix(std::uint32_t(i) * 2654435761U ^ std::uint32_t(std::lround(a.x + a.z)));
            out.push_back(f);
        }
    };
    // The corners are visited in one direction round the rectangle, so the yaw turns by a quarter
    // at each (pi, pi/2, 0, -pi/2) and the same face of the fence points inwards on all four
    // sides.
    side({lo.x, 0, lo.z}, {hi.x, 0, lo.z});
    side({hi.x, 0, lo.z}, {hi.x, 0, hi.z});
    side({hi.x, 0, hi.z}, {lo.x, 0, hi.z});
    side({lo.x, 0, hi.z}, {lo.x, 0, lo.z});
    return out;
}

// What has to outlast a frame. The view model points at the terrain held here instead of owning
// it, so a filled model is usable only while its SceneView lives, and the next Fill replaces what
// it points at.
struct SceneView::Cache {
    // The buttons of the last view model filled, by their numbers there.
    std::vector<engine::Ref<engine::Button>> buttons;
    // What the view model's terrain is: a view of one of the grids below or of the level's.
    view::Ground terrain;
    // The ground made for the level on show when its scene holds none.
    const void* level = nullptr;
    // Together with the level pointer this is the key of the ground made here: a change in either
    // rebuilds it. The pointer is only compared, never followed.
    Landscape landscape = Landscape::Forest;
    engine::HeightGrid ground;
    std::vector<engine::Vec3> track;
    std::vector<WorldObject> scenery;
    // Raised before each use of newly made ground, so the first is 1 and 0 stays reserved for the
    // backdrop.
    std::uint64_t version = 0;
    // The posts and the fence of the level's own ground, made once for its version.
    std::uint64_t edgesOf = 0;
    std::vector<WorldObject> edges;
    // The menus' backdrop.
    engine::HeightGrid backdropGround;
    std::vector<engine::Vec3> backdropTrack;
    std::vector<WorldObject> backdropScenery;
    // The last hit, told by the health ticks going down: the level controller seen, its
    // ticks then, when the last one went and where the tick that broke stood.
    const void* hitLevel = nullptr;
    int ticks = 0;
    // A negative time means there has been no hit to show.
    double hitAt = -1;
    Rect brokenTick;
    std::vector<Rect> tickPlaces;
};

SceneView::SceneView() : cache_(std::make_unique<Cache>()) {}
// Defined here, where Cache is complete; the unique_ptr could not delete it from a place that sees
// only its declaration.
SceneView::~SceneView() = default;

// Returns true only when the click was actually delivered.
bool SceneView::Press(int button) {
    if (button < 0 || std::size_t(button) >= cache_->buttons.size()) return false;
    // The button may have been destroyed, disabled or made non-interactable since the frame that
    // showed it, so its state is checked again at the moment of the press.
    engine::Button* b = cache_->buttons[std::size_t(button)].get();
    if (!b || !b->interactable || !b->isActiveAndEnabled()) return false;
    b->Click();
    return true;
}

// A null arg accepts a binding with any argument. Unlike Press, this does not ask whether the
// button can be pressed at present.
bool SceneView::BoundTo(int button, const std::string& op, const std::string* arg) const {
    if (button < 0 || std::size_t(button) >= cache_->buttons.size()) return false;
    const engine::Button* b = cache_->buttons[std::size_t(button)].get();
    if (!b) return false;
    return std::any_of(b->onClick.begin(), b->onClick.end(),
                       [&](const auto& binding) { return binding.op == op && (!arg || binding.arg == *arg); });
}

// A hit answered in the frame it happened, from what the level holds: a health tick fewer
// than the frame before.
void SceneView::AnswerHit(const GameManager& gm, ViewModel& out) {
    // Works by comparison with the previous call, so it has to run on every frame of a level, and
    // after the layout has placed the tick widgets.
    Cache& c = *cache_;
    const engine::Transform* tickParent = gm.healthTickParent.get();
    const std::string tickPrefix = tickParent ? tickParent->gameObject().Path() + "/" : std::string();
    std::vector<Rect> places;
    for (const Widget& w : out.widgets)
        if (!tickPrefix.empty() && w.path.starts_with(tickPrefix)) places.push_back(w.rect);
    // A different level controller only sets a new baseline. Otherwise a level that starts with
    // fewer ticks than the last one ended with would look like a hit.
    if (c.hitLevel != &gm) {
        c.hitLevel = &gm;
        c.hitAt = -1;
    } else if (gm.remainingTick < c.ticks) {
        // Restarts the effect even if an earlier hit is still fading. With five ticks shown before
        // and four now, the broken one is at the old index 4.
        c.hitAt = out.time;
        // The ticks go from the last one shown: the first of those shown before that is
        // no longer there broke.
        c.brokenTick = places.size() < c.tickPlaces.size() ? c.tickPlaces[places.size()] : Rect{};
    }
    // Updated on every call, so regained ticks raise the baseline without causing an effect. The
    // places are stored before the shake below moves any widget, so they are the positions at
    // rest.
    c.ticks = gm.remainingTick;
    c.tickPlaces = std::move(places);

    // The strength falls in a straight line from 1 to 0 over 0.6 s: at an age of 0.15 s it is
    // 0.75. A negative age, from a clock that went back, shows nothing.
    const double age = out.time - c.hitAt;
    if (c.hitAt < 0 || age < 0 || age >= kHitSeconds) return;
    HudView& hud = out.hud;
    hud.hit = float(1 - age / kHitSeconds);
    hud.hitAge = float(age);
    hud.brokenTick = c.brokenTick;
    // The HUD shakes, less and less.
    const engine::GameObject* hudObject = gm.hudCanvas.get();
    if (!hudObject) return;
    const std::string hudPath = hudObject->Path();
    // The offset is at most 10 pixels sideways and 6 up or down, scaled by the remaining strength;
    // halfway through, the limits are 5 and 3. The different frequencies keep the motion from
    // following a straight line.
    const int dx = int(std::lround(std::sin(age * 70) * 10 * hud.hit));
    const int dy = int(std::lround(std::cos(age * 53) * 6 * hud.hit));
    for (Widget& w : out.widgets)
        if (w.path == hudPath || w.path.starts_with(hudPath + "/")) w.rect.x += dx, w.rect.y += dy;
}

void SceneView::Fill(Session& session, int width, int height, ViewModel& out, const view::MeasureText& measure) {
    engine::Engine& engine = session.engine();
    // Starts from an empty model, so nothing of the previous frame lingers; whatever must persist
    // comes from the cache.
    out = ViewModel{};
    out.width = width;
    out.height = height;
    out.time = engine.realtimeSinceStartup();
    out.controlsKind = ControlsKindNow();
    LaidOut ui = LayOut(engine, width, height, AdsShown(session), measure);
    out.widgets = std::move(ui.widgets);
    // Widgets carry indices into this list, so both must come from the same layout. Later steps
    // may erase widgets freely, since a button's number is stored in its widget and does not
    // depend on the widget's position.
    cache_->buttons = std::move(ui.buttons);

    // ---- the level ----
    GameManager* gm = GameManager::Instance.get();
    const LevelData* level = gm ? gm->currentLevel.get() : nullptr;
    const engine::Transform* start = level ? level->startPosition.get() : nullptr;
    const engine::Transform* end = level ? level->endPosition.get() : nullptr;
    // A level counts only with both its start and its end; without them the backdrop further down
    // is used.
    if (gm && start && end) {
        WorldView& world = out.world;
        world.shown = true;
        // The stored mode decides the landscape only for ground made here; a level with built
        // ground overrides it from its own grid below.
        world.landscape = LandscapeOfMode(session.store().GetString(GlobalPrefs::CurrentMode));
        Cache& c = *cache_;
        const LevelGround* built = LevelGround::Instance.get();
        if (built && built->built()) {
            // The level's own ground, route and scenery.
            const Ground& ground = built->ground();
            c.terrain = GroundOf(ground.grid);
            world.terrain = &c.terrain;
            world.terrainVersion = GroundVersion(ground.grid);
            // The grid stores the landscape as a plain number, so it is limited to the three known
            // values before the cast.
            world.landscape = Landscape(std::clamp<int>(ground.grid.landscape, 0, 2));
            world.track = V(ground.route.points());
            world.trackWidth = ground.route.halfWidth() * 2;
            const ::Landscape* kinds = built->landscape();
            for (const SceneryItem& item : ground.scenery) {
                WorldObject o;
                // An item's kind is an index into the landscape's list of names. With no landscape
                // or an index out of range the name stays empty, and SceneryKind turns that into a
                // bush.
                const std::string kind = kinds && item.kind >= 0 && std::size_t(item.kind) < kinds->scenery.size()
                                             ? kinds->scenery[std::size_t(item.kind)]
                                             : std::string();
                o.kind = SceneryKind(kind);
                o.position = V(item.position);
                // The item's yaw is in degrees and AxisAngle is given radians: 90 becomes about
                // 1.571.
                o.rotation = Q(engine::Quat::AxisAngle(engine::Vec3::up(), item.yaw * kPi / 180.0f));
                o.size = {item.scale, item.scale, item.scale};
                // Derived from the position to the nearest tenth, so an item keeps its look from
                // frame to frame even if its place in the list changes.
                o.variant = Mix(std::uint32_t(std::lround(item.position.x * 10)) * 31U ^
                                std::uint32_t(std::lround(item.position.z * 10)));
                world.objects.push_back(o);
            }
            if (c.edgesOf != world.terrainVersion || c.edges.empty()) {
                c.edges = TrackAndEdge(ground);
                c.edgesOf = world.terrainVersion;
            }
            world.objects.insert(world.objects.end(), c.edges.begin(), c.edges.end());
        } else if (c.level != level || c.landscape != world.landscape) {
            c.level = level;
            c.landscape = world.landscape;
            // The seed depends on the level number alone, so a level gets the same ground each
            // time it is played: level 0 mixes 17, level 1 mixes 7936.
            const std::uint32_t seed = Mix(std::uint32_t(gm->currentLevelNumber) * 7919U + 17U);
            c.track = StraightTrack(start->position(), end->position());
            c.ground = RouteTerrain(start->position(), end->position(), world.landscape, seed);
            c.scenery = RouteScenery(c.ground, c.track, world.trackWidth, world.landscape, seed);
            ++c.version;
        }
        // The test is repeated because the branch above is skipped while the cached ground is
        // still valid, yet the new view model must be filled from it on every frame.
        if (!(built && built->built())) {
            // A level without a ground of its own (a test's small scene): ground made here.
            c.terrain = GroundOf(c.ground);
            world.terrain = &c.terrain;
            world.terrainVersion = c.version;
            world.track = V(c.track);
            world.objects = c.scenery;
        }

        const engine::GameObject* finish = gm->levelEndTrigger.get();
        const engine::GameObject* car = gm->currentCar.get();
        // Adds the finish and the obstacles by their colliders. The player's car is skipped
        // because it is described separately as the player, and objects that are neither finish
        // nor obstacle are dropped.
        engine.ForEachObject(
            [&](engine::GameObject& g) {
                const engine::Collider* col = g.GetComponent<engine::Collider>();
                if (!col || !col->isActiveAndEnabled() || &g == car) return;
                WorldObject o;
                o.position = V(g.transform().position());
                o.rotation = Q(g.transform().rotation());
                o.size = V(col->size);
                // The look follows from the name, so objects with equal names look alike and keep
                // their look while they move.
                o.variant = Mix(std::uint32_t(std::hash<std::string>{}(g.name())));
                if (const engine::Rigidbody* rb = g.GetComponent<engine::Rigidbody>())
                    o.loose = rb->isActiveAndEnabled() && !rb->isKinematic;
                // The finish is tested first, so it is drawn as a gate even if it also carries the
                // obstacle tag.
                if (&g == finish) o.kind = ObjectKind::FinishGate;
                else if (g.CompareTag("Obstacle")) o.kind = ObstacleKind(g.name());
                else return;
                // A cactus is drawn by its height.
                if (o.kind == ObjectKind::Cactus) o.size = view::Vec3{1, 1, 1} * (col->size->y / 3.2f);
                world.objects.push_back(o);
            },
            false);
        WorldObject startMarker;
        startMarker.kind = ObjectKind::StartMarker;
        startMarker.position = V(start->position());
        startMarker.rotation = Q(start->rotation());
        world.objects.push_back(startMarker);

        if (car && car->activeInHierarchy()) {
            world.hasPlayer = true;
            world.player = VehicleOf(*car, gm->currentCarScript.get(), gm->currentCarIndex);
        }
        if (const ChaseCamera* camera = ChaseCamera::Instance.get(); camera && camera->placed()) {
            world.hasCamera = true;
            world.cameraEye = V(camera->eye());
            world.cameraAim = V(camera->aim());
        }
        if (const LevelRun* run = LevelRun::Instance.get())
            if (const auto pose = run->ghostPose()) {
                world.hasGhost = true;
                // The ghost has no object of its own in the view: its size is read from the prefab
                // of the vehicle it drove. The prefab's pose means nothing on the track, so
                // position and rotation are replaced by the recorded ones, and the style is set
                // again for the case without a prefab.
                const int style = run->ghostVehicle();
                const engine::GameObject* looks = style >= 0 && std::size_t(style) < gm->carPrefabs.size()
                                                      ? gm->carPrefabs[std::size_t(style)].get()
                                                      : nullptr;
                world.ghost = looks ? VehicleOf(*looks, nullptr, style) : VehicleView{};
                world.ghost.style = ((style % 6) + 6) % 6;
                world.ghost.position = V(pose->position);
                world.ghost.rotation = Q(pose->rotation);
            }
        // A shown complete panel takes precedence over the revive and fail panels.
        if (Shown(gm->levelCompletePanel)) world.moment = Moment::Completed;
        else if (Shown(gm->levelRevivePanel) || Shown(gm->levelFailPanel)) world.moment = Moment::Failed;

        if (Shown(gm->hudCanvas)) {
            out.hud.shown = true;
            // Levels are counted from 0 internally and from 1 for the player.
            out.hud.level = gm->currentLevelNumber + 1;
            out.hud.ticks = gm->remainingTick;
            out.hud.maxTicks = gm->totalTickCount;
            if (const auto* script = gm->currentCarScript.get())
                out.hud.speedKmh = std::abs(script->telemetry().forwardSpeed) * 3.6f;
        }
        if (const engine::GameObject* controls = gm->currentCarControls.get(); controls && controls->activeInHierarchy()) {
            // The layout's key hints are removed here in any case, even when the controls
            // themselves are then cleared because a panel covers them.
            out.controls = OnScreenControls(*controls, out.widgets, width, height);
            // Under a panel they give way to it.
            if (view::ControlsCovered(out.widgets, out.controlsKind, width, height)) out.controls.clear();
        }
        // Needs the final list of controls, so it follows the step above. It also precedes the
        // shake, so the speed's place is worked out from widgets at rest.
        if (out.hud.shown) out.hud.speedRect = SpeedPlace(out.widgets, out.controls, width, height);
        AnswerHit(*gm, out);
        if (Shown(gm->giveAwayCarPanel)) {
            // The wording goes first because it may erase a widget, which would shift the index
            // that OfferStage records.
            OfferWords(*gm, out.widgets);
            OfferStage(*gm, out.widgets, out.showroom);
        }
    }

    // ---- the menus: a parked vehicle in the hills behind them ----
    if (!out.world.shown) {
        // Reached whenever no level could be shown. The backdrop is made on the first such frame
        // and kept from then on.
        Cache& c = *cache_;
        if (c.backdropGround.empty()) {
            const engine::Vec3 a{0, 0, 0}, b{0, 0, 70};
            c.backdropTrack = StraightTrack(a, b);
            c.backdropGround = RouteTerrain(a, b, Landscape::Hills, 5);
            c.backdropScenery = RouteScenery(c.backdropGround, c.backdropTrack, 7.0f, Landscape::Hills, 5);
        }
        WorldView& world = out.world;
        world.shown = true;
        world.landscape = Landscape::Hills;
        c.terrain = GroundOf(c.backdropGround);
        world.terrain = &c.terrain;
        world.terrainVersion = 0;
        world.track = V(c.backdropTrack);
        world.objects = c.backdropScenery;
        world.hasPlayer = true;
        // The vehicle stands 20 m along the middle of the track, where the terrain is flattened to
        // 0.05 under the track's height of 0, so its y is -0.05.
        world.player.position = {0, c.backdropGround.HeightAt(0, 20), 20};
        world.player.rotation = view::Quat::identity();
        world.moment = Moment::Parked;
    }

    // ---- the ad SDK's mediation debugger, over everything ----
    if (const services::sim::SimAdSdk& sdk = session.adSdk(); sdk.DebuggerShown()) {
        out.debugger.shown = true;
        out.debugger.title = "Mediation debugger";
        for (const auto& unit : sdk.DebuggerList())
            out.debugger.rows.push_back({unit.unit, unit.format, unit.state, unit.lastEvent});
    }

    // ---- the showroom ----
    const MainMenuManager* menu = MainMenuManager::Instance.get();
    const engine::GameObject* showroomWindow = menu ? menu->carSelectionWindow.get() : nullptr;
    if (showroomWindow && showroomWindow->activeInHierarchy()) {
        if (const auto* shop = showroomWindow->GetComponent<VehicleSelectionManager>()) {
            for (std::size_t i = 0; i < shop->modelsData.size(); ++i) {
                const auto& m = shop->modelsData[i];
                const engine::GameObject* model = m.model.get();
                // The first active model is taken as the one on display, and the loop ends with
                // it.
                if (!model || !model->activeInHierarchy()) continue;
                ShowroomView& s = out.showroom;
                // Drawn after all widgets unless the layout reserved a place, which is looked up
                // below.
                s.stageIndex = out.widgets.size();
                s.shown = true;
                s.style = int(i % 6);
                s.name = m.name;
                s.price = m.price;
                s.locked = !m.isUnlocked;
                s.coins = menu->playerCoins;
                // The vehicle on display shows on the turntable where the layout kept room.
                const std::string path = model->Path();
                auto& widgets = out.widgets;
                for (auto it = widgets.begin(); it != widgets.end(); ++it) {
                    if (it->path != path) continue;
                    // The layout's placeholder gives the stage its rectangle and its place in the
                    // drawing order. Once it is erased, the same index names the widget that
                    // followed it, which is therefore drawn over the stage. The loop must stop
                    // here, as the erase invalidates its iterator.
                    s.stage = it->rect;
                    s.stageIndex = std::size_t(it - widgets.begin());
                    widgets.erase(it);
                    break;
                }
                break;
            }
        }
    }

    // Runs last, because it needs the final widget order and stage index and would miss anything
    // filled in after it.
    HideWhatIsCovered(out);
}

}  // namespace app
