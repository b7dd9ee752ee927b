// How the level scene's vehicles drive, measured on flat ground of the landscapes' own
// surfaces: a hard turn at speed scrubs speed, a coasting vehicle slows as a real one does,
// loose sand takes speed off the top, braking pitches the body forward, a barrel or a
// crate is knocked away without stopping the vehicle, a rock stops it with one contact and
// a log is driven over with a jolt. Every figure for every vehicle, from the scene data
// (vehicle templates, obstacles and surfaces) as the game plays it.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/Engine.h"
#include "engine/Physics.h"
#include "engine/SceneLoader.h"
#include "scenes/Scenes.h"
#include "vehicle/DriveInput.h"
#include "vehicle/VehicleController.h"

namespace {

constexpr float kPi = 3.14159265f;

const engine::Json& LevelScene() {
    static const engine::Json scene = [] {
        std::ifstream in(scenes::AssetsDir() / "scenes" / "level.json");
        std::stringstream text;
        text << in.rdbuf();
        return engine::Json::parse(text.str());
    }();
    return scene;
}

// The first object of the scene (depth first) whose name starts with `prefix`.
engine::Json FindObject(const engine::Json& objects, const std::string& prefix) {
    for (const engine::Json& o : objects) {
        if (o.value("name", "").starts_with(prefix)) return o;
        if (o.contains("children"))
            if (engine::Json found = FindObject(o["children"], prefix); !found.is_null()) return found;
    }
    return nullptr;
}

// A landscape's track surface: {grip, drag}.
struct Surface {
    float grip = 1, drag = engine::kPackedDirtDrag;
};
Surface TrackOf(const std::string& mode) {
    const engine::Json ground = FindObject(LevelScene()["objects"], "Ground");
    for (const engine::Json& c : ground["components"])
        if (c.value("type", "") == "LevelGround")
            for (const engine::Json& l : c["landscapes"])
                if (l.value("mode", "") == mode) return {l.value("trackGrip", 1.0f), l.value("trackDrag", 0.015f)};
    ADD_FAILURE() << "no landscape " << mode;
    return {};
}

// Flat ground 800 m square round the origin, of one surface.
engine::HeightGrid Flat(Surface surface) {
    engine::HeightGrid g;
    g.columns = g.rows = 201;
    g.cellSize = 4;
    g.origin = {-400, 0, -400};
    g.heights.assign(std::size_t(g.columns * g.rows), 0.0f);
    g.grip.assign(g.heights.size(), surface.grip);
    g.drag.assign(g.heights.size(), surface.drag);
    return g;
}

// One vehicle of the level scene on flat ground, with an obstacle of the scene's kind
// `prop` (none when empty) across its way 12 m ahead of it, turned `propYaw` degrees.
class Run {
public:
    Run(int vehicle, Surface surface, const std::string& prop = "", float propYaw = 0) {
        scenes::RegisterComponents();
        vehicle::PlayerInput::Reset();
        engine::Json objects = engine::Json::array({LevelScene()["templates"][std::size_t(vehicle)]});
        if (!prop.empty()) {
            engine::Json o = FindObject(LevelScene()["objects"], prop + "_");
            o["position"] = {0, 0, 0};
            o["rotation"] = {0, 0, 0};
            objects.push_back(o);
        }
        engine::EngineConfig cfg;
        cfg.buildScenes = {[objects](engine::Engine& e, engine::Scene& s) {
            return engine::LoadSceneData(e, s, {{"objects", objects}}, "level.json").ok;
        }};
        engine_ = std::make_unique<engine::Engine>(std::move(cfg));
        EXPECT_TRUE(engine_->Launch());
        engine_->CreateObject("Ground").AddComponent<engine::Terrain>().SetGrid(Flat(surface));
        engine_->ForEachObject([&](engine::GameObject& o) {
            if (auto* c = o.GetComponent<vehicle::VehicleController>()) car_ = c;
            else if (o.CompareTag("Obstacle")) prop_ = &o;
        });
        if (prop_) {
            const engine::Vec3 size = prop_->GetComponent<engine::Collider>()->size;
            prop_->transform().SetPositionAndRotation({0, size.y * 0.5f, 0},
                                                      engine::Quat::AxisAngle(engine::Vec3::up(), propYaw * kPi / 180));
        }
        car_->PlaceAt(0, -12, 0);
        For(1.5f);  // settled on its springs (and the prop on the ground)
        level_ = Pitch();
    }
    ~Run() {
        engine_.reset();
        vehicle::PlayerInput::Reset();
    }

