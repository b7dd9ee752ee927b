#include "app/render/WorldPass.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "app/render/Camera.h"
#include "app/render/FrameKeys.h"

namespace app::render {

namespace {

using view::Landscape;
using view::Rect;

constexpr float kPi = 3.14159265358979f;

// The sky's grid of cells, coloured at their corners.
constexpr int kSkyColumns = 6, kSkyRows = 4;

// Parts further than this from the eye are drawn with fewer facets, and so are nearer
// ones smaller than kFarDetailSize of their distance (under about 17 pixels high at 720
// lines), whose facets cannot be told apart.
constexpr float kFarDetailBeyond = 50.0f;
constexpr float kFarDetailSize = 1.0f / 40.0f;

// How finely the terrain is drawn. On a GPU, at every sample near the eye; beyond these
// distances (from the eye to a chunk's box) the cells are a few pixels high and are drawn
// at every other sample, then at every fourth. A software rasteriser shades each 4x4 block
// of pixels once for every triangle that touches it, so there the finest level takes every
// other sample (cells of 4 m near the eye; the bumps' shading a little softer, the hills
// and the track as they are) and each coarser level begins further out: a tenth of a level
// frame on llvmpipe.
constexpr TerrainDetail kTerrainOnGpu{1, {25.0f, 70.0f}};
constexpr TerrainDetail kTerrainInSoftware{2, {40.0f, 100.0f}};

// Whether a part is drawn with its shape's fewer facets: far, or small for its distance. Its
// size is the middle one of its three lengths (a post's thickness, a wheel's diameter, a
// rock's breadth), which is what its facets are seen across.
bool SeenFar(const glm::mat4& model, glm::vec3 eyeAt) {
    const float distance = glm::distance(glm::vec3(model[3]), eyeAt);
    if (distance > kFarDetailBeyond) return true;
    const float a = glm::length(glm::vec3(model[0])), b = glm::length(glm::vec3(model[1])), c = glm::length(glm::vec3(model[2]));
    const float middle = std::max(std::min(a, b), std::min(std::max(a, b), c));
    return middle < kFarDetailSize * distance;
}

}  // namespace

WorldPass::WorldPass(const std::string& header, std::string& error)
    : terrainDetail(RendersInSoftware() ? kTerrainInSoftware : kTerrainOnGpu) {
    lit = Link(header, kLitVertex, kLitFragment, error);
    seeThrough = Link(header + kSeeThrough, kLitVertex, kLitFragment, error);
    sky = Link(header + kSkyColour, kSkyVertex, kSkyFragment, error);
    sun = Link(header + kSkyColour, kSunVertex, kSunFragment, error);
    for (std::size_t i = 0; i < kShapeCount; ++i) {
        shapes[i] = MakeShape(Shape(i));
        farShapes[i] = MakeShape(Shape(i), Detail::Far);
    }
    glGenVertexArrays(1, &emptyVao);
}

WorldPass::~WorldPass() {
    for (GpuMesh* mesh : {&solids, &shadows, &ghostSolids, &puffs, &terrain}) mesh->Free();
    stillWorld.Free();
    glDeleteVertexArrays(1, &emptyVao);
    Free(lit);
    Free(seeThrough);
    Free(sky);
    Free(sun);
}

void WorldPass::Draw(const view::WorldView& world, int width, int height, double dt, double time, FrameStats& stats) {
    const Atmosphere air = AtmosphereOf(world.landscape);
    PlaceCamera(world, dt, time);
    const glm::mat4 viewM = glm::lookAt(eye, aim, glm::vec3(0, 1, 0));
    const glm::mat4 viewProj = Projection(width, height) * viewM;
    DrawSky(viewProj, eye, air, stats);
    SetScene(viewProj, eye, air);
    KeepTerrain(world);
    const Frustum frustum(viewProj);
    if (world.terrain && terrain.vao) DrawTerrain(frustum, stats);
    GatherParts(world, frustum);
    DrawParts(stats);
    // The see-through come last, over what they let show.
    glUseProgram(seeThrough.id);
    if (world.hasGhost) DrawGhost(world.ghost, stats);
    StepDust(world, dt);
    if (!dust.empty()) DrawDust(viewM, air, stats);
}

void WorldPass::PlaceCamera(const view::WorldView& world, double dt, double time) {
    if (world.hasCamera) {
        // The level's own chase camera.
        eye = ToGlm(world.cameraEye);
        aim = ToGlm(world.cameraAim);
        placed = false;
    } else if (world.hasPlayer) {
        Chase(world, dt, time);
    } else if (!world.track.empty()) {
        // No vehicle yet: look down the track from behind its start.
        const glm::vec3 a = ToGlm(world.track.front()), b = ToGlm(world.track.back());
        const glm::vec3 dir = glm::length(b - a) > 0 ? glm::normalize(b - a) : glm::vec3(0, 0, 1);
        eye = a - dir * 10.0f + glm::vec3(0, 5, 0);
        aim = a + dir * 10.0f;
        placed = false;
    }
}

glm::mat4 WorldPass::Projection(int width, int height) {
    const float aspect = float(width) / float(std::max(1, height));
    // A tall screen sees more of the ground ahead with a wider vertical view.
    const float fov = glm::radians(aspect < 1.0f ? 72.0f : 55.0f);
    return glm::perspective(fov, aspect, 0.3f, 700.0f);
}

// The terrain, re-made when the level's ground changes.
void WorldPass::KeepTerrain(const view::WorldView& world) {
    if (!world.terrain || (world.terrain == terrainOf && world.terrainVersion == terrainVersion)) return;
    terrainLayout = MakeTerrain(*world.terrain, world.landscape, world.track, world.trackWidth, 220, 8,
                                terrainDetail.finestStep);
    terrain.Upload(terrainLayout.mesh, GL_STATIC_DRAW);
    terrainLayout.mesh = {};  // on the GPU now
    terrainOf = world.terrain;
    terrainVersion = world.terrainVersion;
}

void WorldPass::DrawTerrain(const Frustum& frustum, FrameStats& stats) {
    // Seen from above only: the back of a slope is hidden by its front.
    glEnable(GL_CULL_FACE);
    terrainSeen.resize(terrainLayout.chunks.size());
    for (std::size_t i = 0; i < terrainLayout.chunks.size(); ++i)
        terrainSeen[i] = frustum.Sees(terrainLayout.chunks[i].min, terrainLayout.chunks[i].max);
    for (const IndexRun& run : TerrainRuns(terrainLayout, eye, terrainDetail.beyond, terrainSeen))
        terrain.DrawRange(run.first, run.count, stats);
    glDisable(GL_CULL_FACE);
}

// The objects in view and the vehicle, as parts of the unit shapes.
void WorldPass::GatherParts(const view::WorldView& world, const Frustum& frustum) {
    parts.Clear();
    for (const view::WorldObject& o : world.objects) {
        // Out of view or deep in the fog: not drawn.
        // A loose prop is drawn from its base in its own frame, wherever it flew and however
        // it lies; everything else stands on the ground under it.
        view::WorldObject loose = o;
        if (o.loose) loose.position = o.position - o.rotation.Rotate({0, o.size.y * 0.5f, 0});
        const float ground = o.loose ? loose.position.y
                             : world.terrain ? world.terrain->HeightAt(o.position.x, o.position.z)
                                             : o.position.y;
        const Bounds bounds = BoundsOf(loose, ground);
        if (glm::distance(bounds.centre, eye) > 420.0f + bounds.radius || !frustum.Sees(bounds.centre, bounds.radius))
            continue;
        AddObject(loose, ground, parts);
    }
    if (world.hasPlayer) AddVehicle(world.player, parts);
}

// Dust from the wheels: soft discs turned to the camera.
void WorldPass::DrawDust(const glm::mat4& viewM, const Atmosphere& air, FrameStats& stats) {
    std::vector<Instance> discs;
    discs.reserve(dust.size());
    const glm::mat4 facing = glm::inverse(glm::mat4(glm::mat3(viewM)));  // the camera's turn
    const glm::mat4 upright = glm::rotate(glm::mat4(1), kPi / 2, glm::vec3(1, 0, 0));
    for (const Particle& p : dust) {
        const float fade = 1.0f - p.age / p.life;
        discs.push_back({glm::translate(glm::mat4(1), p.position) * facing * upright *
                             glm::scale(glm::mat4(1), glm::vec3(p.size)),
                         glm::vec4(air.dust, 0.45f * fade)});
    }
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
    glDepthMask(GL_FALSE);
    glUniform1i(seeThrough.U("uUnlit"), 1);
    WriteDiscs(puffs, discs);
    puffs.Draw(stats);
    glUniform1i(seeThrough.U("uUnlit"), 0);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
}

void WorldPass::SetScene(const glm::mat4& viewProj, glm::vec3 eyeAt, const Atmosphere& air) {
    frameEye = eyeAt;
    for (Program* p : {&seeThrough, &lit}) {
        glUseProgram(p->id);
        glUniformMatrix4fv(p->U("uViewProj"), 1, GL_FALSE, glm::value_ptr(viewProj));
        glUniform3fv(p->U("uSun"), 1, glm::value_ptr(kSun));
        glUniform3fv(p->U("uSunColour"), 1, glm::value_ptr(air.sunColour));
        glUniform3fv(p->U("uSkyAmbient"), 1, glm::value_ptr(air.skyAmbient));
        glUniform3fv(p->U("uGroundAmbient"), 1, glm::value_ptr(air.groundAmbient));
        glUniform3fv(p->U("uFogColour"), 1, glm::value_ptr(air.horizon));
        glUniform1f(p->U("uFogDensity"), air.fogDensity);
        glUniform3fv(p->U("uEye"), 1, glm::value_ptr(eyeAt));
        glUniform1i(p->U("uUnlit"), 0);
    }
}

void WorldPass::DrawSky(const glm::mat4& viewProj, glm::vec3 eyeAt, const Atmosphere& air, FrameStats& stats) {
    const glm::mat4 inverse = glm::inverse(viewProj);
    auto common = [&](Program& p) {
        glUseProgram(p.id);
        glUniformMatrix4fv(p.U("uInverseViewProj"), 1, GL_FALSE, glm::value_ptr(inverse));
        glUniform3fv(p.U("uEye"), 1, glm::value_ptr(eyeAt));
        glUniform3fv(p.U("uSun"), 1, glm::value_ptr(kSun));
        glUniform3fv(p.U("uZenith"), 1, glm::value_ptr(air.zenith));
        glUniform3fv(p.U("uHorizon"), 1, glm::value_ptr(air.horizon));
    };
    // First, over the cleared frame and with no depth test: what stands in front covers it.
    glDisable(GL_DEPTH_TEST);
    glBindVertexArray(emptyVao);
    common(sky);
    glUniform1f(sky.U("uBottom"), HorizonOnScreen(viewProj, eyeAt) - 0.02f);
    glUniform1i(sky.U("uColumns"), kSkyColumns);
    glUniform1i(sky.U("uRows"), kSkyRows);
    glDrawArrays(GL_TRIANGLES, 0, 6 * kSkyColumns * kSkyRows);
    ++stats.drawCalls;
    stats.triangles += 2 * kSkyColumns * kSkyRows;
    glm::vec4 square;
    if (SunSquare(viewProj, square)) {
        common(sun);
        glUniform4fv(sun.U("uSquare"), 1, glm::value_ptr(square));
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        ++stats.drawCalls;
        stats.triangles += 2;
    }
    glEnable(GL_DEPTH_TEST);
}

void WorldPass::Write(GpuMesh& mesh, const std::array<std::vector<Instance>, kShapeCount>& lists, bool facingOnly) {
    written.vertices.clear();
    written.indices.clear();
    for (std::size_t i = 0; i < kShapeCount; ++i) Append(Shape(i), lists[i], facingOnly);
    mesh.Upload(written, GL_STREAM_DRAW);
}

void WorldPass::WriteDiscs(GpuMesh& mesh, const std::vector<Instance>& discs) {
    written.vertices.clear();
    written.indices.clear();
    Append(Shape::Disc, discs, false);
    mesh.Upload(written, GL_STREAM_DRAW);
}

// The instances of a shape appended to what is written, those seen far with its fewer facets.
void WorldPass::Append(Shape shape, const std::vector<Instance>& instances, bool facingOnly) {
    nearList.clear();
    farList.clear();
    for (const Instance& instance : instances) (SeenFar(instance.model, frameEye) ? farList : nearList).push_back(instance);
    const std::optional<glm::vec3> eyeAt = facingOnly ? std::optional(frameEye) : std::nullopt;
    AppendInstances(shapes[std::size_t(shape)], nearList, written, eyeAt);
    AppendInstances(farShapes[std::size_t(shape)], farList, written, eyeAt);
}

void WorldPass::DrawParts(FrameStats& stats) {
    Write(solids, parts.solid, true);
    glEnable(GL_CULL_FACE);
    solids.Draw(stats);
    glDisable(GL_CULL_FACE);
    if (!parts.shadows.empty()) {
        // Blob shadows darken what is under them without hiding each other.
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
        glDepthMask(GL_FALSE);
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(-2, -2);
        glUseProgram(seeThrough.id);
        glUniform1i(seeThrough.U("uUnlit"), 1);
        WriteDiscs(shadows, parts.shadows);
        shadows.Draw(stats);
        glUniform1i(seeThrough.U("uUnlit"), 0);
        glUseProgram(lit.id);
        glDisable(GL_POLYGON_OFFSET_FILL);
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
    }
}

// The ghost: its nearest surfaces alone, pale and see-through, over what stands behind it
// (its depth first, then its colour where that depth is, so its own parts never show
// through each other).
void WorldPass::DrawGhost(const view::VehicleView& ghost, FrameStats& stats) {
    ghostParts.Clear();
    AddVehicle(ghost, ghostParts);
    const glm::vec4 tint(0.72f, 0.86f, 1.0f, 1.0f);
    for (auto& list : ghostParts.solid)
        for (Instance& part : list) part.colour = glm::vec4(glm::mix(glm::vec3(part.colour), glm::vec3(tint), 0.55f), 0.42f);
    Write(ghostSolids, ghostParts.solid, false);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    ghostSolids.Draw(stats);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_FALSE);  // the frame's depth test lets equal depths through
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
    ghostSolids.Draw(stats);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
}

