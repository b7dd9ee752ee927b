#pragma once
// Rest and sleep. A dynamic body at rest falls asleep: once it has moved slower than a
// rest speed, with the same wheel inputs and no force worth the name asked of it, for a
// while, it stops dead and is no longer stepped (a resting body is never exactly still:
// its springs and tyres leave it trembling by hundredths of a millimetre a second). It
// wakes when its wheel inputs change, a force is asked, game code moves it or sets its
// velocity, or anything in the world is built, moved or taken out near it (WakeNear). A
// world whose bodies all sleep is not stepped. Private to the physics world.
#include <memory>
#include <vector>

#include "engine/physics/Entry.h"

namespace engine::physics {

class Rest {
public:
    explicit Rest(const std::vector<std::unique_ptr<Entry>>& entries) : entries_(entries) {}

    // Before a step: a body asked to sleep falls asleep, and a sleeping one whose code now
    // asks something of it wakes. True when anything in the world can move in the step.
    bool BeforeStep(const std::vector<Entry*>& bodies);
    // After a step: a body that has been still long enough stops dead and sleeps.
    void Settle(Entry& e, Rigidbody& rb, bool askedNothing);

    void Wake(Entry& e);
    // What the world changed at an entry (built, moved or taken out) may leave a body beside
    // it or on it with nothing to rest on, or in its way: the sleeping bodies near it wake.
    // A change of the terrain reaches them all.
    void WakeNear(const Entry& e);
    // An entry taken out of the world sleeps no more.
    void Forget(const Entry& e);

    // Whether what the body's code asked for this step leaves it at rest.
    static bool AsksNothing(const Rigidbody& rb);
    // A sleeping body's asked forces go unused.
    static void DropForces(Entry& e);

private:
    void WakeAll();
    bool StaysAsleep(Entry& e);
    void FallAsleep(Entry& e, Rigidbody& rb);

    const std::vector<std::unique_ptr<Entry>>& entries_;
    std::vector<Entry*> sleepers_;  // the entries asleep, in no order
    std::vector<Entry*> near_;      // WakeNear's storage, reused
};

}  // namespace engine::physics
