/*
 * Ties an offscreen context, a renderer and a session's view model together. Each draw binds the
 * context's framebuffer first, because the renderer draws into whatever is bound. Shot runs the
 * whole path: lay out, draw, read back, write.
 */
#include "app/render/Offscreen.h"

#include <epoxy/gl.h>

#include "app/session/Session.h"
#include "app/render/Png.h"

namespace app::render {

std::unique_ptr<OffscreenView> OffscreenView::Create(GlApi api, int width, int height, std::string& why) {
    std::unique_ptr<OffscreenView> view(new OffscreenView());
    view->gl_ = GlContext::Offscreen(api, width, height, why);
    if (!view->gl_) return nullptr;
    // The renderer sets up its GL objects at once, in the context just made current.
    view->renderer_ = std::make_unique<Renderer>(view->gl_->es());
    if (!view->renderer_->ok()) {
        why = view->renderer_->error();
        return nullptr;
    }
    view->width_ = width;
    view->height_ = height;
    return view;
}

OffscreenView::~OffscreenView() {
    renderer_.reset();  // its GL objects go while the context is still there
}

FrameStats OffscreenView::Render(Session& session, double deltaTime) {
    gl_->BindTarget(width_, height_);
    scene_.Fill(session, width_, height_, model_, renderer_->Measurer());
    return renderer_->Draw(model_, deltaTime);
}

// The target takes the model's size, while width_ and height_ stay; the next Render sizes it back.
FrameStats OffscreenView::Draw(const view::ViewModel& model, double deltaTime) {
    gl_->BindTarget(model.width, model.height);
    return renderer_->Draw(model, deltaTime);
}

void OffscreenView::Finish() const { glFinish(); }

bool OffscreenView::Shot(Session& session, const std::filesystem::path& file, std::string& why) {
    // A deltaTime of 0 puts the camera in its place at once, without smoothing.
    Render(session, 0);
    why = WritePng(file, width_, height_, Pixels());
    return why.empty();
}

}  // namespace app::render
