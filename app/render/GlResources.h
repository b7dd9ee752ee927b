#pragma once
// The GL objects the renderer keeps between frames: meshes (a vertex and an index buffer
// under a vertex array) and canvases (framebuffers of their own to draw into and copy from).
#include <cstdint>
#include <string_view>

#include <epoxy/gl.h>

#include "app/render/Geometry.h"
#include "app/render/Renderer.h"

namespace app::render {

// Whether a GL_RENDERER string names a rasteriser that runs on the CPU (Mesa's llvmpipe,
// softpipe or swrast, SwiftShader), where every pixel and every triangle costs the CPU.
bool IsSoftwareRenderer(std::string_view renderer);
// Whether the current context's renderer is one.
bool RendersInSoftware();

// A mesh in GL, drawn whole or a run of its indices at a time: uploaded once (the
// terrain) or again every frame (the objects in view, written out in the world).
struct GpuMesh {
    GLuint vao = 0, vertices = 0, indices = 0;
    GLsizei count = 0;

    void Upload(const MeshData& m, GLenum usage);
    // Draws the whole mesh; returns the triangles drawn.
    std::uint64_t Draw(FrameStats& stats) const;
    // Draws a run of the mesh's indices; returns the triangles drawn.
    std::uint64_t DrawRange(std::uint32_t firstIndex, std::uint32_t indexCount, FrameStats& stats) const;
    void Free();

private:
    void Make();
};

// A framebuffer of its own to draw a picture into once and copy from while it holds.
struct Canvas {
    GLuint fbo = 0, colour = 0, depth = 0;
    int width = 0, height = 0;
    std::uint64_t key = 0;
    bool drawn = false;

    // Sized for width x height and bound for drawing; false when GL cannot have it.
    bool Bind(int w, int h);
    bool Holds(std::uint64_t k, int w, int h) const { return drawn && key == k && width == w && height == h; }
    // Copies the picture into `to` and leaves `to` bound.
    void CopyTo(GLuint to, FrameStats& stats) const;
    void Free();
};

}  // namespace app::render
