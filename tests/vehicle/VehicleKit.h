#pragma once
// A vehicle on a test ground: an engine with a terrain (flat, or a slope rising along +z)
// and one vehicle built as the level's templates are.
#include <cmath>
#include <memory>

#include "engine/Engine.h"
#include "engine/Fields.h"
#include "engine/Physics.h"
#include "vehicle/DriveInput.h"
#include "vehicle/VehicleController.h"

namespace vehicletest {

// Samples 2 m apart over 400 x 400 m centred on the origin, rising by `slope` (rise over
// run) along +z, with a tyre grip of `grip` everywhere.
inline engine::HeightGrid Ground(float slope = 0, float grip = 1) {
    engine::HeightGrid g;
    g.columns = g.rows = 201;
    g.cellSize = 2;
    g.origin = {-200, 0, -200};
    g.heights.resize(static_cast<std::size_t>(g.columns * g.rows));
    for (int r = 0; r < g.rows; ++r)
        for (int c = 0; c < g.columns; ++c)
            g.heights[static_cast<std::size_t>(r * g.columns + c)] = slope * (g.origin.z + static_cast<float>(r) * g.cellSize);
    g.grip.assign(g.heights.size(), grip);
    return g;
}

struct Rig {
    std::unique_ptr<engine::Engine> engine;
    engine::GameObject* car = nullptr;
    vehicle::VehicleController* controller = nullptr;
    engine::Rigidbody* body = nullptr;

    explicit Rig(const engine::HeightGrid& ground, float mass = 1200) {
        engine::RegisterEngineComponents();
        engine::EngineConfig cfg;
        cfg.buildScenes = {[](engine::Engine&, engine::Scene&) { return true; }};
        engine = std::make_unique<engine::Engine>(std::move(cfg));
        engine->Launch();
        vehicle::PlayerInput::Reset();
        engine->CreateObject("Ground").AddComponent<engine::Terrain>().SetGrid(ground);
        car = &engine->CreateObject("Car");
        controller = &car->AddComponent<vehicle::VehicleController>();
        body = &car->AddComponent<engine::Rigidbody>();
        body->mass = mass;
        body->centerOfMass = {0, 0.55f, 0};
        auto& chassis = car->AddComponent<engine::Collider>();
        chassis.size = {2.0f, 1.0f, 4.0f};
        chassis.center = {0, 1.02f, 0};
        controller->trackWidth = 1.8f;
        controller->wheelBase = 2.9f;
        controller->PlaceAt(0, 0, 0);
    }
    ~Rig() { vehicle::PlayerInput::Reset(); }

    void Drive(float throttle, float steer = 0, float brake = 0) { vehicle::PlayerInput::Set({throttle, steer, brake}); }
    void Run(double seconds) {
        const double end = engine->time() + seconds;
        while (engine->time() < end - 1e-6) engine->Step();
    }
    engine::Vec3 position() const { return car->transform().position(); }
    float speed() const { return controller->telemetry().forwardSpeed; }
};

}  // namespace vehicletest
