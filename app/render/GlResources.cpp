/*
 * Wraps the GL calls for meshes and for framebuffers kept between frames, and tells CPU
 * rasterisers by name. Both kinds of object are made lazily, a mesh at its first Upload and a
 * canvas at its first Bind, with a vao or fbo of 0 meaning not made yet. Drawing and copying add
 * to the caller's FrameStats. Everything here needs a current context.
 */
#include "app/render/GlResources.h"

#include <cstddef>

namespace app::render {

// A name may stand anywhere in the string, since drivers put further details around it; the match
// is case-sensitive.
bool IsSoftwareRenderer(std::string_view renderer) {
    for (std::string_view name : {"llvmpipe", "softpipe", "swrast", "SwiftShader"})
        if (renderer.find(name) != std::string_view::npos) return true;
    return false;
}

bool RendersInSoftware() {
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // Without a renderer string the answer is false, as for a hardware renderer.
    return renderer && IsSoftwareRenderer(renderer);
}

void GpuMesh::Upload(const MeshData& m, GLenum usage) {
    if (!vao) Make();
    glBindVertexArray(vao);
    // The vertex array does not remember the GL_ARRAY_BUFFER binding, so it is set again here. It
    // does remember the index buffer, bound in Make, so the second glBufferData needs no bind of
    // its own.
    glBindBuffer(GL_ARRAY_BUFFER, vertices);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(m.vertices.size() * sizeof(Vertex)), m.vertices.data(), usage);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(m.indices.size() * sizeof(std::uint32_t)), m.indices.data(),
                 usage);
    count = GLsizei(m.indices.size());
    // Unbound so that a later index buffer binding elsewhere does not change this mesh.
    glBindVertexArray(0);
}

std::uint64_t GpuMesh::Draw(FrameStats& stats) const { return DrawRange(0, std::uint32_t(count), stats); }

std::uint64_t GpuMesh::DrawRange(std::uint32_t firstIndex, std::uint32_t indexCount, FrameStats& stats) const {
    if (!vao || indexCount == 0) return 0;
    glBindVertexArray(vao);
    // With an index buffer bound, the last argument is an offset in bytes: firstIndex 6 becomes
    // 24. The run has to lie within the uploaded indices; 36 of them count as 12 triangles.
    glDrawElements(GL_TRIANGLES, GLsizei(indexCount), GL_UNSIGNED_INT,
                   reinterpret_cast<void*>(std::size_t(firstIndex) * sizeof(std::uint32_t)));
    ++stats.drawCalls;
    stats.triangles += indexCount / 3;
    return indexCount / 3;
}

void GpuMesh::Free() {
    if (!vao) return;
    glDeleteVertexArrays(1, &vao);
    glDeleteBuffers(1, &vertices);
    glDeleteBuffers(1, &indices);
    // A zero vao makes the draws return 0 and the next Upload make new objects.
    vao = 0;
}

void GpuMesh::Make() {
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &vertices);
    glGenBuffers(1, &indices);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vertices);
    glEnableVertexAttribArray(0);
    // Each pointer call records the buffer bound to GL_ARRAY_BUFFER at that moment, so the bind
    // has to come first. Locations 0, 1 and 2 match the inputs of kLitVertex.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, normal)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, colour)));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
    glBindVertexArray(0);
}

bool Canvas::Bind(int w, int h) {
    if (!fbo) {
        glGenFramebuffers(1, &fbo);
        glGenRenderbuffers(1, &colour);
        glGenRenderbuffers(1, &depth);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    if (w != width || h != height) {
        glBindRenderbuffer(GL_RENDERBUFFER, colour);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
        glBindRenderbuffer(GL_RENDERBUFFER, depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
        width = w;
        height = h;
        // New storage has undefined contents, so Holds must not accept the old picture.
        drawn = false;
    }
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

void Canvas::CopyTo(GLuint to, FrameStats& stats) const {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
    // Copies colour alone, pixel for pixel, so `to` has to be at least this size to take the whole
    // picture. It is counted below as one call and two triangles, like a full-screen quad.
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, to);
    ++stats.drawCalls;
    stats.triangles += 2;
}

void Canvas::Free() {
    if (!fbo) return;
    glDeleteFramebuffers(1, &fbo);
    glDeleteRenderbuffers(1, &colour);
    glDeleteRenderbuffers(1, &depth);
    fbo = 0;
}

}  // namespace app::render
