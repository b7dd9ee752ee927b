// The window front end on the real game, drawn by the software renderer into a surface
// (SDL's dummy video driver): what it draws, and that its layout's buttons take clicks.
#ifdef DUSTLINE_HAS_WINDOW
#include "app/window/Window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <unistd.h>

#include "app/session/SceneView.h"
#include "app/session/Session.h"
#include "game/Scripts/Managers/GameManager.h"
#include "game/Scripts/Managers/LevelData.h"

namespace {

}  // namespace

// The window's 2D back end as the window runs it: the builder fills the view model at the
// renderer's size with the back end's font, the back end draws it, a click taps by number.
class Window2D {
public:
    explicit Window2D(SDL_Renderer* renderer) : view_(renderer) {}
    void Draw(app::Session& session) {
        int w = 0, h = 0;
        view_.Size(w, h);
        scene_.Fill(session, w, h, model_, view_.Measurer());
        view_.Draw(model_);
    }
    bool Click(int x, int y) { return scene_.Press(app::view::ButtonAt(model_.widgets, x, y)); }
    const app::view::ViewModel& model() const { return model_; }
    const std::vector<app::view::Widget>& widgets() const { return model_.widgets; }
    bool Runs(const app::view::Widget& button, const std::string& op) const { return scene_.BoundTo(button.button, op); }
    bool hasText() const { return view_.hasText(); }

private:
    app::window::View view_;
    app::SceneView scene_;
    app::view::ViewModel model_;
};

inline bool operator==(SDL_Color a, SDL_Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }
inline void PrintTo(SDL_Color c, std::ostream* os) { *os << int(c.r) << "," << int(c.g) << "," << int(c.b) << "," << int(c.a); }

namespace {

using app::window::DriveKeys;
using app::view::Widget;

class WindowTest : public ::testing::Test {
protected:
    // The window's size in pixels; a test may set it before SetUp.
    virtual std::pair<int, int> Size() const { return {1280, 800}; }

