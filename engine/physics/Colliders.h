#pragma once
// The build rule, in one place: what an object's physics components want it to be in the
// world (a static collider, a body, the terrain or nothing), and the Bullet shape and body
// made from that, at its first build and at every rebuild. Private to the physics world.
#include <btBulletDynamicsCommon.h>

#include "engine/physics/Entry.h"

namespace engine::physics {

// What the object should be in the world now, from its parts; false: nothing.
bool Wanted(const GameObject& g, const Parts& parts, Build& out);
// Whether Wanted would give `built` (the common case, tested field by field without
// making a Build); false: ask Wanted.
bool BuiltAsWanted(const GameObject& g, const Parts& parts, const Build& built);
// Makes the entry's shape and body from its build and adds them to the world (a terrain
// with neither grid nor size has none).
void BuildBody(Entry& e, btDynamicsWorld& world);

}  // namespace engine::physics
