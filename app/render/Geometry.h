#pragma once
// The shapes the renderer draws, made in code: a few unit meshes (box, cylinder, cone,
// ball, rock, disc) that every object, scenery piece and vehicle is built from as
// instances (a transform and a colour each), the frustum they are culled by. No GL here, so
// the shapes can be checked without a context.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <glm/glm.hpp>

#include "app/view/ViewModel.h"

namespace app::render {

struct Vertex {
    glm::vec3 position;
    glm::vec3 normal;
    glm::vec4 colour;
};

struct MeshData {
    std::vector<Vertex> vertices;
    std::vector<std::uint32_t> indices;
};

// The unit shapes: Box is the cube -0.5..0.5; Cylinder runs along x, radius 0.5, length 1;
// Cone stands on y = 0 with radius 0.5 to its tip at y = 1; Ball and Rock have radius 0.5
// about the origin; Disc lies in the xz plane, radius 0.5, opaque in the middle fading to
// its rim (shadows, dust).
enum class Shape : std::uint8_t { Box, Cylinder, Cone, Ball, Rock, Disc };
inline constexpr std::size_t kShapeCount = 6;

// Far: the same shape with fewer facets, for what stands far enough that they cannot be
// told apart (a software rasteriser pays for every triangle).
enum class Detail : std::uint8_t { Full, Far };
MeshData MakeShape(Shape shape, Detail detail = Detail::Full);

struct Instance {
    glm::mat4 model{1.0f};
    glm::vec4 colour{1.0f};
};

// What a frame draws of the unit shapes, grouped by shape (one instanced draw each).
struct Parts {
    std::array<std::vector<Instance>, kShapeCount> solid;
    std::vector<Instance> shadows;  // Discs under things, drawn darkening the ground
    void Add(Shape shape, const glm::mat4& model, glm::vec4 colour) {
        solid[std::size_t(shape)].push_back({model, colour});
    }
    void Clear() {
        for (auto& list : solid) list.clear();
        shadows.clear();
    }
    std::size_t count() const {
        std::size_t n = shadows.size();
        for (auto& list : solid) n += list.size();
        return n;
    }
};

// The instances of a unit shape written out in the world, appended to `into`: each
// instance's copy of the shape's vertices moved by its transform (normals turned by it and
// made unit again, a mirroring one's triangles wound back), their colours multiplied by
// its colour. A software rasteriser pays for each draw and each instance much more than
// for the vertices, so a frame's objects go to GL as one mesh.
//
// Seen from `eye`, the triangles turned away from it are left out, and so are the vertices
// only they use: the ones GL's back-face culling would drop (a triangle faces the eye when
// the eye lies in front of its plane, which is what its winding on the screen says), before
// a software rasteriser transforms their corners.
void AppendInstances(const MeshData& shape, const std::vector<Instance>& instances, MeshData& into,
                     std::optional<glm::vec3> eye = std::nullopt);

glm::mat4 PoseMatrix(view::Vec3 position, view::Quat rotation);
inline glm::vec3 ToGlm(view::Vec3 v) { return {v.x, v.y, v.z}; }

// An object of the world standing on the ground at height `groundY` under its position.
void AddObject(const view::WorldObject& object, float groundY, Parts& parts);

// A vehicle of one of the six looks; its wheels where the view says (or where its body
// puts them), turned by their steer and spin.
void AddVehicle(const view::VehicleView& vehicle, Parts& parts);

// The six planes of a view's frustum (a world point p is inside when dot(xyz, p) + w >= 0
// for each), and whether a box or a ball lies at least partly inside.
struct Frustum {
    std::array<glm::vec4, 6> planes;
    explicit Frustum(const glm::mat4& viewProj);
    bool Sees(glm::vec3 min, glm::vec3 max) const;
    bool Sees(glm::vec3 centre, float radius) const;
};

// A ball round everything AddObject builds for an object standing at groundY.
struct Bounds {
    glm::vec3 centre{0};
    float radius = 0;
};
Bounds BoundsOf(const view::WorldObject& object, float groundY);

}  // namespace app::render