    void SetUp() override {
        std::tie(width_, height_) = Size();
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        if (SDL_Init(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "SDL cannot initialise: " << SDL_GetError();
        surface_ = SDL_CreateRGBSurfaceWithFormat(0, width_, height_, 32, SDL_PIXELFORMAT_ARGB8888);
        ASSERT_NE(surface_, nullptr);
        renderer_ = SDL_CreateSoftwareRenderer(surface_);
        ASSERT_NE(renderer_, nullptr);
        dir_ = std::filesystem::temp_directory_path() /
               ("dustline-window-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (surface_) SDL_FreeSurface(surface_);
        if (TTF_WasInit()) TTF_Quit();
        SDL_Quit();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // The widget of the active button bound to an operation, or null.
    static const Widget* BoundTo(const Window2D& view, const std::string& op) {
        for (const Widget& w : view.widgets())
            if (view.Runs(w, op)) return &w;
        return nullptr;
    }

    // Every button of the frame lies inside the window, clear of every other one.
    void ExpectTidy(const Window2D& view) const {
        std::vector<const Widget*> buttons;
        for (const Widget& w : view.widgets())
            if (w.kind == Widget::Kind::Button) buttons.push_back(&w);
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            const app::view::Rect a = buttons[i]->rect;
            EXPECT_TRUE(a.x >= 0 && a.y >= 0 && a.x + a.w <= width_ && a.y + a.h <= height_) << buttons[i]->path;
            for (std::size_t j = i + 1; j < buttons.size(); ++j) {
                const app::view::Rect b = buttons[j]->rect;
                const bool apart = a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y;
                EXPECT_TRUE(apart) << buttons[i]->path << " overlaps " << buttons[j]->path;
            }
        }
    }

    // The colour the renderer left at a pixel.
    SDL_Color Pixel(int x, int y) const {
        const auto* row = static_cast<const std::uint8_t*>(surface_->pixels) + std::size_t(y) * std::size_t(surface_->pitch);
        Uint32 value = 0;
        std::memcpy(&value, row + std::size_t(x) * 4, 4);
        SDL_Color c{};
        SDL_GetRGBA(value, surface_->format, &c.r, &c.g, &c.b, &c.a);
        return c;
    }

    // Draws the frame the player sees and clicks the middle of a button in it.
    bool ClickBound(app::Session& s, Window2D& view, const std::string& op) {
        view.Draw(s);
        ExpectTidy(view);
        const Widget* w = BoundTo(view, op);
        return w && view.Click(w->rect.centreX(), w->rect.centreY());
    }
    bool ClickLabelled(app::Session& s, Window2D& view, const std::string& label) {
        view.Draw(s);
        ExpectTidy(view);
        for (const Widget& w : view.widgets())
            if (w.kind == Widget::Kind::Button && w.label == label) return view.Click(w.rect.centreX(), w.rect.centreY());
        return false;
    }

    // Frames as the window runs them: the keys, then the frame.
    static void DriveFor(app::Session& s, DriveKeys keys, double seconds) {
        engine::Engine& e = s.engine();
        const double end = e.time() + seconds;
        while (e.time() < end - 1e-6) {
            app::window::Drive(e, keys, e.deltaTime());
            e.Step();
        }
    }

    // Pixels of a region that differ from a colour.
    int PixelsOtherThan(app::view::Rect r, Uint32 colour) const {
        int n = 0;
        const auto* pixels = static_cast<const Uint32*>(surface_->pixels);
        const int stride = surface_->pitch / 4;
        for (int y = std::max(0, r.y); y < std::min(height_, r.y + r.h); ++y)
            for (int x = std::max(0, r.x); x < std::min(width_, r.x + r.w); ++x)
                if ((pixels[y * stride + x] & 0x00ffffff) != (colour & 0x00ffffff)) ++n;
        return n;
    }
    Uint32 PixelAt(int x, int y) const {
        return static_cast<const Uint32*>(surface_->pixels)[y * (surface_->pitch / 4) + x] & 0x00ffffff;
    }

    int width_ = 0, height_ = 0;
    SDL_Surface* surface_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    std::filesystem::path dir_;
    app::WorldSettings world_;
};

TEST_F(WindowTest, ANewPlayerAgreesToTheTermsByClickingTheAgreeButton) {
    app::Session session({dir_, 1, {}}, world_);
    Window2D view(renderer_);
    session.Launch();
    session.RunFor(1);
    view.Draw(session);

    // The consent screen is on: its panel, its buttons, their labels.
    const Widget* agree = BoundTo(view, "OnClickYes");
    ASSERT_NE(agree, nullptr);
    EXPECT_EQ(agree->label, "AGREE");
    ASSERT_NE(BoundTo(view, "OnClickNo"), nullptr);
    EXPECT_GT(PixelsOtherThan({0, 0, width_, height_}, PixelAt(0, 0)), width_ * height_ / 10);
    const Uint32 buttonFill = PixelAt(agree->rect.x + 4, agree->rect.y + 4);
    if (view.hasText()) {
        EXPECT_GT(PixelsOtherThan(agree->rect, buttonFill), 50) << "the label is drawn";
    }

    // A click beside the buttons, on the panel, taps nothing.
    EXPECT_FALSE(view.Click(agree->rect.x - 20, agree->rect.centreY()));
    session.RunFor(0.5);
    EXPECT_FALSE(session.store().HasKey("UserConsent"));

    // A click on the agree button is the player's yes.
    EXPECT_TRUE(view.Click(agree->rect.centreX(), agree->rect.centreY()));
    session.RunFor(0.5);
    EXPECT_EQ(session.store().GetInt("UserConsent"), 1);
    view.Draw(session);
    EXPECT_EQ(BoundTo(view, "OnClickYes"), nullptr) << "the terms are gone";
}

// The smallest window the program allows, and its default size.
class WindowSizes : public WindowTest, public ::testing::WithParamInterface<std::pair<int, int>> {
protected:
    std::pair<int, int> Size() const override { return GetParam(); }
};

TEST_P(WindowSizes, APlayerClicksThroughTheMenuToALevelAndDrivesWithTheKeys) {
    app::Session session({dir_, 1, {}}, world_);
    Window2D view(renderer_);
    session.Launch();
    session.RunFor(1);
    ASSERT_TRUE(ClickBound(session, view, "OnClickYes"));
    session.RunFor(12);
    ASSERT_TRUE(ClickBound(session, view, "SwitchToCarSelectionFromMainMenu"));
    session.RunFor(3);
    ASSERT_TRUE(ClickBound(session, view, "SetmodelID"));
    session.RunFor(3);
    ASSERT_TRUE(ClickLabelled(session, view, "Offroad"));
    session.RunFor(3);
    ASSERT_TRUE(ClickLabelled(session, view, "1"));
    session.RunFor(8);

    const GameManager* gm = GameManager::Instance.get();
    ASSERT_NE(gm, nullptr);
    engine::GameObject* car = gm->currentCar.get();
    const LevelData* level = gm->currentLevel.get();
    ASSERT_TRUE(car && level && level->startPosition && level->endPosition);
    const engine::Vec3 before = car->transform().position();

    // The 2D back end draws the view model's level: the player's vehicle where it follows
    // it (a little below the middle), on the ground, and none of the menus' backdrop.
    view.Draw(session);
    EXPECT_TRUE(view.model().world.hasPlayer);
    EXPECT_EQ(Pixel(width_ / 2, height_ / 2 + height_ / 8), (SDL_Color{60, 120, 220, 255})) << "the vehicle";
    EXPECT_EQ(Pixel(8, height_ / 2), (SDL_Color{112, 98, 72, 255})) << "the ground";

    // Up for two seconds: away along the heading, on its four wheels.
    DriveKeys up;
    up.accelerate = true;
    DriveFor(session, up, 2.0);
    const engine::Vec3 moved = car->transform().position();
    const engine::Vec3 heading = level->startPosition->rotation().Rotate(engine::Vec3::forward());
    const float along = (moved.x - before.x) * heading.x + (moved.z - before.z) * heading.z;
    EXPECT_GT(along, 5.0f);
    EXPECT_EQ(gm->currentCarScript->telemetry().wheelsTouching, 4);

    // Up and right for a second: the heading swings clockwise, seen from above.
    DriveKeys right = up;
    right.right = true;
    const engine::Vec3 f0 = car->transform().forward();
    DriveFor(session, right, 1.0);
    const engine::Vec3 f1 = car->transform().forward();
    const double turned = std::atan2(f0.x * f1.z - f0.z * f1.x, f0.x * f1.x + f0.z * f1.z) * 180.0 / 3.14159265358979;
    EXPECT_LT(turned, -10.0);  // about +y: from +z towards +x

    // Paused, the vehicle is frozen and the keys do nothing.
    ASSERT_TRUE(ClickBound(session, view, "OpenPausePanel"));
    session.RunFor(0.2);
    const engine::Vec3 paused = car->transform().position();
    DriveKeys both = up;
    both.left = true;
    DriveFor(session, both, 0.5);
    EXPECT_EQ(car->transform().position(), paused);
    view.Draw(session);
    EXPECT_NE(BoundTo(view, "ClosePausePanel"), nullptr) << "the pause panel is up";
}

std::string SizeName(const ::testing::TestParamInfo<std::pair<int, int>>& param) {
    return std::to_string(param.param.first) + "x" + std::to_string(param.param.second);
}

INSTANTIATE_TEST_SUITE_P(Window, WindowSizes, ::testing::Values(std::pair{800, 560}, std::pair{1280, 800}), SizeName);

}  // namespace
#endif  // DUSTLINE_HAS_WINDOW
