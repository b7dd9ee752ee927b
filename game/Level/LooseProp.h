#pragma once
// A barrel or crate that a vehicle knocks flying. The physics alone leaves a light box
// riding on a flat bumper (nothing in a head-on push lifts or turns it), so at the moment
// the player's vehicle meets it the prop is flung ahead, up and off to the side it was hit
// on, turning over as it goes; the vehicle keeps what the collision left it. Held by the
// level's light obstacles (scripts/make-level-scene).
#include "engine/FieldTable.h"
#include "engine/Object.h"

class LooseProp : public engine::Component {
    DUSTLINE_COMPONENT(LooseProp)
public:
    void OnTriggerEnter(engine::Collider& other) override;
    DUSTLINE_NO_FIELDS(LooseProp)
};
