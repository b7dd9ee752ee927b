#pragma once
// On every vehicle template: an obstacle contact costs the player one health tick, and
// contacts within half a second of a counted hit are ignored.
#include "engine/FieldTable.h"
#include "engine/Object.h"
#include "engine/Physics.h"

class PlayerObstacleCollision : public engine::Component {
    DUSTLINE_COMPONENT(PlayerObstacleCollision)
public:
    // A hit was counted less than half a second ago.
    bool once = false;

    PlayerObstacleCollision();
    // The operations that buttons, delayed calls and scripts reach by name, in one table.
    static constexpr auto Operations();
    void OnTriggerEnter(engine::Collider& other) override;

    DUSTLINE_NO_FIELDS(PlayerObstacleCollision)

private:
    void ResetBool();
};
