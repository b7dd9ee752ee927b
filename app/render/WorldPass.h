#pragma once
// The 3D part of a frame: a level's world (the terrain with its track, the objects and the
// vehicles built from unit shapes, blob shadows, the sky above the horizon, the ghost and
// the dust) seen from the level's camera or a chase camera of the pass's own; the sky
// behind the menus; the showroom's turning stage; and the still world behind a menu, drawn
// once into a canvas and copied while nothing in it changes.
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <epoxy/gl.h>
#include <glm/glm.hpp>

#include "app/render/Atmosphere.h"
#include "app/render/Geometry.h"
#include "app/render/GlResources.h"
#include "app/render/Renderer.h"
#include "app/render/Shaders.h"
#include "app/render/Terrain.h"

namespace app::render {

class WorldPass {
public:
    WorldPass(const std::string& header, std::string& error);
    ~WorldPass();
    WorldPass(const WorldPass&) = delete;
    WorldPass& operator=(const WorldPass&) = delete;

    // The world at a frame of width x height; `dt` (seconds since the last frame) moves the
    // camera's smoothing and the dust, 0 places the camera where it wants to be at once.
    void Draw(const view::WorldView& world, int width, int height, double dt, double time, FrameStats& stats);
    // The world standing still, drawn once and copied into the framebuffer `into` while it
    // holds (drawn into `into` every frame where no canvas can be had).
    void DrawStill(const view::WorldView& world, int width, int height, double time, GLuint into, FrameStats& stats);
    // The menus' sky over low hills, seen from a fixed place.
    void DrawBackdrop(int width, int height, FrameStats& stats);
    // The showroom's vehicle turning on its turntable, within the stage's rectangle.
    void DrawStage(const view::ShowroomView& show, double time, int width, int height, FrameStats& stats);

private:
    // The eye and where it looks: the level's own camera, the chase camera, or down the
    // track from behind its start.
    void PlaceCamera(const view::WorldView& world, double dt, double time);
    void Chase(const view::WorldView& world, double dt, double time);
    static glm::mat4 Projection(int width, int height);
    void SetScene(const glm::mat4& viewProj, glm::vec3 eyeAt, const Atmosphere& air);
    void KeepTerrain(const view::WorldView& world);
    void DrawTerrain(const Frustum& frustum, FrameStats& stats);
    void GatherParts(const view::WorldView& world, const Frustum& frustum);
    void DrawParts(FrameStats& stats);
    void DrawSky(const glm::mat4& viewProj, glm::vec3 eyeAt, const Atmosphere& air, FrameStats& stats);
    void DrawGhost(const view::VehicleView& ghost, FrameStats& stats);
    void StepDust(const view::WorldView& world, double dt);
    void DrawDust(const glm::mat4& viewM, const Atmosphere& air, FrameStats& stats);
    // Writes the lists of instances of each shape out as `mesh`; `facingOnly`: their faces
    // turned away from the eye left out (for what is drawn with back faces culled).
    void Write(GpuMesh& mesh, const std::array<std::vector<Instance>, kShapeCount>& lists, bool facingOnly);
    // Writes discs out as `mesh`.
    void WriteDiscs(GpuMesh& mesh, const std::vector<Instance>& discs);
    // Appends instances of a shape to what is written, with fewer facets where seen far.
    void Append(Shape shape, const std::vector<Instance>& instances, bool facingOnly);

    Program lit, seeThrough, sky, sun;  // lit: the solid; seeThrough: shadows, ghost and dust
    GLuint emptyVao = 0;
    // The unit shapes, written out in the world each frame into the meshes of what is
    // drawn: the solid parts, their blob shadows, the ghost, the dust.
    std::array<MeshData, kShapeCount> shapes, farShapes;
    MeshData written;
    std::vector<Instance> nearList, farList;
    glm::vec3 frameEye{0};  // where this frame's view stands, for the detail of what it sees
    GpuMesh solids, shadows, ghostSolids, puffs;
    GpuMesh terrain;
    TerrainDetail terrainDetail;  // how finely, for the rasteriser this context has
    TerrainMesh terrainLayout;  // its chunks and their runs of indices (the vertices are on the GPU)
    std::vector<bool> terrainSeen;
    const view::Ground* terrainOf = nullptr;
    std::uint64_t terrainVersion = 0;
    Parts parts;
    Parts ghostParts;
    // What stands still behind the menus: the world alone (under the showroom's turning
    // stage), drawn once and copied while nothing in it changes.
    Canvas stillWorld;

    // The camera's state between frames (the pass's own, for views without a camera).
    glm::vec3 eye{0}, aim{0};
    bool placed = false;

    struct Particle {
        glm::vec3 position, velocity;
        float age, life, size;
    };
    std::vector<Particle> dust;
    std::minstd_rand random{7};
};

}  // namespace app::render
