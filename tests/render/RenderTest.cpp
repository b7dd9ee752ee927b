// The renderer on the real game, offscreen (SDL's offscreen driver, EGL on Mesa), under
// both kinds of GL context: what a player must see in the menu, the showroom and a level,
// checked by what the picture shows rather than by exact pixels.
#ifdef DUSTLINE_HAS_RENDERER
#include "app/render/GlResources.h"
#include "app/render/Offscreen.h"

#include <gtest/gtest.h>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <unistd.h>

#include "app/session/Session.h"
#include "app/commands/Sim.h"
#include "game/Scripts/GlobalPrefs.h"
#include "game/Scripts/Managers/GameManager.h"
#include "vehicle/VehicleController.h"

namespace {

using app::render::GlApi;
using app::render::OffscreenView;
using app::view::Rect;
using app::view::Widget;
using Pixels = std::vector<std::uint8_t>;

// Renders the running game into an offscreen buffer and judges the picture by colour averages,
// differing areas and counts, so that small differences between GL drivers do not fail it.
// RenderTest walks a session from launch to the menu, showroom or level, and Frame draws it and
// reads the pixels back. Drawing also fills view_->model(), so a test calls Frame before reading
// the model; it can then edit a copy and draw that with FrameOf to isolate one change. The tests
// at the end run the simulator instead, checking the PNG it writes and when the drawing libraries
// get loaded.
constexpr int kWidth = 800, kHeight = 450;

// Channel averages on the 0 to 255 scale of the pixels. The track test also uses it as a running
// sum, which it divides afterwards.
struct Mean {
    double r = 0, g = 0, b = 0;
};

// Averages red, green and blue over the area; the fourth byte of a pixel is skipped. Rows run from
// the top, so pixel (2, 1) of an 800 wide frame starts at byte (800 + 2) * 4 = 3208. The area is
// not clipped and must lie inside the frame. An empty one gives zeros.
Mean MeanOf(const Pixels& p, int width, Rect area) {
    Mean m;
    int n = 0;
    for (int y = area.y; y < area.y + area.h; ++y)
        for (int x = area.x; x < area.x + area.w; ++x, ++n) {
            const std::size_t i = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
            m.r += p[i];
            m.g += p[i + 1];
            m.b += p[i + 2];
        }
    if (n) m = {m.r / n, m.g / n, m.b / n};
    return m;
}

// Straight-line distance between two colours: 0 when equal, about 441 between black and white. The
// limits of 12 to 50 in the tests are on this scale.
double Distance(Mean a, Mean b) { return std::sqrt((a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b)); }

// The box round the pixels that differ between two frames (w = 0: none differ).
Rect Differing(const Pixels& a, const Pixels& b, int width, int height, Rect area = {0, 0, 0, 0}) {
    // A width of 0, the default, stands for the whole frame.
    if (area.w == 0) area = {0, 0, width, height};
    // The box starts inside out, so the first differing pixel sets all four sides. An x1 still at
    // -1 after the loops means that none differed.
    int x0 = width, y0 = height, x1 = -1, y1 = -1;
    for (int y = area.y; y < area.y + area.h; ++y)
        for (int x = area.x; x < area.x + area.w; ++x) {
            const std::size_t i = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
            // The three channel differences are added and small ones ignored: 8 in each channel
            // makes 24 and counts, 7 in each makes 21 and does not. CountDiffering has to keep the
            // same limit for the two to agree.
            if (std::abs(a[i] - b[i]) + std::abs(a[i + 1] - b[i + 1]) + std::abs(a[i + 2] - b[i + 2]) < 24) continue;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    // Both ends are inclusive, hence the + 1: columns 10 to 19 are 10 wide.
    return x1 < 0 ? Rect{} : Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// Counts the pixels themselves, where Differing gives the box round them, which two far corners
// are enough to stretch. An area of width 0 counts nothing here; it does not mean the whole frame.
int CountDiffering(const Pixels& a, const Pixels& b, int width, Rect area) {
    int n = 0;
    for (int y = area.y; y < area.y + area.h; ++y)
        for (int x = area.x; x < area.x + area.w; ++x) {
            const std::size_t i = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
            n += std::abs(a[i] - b[i]) + std::abs(a[i + 1] - b[i + 1]) + std::abs(a[i + 2] - b[i + 2]) >= 24;
        }
    return n;
}

// Samples one pixel in seven and keeps the top five bits of each channel, so near shades merge:
// 200 and 207 both become 25. The result is a rough measure of variety, not an exact count.
int DistinctColours(const Pixels& p) {
    std::set<int> seen;
    for (std::size_t i = 0; i < p.size(); i += 4 * 7) seen.insert((p[i] >> 3) << 10 | (p[i + 1] >> 3) << 5 | (p[i + 2] >> 3));
    return int(seen.size());
}

// GoogleTest accepts letters, digits and underscores in these suffixes, so the names carry no dots
// or spaces.
std::string ApiName(const ::testing::TestParamInfo<GlApi>& info) { return info.param == GlApi::Es ? "GLES30" : "GL33"; }

// Gives each test its own directory, offscreen view and session under the GL context passed as the
// parameter. Start, ToShowroom and ToLevel build on one another, each going one stage further into
// the game.
class RenderTest : public ::testing::TestWithParam<GlApi> {
protected:
    void SetUp() override {
        // The process id and the hash of the test's name, which includes the context's suffix,
        // keep tests running at the same time out of each other's stored data.
        dir_ = std::filesystem::temp_directory_path() /
               ("dustline-render-" + std::to_string(::getpid()) + "-" +
                std::to_string(std::hash<std::string>{}(::testing::UnitTest::GetInstance()->current_test_info()->name())));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        std::string why;
        view_ = OffscreenView::Create(GetParam(), kWidth, kHeight, why);
        // A fatal failure here skips the test body, but TearDown still runs, with view_ null.
        ASSERT_NE(view_, nullptr) << "no offscreen renderer: " << why;
    }
    void TearDown() override {
        // The session goes before the directory it was given is deleted. The error_code overload
        // below keeps a failed clean-up from throwing.
        session_.reset();
        view_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    app::Session& Start() {
        session_ = std::make_unique<app::Session>(app::SessionConfig{dir_, 1, {}}, world_);
        // Consent is stored before Launch so that the start-up already finds it.
        session_->store().SetInt("UserConsent", 1);
        session_->Launch();
        // Long enough for the start-up to reach the main menu, whose buttons the callers press
        // next.
        session_->RunFor(11);
        return *session_;
    }
    app::Session& ToShowroom() {
        app::Session& s = Start();
        // Press returns an empty string on success, so a failure prints its reason. EXPECT is used
        // because ASSERT cannot return from a function that has a result.
        EXPECT_EQ(s.Press("SwitchToCarSelectionFromMainMenu", nullptr), "");
        s.RunFor(3);
        return s;
    }
    // Level 1, on the ground of a mode's landscape (stored as the mode picked would be).
    app::Session& ToLevel(const std::string& mode = "Offroad") {
        app::Session& s = ToShowroom();
        EXPECT_EQ(s.Press("SetmodelID", nullptr), "");
        s.RunFor(3);
        EXPECT_EQ(s.PressMode("Offroad"), "");
        // Written after the press, so that the pressed mode does not replace it, and before the
        // level is picked, so that the level loads with this landscape.
        s.store().SetString(GlobalPrefs::CurrentMode, mode);
        s.RunFor(3);
        EXPECT_EQ(s.PressLevel(0), "");
        s.RunFor(8);
        return s;
    }
    // Draws the session's present state and reads it back. It also refreshes view_->model(), which
    // is why some tests call it and drop the pixels.
    Pixels Frame(app::render::FrameStats* stats = nullptr) {
        const auto st = view_->Render(*session_, 0);
        if (stats) *stats = st;
        return view_->Pixels();
    }
    // Draws a model the test has prepared, leaving the session out. Two copies that differ in one
    // field give two pictures that differ by that field's effect.
    Pixels FrameOf(const app::view::ViewModel& m) {
        view_->Draw(m, 0);
        return view_->Pixels();
    }

    std::filesystem::path dir_;
    app::WorldSettings world_;
    std::unique_ptr<OffscreenView> view_;
    std::unique_ptr<app::Session> session_;
};

// The renderer draws lighter where the CPU rasterises: it tells such a renderer by the name
// GL gives it.
TEST(Renderer, TellsARasteriserOnTheCpuByItsName) {
    struct Case {
        const char* renderer;
        bool software;
    };
    // The hardware names include one that mentions LLVM, so matching on that word alone would be
    // wrong. The SwiftShader name has to be found inside a longer string, and an empty name counts
    // as hardware.
    for (const Case& c : {Case{"llvmpipe (LLVM 15.0.6, 256 bits)", true}, Case{"softpipe", true},
                          Case{"Software Rasterizer (swrast)", true},
                          Case{"ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero) (0x0000C0DE)), SwiftShader driver)", true},
                          Case{"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false}, Case{"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6)", false},
                          Case{"WebKit WebGL", false}, Case{"", false}}) {
        SCOPED_TRACE(c.renderer);
        EXPECT_EQ(app::render::IsSoftwareRenderer(c.renderer), c.software);
    }
}

TEST_P(RenderTest, ALevelShowsTheSkyOverTheGroundTheVehicleLowInTheMiddleAndTheHud) {
    ToLevel();
    app::render::FrameStats stats;
    const Pixels level = Frame(&stats);
    EXPECT_GT(DistinctColours(level), 200) << "a picture, not a blank";
    EXPECT_LE(stats.drawCalls, 100);

    // Blue sky along the top (under the HUD's row), ground along the bottom.
    const Mean sky = MeanOf(level, kWidth, {kWidth / 3, 0, kWidth / 3, 30});
    EXPECT_GT(sky.b, sky.r + 20);
    const Mean ground = MeanOf(level, kWidth, {kWidth / 4, kHeight * 3 / 4, kWidth / 2, kHeight / 5});
    EXPECT_LT(ground.b, ground.r);

    // The vehicle: what changes with its look lies low in the middle.
    app::view::ViewModel orange = view_->model();
    // Without the widgets the HUD cannot cover the vehicle. The copies then differ in the player's
    // style alone, so the box round the differing pixels is the vehicle's.
    orange.widgets.clear();
    orange.world.player.style = 0;
    app::view::ViewModel blue = orange;
    blue.world.player.style = 2;
    const Pixels a = FrameOf(orange), b = FrameOf(blue);
    const Rect car = Differing(a, b, kWidth, kHeight);
    ASSERT_GT(car.w, 0);
    // The box's centre has to lie within 100 pixels of column 400 and below row 225.
    EXPECT_NEAR(car.centreX(), kWidth / 2, kWidth / 8);
    EXPECT_GT(car.centreY(), kHeight / 2);
    EXPECT_LT(car.w, kWidth / 2);

    // The HUD's values and the level's objects as the game has them.
    const auto& m = view_->model();
    EXPECT_EQ(m.hud.level, 1);
    EXPECT_GT(m.hud.maxTicks, 0);
    EXPECT_EQ(m.hud.ticks, m.hud.maxTicks);
    int obstacles = 0, finish = 0;
    for (const auto& o : m.world.objects) {
        // Counts kinds declared up to Stump, so it depends on the order of the ObjectKind enum: a
        // kind inserted before Stump would count as an obstacle.
        obstacles += o.kind <= app::view::ObjectKind::Stump;
        finish += o.kind == app::view::ObjectKind::FinishGate;
    }
    EXPECT_GE(obstacles, 3);
    EXPECT_EQ(finish, 1);
}

TEST_P(RenderTest, AMovingVehicleChangesThePicture) {
    app::Session& s = ToLevel();
    const Pixels still = Frame();
    GameManager::Instance->currentCarScript->fuelInput = 1;
    s.RunFor(0.5);
    const Pixels moved = Frame();
    // Looks at the middle half of the rows, 112 to 336, and so leaves out the HUD's row at the
    // top.
    const Rect changed = Differing(still, moved, kWidth, kHeight, {0, kHeight / 4, kWidth, kHeight / 2});
    // This is the area of the box round the changes, not the number of changed pixels; it must
    // exceed 36000, a tenth of the frame.
    EXPECT_GT(changed.w * changed.h, kWidth * kHeight / 10) << "the ground passes by";

}

TEST_P(RenderTest, AHitTintsTheEdgesRedInTheVeryNextFrameAndLeavesTheRoadAhead) {
    app::Session& s = ToLevel();
    const Pixels before = Frame();
    ASSERT_EQ(s.Hit("Obstacle"), "");
    s.RunFrames(1);
    const Pixels after = Frame();
    // Red above the average of green and blue, so a change in brightness alone does not pass for a
    // tint: (200, 200, 200) gives 0 and (200, 100, 100) gives 100.
    auto redness = [](Mean m) { return m.r - (m.g + m.b) / 2; };
    for (const Rect edge : {Rect{0, kHeight / 3, 20, kHeight / 3}, Rect{kWidth - 20, kHeight / 3, 20, kHeight / 3},
                            Rect{kWidth / 3, kHeight - 16, kWidth / 3, 16}})
        EXPECT_GT(redness(MeanOf(after, kWidth, edge)), redness(MeanOf(before, kWidth, edge)) + 40)
            << "edge at " << edge.x << "," << edge.y;
    // The central fifth of the frame each way, from (320, 180), has to keep nearly its old colour.
    const Rect middle{kWidth * 2 / 5, kHeight * 2 / 5, kWidth / 5, kHeight / 5};
    EXPECT_LT(Distance(MeanOf(before, kWidth, middle), MeanOf(after, kWidth, middle)), 12);
}

TEST_P(RenderTest, TheMediationDebuggerIsASheetOverEverythingAndTheRendererClosesCleanlyAfterIt) {
    ToShowroom();
    const Pixels menu = Frame();
    app::view::ViewModel m = view_->model();
    m.debugger.shown = true;
    m.debugger.title = "Mediation debugger";
    m.debugger.rows = {{"sim-inter-1", "interstitial", "ready", "loaded"},
                       {"sim-rewarded", "rewarded", "failed", "load failed: No fill"}};
    const Pixels sheet = FrameOf(m);
    const Mean middle = MeanOf(sheet, kWidth, {kWidth / 4, kHeight / 2, kWidth / 2, kHeight / 4});
    // The lowest channel has to be above 200, which asks for a pale and nearly neutral colour and
    // not just a bright one.
    EXPECT_GT(std::min({middle.r, middle.g, middle.b}), 200) << "a light sheet over the showroom";
    EXPECT_GT(CountDiffering(menu, sheet, kWidth, {16, 60, kWidth / 2, 60}), 100) << "its rows of text";
    view_.reset();  // the renderer lets go of its fonts and GL objects without a fault
}

TEST_P(RenderTest, EachLandscapeHasItsOwnLook) {
    // Beside the track, from the start of the first level: forest, hills, desert.
    const Rect side{0, kHeight / 2, kWidth / 5, kHeight / 4};
    std::vector<Mean> looks;
    for (const char* mode : {"Offroad", "Hills", "Desert"}) {
        ToLevel(mode);
        looks.push_back(MeanOf(Frame(), kWidth, side));
        // Dropped before the next ToLevel, because assigning to session_ would construct the new
        // session while the old one still existed.
        session_.reset();
    }
    EXPECT_GT(Distance(looks[0], looks[1]), 20);
    EXPECT_GT(Distance(looks[0], looks[2]), 30);
    EXPECT_GT(Distance(looks[1], looks[2]), 30);
    EXPECT_GT(looks[0].g, looks[0].b) << "the forest floor is green";
    EXPECT_GT(looks[2].r, looks[2].b + 40) << "sand is warm";
}

TEST_P(RenderTest, TheTrackStandsOutFromTheGroundBesideItInEveryLandscape) {
    // The first stretch of the track ahead of the vehicle, against the ground a few metres
    // beside it on either side, where the level's camera sees them.
    for (const char* mode : {"Offroad", "Hills", "Desert"}) {
        SCOPED_TRACE(mode);
        ToLevel(mode);
        const Pixels frame = Frame();
        const app::view::WorldView& world = view_->model().world;
        ASSERT_TRUE(world.hasCamera);
        // The loop below reads track points up to index 31.
        ASSERT_GT(world.track.size(), 40u);
        // The test's own copy of the level camera. Its field of view and the frame's proportions
        // have to agree with what the renderer uses, or the samples land beside the points they
        // are meant for.
        const glm::mat4 viewProj = glm::perspective(glm::radians(55.0f), float(kWidth) / kHeight, 0.3f, 700.0f) *
                                   glm::lookAt(glm::vec3(world.cameraEye.x, world.cameraEye.y, world.cameraEye.z),
                                               glm::vec3(world.cameraAim.x, world.cameraAim.y, world.cameraAim.z),
                                               glm::vec3(0, 1, 0));
        Mean on, beside;
        int ons = 0, besides = 0;
        // Projects a world point into the frame and adds the mean of the 3 by 3 pixels round it.
        // Points behind the camera or close to the frame's border are skipped, so the count tells
        // how many were used.
        auto sample = [&](app::view::Vec3 p, Mean& into, int& count) {
            const glm::vec4 clip = viewProj * glm::vec4(p.x, p.y + 0.05f, p.z, 1);
            if (clip.w <= 0) return;
            // Maps -1..1 to pixels, with y turned over because rows run downwards: (0.5, 0.5)
            // lands on column 600, row 112.
            const int x = int((clip.x / clip.w * 0.5f + 0.5f) * kWidth), y = int((0.5f - clip.y / clip.w * 0.5f) * kHeight);
            if (x < 2 || y < 2 || x >= kWidth - 2 || y >= kHeight - 2) return;
            const Mean m = MeanOf(frame, kWidth, {x - 1, y - 1, 3, 3});
            into.r += m.r, into.g += m.g, into.b += m.b;
            ++count;
        };
        const float off = world.trackWidth / 2 + 4;
        // Nine points of the track, each with one sample on either side, so at most 9 and 18. The
        // assertions below need at least 6 and 11 in view for the averages to mean something.
        for (std::size_t i = 14; i <= 30; i += 2) {
            const app::view::Vec3 p = world.track[i], q = world.track[i + 1];
            const float dx = q.x - p.x, dz = q.z - p.z, d = std::hypot(dx, dz);
            sample(p, on, ons);
            for (const float side : {-1.0f, 1.0f}) {
                // Steps off at right angles to the track's direction. Where the track runs along
                // +z, dx is 0 and the two sides lie at x - off and x + off. Neighbouring points
                // must not coincide, since d divides.
                const float x = p.x + dz / d * off * side, z = p.z - dx / d * off * side;
                // The ground beside the track may be higher or lower than the track, so its height
                // comes from the terrain.
                sample({x, world.terrain->HeightAt(x, z), z}, beside, besides);
            }
        }
        ASSERT_GT(ons, 5);
        ASSERT_GT(besides, 10);
        on = {on.r / ons, on.g / ons, on.b / ons};
        beside = {beside.r / besides, beside.g / besides, beside.b / besides};
        EXPECT_GT(Distance(on, beside), 50) << "track " << on.r << "," << on.g << "," << on.b << " beside "
                                            << beside.r << "," << beside.g << "," << beside.b;
        session_.reset();
    }
}

TEST_P(RenderTest, TheMenuDrawsItsButtonsWithTheirLabels) {
    Start();
    const Pixels menu = Frame();
    int buttons = 0;
    for (const Widget& w : view_->model().widgets) {
        if (w.kind != Widget::Kind::Button) continue;
        ++buttons;
        EXPECT_FALSE(w.label.empty());
        // An orange face with light letters on it.
        const Mean face = MeanOf(menu, kWidth, {w.rect.x + 6, w.rect.y + 4, 10, w.rect.h - 8});
        EXPECT_GT(face.r, face.b + 60) << w.label;
        int light = 0;
        const Rect middle{w.rect.centreX() - 30, w.rect.y + 8, 60, w.rect.h - 16};
        for (int y = middle.y; y < middle.y + middle.h; ++y)
            for (int x = middle.x; x < middle.x + middle.w; ++x)
                light += menu[(std::size_t(y) * kWidth + std::size_t(x)) * 4 + 2] > 200;
        EXPECT_GT(light, 20) << "the label of " << w.label << " is drawn";
    }
    // Guards against passing with no buttons at all, in which case the loop would check nothing.
    EXPECT_GE(buttons, 5);
}

TEST_P(RenderTest, TheShowroomTurnsEachOfTheSixVehiclesOnItsStage) {
    ToShowroom();
    // Drawn for its effect on view_->model(), which the lines below read.
    Frame();
    const app::view::ShowroomView& show = view_->model().showroom;
    ASSERT_TRUE(show.shown);
    EXPECT_EQ(show.name, "Pebble");
    EXPECT_GT(show.coins, 0);
    ASSERT_GT(show.stage.w, 100);
    ASSERT_GT(show.stage.h, 60);

    // Each look differs from every other on the same stage at the same moment.
    std::vector<Pixels> looks;
    for (int style = 0; style < 6; ++style) {
        app::view::ViewModel m = view_->model();
        m.showroom.style = style;
        // Fixing the time stops the turning stage from adding differences, so what changes between
        // the pictures is the vehicle.
        m.time = 1.0;
        looks.push_back(FrameOf(m));
    }
    const int area = show.stage.w * show.stage.h;
    for (int i = 0; i < 6; ++i)
        for (int j = i + 1; j < 6; ++j)
            EXPECT_GT(CountDiffering(looks[i], looks[j], kWidth, show.stage), area / 80) << i << " and " << j;
}

// Runs each RenderTest once on desktop GL and once on GL ES.
INSTANTIATE_TEST_SUITE_P(Contexts, RenderTest, ::testing::Values(GlApi::Desktop, GlApi::Es), ApiName);

// ---- `shot` and `--render` of dustline sim ----

TEST(SimShot, WritesAPngOfTheRenderSizeAndFailsInOneLineWithoutARenderer) {
    const auto file = std::filesystem::temp_directory_path() / ("dustline-shot-" + std::to_string(::getpid()) + ".png");
    app::SimOptions o;
    o.script = "pref-int UserConsent 1\nlaunch\nwait 1\nshot " + file.string() + "\n";
    o.renderWidth = 320;
    o.renderHeight = 200;
    const app::SimResult ok = app::RunSim(o);
    ASSERT_EQ(ok.exitCode, 0) << ok.error;
    std::ifstream in(file, std::ios::binary);
    // The first 24 bytes of a PNG: 8 of signature, 4 of chunk length, 4 of chunk type, then width
    // at 16 and height at 20.
    std::string head(24, '\0');
    in.read(head.data(), 24);
    EXPECT_EQ(head.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    // PNG integers are big-endian, so 320 is stored as 0, 0, 1, 64. The casts keep bytes above 127
    // from being sign-extended where char is signed.
    auto be32 = [&](std::size_t at) {
        return (unsigned char)head[at] << 24 | (unsigned char)head[at + 1] << 16 | (unsigned char)head[at + 2] << 8 |
               (unsigned char)head[at + 3];
    };
    EXPECT_EQ(be32(16), 320);
    EXPECT_EQ(be32(20), 200);
    // Removed so that the last check of this test can tell that the failing run wrote no file.
    std::filesystem::remove(file);

    // A video driver without GL: no renderer can be had.
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    o.renderWidth = 0;
    const app::SimResult none = app::RunSim(o);
    ::unsetenv("SDL_VIDEODRIVER");
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_NE(none.error.find("no renderer"), std::string::npos) << none.error;
    EXPECT_EQ(none.error.find('\n'), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(file));
}

// The program draws through its front end, which a headless run never loads: the libraries
// the dynamic loader opens (LD_DEBUG=files names each) hold no SDL and no GL until a shot.
TEST(SimShot, TheProgramLoadsTheWindowFrontEndOnlyToDraw) {
#ifndef DUSTLINE_FRONTEND_MODULE
    // With the front end linked in, its libraries load at start-up and the headless checks could
    // not hold.
    GTEST_SKIP() << "the front end is linked into this build";
#endif
    const auto dir = std::filesystem::temp_directory_path() / ("dustline-frontend-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Writes the script, runs the built program on it and returns its standard error, where the
    // loader puts its report.
    const auto run = [&](const std::string& name, const std::string& script) {
        // The temporary stream closes at the end of this statement, so the script is complete on
        // disk before the program starts.
        std::ofstream(dir / (name + ".txt")) << script;
        const std::string command = "LD_DEBUG=files " + std::string(DUSTLINE_BINARY) + " sim --script " +
                                    (dir / (name + ".txt")).string() + " --trace /dev/null 2>" +
                                    (dir / (name + ".log")).string();
        const int raw = std::system(command.c_str());
        // std::system gives a wait status, not an exit code; the code is valid once WIFEXITED says
        // that the process ended normally.
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << command;
        std::ifstream in(dir / (name + ".log"));
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string headless = run("headless", "pref-int UserConsent 1\nlaunch\nwait 2\n");
    EXPECT_EQ(headless.find("libSDL2"), std::string::npos);
    EXPECT_EQ(headless.find("libepoxy"), std::string::npos);
    EXPECT_EQ(headless.find("dustline-frontend"), std::string::npos);

    const auto png = dir / "shot.png";
    const std::string drawn = run("drawn", "pref-int UserConsent 1\nlaunch\nwait 2\nshot " + png.string() + "\n");
    // The same search succeeds after a shot, which shows that the absences above do not come from
    // an empty log.
    EXPECT_NE(drawn.find("dustline-frontend"), std::string::npos);
    EXPECT_GT(std::filesystem::file_size(png), 1000u);
    std::filesystem::remove_all(dir);
}

}  // namespace
#endif
