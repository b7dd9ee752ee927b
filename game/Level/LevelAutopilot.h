#pragma once
// Seats the game's own driver (vehicle::Autopilot) in the player's vehicle: while the
// driver is engaged, a level is being played and the vehicle is not frozen, it drives the
// level's route every frame through the player's inputs. Held by the level scene's
// `Ground` object.
#include "engine/FieldTable.h"
#include "engine/Object.h"
#include "vehicle/Autopilot.h"

class LevelAutopilot : public engine::Component {
    DUSTLINE_COMPONENT(LevelAutopilot)
public:
    void Update() override;
    DUSTLINE_NO_FIELDS(LevelAutopilot)

private:
    // Puts the inputs back to rest, once, when the driver lets go.
    void LetGo();
    vehicle::Autopilot driver_;
    vehicle::Route straight_;  // start to end, for a level without a route of its own
    bool driving_ = false;
};
