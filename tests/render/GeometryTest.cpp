// The unit shapes written out in the world, as a frame sends its objects to GL in one mesh:
// where each instance's copy lands, and that every triangle still faces out (the solids are
// drawn with back faces culled, so a triangle wound the wrong way is a hole).
#ifdef DUSTLINE_HAS_RENDERER
#include "app/render/Geometry.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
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

// Seen from an eye, what is kept is what GL's back-face culling would draw: the triangles
// wound counter-clockwise on that eye's screen, with nothing else written.
TEST(AppendInstances, SeenFromAnEyeKeepsTheTrianglesThatFaceItOnItsScreenAndOnlyTheirVertices) {
    // A triangle by its corners, each to the millimetre.
    using Corners = std::array<long, 9>;
    auto corners = [](glm::vec3 a, glm::vec3 b, glm::vec3 c) {
        Corners out;
        for (int k = 0; k < 3; ++k) {
            out[std::size_t(k)] = std::lround(a[k] * 1000.0f);
            out[std::size_t(3 + k)] = std::lround(b[k] * 1000.0f);
            out[std::size_t(6 + k)] = std::lround(c[k] * 1000.0f);
        }
        return out;
    };
    const std::vector<glm::vec3> eyes = {{0.2f, 12, 0.7f}, {9, 2, -6}, {-4, -7, 8}, {3.2f, -1.5f, 17}};
    // Flattened to nothing along one axis, an instance has faces left on one plane.
    std::vector<Pose> poses = Poses();
    poses.push_back({"flattened", glm::scale(poses[1].model, {1.0f, 0.0f, 1.0f})});
    for (Shape shape : {Shape::Box, Shape::Cylinder, Shape::Cone, Shape::Ball, Shape::Rock}) {
        const MeshData unit = MakeShape(shape);
        for (const Pose& pose : poses) {
            const glm::vec3 centre(pose.model[3]);
            MeshData all;
            AppendInstances(unit, {{pose.model, glm::vec4(1)}}, all);
            for (const glm::vec3& eye : eyes) {
                SCOPED_TRACE("shape " + std::to_string(int(shape)) + ", " + pose.name + ", eye " +
                             std::to_string(eye.x) + " " + std::to_string(eye.y) + " " + std::to_string(eye.z));
                const glm::vec3 up = std::abs(glm::normalize(centre - eye).y) > 0.9f ? glm::vec3(1, 0, 0) : glm::vec3(0, 1, 0);
                const glm::mat4 viewProj = glm::perspective(glm::radians(90.0f), 1.0f, 0.1f, 100.0f) * glm::lookAt(eye, centre, up);
                auto screen = [&](glm::vec3 p) {
                    const glm::vec4 clip = viewProj * glm::vec4(p, 1);
                    return glm::vec2(clip) / clip.w;
                };
                // A triangle flattened to a sliver covers nothing whichever way it is taken to face.
                auto sliver = [](glm::vec3 a, glm::vec3 b, glm::vec3 c) { return glm::length(glm::cross(b - a, c - a)) < 1e-5f; };
                std::multiset<Corners> facing;
                for (std::size_t i = 0; i + 2 < all.indices.size(); i += 3) {
                    const glm::vec3 a = all.vertices[all.indices[i]].position, b = all.vertices[all.indices[i + 1]].position,
                                    c = all.vertices[all.indices[i + 2]].position;
                    if (sliver(a, b, c)) continue;
                    const glm::vec2 sa = screen(a), sb = screen(b), sc = screen(c);
                    const float area = (sb.x - sa.x) * (sc.y - sa.y) - (sc.x - sa.x) * (sb.y - sa.y);
                    if (area > 0) facing.insert(corners(a, b, c));
                }
                MeshData seen;
                AppendInstances(unit, {{pose.model, glm::vec4(1)}}, seen, eye);
                std::multiset<Corners> kept;
                std::vector<bool> used(seen.vertices.size());
                for (std::size_t i = 0; i + 2 < seen.indices.size(); i += 3) {
                    for (std::size_t k = 0; k < 3; ++k) used[seen.indices[i + k]] = true;
                    const glm::vec3 a = seen.vertices[seen.indices[i]].position, b = seen.vertices[seen.indices[i + 1]].position,
                                    c = seen.vertices[seen.indices[i + 2]].position;
                    if (!sliver(a, b, c)) kept.insert(corners(a, b, c));
                }
                EXPECT_FALSE(kept.empty());
                EXPECT_TRUE(kept == facing) << kept.size() << " kept, " << facing.size() << " face the eye";
                EXPECT_EQ(std::count(used.begin(), used.end(), false), 0) << "vertices written that no triangle uses";
            }
        }
    }
}

}  // namespace
#endif