void WorldPass::Chase(const view::WorldView& world, double dt, double time) {
    const view::VehicleView& car = world.player;
    const glm::vec3 at = ToGlm(car.position);
    glm::vec3 forward = ToGlm(car.rotation.Rotate(view::Vec3::forward()));
    forward.y = 0;
    forward = glm::length(forward) > 1e-3f ? glm::normalize(forward) : glm::vec3(0, 0, 1);
    glm::vec3 wantEye, wantTarget;
    switch (world.moment) {
        case view::Moment::Completed: {
            // A slow swing round the vehicle at the finish.
            const float a = float(time) * 0.5f;
            const glm::vec3 side(std::cos(a), 0, std::sin(a));
            wantEye = at + side * 8.0f + glm::vec3(0, 3.0f, 0);
            wantTarget = at + glm::vec3(0, 1.0f, 0);
            break;
        }
        case view::Moment::Parked: {
            // From down the track in front of it and a little aside, standing still: the
            // picture behind the menus is drawn once and kept.
            const float a = 0.3f;
            const glm::vec3 side(forward.z, 0, -forward.x);
            wantEye = at + (forward * std::cos(a) + side * std::sin(a)) * 13.0f + glm::vec3(0, 3.5f, 0);
            wantTarget = at + glm::vec3(0, 2.2f, 0);
            break;
        }
        case view::Moment::Failed:
            wantEye = at - forward * 5.0f + glm::vec3(0, 9.0f, 0);
            wantTarget = at;
            break;
        case view::Moment::Driving:
        default: {
            // Behind and above, looking far enough ahead to drive; a little further back with speed.
            const float back = 8.5f + std::min(4.0f, std::abs(car.speed) * 0.12f);
            wantEye = at - forward * back + glm::vec3(0, 3.6f, 0);
            wantTarget = at + forward * 7.0f + glm::vec3(0, 1.2f, 0);
            break;
        }
    }
    if (!placed || dt <= 0 || glm::distance(eye, wantEye) > 40.0f || world.moment == view::Moment::Parked) {
        eye = wantEye;
        aim = wantTarget;
        placed = true;
    } else {
        const float k = 1.0f - std::exp(-float(dt) * 5.0f);
        eye += (wantEye - eye) * k;
        aim += (wantTarget - aim) * std::min(1.0f, k * 1.6f);
    }
    // Never under the ground, and the vehicle never hidden behind a rise, a rock or a tree.
    eye = ClearView(at + glm::vec3(0, 1.0f, 0), eye, world.terrain, world.objects);
}

