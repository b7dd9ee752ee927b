#pragma once
// The physics model: rigid bodies, colliders, a heightfield terrain and raycast wheels, as
// a thin layer over the physics world (engine/PhysicsWorld.cpp and engine/physics/, on
// Bullet; nothing outside the engine sees Bullet).
//
// What takes part: an active object with an enabled Collider is a static collider; with an
// enabled Rigidbody as well it is a body (dynamic, or kinematic while isKinematic is set:
// then it follows its transform and nothing pushes it). A Terrain is static ground. A
// trigger collider (isTrigger) pushes nothing back; every other collider is solid.
//
// The world steps at a fixed 120 Hz in the frame's physics phase (two steps per 60 Hz
// frame, never a variable step). Before each step, components on a body's object get
// FixedUpdate (those whose type overrides it), then what game code changed is taken in and
// the body's wheels push; after it, bodies write their transform and velocity back. A
// transform (or velocity) that game code changed since the last step moves the body there:
// that is how a body is placed or teleported. The fields a collider or body is built from
// are Noticed (engine/Object.h): a write to one counts up its component's version and is
// taken in at the next step, and while none changes, nothing built is compared again.
//
// Contacts: when a body begins to touch another collider (trigger or solid; two static
// colliders never meet), one trigger contact is queued for the pair and delivered after the
// step, in the same phase, as OnTriggerEnter to both sides; the pair counts again only once
// it has been apart for a while (1.5 s: a bounce and a push back against it are one
// meeting). A wheel resting on a solid collider touches it as the body does (a vehicle
// driven over a log meets the log). The terrain raises none.
//
// A body is dynamic unless it is kinematic: a light one (a barrel, a crate) is knocked
// about by what runs into it, a heavy one pushes it aside.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/FieldTable.h"
#include "engine/HeightGrid.h"
#include "engine/Math.h"
#include "engine/Object.h"

namespace engine {

class PhysicsWorld;
namespace physics {
struct Asked;
}

// A raycast wheel on a body: a ray from its mount down the body's up axis finds the ground;
// a spring and damper hold the body up, and the tyre pushes along and across the ground
// within its grip (the friction circle). Across, the tyre grips by its slip angle (the
// angle between where it points and where it goes): the force builds with the angle, peaks
// at about 8 degrees and falls away beyond, so a hard turn at speed scrubs speed and a tyre
// pushed past its peak slides; at walking pace it holds as static friction does. Along,
// the ground's rolling resistance (its drag times the load) and the brakes act against
// the rolling, never reversing it. Forces along the ground act at the contact, so braking
// and pulling move load between the axles (the body pitches); forces across act part way
// up towards the centre of mass (the body rolls in a turn, but less than it would). A
// wheel that rests on a collider rather than the terrain touches it as the body would
// (see contacts, above). Set-up and inputs are the owner's to write (before or in
// FixedUpdate); the outputs are written by every physics step.
struct Wheel {
    // Set-up, in the body object's local frame.
    Vec3 mount;                // top of the suspension: the wheel centre at full compression
    float radius = 0.4f;
    float restLength = 0.3f;   // spring length without load, also its longest (full droop)
    float stiffness = 20000;   // N/m
    float damping = 2000;      // N s/m
    // Inputs.
    float steer = 0;           // radians about the body's up axis, positive turns right
    float driveForce = 0;      // N along the wheel's heading (negative drives backwards)
    float brakeForce = 0;      // N, at most, against the wheel's rolling
    float grip = 1;            // tyre friction coefficient on a grip-1 surface
    // Outputs.
    bool touching = false;
    float length = 0;          // spring length now (restLength when in the air)
    Vec3 centre;               // world centre of the wheel
    Vec3 contactPoint, contactNormal;
    float surfaceGrip = 1;     // grip of the ground under it (the terrain's, 1 elsewhere)
    float surfaceDrag = kPackedDirtDrag;  // rolling resistance of the ground under it
    float load = 0;            // N pressed into the ground
    float forwardSpeed = 0;    // m/s of the contact along the wheel's heading
    float sideSpeed = 0;       // m/s across it
    float slip = 0;            // 0..1: 1 when the tyre slides (past its peak slip angle, or at the limit of its grip)
    float spin = 0;            // radians rolled, accumulated
};

// What scene data may give a body or a collider: a mass or size of 0 (or one past these)
// makes the solver divide by nothing, and every place after it is NaN.
inline constexpr double kMinMass = 0.001, kMaxMass = 1e6;           // kg
inline constexpr double kMinSize = 0.01, kMaxExtent = 1e4;          // m
inline constexpr double kMaxTerrainSize = 1e5;                      // m

class Rigidbody : public Component {
    DUSTLINE_COMPONENT(Rigidbody)
public:
    // Noticed, as the collider's fields are: what the body is built from.
    Noticed<bool> isKinematic{this, false};
    Noticed<float> mass{this, 1.0f};
    Noticed<Vec3> centerOfMass{this};  // local offset of the centre of mass from the object's origin
    Noticed<float> linearDamping{this, 0.0f};  // 0..1 per second
    Noticed<float> angularDamping{this, 0.05f};
    // World velocities: written after every step; setting them sets the body's.
    Vec3 velocity;
    Vec3 angularVelocity;
    // Raycast wheels (a vehicle's); set up by code, not authored.
    std::vector<Wheel> wheels;

