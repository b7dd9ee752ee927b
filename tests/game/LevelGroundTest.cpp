// The level's ground: built from the route in the level scene and the mode's landscape,
// the same every time, drivable on the track (grades within the landscape's limit, level
// across, room beside every obstacle, start and finish on it), different per landscape, and
// harder level by level.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/Engine.h"
#include "engine/PlayerPrefs.h"
#include "engine/Physics.h"
#include "engine/SceneLoader.h"
#include <fstream>
#include <map>
#include <set>
#include <nlohmann/json.hpp>
#include "game/Level/Ground.h"
#include "game/Level/LevelGround.h"
#include "game/Level/LevelRoute.h"
#include "game/ProcessState.h"
#include "game/Scripts/Managers/GameManager.h"
#include "game/Scripts/Managers/LevelData.h"
#include "scenes/Scenes.h"

namespace {

// Checks the ground on three levels: built directly from a small fixed route, built by playing
// levels of the real scene, and as layouts read straight from the scene file. PlayedLevel starts
// an engine, stores the level and mode choice, loads the level scene and runs one frame, after
// which the manager and ground singletons can be read until it is destroyed. SteepestOnTrack and
// WorstTilt measure the finished height grid rather than the builder's own figures, so an error
// between planning and grid shows up. The layout tests use no engine and compare levels and
// landscapes as plain data.
constexpr float kPi = 3.14159265f;
// A mode is passed around as an index into this array, and the strings must equal the mode names
// stored in the scene, since they are compared with the landscape's mode.
const char* const kModes[] = {"Offroad", "Hills", "Desert"};

// The authored level scene with one level being played: level `index` in `mode`.
class PlayedLevel {
public:
    // Builds the whole process afresh, so the singletons and statics of an earlier test cannot
    // leak in. On return the level has run one frame, which is why later height checks allow for a
    // little falling.
    PlayedLevel(int index, const std::string& mode) {
        ResetProcessState();
        scenes::RegisterComponents();
        engine::EngineConfig cfg;
        auto empty = [](engine::Engine&, engine::Scene&) { return true; };
        // The level scene must sit at build index 2, because that is the index loaded below. The
        // two scenes before it only fill the slots and do nothing.
        cfg.buildScenes = {empty, empty, engine::SceneFromFile(scenes::AssetsDir() / "scenes" / "level.json")};
        engine_ = std::make_unique<engine::Engine>(std::move(cfg));
        EXPECT_TRUE(engine_->Launch());
        // The choice has to be stored before the level scene loads, since loading and the first
        // frame are what turn it into a current level and a ground.
        engine::PlayerPrefs::SetInt("CurrentLevel", index);
        engine::PlayerPrefs::SetString("CurrentMode", mode);
        EXPECT_TRUE(engine_->LoadScene(2));
        engine_->Step();
    }
    // The engine goes first, so whatever its objects still write to process state while being
    // destroyed is cleared by the reset that follows.
    ~PlayedLevel() {
        engine_.reset();
        ResetProcessState();
    }
    GameManager& manager() const { return *GameManager::Instance; }
    LevelGround& ground() const { return *LevelGround::Instance; }
    // Indexed by the manager's own current level, not by the constructor's argument, so it follows
    // what the game decided to play.
    engine::GameObject& root() const { return *manager().levelsData[std::size_t(manager().currentLevelNumber)].get(); }
    std::vector<engine::GameObject*> obstacles() const { return ground().obstacles(); }
    // The level's layout in the landscape played.
    const LevelRoute& route() const {
        // A level root can hold one layout child per mode, so destroyed children are skipped and
        // the first live one with a route wins. When no live child has a route, the root's own
        // component is used and must exist.
        for (auto& child : root().children())
            if (!child->destroyed())
                if (const LevelRoute* r = child->GetComponent<LevelRoute>()) return *r;
        return *root().GetComponent<LevelRoute>();
    }

private:
    std::unique_ptr<engine::Engine> engine_;
};

// The steepest rise per metre along the route's centre line on the grid itself.
float SteepestOnTrack(const Ground& g, float step = 2) {
    float steepest = 0;
    // Compares neighbouring samples from 0 up to the last whole step, so a remainder shorter than
    // one step at the end is not measured.
    for (float s = step; s <= g.route.length(); s += step) {
        const engine::Vec3 a = g.route.PointAt(s - step), b = g.route.PointAt(s);
        const float ha = g.grid.HeightAt(a.x, a.z), hb = g.grid.HeightAt(b.x, b.z);
        // Divides by the horizontal distance between the two points, not by the step along the
        // route, because on a bend the straight distance is shorter. A rise of 0.5 over 2 m gives
        // 0.25.
        steepest = std::max(steepest, std::fabs(hb - ha) / std::hypot(b.x - a.x, b.z - a.z));
    }
    return steepest;
}

// The largest height difference across the track (edge to edge, a metre inside each edge).
float WorstTilt(const Ground& g) {
    float worst = 0;
    // The result is a slope, not a height: the difference is divided by the distance between the
    // two sample points. With a half width of 4.5 the samples lie 3.5 m to either side, so a tilt
    // of 0.02 means 0.14 m over 7 m.
    const float reach = g.route.halfWidth() - 1;
    for (float s = 0; s <= g.route.length(); s += 3) {
        const engine::Vec3 l = g.route.OffsetPoint(s, -reach), r = g.route.OffsetPoint(s, reach);
        worst = std::max(worst, std::fabs(g.grid.HeightAt(l.x, l.z) - g.grid.HeightAt(r.x, r.z)) / (2 * reach));
    }
    return worst;
}

// ---- One small route in each landscape ----

RoutePlan SmallRoute() {
    RoutePlan plan;
    // One straight leg of 40 m and four slanted ones of about 44.7 m, roughly 219 m in straight
    // lines. The length test accepts 197 to 227, which leaves room for the route being curved
    // through these points.
    plan.points = {{0, 0, 0}, {0, 0, 40}, {20, 0, 80}, {0, 0, 120}, {-20, 0, 160}, {0, 0, 200}};
    plan.trackWidth = 9;
    // A fixed seed is part of the plan, so two builds from this plan have identical input and may
    // be compared exactly.
    plan.seed = 77;
    plan.difficulty = 0.5f;
    plan.obstacles = {{2, 0, 60}};
    return plan;
}

// Takes the landscapes from the real scene so the tests use the shipped settings. They are
// returned by value because the level they come from is destroyed on return.
std::vector<Landscape> AuthoredLandscapes() {
    PlayedLevel level(0, "Offroad");
    return level.ground().landscapes;
}

TEST(Ground, IsTheSameEveryTimeAndDrivableInEveryLandscape) {
    const std::vector<Landscape> lands = AuthoredLandscapes();
    ASSERT_EQ(lands.size(), 3u);
    for (const Landscape& land : lands) {
        SCOPED_TRACE(land.mode);
        const Ground a = BuildGround(SmallRoute(), land), b = BuildGround(SmallRoute(), land);
        // Exact comparison of floats is intended: the same plan and landscape must give the same
        // numbers, not merely close ones.
        EXPECT_EQ(a.grid.heights, b.grid.heights);
        EXPECT_EQ(a.grid.grip, b.grid.grip);
        ASSERT_EQ(a.scenery.size(), b.scenery.size());
        EXPECT_FALSE(a.scenery.empty());

        EXPECT_NEAR(a.route.length(), 212, 15);
        // The 0.5 must match the difficulty set in SmallRoute, because the limit depends on it.
        const float limit = TrackGradeLimit(land, 0.5f);
        EXPECT_LE(a.maxGrade, limit + 1e-3f);
        // The tolerance is wider than for the planned grade above, since this slope is read back
        // from the grid between its nodes.
        EXPECT_LE(SteepestOnTrack(a), limit + 0.03f) << "the grid keeps the track's grade";
        EXPECT_LT(WorstTilt(a), 0.02f) << "the track is level across";
        for (const SceneryItem& item : a.scenery) {
            // Finds the nearest place on the centre line and measures the horizontal distance from
            // there, so the bound is half the track plus 4 m of clearance on either side.
            const engine::Vec3 foot = a.route.PointAt(a.route.Project(item.position).s);
            EXPECT_GT(std::hypot(item.position.x - foot.x, item.position.z - foot.z), a.route.halfWidth() + 4)
                << "no scenery on the track";
        }
        const engine::Vec3 start = a.route.PointAt(0), end = a.route.PointAt(a.route.length());
        EXPECT_NEAR(start.x, 0, 1e-3);
        EXPECT_NEAR(end.z, 200, 1e-3);
    }
}

TEST(Ground, LandscapesDiffer) {
    const std::vector<Landscape> lands = AuthoredLandscapes();
    ASSERT_EQ(lands.size(), 3u);
    // The order in the scene matters here: Offroad, Hills, Desert, matching the landscape numbers
    // 0, 1 and 2 that the grids must carry.
    const Ground offroad = BuildGround(SmallRoute(), lands[0]), hills = BuildGround(SmallRoute(), lands[1]),
                 desert = BuildGround(SmallRoute(), lands[2]);
    EXPECT_EQ(offroad.grid.landscape, 0);
    EXPECT_EQ(hills.grid.landscape, 1);
    EXPECT_EQ(desert.grid.landscape, 2);
    EXPECT_GT(hills.maxGrade, 1.4f * offroad.maxGrade) << "the hills climb steeper";
    const engine::Vec3 firm = offroad.route.PointAt(15);  // no mud or soft sand near the ends
    // The point comes from one route but is looked up in both grids, which works because both were
    // built from the same plan.
    EXPECT_LT(desert.grid.GripAt(firm.x, firm.z), 0.8f * offroad.grid.GripAt(firm.x, firm.z)) << "sand grips less";
    EXPECT_NE(offroad.grid.heights, desert.grid.heights);
}

TEST(Ground, AnEmptyRouteGivesNoGround) {
    RoutePlan plan;
    // A single point has no direction and no length, so there is nothing to lay a track along. The
    // builder must answer with an empty grid and route instead of failing.
    plan.points = {{5, 0, 5}};
    const Ground g = BuildGround(plan, Landscape{});
    EXPECT_TRUE(g.grid.empty());
    EXPECT_TRUE(g.route.empty());
}

// ---- The authored levels ----

struct PlayedCase {
    // Zero-based, so 29 is the thirtieth level; the mode is an index into kModes.
    int level;
    int mode;
};

class AuthoredLevel : public ::testing::TestWithParam<PlayedCase> {};

TEST_P(AuthoredLevel, LiesOnADrivableTrackWithRoomBesideEveryObstacle) {
    const PlayedCase c = GetParam();
    PlayedLevel level(c.level, kModes[c.mode]);
    const LevelGround& ground = level.ground();
    ASSERT_TRUE(ground.built());
    ASSERT_NE(ground.landscape(), nullptr);
    EXPECT_EQ(ground.landscape()->mode, kModes[c.mode]);
    const Ground& g = ground.ground();
    const vehicle::Route& route = ground.route();

    // The limit uses the difficulty of the layout actually played, so harder levels are allowed
    // steeper tracks.
    EXPECT_LE(SteepestOnTrack(g), TrackGradeLimit(*ground.landscape(), level.route().difficulty) + 0.03f);
    EXPECT_LT(WorstTilt(g), 0.02f);

    // Start and finish on the track's ends, on the ground; the vehicle just above the start.
    const LevelData& data = *level.root().GetComponent<LevelData>();
    const engine::Vec3 start = data.startPosition->position(), end = data.endPosition->position();
    const auto atStart = route.Project(start), atEnd = route.Project(end);
    EXPECT_NEAR(atStart.s, 0, 0.5f);
    EXPECT_NEAR(atEnd.s, route.length(), 0.5f);
    // Adding the two absolute offsets checks both ends at once and keeps opposite signs from
    // cancelling.
    EXPECT_NEAR(std::fabs(atStart.lateral) + std::fabs(atEnd.lateral), 0, 0.1f);
    EXPECT_NEAR(start.y, g.grid.HeightAt(start.x, start.z), 1e-3f);
    EXPECT_NEAR(end.y, g.grid.HeightAt(end.x, end.z), 1e-3f);
    const engine::Vec3 car = level.manager().currentCar->transform().position();
    EXPECT_NEAR(car.y, start.y + 0.5f, 5e-3f);  // spawned there; one frame of falling since
    const engine::Vec3 finish = level.manager().levelEndTrigger->transform().position();
    EXPECT_NEAR(finish.y, end.y, 1e-3f);

    // Obstacles: on the track, standing on the ground, each leaving room to pass (less on
    // the later levels).
    const std::vector<engine::GameObject*> obstacles = level.obstacles();
    ASSERT_EQ(route.obstacles.size(), obstacles.size());
    ASSERT_GE(obstacles.size(), 3u);
    for (const vehicle::RouteObstacle& o : route.obstacles) {
        // Distance from the centre line to the obstacle's inner edge, negative when the obstacle
        // reaches over the centre. At lateral 0.5 with half width 1 it is -0.5, so a track of half
        // width 4.5 leaves 4.5 - 0.5 = 4 m on the other side, above the 3.4 m required.
        const float nearEdge = std::fabs(o.lateral) - o.halfWidth;
        EXPECT_LT(nearEdge, route.halfWidth()) << "on the track, at s = " << o.s;
        EXPECT_GE(route.halfWidth() + nearEdge, 3.4f) << "room to pass, at s = " << o.s;
        EXPECT_GT(o.s, 30);
        EXPECT_LT(o.s, route.length() - 25);
    }
    for (engine::GameObject* o : obstacles) {
        // A loose prop (a barrel, a crate) has had a physics step to settle on it.
        const float settling = o->GetComponent<engine::Rigidbody>() ? 0.05f : 1e-3f;
        const engine::Vec3 p = o->transform().position();
        // An obstacle's position is its middle, so half the collider's height is taken off to find
        // the bottom that must touch the ground.
        EXPECT_NEAR(p.y - o->GetComponent<engine::Collider>()->size->y * 0.5f, g.grid.HeightAt(p.x, p.z), settling) << o->name();
    }
}

std::vector<PlayedCase> PlayedCases() {
    std::vector<PlayedCase> cases;
    for (int mode = 0; mode < 3; ++mode)
        for (int level : {0, 14, 29}) cases.push_back({level, mode});
    return cases;
}

// Test names count levels from one, so index 29 in Offroad appears as OffroadLevel30.
INSTANTIATE_TEST_SUITE_P(FirstMiddleLast, AuthoredLevel, ::testing::ValuesIn(PlayedCases()), [](const auto& param) {
    return std::string(kModes[param.param.mode]) + "Level" + std::to_string(param.param.level + 1);
});

TEST(AuthoredLevels, GrowLongerSteeperTwistierAndFuller) {
    for (const char* mode : kModes) {
        SCOPED_TRACE(mode);
        struct Measure {
            float length, grade, bend;
            std::size_t obstacles;
        };
        std::vector<Measure> measures;
        PlayedLevel level(0, mode);
        for (int index : {0, 9, 19, 29}) {
            // One engine serves the four levels of a mode: laying out another level replaces the
            // ground, so the route must be fetched again after this call.
            level.ground().LayOut(*level.manager().levelsData[std::size_t(index)].get(), mode);
            const vehicle::Route& route = level.ground().route();
            float bend = 0;
            // The bend of a level is its sharpest curvature, sampled every 2 m.
            for (float s = 0; s < route.length(); s += 2) bend = std::max(bend, route.CurvatureAt(s, 10));
            measures.push_back({route.length(), level.ground().ground().maxGrade, bend, route.obstacles.size()});
        }
        for (std::size_t i = 1; i < measures.size(); ++i) {
            EXPECT_GT(measures[i].length, measures[i - 1].length) << i;
            EXPECT_GT(measures[i].grade, measures[i - 1].grade) << i;
            EXPECT_GT(measures[i].obstacles, measures[i - 1].obstacles) << i;
        }
        // Bends are compared only between the first and the last level measured, unlike length,
        // grade and obstacle count, which must rise at each of the three steps.
        EXPECT_GT(measures.back().bend, 1.5f * measures.front().bend);
        EXPECT_LT(measures.front().length, 250) << "the first level is short";
    }
}

// ---- The layouts of each landscape ----

// What a landscape's thirty layouts may hold, and how they grow harder.
struct LandscapeLayouts {
    const char* mode;
    std::set<std::string> kinds;  // the obstacles it lays out, and no others
};

// GoogleTest finds this overload by argument type and prints the mode as the parameter, instead of
// the raw bytes of the struct.
void PrintTo(const LandscapeLayouts& c, std::ostream* os) { *os << c.mode; }

class Layouts : public ::testing::TestWithParam<LandscapeLayouts> {};

// One layout as the scene file holds it: the route's control points, the track's width and
// the obstacles (kind, position) under the child named after the mode.
struct Layout {
    std::vector<std::pair<float, float>> points;
    float width = 0;
    std::vector<std::pair<std::string, std::pair<float, float>>> obstacles;
};

std::map<std::string, std::vector<Layout>> AuthoredLayouts() {
    nlohmann::json scene;
    std::ifstream(scenes::AssetsDir() / "scenes" / "level.json") >> scene;
    std::map<std::string, std::vector<Layout>> out;
    for (const auto& root : scene["objects"]) {
        // Layouts are stored in file order, so a layout's place in its mode's list is its level
        // index only while the scene lists the level roots in order.
        if (!root["name"].get<std::string>().starts_with("Level_")) continue;
        for (const auto& child : root["children"]) {
            if (!child.contains("components")) continue;
            Layout layout;
            for (const auto& c : child["components"])
                if (c["type"] == "LevelRoute") {
                    // Keeps x and z only; the layout is compared as seen from above.
                    for (const auto& p : c["points"]) layout.points.push_back({p[0], p[2]});
                    layout.width = c["trackWidth"];
                }
            if (layout.points.empty()) continue;
            for (const auto& o : child["children"]) {
                const std::string name = o["name"];
                // The kind is the name up to its first underscore, so Rock_3 counts as Rock; a
                // name without an underscore is taken whole.
                layout.obstacles.push_back({name.substr(0, name.find('_')), {o["position"][0], o["position"][2]}});
            }
            out[child["name"]].push_back(layout);
        }
    }
    return out;
}

// The sharpest turn between legs of the route, in degrees.
float SharpestTurn(const Layout& l) {
    float sharpest = 0;
    // A turn needs two legs, hence three points; a shorter route yields 0.
    for (std::size_t i = 2; i < l.points.size(); ++i) {
        const float a = std::atan2(l.points[i - 1].first - l.points[i - 2].first, l.points[i - 1].second - l.points[i - 2].second);
        const float b = std::atan2(l.points[i].first - l.points[i - 1].first, l.points[i].second - l.points[i - 1].second);
        float turn = std::fabs(b - a) * 180 / kPi;
        // Headings jump from 180 to -180, so the shorter way round is taken: 170 and -170 differ
        // by 340 on paper but by a turn of 20.
        if (turn > 180) turn = 360 - turn;
        sharpest = std::max(sharpest, turn);
    }
    return sharpest;
}

TEST_P(Layouts, AreItsOwnAndGrowHarderByMoreThanLength) {
    const LandscapeLayouts& c = GetParam();
    const auto all = AuthoredLayouts();
    const std::vector<Layout>& mine = all.at(c.mode);
    ASSERT_EQ(mine.size(), 30u);
    for (std::size_t level = 0; level < mine.size(); ++level) {
        SCOPED_TRACE("level " + std::to_string(level + 1));
        // Checks that no foreign kind appears; a level need not use the whole set.
        for (const auto& [kind, at] : mine[level].obstacles) EXPECT_TRUE(c.kinds.count(kind)) << kind << " in " << c.mode;
        // Never the layout of the same level in another landscape.
        for (const auto& [mode, theirs] : all)
            if (mode != c.mode) {
                EXPECT_NE(mine[level].points, theirs[level].points) << mode;
                EXPECT_NE(mine[level].obstacles, theirs[level].obstacles) << mode;
            }
    }
    // Harder by more than length: over the first and the last ten levels, tighter bends, a
    // narrower track and more obstacles to the 100 m.
    auto mean = [&](std::size_t from, auto f) {
        float sum = 0;
        // Averages ten levels in a row, so one easy level does not break the trend; from 20 covers
        // levels 21 to 30.
        for (std::size_t i = from; i < from + 10; ++i) sum += f(mine[i]);
        return sum / 10;
    };
    auto density = [](const Layout& l) {
        float length = 0;
        for (std::size_t i = 1; i < l.points.size(); ++i)
            length += std::hypot(l.points[i].first - l.points[i - 1].first, l.points[i].second - l.points[i - 1].second);
        // Length here is the sum of straight legs, not of the built curve. Six obstacles on 240 m
        // give 2.5 to the 100 m.
        return float(l.obstacles.size()) / length * 100;
    };
    EXPECT_GT(mean(20, SharpestTurn), 1.5f * mean(0, SharpestTurn));
    EXPECT_LT(mean(20, [](const Layout& l) { return l.width; }), mean(0, [](const Layout& l) { return l.width; }));
    EXPECT_GT(mean(20, density), 1.3f * mean(0, density));
}

INSTANTIATE_TEST_SUITE_P(Landscapes, Layouts,
                         ::testing::Values(LandscapeLayouts{"Offroad", {"Log", "Stump", "Rock"}},
                                           LandscapeLayouts{"Hills", {"Rock", "Log", "Crate", "Barrel"}},
                                           LandscapeLayouts{"Desert", {"Rock", "Cactus", "Barrel", "Crate"}}),
                         [](const auto& param) { return std::string(param.param.mode); });

}  // namespace
