/*
 * Makes triangle meshes for a handful of unit shapes and composes the world's objects and vehicles
 * out of them. AddObject and AddVehicle make no triangles: through Builder they add coloured,
 * transformed instances of unit shapes to a Parts list, and shadows to a list beside it. MakeShape
 * gives the mesh behind a shape, and AppendInstances turns instances of one mesh into world-space
 * triangles, on request only those that face an eye. Frustum and BoundsOf serve to judge what is
 * in view. The recipes rely on the size and origin of the unit shapes, so both must change
 * together.
 */
#include "app/render/Geometry.h"

#include "app/view/Hash.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

namespace app::render {

namespace {

constexpr float kPi = 3.14159265358979f;
using view::ObjectKind;

using view::Mix;
using view::Unit;

glm::vec4 Rgb(int r, int g, int b) { return {float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f, 1.0f}; }

// ---- unit meshes ----

void Quad(MeshData& m, glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d, glm::vec3 n) {
    // The corners must run counter-clockwise as seen from the side n points to, since n is stored
    // as given and not checked against the winding. The two triangles share the diagonal from a to
    // c. White vertices let the instance's colour come through unchanged when the two are
    // multiplied.
    const auto base = std::uint32_t(m.vertices.size());
    for (glm::vec3 p : {a, b, c, d}) m.vertices.push_back({p, n, glm::vec4(1)});
    m.indices.insert(m.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

// A cube of side 1 round the origin, so an instance's scale is its size. It has 24 vertices rather
// than 8, because the three faces that meet in a corner need different normals.
MeshData Box() {
    MeshData m;
    const float h = 0.5f;
    for (int axis = 0; axis < 3; ++axis) {
        for (int sign = -1; sign <= 1; sign += 2) {
            glm::vec3 n(0), u(0), v(0);
            n[axis] = float(sign);
            u[(axis + 1) % 3] = 1;
            v[(axis + 2) % 3] = 1;
            // Taking u and v in cyclic order makes u x v point along the positive axis; for the
            // negative face they are swapped, which turns the winding round so that it still faces
            // out.
            if (sign < 0) std::swap(u, v);
            const glm::vec3 c = n * h;
            Quad(m, c - u * h - v * h, c + u * h - v * h, c + u * h + v * h, c - u * h + v * h, n);
        }
    }
    return m;
}

// Length 1 and diameter 1, centred on the origin with the axis along x. The caps have vertices of
// their own because their normals point along the axis, while those of the side point away from
// it. A segment costs four triangles, so 14 segments make 56.
MeshData Cylinder(int segments) {
    MeshData m;
    for (int i = 0; i < segments; ++i) {
        const float a0 = 2 * kPi * float(i) / float(segments), a1 = 2 * kPi * float(i + 1) / float(segments);
        const glm::vec3 r0(0, std::cos(a0), std::sin(a0)), r1(0, std::cos(a1), std::sin(a1));
        // The side, smooth round the axis.
        const auto base = std::uint32_t(m.vertices.size());
        m.vertices.push_back({glm::vec3(-0.5f, 0, 0) + r0 * 0.5f, r0, glm::vec4(1)});
        m.vertices.push_back({glm::vec3(0.5f, 0, 0) + r0 * 0.5f, r0, glm::vec4(1)});
        m.vertices.push_back({glm::vec3(0.5f, 0, 0) + r1 * 0.5f, r1, glm::vec4(1)});
        m.vertices.push_back({glm::vec3(-0.5f, 0, 0) + r1 * 0.5f, r1, glm::vec4(1)});
        m.indices.insert(m.indices.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
        // The two caps, a shade lighter so an end reads as an end (wheel hubs, log rings).
        for (int side = -1; side <= 1; side += 2) {
            const glm::vec3 n(float(side), 0, 0), centre(0.5f * float(side), 0, 0);
            const auto b = std::uint32_t(m.vertices.size());
            const glm::vec4 cap(0.82f, 0.82f, 0.82f, 1);
            m.vertices.push_back({centre, n, cap});
            m.vertices.push_back({centre + r0 * 0.5f, n, cap});
            m.vertices.push_back({centre + r1 * 0.5f, n, cap});
            if (side > 0) m.indices.insert(m.indices.end(), {b, b + 1, b + 2});
            else m.indices.insert(m.indices.end(), {b, b + 2, b + 1});
        }
    }
    return m;
}

// Stands on the origin with its tip at y = 1 and a base of diameter 1, unlike the other solid
// shapes, which are centred; that is why Builder::Cone needs no half-height shift. Each side
// triangle has one flat normal, so the cone looks faceted.
MeshData Cone(int segments) {
    MeshData m;
    const glm::vec3 tip(0, 1, 0);
    for (int i = 0; i < segments; ++i) {
        const float a0 = 2 * kPi * float(i) / float(segments), a1 = 2 * kPi * float(i + 1) / float(segments);
        const glm::vec3 p0(0.5f * std::cos(a0), 0, 0.5f * std::sin(a0)), p1(0.5f * std::cos(a1), 0, 0.5f * std::sin(a1));
        const glm::vec3 n = glm::normalize(glm::cross(p1 - tip, p0 - tip));
        const auto b = std::uint32_t(m.vertices.size());
        m.vertices.push_back({tip, n, glm::vec4(1)});
        m.vertices.push_back({p0, n, glm::vec4(1)});
        m.vertices.push_back({p1, n, glm::vec4(1)});
        m.indices.insert(m.indices.end(), {b, b + 2, b + 1});
        const auto c = std::uint32_t(m.vertices.size());
        const glm::vec4 under(0.7f, 0.7f, 0.7f, 1);
        m.vertices.push_back({glm::vec3(0), {0, -1, 0}, under});
        m.vertices.push_back({p0, {0, -1, 0}, under});
        m.vertices.push_back({p1, {0, -1, 0}, under});
        m.indices.insert(m.indices.end(), {c, c + 1, c + 2});
    }
    return m;
}

// An icosahedron, subdivided once unless `coarse`; `jitter` pushes each corner in or out (a
// rock), and every face gets its own normal (the faceted look of the scenery).
MeshData Faceted(float jitter, bool coarse) {
    // The golden ratio: the twelve corners built from 1 and t are those of a regular icosahedron,
    // with 20 faces.
    const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
    std::vector<glm::vec3> p = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                                {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
    std::vector<glm::uvec3> f = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
                                 {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
                                 {3, 8, 9},  {4, 9, 5},  {2, 4, 11}, {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
    for (auto& v : p) v = glm::normalize(v);
    std::vector<glm::uvec3> finer;
    // The midpoint is pushed back out to the unit sphere, otherwise the finer mesh would keep the
    // flat faces of the coarse one. Two triangles that share an edge each add their own copy, so
    // 20 faces bring 60 new points and become 80 faces.
    auto mid = [&](std::uint32_t a, std::uint32_t b) {
        p.push_back(glm::normalize(p[a] + p[b]));
        return std::uint32_t(p.size() - 1);
    };
    if (coarse) finer = f;
    else for (auto tri : f) {
        const std::uint32_t ab = mid(tri.x, tri.y), bc = mid(tri.y, tri.z), ca = mid(tri.z, tri.x);
        finer.insert(finer.end(), {{tri.x, ab, ca}, {tri.y, bc, ab}, {tri.z, ca, bc}, {ab, bc, ca}});
    }
    // Shared corners were duplicated by the midpoints; push equal positions alike.
    for (auto& v : p) {
        // The key comes from the position rounded to thousandths, not from the index, so the
        // copies of one corner get the same push and no crack opens between faces.
        const auto key = std::uint32_t(std::lround(v.x * 1000) * 73856093 ^ std::lround(v.y * 1000) * 19349663 ^
                                       std::lround(v.z * 1000) * 83492791);
        // Brings the radius from 1 to about 0.5. With a jitter of 0.35, a Unit of 0.5 leaves a
        // corner at 0.5, a Unit of 0 would put it at 0.325 and a Unit of 1 at 0.675.
        v *= 0.5f * (1.0f + jitter * (Unit(key) * 2 - 1));
    }
    MeshData m;
    for (auto tri : finer) {
        const glm::vec3 a = p[tri.x], b = p[tri.y], c = p[tri.z];
        // Taken after the push, since moving the corners tilts the faces.
        const glm::vec3 n = glm::normalize(glm::cross(b - a, c - a));
        const auto base = std::uint32_t(m.vertices.size());
        for (glm::vec3 v : {a, b, c}) m.vertices.push_back({v, n, glm::vec4(1)});
        m.indices.insert(m.indices.end(), {base, base + 1, base + 2});
    }
    return m;
}

// A flat fan in the plane y = 0, facing up. The centre is opaque and the rim has alpha 0, so the
// disc fades out toward its edge when blended.
MeshData Disc(int segments) {
    MeshData m;
    m.vertices.push_back({glm::vec3(0), {0, 1, 0}, glm::vec4(1)});
    for (int i = 0; i < segments; ++i) {
        const float a = 2 * kPi * float(i) / float(segments);
        m.vertices.push_back({{0.5f * std::cos(a), 0, 0.5f * std::sin(a)}, {0, 1, 0}, glm::vec4(1, 1, 1, 0)});
        // The remainder closes the fan: with 16 segments the last triangle, i = 15, goes back to
        // vertex 1 rather than on to a vertex 17 that does not exist.
        const auto next = std::uint32_t(1 + (i + 1) % segments);
        m.indices.insert(m.indices.end(), {0, next, std::uint32_t(1 + i)});
    }
    return m;
}

// ---- building with parts ----

// Places unit shapes in an object's own frame.
struct Builder {
    // A reference: the parts belong to the caller and must outlive the builder.
    Parts& parts;
    // Takes the object's own frame, in which the methods' positions and sizes are given, to the
    // world.
    glm::mat4 frame;
    void Box(glm::vec3 centre, glm::vec3 size, glm::vec4 colour, glm::mat4 turn = glm::mat4(1)) const {
        // Read from the right: the unit shape is scaled first, then turned, then moved into place,
        // and the object's frame comes last. Scaling after the turn would shear a turned part.
        parts.Add(Shape::Box, frame * glm::translate(glm::mat4(1), centre) * turn * glm::scale(glm::mat4(1), size), colour);
    }
    // A cylinder whose axis runs along x (turn it for other axes).
    void Drum(glm::vec3 centre, float length, float radius, glm::vec4 colour, glm::mat4 turn = glm::mat4(1)) const {
        // The unit cylinder has radius 0.5, hence the factor of 2 on the radius.
        parts.Add(Shape::Cylinder,
                  frame * glm::translate(glm::mat4(1), centre) * turn * glm::scale(glm::mat4(1), {length, 2 * radius, 2 * radius}),
                  colour);
    }
    // An upright drum given by its foot: the quarter turn round z brings the cylinder's x axis
    // upright, and half the height is added because the cylinder is centred. A post of height 2 at
    // y = 0 is a drum with its centre at y = 1.
    void Post(glm::vec3 base, float height, float radius, glm::vec4 colour) const {
        Drum(base + glm::vec3(0, height / 2, 0), height, radius, colour,
             glm::rotate(glm::mat4(1), kPi / 2, glm::vec3(0, 0, 1)));
    }
    void Cone(glm::vec3 base, float height, float radius, glm::vec4 colour) const {
        parts.Add(Shape::Cone, frame * glm::translate(glm::mat4(1), base) * glm::scale(glm::mat4(1), {2 * radius, height, 2 * radius}),
                  colour);
    }
    // Size is the full extent on each axis, not a radius, as the meshes are about 1 across. The
    // shape is passed in so that rocks and smooth balls share this method.
    void Ball(Shape shape, glm::vec3 centre, glm::vec3 size, glm::vec4 colour, float yaw = 0) const {
        parts.Add(shape,
                  frame * glm::translate(glm::mat4(1), centre) * glm::rotate(glm::mat4(1), yaw, glm::vec3(0, 1, 0)) *
                      glm::scale(glm::mat4(1), size),
                  colour);
    }
    // Raised by 0.06 so that it does not flicker against the ground it lies on. Shadows go into a
    // list of their own, apart from the solid parts; strength becomes the alpha of a black colour.
    void Shadow(glm::vec3 centre, float sx, float sz, float strength) const {
        parts.shadows.push_back({frame * glm::translate(glm::mat4(1), centre + glm::vec3(0, 0.06f, 0)) *
                                     glm::scale(glm::mat4(1), {sx, 1, sz}),
                                 glm::vec4(0, 0, 0, strength)});
    }
};

glm::vec4 Shade(glm::vec4 c, float f) { return {c.r * f, c.g * f, c.b * f, c.a}; }
// Lightens or darkens a colour by a factor taken from the variant alone, so an object keeps its
// shade from frame to frame. With an amount of 0.15, a Unit of 0.5 leaves the colour alone and a
// Unit of 0 would give a factor of 0.85.
glm::vec4 Vary(glm::vec4 c, std::uint32_t variant, float amount) {
    return Shade(c, 1.0f + amount * (Unit(variant) * 2 - 1));
}

// The six looks: a buggy, a pickup, a rally hatch, a monster truck, a jeep, a big truck.
struct Look {
    glm::vec4 body, cabin, trim;
    // AddVehicle holds the resulting radius to at least 0.3 and uses it for the wheels only where
    // the physics gives none.
    float wheelRadius;    // relative to the body's width
    // Unlike the radius this is a length in the vehicle's frame, not a share of the width.
    float wheelWidth;
    float bodyHeight;     // fraction of the collider's height the lower body takes
    float cabinLength;    // fraction of the length
    float cabinShift;     // towards the back (negative) or front
    float cabinHeight;    // fraction of the collider's height
    bool rollCage, bed, roofRack, bullBar, spare, stripe, lightBar;
    float lift;           // extra ride height, metres
};

const Look& LookOf(int style) {
    static const Look looks[6] = {
        // Pebble: a light open buggy, orange with a black cage.
        {Rgb(238, 122, 32), Rgb(40, 40, 44), Rgb(30, 30, 32), 0.25f, 0.32f, 0.35f, 0.40f, -0.08f, 0.45f,
         true, false, false, false, true, false, false, 0.05f},
        // Thistle: a green pickup with a load bed.
        {Rgb(74, 150, 72), Rgb(64, 132, 62), Rgb(220, 220, 210), 0.22f, 0.26f, 0.42f, 0.36f, 0.12f, 0.46f,
         false, true, false, true, false, false, false, 0.1f},
        // Cinder: a rally hatch, blue with a white stripe.
        {Rgb(36, 92, 196), Rgb(30, 78, 170), Rgb(245, 245, 245), 0.19f, 0.24f, 0.40f, 0.52f, -0.06f, 0.40f,
         false, false, true, false, false, true, false, 0.0f},
        // Boulder: a monster truck, red on huge wheels.
        {Rgb(200, 36, 40), Rgb(176, 30, 34), Rgb(250, 206, 40), 0.33f, 0.40f, 0.36f, 0.40f, -0.04f, 0.36f,
         false, false, false, true, false, true, true, 0.55f},
        // Gravel: a sand-coloured jeep with a spare on the back.
        {Rgb(206, 176, 110), Rgb(90, 84, 66), Rgb(60, 58, 52), 0.24f, 0.30f, 0.44f, 0.44f, -0.10f, 0.42f,
         true, false, false, true, true, false, false, 0.15f},
        // Granite: a big charcoal truck with yellow trim and a light bar.
        {Rgb(58, 62, 70), Rgb(48, 52, 60), Rgb(252, 196, 30), 0.23f, 0.30f, 0.46f, 0.40f, 0.10f, 0.50f,
         false, true, true, true, false, false, true, 0.2f},
    };
    // The double remainder keeps a negative style inside the table: -1 % 6 is -1 in C++, adding 6
    // gives 5, the last look. Style 6 comes round to look 0.
    return looks[((style % 6) + 6) % 6];
}

}  // namespace

// Far detail keeps the same size and origin and saves triangles, so one instance fits both meshes:
// a cylinder drops from 56 triangles to 24, and a ball or rock from 80 to 20.
MeshData MakeShape(Shape shape, Detail detail) {
    const bool far = detail == Detail::Far;
    switch (shape) {
        case Shape::Box: return Box();
        case Shape::Cylinder: return Cylinder(far ? 6 : 14);
        case Shape::Cone: return Cone(far ? 6 : 9);
        case Shape::Ball: return Faceted(0.08f, far);
        case Shape::Rock: return Faceted(0.35f, far);
        case Shape::Disc: return Disc(far ? 8 : 16);
    }
    // Reached only by a value without a case above; the empty mesh then adds nothing.
    return {};
}

// Appends world-space copies of a mesh to whatever `into` already holds, multiplying the colours.
// Without an eye every triangle is kept; with one, triangles facing away from it are left out,
// along with vertices that only they use. A result made for an eye is therefore right only for
// that eye's position and has to be made again when it moves.
void AppendInstances(const MeshData& shape, const std::vector<Instance>& instances, MeshData& into,
                     std::optional<glm::vec3> eye) {
    into.vertices.reserve(into.vertices.size() + shape.vertices.size() * instances.size());
    into.indices.reserve(into.indices.size() + shape.indices.size() * instances.size());
    const std::size_t triangles = shape.indices.size() / 3;
    auto corners = [&](std::size_t t) {
        return std::array<std::uint32_t, 3>{shape.indices[3 * t], shape.indices[3 * t + 1], shape.indices[3 * t + 2]};
    };
    // Each triangle's turn in the shape's own frame. A transform keeps which side of a
    // triangle's plane a point lies on (a mirroring one turns the plane round, and the
    // triangle written wound back turns it round again), so the eye brought into the shape's
    // frame lies in front of a triangle there just when it does in the world, and only the
    // corners of the triangles kept need moving into the world.
    std::vector<glm::vec3> turns;
    // These normals keep their raw length, since only the sign of a dot product is read from them.
    // They are worked out once for the mesh and reused for its instances.
    if (eye)
        for (std::size_t t = 0; t < triangles; ++t) {
            const auto [a, b, c] = corners(t);
            const glm::vec3 pa = shape.vertices[a].position;
            turns.push_back(glm::cross(shape.vertices[b].position - pa, shape.vertices[c].position - pa));
        }
    // Marks a vertex not yet copied for the current instance; otherwise written holds the vertex's
    // index in `into`.
    constexpr std::uint32_t kUnwritten = ~std::uint32_t(0);
    std::vector<std::uint32_t> written(shape.vertices.size());
    std::vector<glm::vec3> world;  // for a flat instance, whose frame has no way back
    for (const Instance& instance : instances) {
        const glm::mat3 turn(instance.model);
        // The sign tells whether the transform mirrors and the size whether it can be inverted: a
        // scale of (-1, 1, 1) gives -1, and a scale with a zero in it gives 0.
        const float determinant = glm::determinant(turn);
        // A mirroring transform turns the triangles' winding round: turned back, their front
        // faces stay the ones that face out.
        const bool mirrored = determinant < 0;
        auto at = [&](std::uint32_t v) { return glm::vec3(instance.model * glm::vec4(shape.vertices[v].position, 1.0f)); };
        auto write = [&](std::uint32_t v) {
            written[v] = std::uint32_t(into.vertices.size());
            const glm::vec3 n = turn * shape.vertices[v].normal;
            // A normal that the transform squashes to nothing stays zero; dividing by its length
            // would put NaNs into the mesh.
            const float length = glm::length(n);
            into.vertices.push_back({at(v), length > 0 ? n / length : n, shape.vertices[v].colour * instance.colour});
        };
        // Seen from nowhere, every vertex in the shape's order; seen from an eye, each the
        // first time a triangle kept uses it.
        std::fill(written.begin(), written.end(), kUnwritten);
        if (!eye)
            for (std::size_t v = 0; v < shape.vertices.size(); ++v) write(std::uint32_t(v));
        // Without a usable inverse the eye cannot be brought into the shape's frame, so a
        // flattened instance has its corners moved to the world and tested there.
        const bool flat = eye && std::abs(determinant) < 1e-12f;
        glm::vec3 eyeHere(0);
        // The translation is taken off first, because turn holds only the rotation and scale of
        // the model matrix.
        if (eye && !flat) eyeHere = glm::inverse(turn) * (*eye - glm::vec3(instance.model[3]));
        if (flat) {
            world.resize(shape.vertices.size());
            for (std::size_t v = 0; v < shape.vertices.size(); ++v) world[v] = at(std::uint32_t(v));
        }
        auto faces = [&](std::size_t t) {
            const auto [a, b, c] = corners(t);
            // Triangles seen exactly edge-on give 0 and are dropped as well, as they would cover
            // nothing.
            if (!flat) return glm::dot(turns[t], eyeHere - shape.vertices[a].position) > 0;
            const float side = glm::dot(glm::cross(world[b] - world[a], world[c] - world[a]), *eye - world[a]);
            // In the world a mirrored triangle's cross product points inward, so the test is
            // turned round. The test in the shape's frame needs no such turn.
            return mirrored ? side < 0 : side > 0;
        };
        auto corner = [&](std::uint32_t v) {
            if (written[v] == kUnwritten) write(v);
            into.indices.push_back(written[v]);
        };
        for (std::size_t t = 0; t < triangles; ++t) {
            if (eye && !faces(t)) continue;
            const auto [a, b, c] = corners(t);
            corner(a);
            // Swapping the last two corners undoes the reversed winding of a mirrored instance: a,
            // b, c is written as a, c, b.
            corner(mirrored ? c : b);
            corner(mirrored ? b : c);
        }
    }
}

// The glm constructor takes w first, unlike the usual x, y, z, w order. For a unit quaternion the
// matrix only turns and moves, so lengths in the object's frame stay as they are.
glm::mat4 PoseMatrix(view::Vec3 position, view::Quat rotation) {
    const glm::quat q(rotation.w, rotation.x, rotation.y, rotation.z);
    return glm::translate(glm::mat4(1), ToGlm(position)) * glm::mat4_cast(q);
}

// Composes one object from unit shapes. Its foot stands at groundY and the y of its own position
// is not used, so the caller decides the height. The variant alone drives the variation, which
// makes an object look the same each time it is added. BoundsOf has to be kept in step with the
// shapes drawn here.
void AddObject(const view::WorldObject& o, float groundY, Parts& parts) {
    const view::Vec3 base{o.position.x, groundY, o.position.z};
    const Builder b{parts, PoseMatrix(base, o.rotation)};
    const glm::vec3 s = ToGlm(o.size);
    const std::uint32_t v = o.variant;
    switch (o.kind) {
        case ObjectKind::Rock:
            // The centre lies lower than half the height, so the rock is partly sunk: with s.y = 1
            // it spans about -0.15 to 0.95 before the jitter, and no gap shows on a slope.
            b.Ball(Shape::Rock, {0, s.y * 0.4f, 0}, {s.x, s.y * 1.1f, s.z}, Vary(Rgb(128, 120, 110), v, 0.12f), Unit(v) * 6);
            b.Shadow({0, 0, 0}, s.x * 1.5f, s.z * 1.5f, 0.35f);
            break;
        case ObjectKind::Boulder:
            b.Ball(Shape::Rock, {0, s.y * 0.9f, 0}, s * glm::vec3(3.2f, 2.4f, 2.8f), Vary(Rgb(132, 126, 118), v, 0.15f),
                   Unit(v) * 6);
            break;
        case ObjectKind::Log: {
            const float radius = std::max(0.25f, s.y * 0.5f);
            b.Drum({0, radius, 0}, s.x, radius, Vary(Rgb(112, 78, 48), v, 0.1f));
            // A narrower, pale drum inside the bark, 0.04 longer, so that it stands out 0.02 at
            // both ends and shows as cut wood.
            b.Drum({0, radius, 0}, s.x + 0.04f, radius * 0.8f, Rgb(214, 178, 122));
            b.Shadow({0, 0, 0}, s.x * 1.1f, radius * 3.0f, 0.35f);
            break;
        }
        case ObjectKind::Barrel: {
            const float radius = s.x * 0.45f;
            const glm::mat4 upright = glm::rotate(glm::mat4(1), kPi / 2, glm::vec3(0, 0, 1));
            const glm::vec4 paint = (v & 1) ? Rgb(196, 50, 36) : Rgb(40, 96, 170);
            b.Drum({0, s.y / 2, 0}, s.y, radius, paint, upright);
            // Two hoops, 4% wider than the barrel so that they are not buried in its side.
            for (float y : {0.25f, 0.75f}) b.Drum({0, s.y * y, 0}, 0.07f, radius * 1.04f, Rgb(50, 50, 54), upright);
            b.Shadow({0, 0, 0}, radius * 3, radius * 3, 0.4f);
            break;
        }
        case ObjectKind::Crate: {
            const glm::vec4 wood = Vary(Rgb(184, 140, 82), v, 0.08f), frame = Rgb(128, 92, 50);
            b.Box({0, s.y / 2, 0}, s * 0.96f, wood);
            const float e = s.x * 0.12f;
            for (int i = 0; i < 4; ++i) {
                // The two low bits of i choose the corner: i = 1 is +x and -z, i = 2 is -x and +z.
                // Taking e off the size keeps the posts flush with the outer faces.
                const float x = (i & 1 ? 0.5f : -0.5f) * (s.x - e), z = (i & 2 ? 0.5f : -0.5f) * (s.z - e);
                b.Box({x, s.y / 2, z}, {e, s.y, e}, frame);
            }
            b.Box({0, s.y - e / 2, 0}, {s.x, e, s.z}, frame);
            // A diagonal brace at about 45 degrees. It runs through the whole depth and 1% beyond,
            // so one box shows on both the front and the back.
            b.Box({0, s.y / 2, 0}, {s.x * 1.01f, e, s.z * 1.01f}, frame,
                  glm::rotate(glm::mat4(1), 0.78f, glm::vec3(0, 0, 1)));
            b.Shadow({0, 0, 0}, s.x * 1.6f, s.z * 1.6f, 0.4f);
            break;
        }
        case ObjectKind::Stump: {
            const float radius = s.x * 0.42f;
            b.Post({0, 0, 0}, s.y, radius, Vary(Rgb(104, 72, 44), v, 0.1f));
            b.Post({0, s.y - 0.02f, 0}, 0.05f, radius * 0.85f, Rgb(210, 172, 118));
            for (int i = 0; i < 3; ++i) {
                // About 120 degrees apart, from a start that varies with the variant. Turning the
                // root by -a round y lines its long side up with the direction it grows in.
                const float a = float(i) * 2.1f + Unit(v) * 2;
                b.Box({std::cos(a) * radius, 0.12f, std::sin(a) * radius}, {radius * 1.4f, 0.22f, 0.25f},
                      Rgb(96, 66, 40), glm::rotate(glm::mat4(1), -a, glm::vec3(0, 1, 0)));
            }
            b.Shadow({0, 0, 0}, radius * 4, radius * 4, 0.35f);
            break;
        }
        case ObjectKind::Tree: {
            const float h = 5.0f * s.y;
            b.Post({0, 0, 0}, h * 0.55f, 0.22f * s.x, Rgb(110, 80, 52));
            const glm::vec4 leaves = Vary(Rgb(82, 140, 54), v, 0.15f);
            // The crown hangs over the top of the trunk so that no gap shows: with s = 1 the trunk
            // ends at 2.75 and this ball reaches down to about 2.2.
            b.Ball(Shape::Ball, {0, h * 0.7f, 0}, glm::vec3(3.0f, 2.6f, 3.0f) * s.x, leaves);
            b.Ball(Shape::Ball, {0.7f * s.x, h * 0.85f, 0.3f * s.x}, glm::vec3(2.0f) * s.x, Shade(leaves, 1.1f));
            b.Ball(Shape::Ball, {-0.6f * s.x, h * 0.62f, -0.5f * s.x}, glm::vec3(2.0f) * s.x, Shade(leaves, 0.9f));
            break;
        }
        case ObjectKind::Pine: {
            const float h = 7.0f * s.y;
            b.Post({0, 0, 0}, h * 0.3f, 0.2f * s.x, Rgb(96, 68, 44));
            const glm::vec4 needles = Vary(Rgb(46, 100, 58), v, 0.15f);
            for (int tier = 0; tier < 3; ++tier) {
                // The tiers start at 0.18, 0.42 and 0.66 of h and are 0.42 h tall, so neighbours
                // overlap by 0.18 h. With s.x = 1 the radii are 2.2, 1.65 and 1.1.
                const float y = h * (0.18f + 0.24f * float(tier)), r = (2.2f - 0.55f * float(tier)) * s.x;
                b.Cone({0, y, 0}, h * 0.42f, r, Shade(needles, 1.0f + 0.08f * float(tier)));
            }
            break;
        }
        case ObjectKind::Bush: {
            const glm::vec4 leaves = Vary(Rgb(92, 132, 58), v, 0.15f);
            b.Ball(Shape::Ball, {0, 0.5f * s.y, 0}, glm::vec3(1.8f, 1.3f, 1.8f) * s.x, leaves);
            b.Ball(Shape::Ball, {0.7f * s.x, 0.4f * s.y, 0.2f}, glm::vec3(1.2f) * s.x, Shade(leaves, 0.9f));
            break;
        }
        case ObjectKind::Cactus: {
            const glm::vec4 green = Vary(Rgb(78, 128, 70), v, 0.1f);
            const float h = 3.2f * s.y;
            b.Post({0, 0, 0}, h, 0.3f, green);
            b.Post({0.55f, h * 0.42f, 0}, h * 0.35f, 0.2f, green);
            b.Box({0.3f, h * 0.42f, 0}, {0.5f, 0.32f, 0.32f}, green);
            // Bit 1 of the variant gives a second arm, so variants 2 and 3 have one and 0 and 1 do
            // not.
            if (v & 2) {
                b.Post({-0.5f, h * 0.55f, 0}, h * 0.28f, 0.18f, green);
                b.Box({-0.28f, h * 0.55f, 0}, {0.44f, 0.3f, 0.3f}, green);
            }
            break;
        }
        case ObjectKind::GrassTuft: {
            const glm::vec4 grass = Vary(Rgb(170, 160, 90), v, 0.12f);
            for (int i = 0; i < 3; ++i) {
                const float a = float(i) * 2.09f + Unit(v) * 3;
                b.Cone({std::cos(a) * 0.25f, 0, std::sin(a) * 0.25f}, (0.8f + 0.3f * float(i)) * s.y, 0.22f * s.x, grass);
            }
            break;
        }
        case ObjectKind::FinishGate: {
            // Posts beside the track, a chequered banner across it.
            const float span = std::max(8.0f, s.x), height = 5.0f;
            for (int side = -1; side <= 1; side += 2) {
                b.Post({float(side) * span / 2, 0, 0}, height, 0.25f, Rgb(235, 235, 235));
                b.Post({float(side) * span / 2, height * 0.15f, 0}, 0.35f, 0.28f, Rgb(210, 40, 40));
            }
            const int squares = 12;
            for (int i = 0; i < squares; ++i) {
                for (int row = 0; row < 2; ++row) {
                    // The middle of square i: a span of 12 puts the first at -5.5 and the last at
                    // 5.5, with squares 1 wide.
                    const float x = -span / 2 + span * (float(i) + 0.5f) / float(squares);
                    const bool dark = (i + row) % 2 == 0;
                    b.Box({x, height - 0.35f - 0.5f * float(row), 0}, {span / float(squares), 0.5f, 0.12f},
                          dark ? Rgb(24, 24, 26) : Rgb(245, 245, 245));
                }
            }
            break;
        }
        case ObjectKind::StartMarker:
            b.Box({0, 0.02f, 0}, {7.0f, 0.05f, 0.5f}, Rgb(240, 240, 240));
            for (int side = -1; side <= 1; side += 2) b.Cone({float(side) * 4.2f, 0, 0}, 0.8f, 0.3f, Rgb(250, 120, 20));
            break;
        case ObjectKind::Block:
            b.Box({0, s.y / 2, 0}, s, Vary(Rgb(140, 130, 120), v, 0.1f));
            break;
        case ObjectKind::MarkerPost:
            // The track's edge: a wooden post with a white top in the forest, a white post
            // with a red top in the hills, a tall orange pole on the sand.
            switch (v % 3) {
                case 0:
                    b.Post({0, 0, 0}, 1.1f, 0.09f, Rgb(112, 80, 50));
                    b.Post({0, 0.85f, 0}, 0.25f, 0.1f, Rgb(240, 240, 235));
                    break;
                case 1:
                    b.Post({0, 0, 0}, 1.0f, 0.08f, Rgb(238, 238, 232));
                    b.Post({0, 0.8f, 0}, 0.2f, 0.09f, Rgb(210, 40, 36));
                    break;
                default:
                    // Here the second post is a band below the top, from 1.2 to 1.42 on a pole of
                    // 1.7, and slightly thicker than the pole so that it shows.
                    b.Post({0, 0, 0}, 1.7f, 0.07f, Rgb(240, 110, 24));
                    b.Post({0, 1.2f, 0}, 0.22f, 0.08f, Rgb(245, 245, 240));
                    break;
            }
            break;
        case ObjectKind::Fence: {
            // The world's edge: posts and two rails, with a red and white board now and then.
            const float length = std::max(1.0f, s.x);
            const glm::vec4 wood = Vary(Rgb(124, 92, 60), v, 0.08f);
            // Only the -x end gets a post, so panels set end to end do not double their posts.
            b.Post({-length / 2, 0, 0}, 1.5f, 0.1f, wood);
            for (float y : {0.55f, 1.15f}) b.Box({0, y, 0}, {length, 0.14f, 0.07f}, wood);
            // One variant in four carries the board, and bit 3 picks its colour: 0 and 4 give
            // white, 8 and 12 give red.
            if (v % 4 == 0) b.Box({0, 0.85f, 0.05f}, {1.2f, 0.4f, 0.04f}, (v & 8) ? Rgb(220, 40, 36) : Rgb(245, 245, 245));
            break;
        }
    }
}

// Composes a vehicle from its look, its pose and its box size, with x across, y up and z forward.
// The wheels are settled first, because the body's height follows from the axles. Everything is
// placed in the vehicle's frame, so the whole car tilts with its pose.
void AddVehicle(const view::VehicleView& car, Parts& parts) {
    const Look& look = LookOf(car.style);
    const glm::mat4 pose = PoseMatrix(car.position, car.rotation);
    // The wheel positions from the physics are in the world, while Builder expects the vehicle's
    // frame.
    const glm::mat4 toLocal = glm::inverse(pose);
    const float width = car.size.x, height = car.size.y, length = car.size.z;
    // Looks lifted by more than 0.4 get wheels a quarter larger: at a width of 2 a share of 0.33
    // gives 0.66, and then 0.825.
    const float wheelR = std::max(0.3f, look.wheelRadius * width * 1.0f) * (look.lift > 0.4f ? 1.25f : 1.0f);

    // The wheel centres in the vehicle's frame: from the physics where it placed them,
    // else under the corners of the body, the body's origin on the ground.
    glm::vec3 wheel[4];
    float radius[4];
    for (int i = 0; i < 4; ++i) {
        // Wheel order: 0 and 1 in front, 2 and 3 behind, the even ones on the -x side. The wheels
        // from the physics are drawn at whatever place they report.
        const float side = (i % 2 == 0) ? -1.0f : 1.0f, end = i < 2 ? 1.0f : -1.0f;
        if (car.hasWheels) {
            wheel[i] = glm::vec3(toLocal * glm::vec4(ToGlm(car.wheels[i].position), 1));
            radius[i] = car.wheels[i].radius;
        } else {
            wheel[i] = {side * (width / 2 - look.wheelWidth * 0.3f), wheelR, end * length * 0.33f};
            radius[i] = wheelR;
        }
    }
    float axleY = 0;
    // The body rides on the mean height of the four wheel centres, so one wheel dropping into a
    // hole lowers it by only a quarter of that drop.
    for (int i = 0; i < 4; ++i) axleY += wheel[i].y / 4;
    const float bottom = axleY + look.lift * 0.3f;
    const float bodyH = height * look.bodyHeight;
    const Builder b{parts, pose};

    // Chassis and lower body.
    b.Box({0, bottom + bodyH / 2, 0}, {width * 0.92f, bodyH, length}, look.body);
    b.Box({0, bottom + 0.06f, 0}, {width * 0.7f, 0.18f, length * 0.9f}, Rgb(36, 36, 40));
    // The hood slopes a little: a thinner slab in front of the cabin.
    const float cabinL = length * look.cabinLength, cabinZ = look.cabinShift * length;
    const float cabinH = height * look.cabinHeight;
    const float top = bottom + bodyH;
    if (look.rollCage) {
        const glm::vec4 bar = look.cabin;
        for (int i = 0; i < 4; ++i) {
            // The same numbering of corners as for the wheels: bit 0 picks the side, and the first
            // two are in front.
            const float x = (i % 2 ? 0.5f : -0.5f) * width * 0.8f, z = cabinZ + (i < 2 ? 0.5f : -0.5f) * cabinL;
            b.Box({x, top + cabinH / 2, z}, {0.1f, cabinH, 0.1f}, bar);
        }
        for (int end = -1; end <= 1; end += 2)
            b.Box({0, top + cabinH, cabinZ + float(end) * cabinL / 2}, {width * 0.84f, 0.1f, 0.1f}, bar);
        for (int side = -1; side <= 1; side += 2)
            b.Box({float(side) * width * 0.4f, top + cabinH, cabinZ}, {0.1f, 0.1f, cabinL}, bar);
        b.Box({0, top + 0.35f, cabinZ - 0.1f}, {width * 0.5f, 0.7f, 0.6f}, Rgb(30, 30, 34));  // seats
    } else {
        b.Box({0, top + cabinH / 2, cabinZ}, {width * 0.86f, cabinH, cabinL}, look.cabin);
        // Windows: dark glass on every side, a little proud of the cabin.
        const glm::vec4 glass = Rgb(40, 56, 74);
        b.Box({0, top + cabinH * 0.55f, cabinZ + cabinL / 2 + 0.01f}, {width * 0.78f, cabinH * 0.6f, 0.04f}, glass);
        b.Box({0, top + cabinH * 0.55f, cabinZ - cabinL / 2 - 0.01f}, {width * 0.74f, cabinH * 0.55f, 0.04f}, glass);
        for (int side = -1; side <= 1; side += 2)
            b.Box({float(side) * width * 0.435f, top + cabinH * 0.55f, cabinZ}, {0.04f, cabinH * 0.55f, cabinL * 0.8f}, glass);
    }
    if (look.bed) {
        // The bed fills the space from the back of the cabin to the tail, and this is its middle.
        // For a length of 4, a cabin share of 0.36 and a shift of 0.12, the cabin ends at -0.24,
        // so the bed is 1.76 long and centred on -1.12.
        const float bedZ = cabinZ - cabinL / 2 - (length / 2 + cabinZ - cabinL / 2) / 2 + length * 0.0f;
        const float bedL = std::max(0.4f, length / 2 + (cabinZ - cabinL / 2));
        for (int side = -1; side <= 1; side += 2)
            b.Box({float(side) * width * 0.44f, top + 0.2f, bedZ}, {0.08f, 0.4f, bedL}, look.body);
        b.Box({0, top + 0.2f, -length / 2 + 0.04f}, {width * 0.9f, 0.4f, 0.08f}, look.body);
    }
    // A look with a roll cage has no roof to carry a rack.
    if (look.roofRack && !look.rollCage)
        b.Box({0, top + cabinH + 0.07f, cabinZ}, {width * 0.7f, 0.1f, cabinL * 0.8f}, Rgb(30, 30, 32));
    if (look.lightBar) {
        b.Box({0, top + cabinH + 0.12f, cabinZ + cabinL * 0.35f}, {width * 0.7f, 0.14f, 0.14f}, Rgb(30, 30, 32));
        for (int i = -2; i <= 2; ++i)
            b.Box({float(i) * width * 0.13f, top + cabinH + 0.12f, cabinZ + cabinL * 0.35f + 0.08f}, {0.16f, 0.1f, 0.03f},
                  Rgb(255, 244, 200));
    }
    if (look.stripe)
        b.Box({0, top + 0.005f, 0}, {width * 0.25f, 0.02f, length * 1.001f}, look.trim);
    if (look.bullBar)
        b.Box({0, bottom + bodyH * 0.55f, length / 2 + 0.12f}, {width * 0.8f, bodyH * 0.7f, 0.1f}, look.trim);
    // The quarter turn round y points the drum's axis along the car, so the spare lies flat
    // against the tail.
    if (look.spare)
        b.Drum({0, top + 0.05f, -length / 2 - 0.14f}, 0.22f, wheelR * 0.7f, Rgb(28, 28, 30),
               glm::rotate(glm::mat4(1), kPi / 2, glm::vec3(0, 1, 0)));
    // Lights front and back.
    for (int side = -1; side <= 1; side += 2) {
        b.Box({float(side) * width * 0.33f, top - bodyH * 0.3f, length / 2 + 0.01f}, {0.3f, 0.16f, 0.04f},
              Rgb(255, 250, 220));
        b.Box({float(side) * width * 0.36f, top - bodyH * 0.3f, -length / 2 - 0.01f}, {0.26f, 0.14f, 0.04f},
              Rgb(200, 20, 20));
    }
    // The wheels: tyre, rim, and a light spoke so the spin shows.
    for (int i = 0; i < 4; ++i) {
        const float steer = car.hasWheels ? car.wheels[i].steer : 0.0f;
        const float spin = car.hasWheels ? car.wheels[i].spin : 0.0f;
        // The spin is applied first, round the wheel's own axle, and the steering then turns the
        // spinning wheel; the other way round the axle would wobble. With the minus sign, a
        // positive steer turns the front of the wheel toward -x.
        const glm::mat4 turn = glm::rotate(glm::mat4(1), -steer, glm::vec3(0, 1, 0)) *
                               glm::rotate(glm::mat4(1), spin, glm::vec3(1, 0, 0));
        const float r = radius[i], w = look.wheelWidth * (look.lift > 0.4f ? 1.4f : 1.0f);
        b.Drum(wheel[i], w, r, Rgb(28, 28, 30), turn);
        // The rim is 0.02 wider than the tyre and the spoke 0.04, so each layer stands out from
        // the one before instead of flickering in the same plane.
        b.Drum(wheel[i], w + 0.02f, r * 0.55f, look.trim, turn);
        b.Box(wheel[i], {w + 0.04f, r * 1.0f, 0.12f}, Shade(look.trim, 0.7f), turn);
        // Suspension link from the body down to the wheel.
        b.Box({wheel[i].x * 0.6f, (wheel[i].y + bottom) / 2, wheel[i].z}, {std::abs(wheel[i].x) * 0.8f, 0.08f, 0.1f},
              Rgb(50, 50, 54));
    }
    // Laid at the foot of the lowest wheel, taking the first wheel's radius for all four.
    b.Shadow({0, std::min({wheel[0].y, wheel[1].y, wheel[2].y, wheel[3].y}) - radius[0], 0}, width * 1.5f,
             length * 1.25f, 0.5f);
}

// Takes the six planes of the view from a view-projection matrix. A point is inside when -w <= x
// <= w, and likewise for y and z, so adding a row to the w row or taking it away gives a plane
// whose value is not negative inside. glm indexes by column first, hence the swapped-looking
// subscripts.
Frustum::Frustum(const glm::mat4& vp) {
    // Rows of the matrix combined (the planes of clip space carried back to the world).
    const glm::vec4 row0(vp[0][0], vp[1][0], vp[2][0], vp[3][0]), row1(vp[0][1], vp[1][1], vp[2][1], vp[3][1]),
        row2(vp[0][2], vp[1][2], vp[2][2], vp[3][2]), row3(vp[0][3], vp[1][3], vp[2][3], vp[3][3]);
    planes = {row3 + row0, row3 - row0, row3 + row1, row3 - row1, row3 + row2, row3 - row2};
    // With normals of length 1 a plane's value is a distance in world units, which the test
    // against a radius relies on. The lower bound avoids dividing by zero.
    for (glm::vec4& p : planes) p /= std::max(1e-12f, glm::length(glm::vec3(p)));
}

// False means the box lies wholly outside one plane. True is only a maybe: a large box near a
// corner of the view can pass all six planes without being visible, which costs some drawing but
// loses nothing.
bool Frustum::Sees(glm::vec3 min, glm::vec3 max) const {
    for (const glm::vec4& p : planes) {
        // The box's corner furthest along the plane's normal.
        const glm::vec3 far(p.x >= 0 ? max.x : min.x, p.y >= 0 ? max.y : min.y, p.z >= 0 ? max.z : min.z);
        if (glm::dot(glm::vec3(p), far) + p.w < 0) return false;
    }
    return true;
}

// The same one-sided test for a ball: it is refused only when its centre is more than a radius
// outside a plane.
bool Frustum::Sees(glm::vec3 centre, float radius) const {
    for (const glm::vec4& p : planes)
        if (glm::dot(glm::vec3(p), centre) + p.w < -radius) return false;
    return true;
}

// Gives a loose ball round what AddObject draws for the kind; a recipe that grows needs its ball
// to grow too. ClearView also uses these balls, shrunk to 0.8, to find what blocks the camera. For
// a gate with s.x = 8 the radius is 7, while the outer top edge of a post is about 4.9 from the
// centre.
Bounds BoundsOf(const view::WorldObject& o, float groundY) {
    const glm::vec3 s = ToGlm(o.size);
    const float big = std::max({s.x, s.y, s.z});
    const glm::vec3 base(o.position.x, groundY, o.position.z);
    switch (o.kind) {
        case ObjectKind::Tree: return {base + glm::vec3(0, 3.0f * s.y, 0), 3.5f * big + 1.0f};
        case ObjectKind::Pine: return {base + glm::vec3(0, 3.5f * s.y, 0), 4.0f * big + 1.0f};
        case ObjectKind::Cactus: return {base + glm::vec3(0, 1.6f * s.y, 0), 2.0f * big + 1.0f};
        case ObjectKind::Boulder: return {base + glm::vec3(0, 0.9f * s.y, 0), 2.2f * glm::length(s)};
        case ObjectKind::FinishGate: return {base + glm::vec3(0, 2.5f, 0), std::max(8.0f, s.x) / 2 + 3.0f};
        case ObjectKind::StartMarker: return {base, 5.0f};
        case ObjectKind::MarkerPost: return {base + glm::vec3(0, 0.8f, 0), 1.0f};
        case ObjectKind::Fence: return {base + glm::vec3(0, 0.8f, 0), std::max(1.0f, s.x) / 2 + 0.8f};
        default: return {base + glm::vec3(0, s.y / 2, 0), 1.2f * glm::length(s) + 0.5f};
    }
}

}  // namespace app::render