    // Forces and torques for the next physics step only (world frame, newtons).
    void AddForce(Vec3 force);
    void AddForceAtPosition(Vec3 force, Vec3 worldPoint);
    void AddTorque(Vec3 torque);
    // Velocity of a world point carried by the body.
    Vec3 GetPointVelocity(Vec3 worldPoint) const;
    // Puts the body to sleep at the next physics step, as one that has come to rest: it
    // stands dead still where it is until something wakes it (a prop set down where it
    // rests need not settle first).
    void Sleep();

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

    static void Describe(FieldTable<Rigidbody>& t);

private:
    friend struct physics::Asked;  // the physics world's reading of what was asked
    Vec3 force_, torque_;
    bool sleepAsked_ = false;
    struct PointForce {
        Vec3 force, point;
    };
    std::vector<PointForce> pointForces_;
};

class Collider : public Component {
    DUSTLINE_COMPONENT(Collider)
public:
    // Noticed: the physics world takes a change in at its next step without comparing them
    // at every step.
    Noticed<bool> isTrigger{this, false};
    // 0..1: the share of the speed at which two colliders meet that they bounce apart with
    // is the product of theirs (0: they do not bounce; the terrain's is 0).
    Noticed<float> bounciness{this, 0.0f};
    Noticed<Vec3> size{this, Vec3{1, 1, 1}};  // box: its extents; cylinder: diameter, height, diameter
    Noticed<Vec3> center{this};  // local offset of the shape from the object's origin
    // "box", "cylinder" (upright, along y) or "cylinder-x" (lying along x, as a log does;
    // size: length, diameter, diameter)
    Noticed<std::string> shape{this, "box"};

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

    static void Describe(FieldTable<Collider>& t);
};

// Static ground from a height grid. The grid is in world space (the object's transform is
// not applied). Until code sets a grid, an authored flat square of `size` metres centred
// under the object stands in (none when size is 0).
class Terrain : public Component {
    DUSTLINE_COMPONENT(Terrain)
public:
    Noticed<float> size{this, 0.0f};  // Noticed: a change rebuilds the stand-in at the next step

    // Replaces the ground (rebuilt at the next physics step).
    void SetGrid(HeightGrid grid);
    const HeightGrid& grid() const { return grid_; }  // (every SetGrid counts in version())

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

    static void Describe(FieldTable<Terrain>& t);

private:
    HeightGrid grid_;
};

struct RaycastHit {
    Vec3 point;
    Vec3 normal;
    float distance = 0;
    GameObject* object = nullptr;  // what was hit (the terrain's object for the ground)
    float grip = 1;                // the terrain's grip there, 1 elsewhere
    float drag = kPackedDirtDrag;  // the terrain's rolling resistance there, packed dirt's elsewhere
};

struct Physics {
    static constexpr double kFixedStep = 1.0 / 120.0;
    static constexpr int kMaxStepsPerFrame = 8;  // a long frame (a window hitch) drops the rest
    static constexpr float kGravity = 9.81f;
    // The first solid thing (colliders that are not triggers, the terrain) on the segment
    // from `from` along `direction` (normalised here) within `maxDistance`. `ignore`: an
    // object whose colliders the ray passes through.
    static bool Raycast(Vec3 from, Vec3 direction, float maxDistance, RaycastHit& hit,
                        const GameObject* ignore = nullptr);
};

class ParticleSystem : public Component {
    DUSTLINE_COMPONENT(ParticleSystem)
public:
    void Play() {
        playing_ = true;
        ++plays_;
    }
    void Stop() { playing_ = false; }
    bool isPlaying() const { return playing_; }
    int plays() const { return plays_; }
    DUSTLINE_NO_FIELDS(ParticleSystem)

private:
    bool playing_ = false;
    int plays_ = 0;
};

}  // namespace engine
