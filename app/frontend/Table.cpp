/*
 * Fills the table of front end functions according to what the build has: an entry whose feature
 * is compiled out stays null, and callers have to test for that. The table is made on the first
 * call of Table and the same one is handed out from then on, to C++ callers and through the C
 * function at the end.
 */
#include "app/frontend/Table.h"

#ifdef DUSTLINE_HAS_WINDOW
#include "app/window/Window.h"
#endif
#ifdef DUSTLINE_HAS_RENDERER
#include "app/render/Offscreen.h"
#endif

namespace app::frontend {

namespace {

#ifdef DUSTLINE_HAS_RENDERER
class Offscreen final : public OffscreenScreen {
public:
    explicit Offscreen(std::unique_ptr<render::OffscreenView> view) : view_(std::move(view)) {}
    void Render(Session& session, double deltaTime) override { view_->Render(session, deltaTime); }
    bool Shot(Session& session, const std::filesystem::path& file, std::string& why) override {
        return view_->Shot(session, file, why);
    }

private:
    std::unique_ptr<render::OffscreenView> view_;
};

// Desktop GL where it can be had, else OpenGL ES.
std::unique_ptr<OffscreenScreen> MakeOffscreen(int width, int height, std::string& why) {
    // The second call runs only when the first gives null, so the result is null only when both
    // kinds of GL fail.
    auto view = render::OffscreenView::Create(render::GlApi::Desktop, width, height, why);
    if (!view) view = render::OffscreenView::Create(render::GlApi::Es, width, height, why);
    if (!view) return nullptr;
    return std::make_unique<Offscreen>(std::move(view));
}
#endif

FrontEnd MakeTable() {
    FrontEnd t;
#ifdef DUSTLINE_HAS_WINDOW
    t.runWindow = &window::RunWindow;
#endif
#ifdef DUSTLINE_HAS_RENDERER
    t.offscreen = &MakeOffscreen;
#endif
    return t;
}

}  // namespace

const FrontEnd& Table() {
    static const FrontEnd table = MakeTable();
    return table;
}

}  // namespace app::frontend

// C linkage keeps the name unmangled, so that dlsym finds it by this spelling.
extern "C" const app::FrontEnd* dustline_front_end() { return &app::frontend::Table(); }
