#include "game/Level/LevelAutopilot.h"

#include <algorithm>
#include <cmath>

#include "engine/Engine.h"
#include "engine/Physics.h"
#include "game/Level/LevelGround.h"
#include "game/Scripts/Managers/GameManager.h"
#include "game/Scripts/Managers/LevelData.h"
#include "vehicle/DriveInput.h"

namespace {

// Frozen as the level controller freezes it: engine off, kinematic, or switched off.
bool Frozen(const vehicle::VehicleController& car) {
    const engine::Rigidbody* body = car.body();
    return !car.enabled() || !car.engineRunning() || (body && body->isKinematic);
}

}  // namespace

void LevelAutopilot::LetGo() {
    if (!driving_) return;
    driving_ = false;
    vehicle::PlayerInput::Reset();
}

void LevelAutopilot::Update() {
    // 1. Engaged, in a level with a vehicle that may move.
    GameManager* level = GameManager::Instance.get();
    vehicle::VehicleController* car = level ? level->currentCarScript.get() : nullptr;
    if (!vehicle::Autopilot::Engaged() || !car || Frozen(*car)) return LetGo();

    // 2. The route: the level's ground, or straight from the start marker to the end.
    const vehicle::Route* route = nullptr;
    if (const LevelGround* ground = LevelGround::Instance.get(); ground && ground->built()) {
        route = &ground->route();
    } else if (const LevelData* data = level->currentLevel.get()) {
        if (straight_.empty() && data->startPosition.alive() && data->endPosition.alive())
            straight_ = vehicle::Route({data->startPosition->position(), data->endPosition->position()}, 4);
        route = &straight_;
    }
    if (!route || route->empty()) return LetGo();

    // 3. Drive.
    const engine::Transform& body = car->transform();
    const vehicle::VehicleController::Telemetry& t = car->telemetry();
    // The steering narrows with speed, as the vehicle's own steering does.
    const float pace = car->maxSpeed > 0 ? std::min(1.0f, std::fabs(t.forwardSpeed) / car->maxSpeed) : 0.0f;
    const float steerDegrees = car->maxSteerAngle + (car->highSpeedSteerAngle - car->maxSteerAngle) * pace;
    const vehicle::VehicleSense sense{body.position(), body.forward(), t.forwardSpeed, t.grip,
                                      steerDegrees * 3.14159265f / 180.0f, car->wheelBase,
                                      car->maxSpeed, car->grip};
    vehicle::PlayerInput::Set(driver_.Drive(*route, sense, static_cast<float>(engine::Time::deltaTime())));
    driving_ = true;
}