    void Hold(float throttle, float steer = 0, float brake = 0) { vehicle::PlayerInput::Set({throttle, steer, brake}); }
    // Runs `seconds`, calling `each` after every frame.
    template <class F = void (*)()>
    void For(float seconds, F each = [] {}) {
        const double end = engine_->time() + seconds;
        while (engine_->time() < end - 1e-6) {
            engine_->Step();
            each();
        }
    }
    // Going at `speed` straight ahead, as after a run-up on the throttle (which releases the
    // parking brake).
    void Launch(float speed) {
        Hold(1);
        car_->body()->velocity = car_->transform().forward() * speed;
        engine_->Step();
    }
    float speed() const {
        const engine::Vec3 v = car_->body()->velocity;
        return std::hypot(v.x, v.z);
    }
    // Degrees the nose points down, from where it pointed at rest.
    float Pitch() const { return std::asin(-car_->transform().forward().y) * 180 / kPi - level_; }
    engine::Rigidbody* body() const { return car_->body(); }
    unsigned contacts() const { return car_->telemetry().impacts; }
    engine::Vec3 car() const { return car_->transform().position(); }
    engine::Vec3 prop() const { return prop_->transform().position(); }

private:
    std::unique_ptr<engine::Engine> engine_;
    vehicle::VehicleController* car_ = nullptr;
    engine::GameObject* prop_ = nullptr;
    float level_ = 0;
};

struct Figure {
    const char* name;  // the test's
    const char* what;
    void (*check)(int vehicle);
};

const Figure kFigures[] = {
    {"HardTurnScrubsSpeed", "a hard turn at speed scrubs at least a tenth of it in 2 s",
     [](int v) {
         Run run(v, TrackOf("Offroad"));
         run.Launch(20);
         run.Hold(1, 1);
         run.For(2);
         EXPECT_LE(run.speed(), 18.0f) << "from 20 m/s";
     }},
    {"CoastingSlowsAsARealVehicleDoes", "coasting from 20 m/s on the flat slows by 1.0-2.5 m/s2",
     [](int v) {
         Run run(v, TrackOf("Offroad"));
         run.Launch(20);
         run.Hold(0);
         run.For(1);
         const float decel = 20 - run.speed();
         EXPECT_GE(decel, 1.0f);
         EXPECT_LE(decel, 2.5f);
     }},
    {"LooseSandTakesSpeedOffTheTop", "on loose sand the top speed is at most 85% of that on dirt",
     [](int v) {
         float top[2] = {0, 0};
         const char* modes[2] = {"Offroad", "Desert"};
         for (int i = 0; i < 2; ++i) {
             Run run(v, TrackOf(modes[i]));
             run.Hold(1);
             run.For(30, [&] { top[i] = std::max(top[i], run.speed()); });
         }
         EXPECT_LE(top[1], 0.85f * top[0]) << "sand " << top[1] << ", dirt " << top[0];
     }},
    {"BrakingPitchesTheBodyForward", "braking from 15 m/s pitches the body forward by at least 1 degree",
     [](int v) {
         Run run(v, TrackOf("Offroad"));
         run.Launch(15);
         run.Hold(0, 0, 1);
         float pitch = 0;
         run.For(1.5f, [&] { pitch = std::max(pitch, run.Pitch()); });
         EXPECT_GE(pitch, 1.0f);
     }},
    {"BarrelsAndCratesAreKnockedAway", "a barrel or a crate hit at 10 m/s flies at least 1 m; the vehicle keeps half its speed",
     [](int v) {
         for (const char* prop : {"Barrel", "Crate"}) {
             Run run(v, TrackOf("Offroad"), prop);
             const engine::Vec3 at = run.prop();
             run.Launch(10);
             run.Hold(0);
             float slowest = 10;
             run.For(1.5f, [&] { slowest = std::min(slowest, run.speed()); });
             EXPECT_GE(engine::Length(run.prop() - at), 1.0f) << prop;
             EXPECT_GE(slowest, 5.0f) << prop;
             EXPECT_EQ(run.contacts(), 1u) << prop;
         }
     }},
    {"ARockStopsIt", "a rock stops it with one contact",
     [](int v) {
         Run run(v, TrackOf("Offroad"), "Rock");
         run.Launch(10);
         run.Hold(1);
         run.For(3);
         EXPECT_LT(run.car().z, 0.0f) << "it did not pass through";
         EXPECT_LT(run.speed(), 1.0f);
         EXPECT_EQ(run.contacts(), 1u);
     }},
    {"ALogIsDrivenOverWithAJolt", "a log lying at a slant is driven over with a jolt, and met once",
     [](int v) {
         Run run(v, TrackOf("Offroad"), "Log", 30);
         run.Launch(8);
         run.Hold(0.5f);
         float jolt = 0, rise = run.body()->velocity.y;
         run.For(4, [&] {
             jolt = std::max(jolt, std::fabs(run.body()->velocity.y - rise) * 60);
             rise = run.body()->velocity.y;
         });
         EXPECT_GT(run.car().z, 10.0f) << "over it and on";
         EXPECT_GT(jolt, 3.0f) << "m/s2 up or down at the worst frame";
         EXPECT_EQ(run.contacts(), 1u);
     }},
};

class Figures : public ::testing::TestWithParam<Figure> {};

TEST_P(Figures, HoldForEveryVehicle) {
    const std::size_t vehicles = LevelScene()["templates"].size() - 1;  // the last is the health tick
    for (std::size_t v = 0; v < vehicles; ++v) {
        SCOPED_TRACE(LevelScene()["templates"][v].value("name", "") + ": " + GetParam().what);
        GetParam().check(int(v));
    }
}

INSTANTIATE_TEST_SUITE_P(Driving, Figures, ::testing::ValuesIn(kFigures),
                         [](const ::testing::TestParamInfo<Figure>& p) { return std::string(p.param.name); });

}  // namespace