void WorldPass::StepDust(const view::WorldView& world, double dt) {
    const float step = float(std::clamp(dt, 0.0, 0.1));
    for (Particle& p : dust) {
        p.age += step;
        p.position += p.velocity * step;
        p.velocity *= 1.0f - 1.5f * step;
        p.velocity.y += 0.3f * step;
        p.size += 1.2f * step;
    }
    dust.erase(std::remove_if(dust.begin(), dust.end(), [](const Particle& p) { return p.age >= p.life; }), dust.end());
    if (!world.hasPlayer || step <= 0) return;
    const view::VehicleView& car = world.player;
    const float speed = std::abs(car.speed);
    if (speed < 2.0f || dust.size() > 400) return;
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    const glm::vec3 forward = ToGlm(car.rotation.Rotate(view::Vec3::forward()));
    const glm::vec3 right = ToGlm(car.rotation.Rotate({1, 0, 0}));
    const float rate = std::min(60.0f, speed * 3.0f) * (1.0f + car.slip * 2);
    const int spawn = int(rate * step + 0.5f);
    for (int i = 0; i < spawn; ++i) {
        const float side = (i % 2 == 0) ? -1.0f : 1.0f;
        glm::vec3 wheel;
        if (car.hasWheels) {
            const auto& w = car.wheels[2 + (i % 2)];
            if (!w.touching) continue;
            wheel = ToGlm(w.position) - glm::vec3(0, w.radius * 0.8f, 0);
        } else {
            wheel = ToGlm(car.position) + right * side * car.size.x * 0.45f - forward * car.size.z * 0.4f;
        }
        Particle p;
        p.position = wheel + glm::vec3(u(random), 0.1f, u(random)) * 0.3f;
        p.velocity = -forward * speed * 0.15f + glm::vec3(u(random) * 0.8f, 0.9f + 0.5f * u(random), u(random) * 0.8f);
        p.age = 0;
        p.life = 1.1f + 0.4f * u(random);
        p.size = 0.6f;
        dust.push_back(p);
    }
}

