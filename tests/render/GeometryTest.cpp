// The unit shapes written out in the world, as a frame sends its objects to GL in one mesh:
// where each instance's copy lands, and that every triangle still faces out (the solids are
// drawn with back faces culled, so a triangle wound the wrong way is a hole).
#ifdef DUSTLINE_HAS_RENDERER
#include "app/render/Geometry.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <string>
#include <vector>

namespace {

using app::render::AppendInstances;
using app::render::Detail;
using app::render::Instance;
using app::render::MakeShape;
using app::render::MeshData;
using app::render::Shape;

struct Pose {
    std::string name;
    glm::mat4 model;
};

std::vector<Pose> Poses() {
    const glm::mat4 turned = glm::rotate(glm::translate(glm::mat4(1), {3, -2, 7}), 0.7f, glm::normalize(glm::vec3(1, 2, 0.5f)));
    return {
        {"identity", glm::mat4(1)},
        {"moved, turned and stretched", glm::scale(turned, {0.4f, 2.5f, 1.3f})},
        {"mirrored", glm::scale(turned, {-1.0f, 1.0f, 1.0f})},
        {"mirrored twice", glm::scale(turned, {-0.6f, 1.0f, -2.0f})},
    };
}

TEST(AppendInstances, EveryTriangleOfEverySolidShapeFacesOutInEveryPoseAtEitherDetail) {
    // Disc is left out: it lies flat and is drawn from either side (shadows, dust).
    for (Shape shape : {Shape::Box, Shape::Cylinder, Shape::Cone, Shape::Ball, Shape::Rock}) {
        for (Detail detail : {Detail::Full, Detail::Far}) {
            const MeshData unit = MakeShape(shape, detail);
            const std::string name = "shape " + std::to_string(int(shape)) + (detail == Detail::Far ? " far" : "");
            if (detail == Detail::Far && shape != Shape::Box) {
                EXPECT_LT(unit.indices.size(), MakeShape(shape).indices.size()) << name << ": fewer facets far away";
            }
            for (const Pose& pose : Poses()) {
                SCOPED_TRACE(name + ", " + pose.name);
                MeshData world;
                AppendInstances(unit, {{pose.model, glm::vec4(1)}}, world);
                ASSERT_EQ(world.indices.size(), unit.indices.size());
                // The shape's centre in the world: its faces point away from it.
                glm::vec3 centre(0);
                for (const auto& v : world.vertices) centre += v.position;
                centre /= float(world.vertices.size());
                int inward = 0;
                for (std::size_t i = 0; i + 2 < world.indices.size(); i += 3) {
                    const glm::vec3 a = world.vertices[world.indices[i]].position,
                                    b = world.vertices[world.indices[i + 1]].position,
                                    c = world.vertices[world.indices[i + 2]].position;
                    const glm::vec3 face = glm::cross(b - a, c - a);
                    if (glm::length(face) < 1e-7f) continue;  // a degenerate sliver faces nowhere
                    inward += glm::dot(face, (a + b + c) / 3.0f - centre) <= 0;
                }
                EXPECT_EQ(inward, 0) << "triangles wound inwards";
            }
        }
    }
}

TEST(AppendInstances, EachInstanceIsAMovedCopyWithItsNormalsTurnedAndItsColourApplied) {
    const MeshData box = MakeShape(Shape::Box);
    const std::vector<Pose> poses = Poses();
    std::vector<Instance> instances;
    for (std::size_t k = 0; k < poses.size(); ++k) instances.push_back({poses[k].model, glm::vec4(0.5f, 1.0f, 0.25f, float(k) / 4)});
    MeshData world;
    world.vertices.push_back({});  // what was there before stays, and the copies are indexed after it
    world.indices.push_back(0);
    AppendInstances(box, instances, world);
    ASSERT_EQ(world.vertices.size(), 1 + box.vertices.size() * instances.size());
    ASSERT_EQ(world.indices.size(), 1 + box.indices.size() * instances.size());
    for (std::size_t k = 0; k < instances.size(); ++k) {
        SCOPED_TRACE(poses[k].name);
        const std::size_t first = 1 + k * box.vertices.size();
        for (std::size_t v = 0; v < box.vertices.size(); ++v) {
            const auto& out = world.vertices[first + v];
            const glm::vec3 at = glm::vec3(instances[k].model * glm::vec4(box.vertices[v].position, 1));
            EXPECT_LT(glm::distance(out.position, at), 1e-4f);
            const glm::vec3 turned = glm::normalize(glm::mat3(instances[k].model) * box.vertices[v].normal);
            EXPECT_LT(glm::distance(out.normal, turned), 1e-4f);
            EXPECT_EQ(out.colour, box.vertices[v].colour * instances[k].colour);
        }
        // Its triangles use its own vertices alone.
        for (std::size_t i = 0; i < box.indices.size(); ++i) {
            const std::uint32_t index = world.indices[1 + k * box.indices.size() + i];
            EXPECT_GE(index, first);
            EXPECT_LT(index, first + box.vertices.size());
        }
    }
}

}  // namespace
#endif