void WorldPass::DrawStill(const view::WorldView& world, int width, int height, double time, GLuint into,
                          FrameStats& stats) {
    const std::uint64_t key = StillKey(world, width, height);
    if (!stillWorld.Holds(key, width, height)) {
        if (!stillWorld.Bind(width, height)) {
            // No framebuffer of its own: drawn into the frame, every frame.
            glBindFramebuffer(GL_FRAMEBUFFER, into);
            Draw(world, width, height, 0, time, stats);
            return;
        }
        const glm::vec3 horizon = AtmosphereOf(world.landscape).horizon;
        glClearColor(horizon.r, horizon.g, horizon.b, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        Draw(world, width, height, 0, time, stats);
        stillWorld.key = key;
        stillWorld.drawn = true;
        glBindFramebuffer(GL_FRAMEBUFFER, into);
    }
    stillWorld.CopyTo(into, stats);
}

void WorldPass::DrawBackdrop(int width, int height, FrameStats& stats) {
    // The menus: an evening sky over low hills, seen from a fixed place.
    const Atmosphere air = AtmosphereOf(kBackdropLandscape);
    const float aspect = float(width) / float(std::max(1, height));
    const glm::mat4 viewProj = glm::perspective(glm::radians(55.0f), aspect, 0.3f, 500.0f) *
                               glm::lookAt(glm::vec3(0, 2, 0), glm::vec3(0, 3.2f, 10), glm::vec3(0, 1, 0));
    DrawSky(viewProj, glm::vec3(0, 2, 0), air, stats);
}

void WorldPass::DrawStage(const view::ShowroomView& show, double time, int width, int height, FrameStats& stats) {
    Rect r = show.stage;
    if (r.w <= 0 || r.h <= 0) r = {0, 0, width, height};
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glEnable(GL_SCISSOR_TEST);
    glScissor(r.x, height - r.y - r.h, r.w, r.h);
    glViewport(r.x, height - r.y - r.h, r.w, r.h);
    glClear(GL_DEPTH_BUFFER_BIT);
    const Atmosphere air = AtmosphereOf(Landscape::Hills);
    const float a = float(time) * 0.6f + 0.8f;
    const glm::vec3 at(0, 0.8f, 0);
    const glm::vec3 from = at + glm::vec3(std::sin(a) * 9.0f, 2.6f, std::cos(a) * 9.0f);
    const float aspect = float(r.w) / float(std::max(1, r.h));
    const glm::mat4 viewProj = glm::perspective(glm::radians(aspect < 1.2f ? 50.0f : 34.0f), aspect, 0.3f, 100.0f) *
                               glm::lookAt(from, at, glm::vec3(0, 1, 0));
    SetScene(viewProj, from, air);
    for (Program* p : {&seeThrough, &lit}) {
        glUseProgram(p->id);
        glUniform1f(p->U("uFogDensity"), 0.0f);
    }
    parts.Clear();
    // The turntable: a low drum under the vehicle.
    parts.Add(Shape::Cylinder,
              glm::rotate(glm::mat4(1), kPi / 2, glm::vec3(0, 0, 1)) * glm::translate(glm::mat4(1), {-0.1f, 0, 0}) *
                  glm::scale(glm::mat4(1), {0.2f, 6.4f, 6.4f}),
              {0.95f, 0.55f, 0.15f, 1});
    parts.Add(Shape::Cylinder,
              glm::rotate(glm::mat4(1), kPi / 2, glm::vec3(0, 0, 1)) * glm::translate(glm::mat4(1), {0.01f, 0, 0}) *
                  glm::scale(glm::mat4(1), {0.02f, 6.0f, 6.0f}),
              {0.26f, 0.28f, 0.32f, 1});
    view::VehicleView car;
    car.style = show.style;
    car.position = {0, 0.02f, 0};
    AddVehicle(car, parts);
    DrawParts(stats);
    glViewport(0, 0, width, height);
    glDisable(GL_SCISSOR_TEST);
}

}  // namespace app::render
