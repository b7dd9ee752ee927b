// The showroom's bars against the vehicles as they drive: every vehicle of the level scene
// on the flat test track, its figures ranked against the bars the menu scene shows, and
// the committed figures still those the tuning gives. A level scene whose vehicle cannot
// be built is refused with its name.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/VehicleTrials.h"
#include "scenes/Scenes.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened leaves the text empty, and parsing that throws, so the calling test
// fails there instead of going on with an empty document.
nlohmann::json ReadJson(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return nlohmann::json::parse(text.str());
}

// The showroom's modelsData, by vehicle name.
std::map<std::string, nlohmann::json> ShowroomBars() {
    // Keyed by name, so two entries with the same name would count once, the one visited later
    // winning.
    std::map<std::string, nlohmann::json> out;
    const nlohmann::json menu = ReadJson(scenes::AssetsDir() / "scenes" / "menu.json");
    // An explicit stack walks the object tree to any depth, so the test does not depend on where
    // in the menu's hierarchy the component sits. The visiting order does not matter, as the
    // result is a map.
    std::vector<nlohmann::json> stack(menu["objects"].begin(), menu["objects"].end());
    while (!stack.empty()) {
        // Taken as a copy, because the pop destroys the element and pushing the children may move
        // the whole stack.
        const nlohmann::json o = stack.back();
        stack.pop_back();
        for (const auto& c : o.value("components", nlohmann::json::array()))
            if (c.value("type", "") == "VehicleSelectionManager")
                for (const auto& v : c["modelsData"]) out[v["name"]] = v;
        for (const auto& child : o.value("children", nlohmann::json::array())) stack.push_back(child);
    }
    return out;
}

// Ties one showroom bar to one measured figure. The two names differ for handling and braking, so
// the menu scene is read by `bar` and the committed file by `figure`. The sign in `better` lets
// one comparison serve all four: with -1, figures of 2.0 and 2.5 give an edge of +0.5 to the first
// vehicle.
struct Bar {
    const char* bar;     // the showroom's field
    const char* figure;  // the measured figure it shows
    float better;        // +1: a larger figure is better, -1: a smaller one
    float (*of)(const vehicle::TrialFigures&);
};

const Bar kBars[] = {
    {"acceleration", "acceleration", -1, [](const vehicle::TrialFigures& f) { return f.acceleration; }},
    {"topSpeed", "topSpeed", +1, [](const vehicle::TrialFigures& f) { return f.topSpeed; }},
    {"handling", "cornering", +1, [](const vehicle::TrialFigures& f) { return f.cornering; }},
    {"braking", "stopping", -1, [](const vehicle::TrialFigures& f) { return f.stopping; }},
};

// Measuring drives every vehicle, so it is done once for the suite and the tests share the result,
// which they only read. A failed measurement is kept as well, which is why each test asserts `ok`
// before it looks at the vehicles.
class Showroom : public ::testing::Test {
protected:
    static void SetUpTestSuite() { measured_ = new app::VehicleTrials(app::MeasureVehicles(scenes::AssetsDir() / "scenes" / "level.json")); }
    static void TearDownTestSuite() {
        delete measured_;
        measured_ = nullptr;
    }
    static app::VehicleTrials* measured_;
};
app::VehicleTrials* Showroom::measured_ = nullptr;

TEST_F(Showroom, EveryBarRanksTheVehiclesAsTheyDrive) {
    ASSERT_TRUE(measured_->ok) << measured_->error;
    const auto bars = ShowroomBars();
    // Equal counts here, with the name lookup below, also catch a showroom entry that has no
    // vehicle in the level scene.
    ASSERT_EQ(bars.size(), measured_->vehicles.size());
    const auto& vs = measured_->vehicles;
    for (const Bar& b : kBars) {
        for (std::size_t i = 0; i < vs.size(); ++i) {
            ASSERT_TRUE(bars.count(vs[i].name)) << vs[i].name;
            // Starting at i + 1 takes each pair once and never sets a vehicle against itself.
            for (std::size_t j = i + 1; j < vs.size(); ++j) {
                const float fi = b.of(vs[i].figures), fj = b.of(vs[j].figures);
                const float edge = b.better * (fi - fj);  // > 0: i is the better one
                const double barEdge = bars.at(vs[i].name)[b.bar].get<double>() - bars.at(vs[j].name)[b.bar].get<double>();
                const std::string pair = std::string(b.bar) + ": " + vs[i].name + " " + std::to_string(fi) + " vs " +
                                         vs[j].name + " " + std::to_string(fj);
                // Figures within 2% of their mean count as alike. For 20.0 and 20.3 the gap of 0.3
                // is under the limit of about 0.40, so the bars must be nearly equal; for 20 and
                // 21 the gap of 1 is over about 0.41, so the bars must rank them.
                if (std::fabs(edge) > 0.02f * (std::fabs(fi) + std::fabs(fj)) / 2) {
                    // The product is positive only when both differences have the same sign; equal
                    // bars give 0 and fail too.
                    EXPECT_GT(barEdge * edge, 0) << pair;  // the better figure has the longer bar
                } else {
                    EXPECT_LE(std::fabs(barEdge), 0.05) << pair;  // alike figures, alike bars
                }
            }
        }
    }
}

TEST_F(Showroom, TheCommittedFiguresAreThoseTheTuningGives) {
    ASSERT_TRUE(measured_->ok) << measured_->error;
    const nlohmann::json file = ReadJson(scenes::AssetsDir() / "data" / "vehicle-trials.json");
    // Must stop the test on a mismatch, since the loop indexes the file by the measured vehicle's
    // position. Entries are matched by order, so a reordered file fails on the names.
    ASSERT_EQ(file["vehicles"].size(), measured_->vehicles.size());
    for (std::size_t i = 0; i < measured_->vehicles.size(); ++i) {
        const app::VehicleTrial& v = measured_->vehicles[i];
        const nlohmann::json& committed = file["vehicles"][i];
        EXPECT_EQ(committed["name"], v.name);
        for (const Bar& b : kBars) {
            const float now = b.of(v.figures);
            // The tolerance is 1% of the present figure plus a small constant that keeps it from
            // vanishing near zero: a figure of 10 may differ by 0.102.
            EXPECT_NEAR(committed[b.figure].get<double>(), now, 0.01 * std::fabs(now) + 0.002)
                << v.name << " " << b.figure << ": run dustline trials --out assets/data/vehicle-trials.json";
        }
    }
}

// Sanity of the track itself: every vehicle pulls away, turns and stops like a car.
TEST_F(Showroom, TheFiguresAreThoseOfCars) {
    // Absolute bounds are needed because the ranking only compares vehicles with each other, and
    // figures that were all wrong by the same factor would still rank correctly.
    ASSERT_TRUE(measured_->ok) << measured_->error;
    for (const app::VehicleTrial& v : measured_->vehicles) {
        const vehicle::TrialFigures& f = v.figures;
        EXPECT_GT(f.acceleration, 0.5f) << v.name << ": not at 12 m/s in a blink";
        EXPECT_LT(f.acceleration, 5.0f) << v.name;
        EXPECT_GT(f.topSpeed, vehicle::kTrialSpeed) << v.name;
        EXPECT_GT(f.cornering, 3.0f) << v.name;
        EXPECT_LT(f.cornering, 15.0f) << v.name << ": more than its tyres could give";
        EXPECT_GT(f.stopping, 4.0f) << v.name;
        EXPECT_LT(f.stopping, 20.0f) << v.name;
    }
}

struct BadScene {
    const char* name;
    const char* text;     // the scene file ("" for none)
    const char* expects;  // in the error
};

class BadTrials : public ::testing::TestWithParam<BadScene> {};

TEST_P(BadTrials, AreRefusedWithTheirName) {
    // The process id keeps test processes running side by side out of each other's directory.
    const fs::path dir = fs::temp_directory_path() / ("dustline-trials-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "level.json";
    // The case without a scene needs the file to be absent, even if an earlier run left one under
    // the same process id.
    fs::remove(file);
    // The temporary stream closes at the end of this statement, so the whole text is on disk
    // before it is measured.
    if (*GetParam().text) std::ofstream(file) << GetParam().text;
    const app::VehicleTrials t = app::MeasureVehicles(file);
    EXPECT_FALSE(t.ok);
    EXPECT_TRUE(t.vehicles.empty());
    EXPECT_NE(t.error.find(file.string()), std::string::npos) << t.error;
    EXPECT_NE(t.error.find(GetParam().expects), std::string::npos) << t.error;

    // The same scene through the command: exit code 1, the reason on the error stream and nothing
    // on the output stream.
    std::ostringstream out, err;
    EXPECT_EQ(app::RunTrials({file.string(), ""}, out, err), 1);
    EXPECT_EQ(out.str(), "");
    EXPECT_NE(err.str().find(GetParam().expects), std::string::npos) << err.str();
    fs::remove_all(dir);
}

// The cases go from no file, through broken JSON and a scene with no vehicle template, to vehicles
// that cannot be built: one with a word where its speed should be, one with no Rigidbody. The last
// argument ends each test's name with the case's name.
INSTANTIATE_TEST_SUITE_P(
    Trials, BadTrials,
    ::testing::Values(
        BadScene{"Missing", "", "cannot be opened"}, BadScene{"NotJson", "{\"templates\": [", "not valid JSON"},
        BadScene{"NoVehicles", R"({"objects": [], "templates": [{"name": "HealthTick"}]})", "no vehicle templates"},
        BadScene{"BrokenVehicle",
                 R"({"templates": [{"name": "Wobbly", "components": [
                     {"type": "VehicleController", "maxSpeed": "fast"}, {"type": "Rigidbody", "mass": 900}]}]})",
                 "vehicle 'Wobbly'"},
        BadScene{"VehicleWithoutBody", R"({"templates": [{"name": "Ghost", "components": [{"type": "VehicleController"}]}]})",
                 "vehicle 'Ghost'"}),
    [](const ::testing::TestParamInfo<BadScene>& p) { return std::string(p.param.name); });

}  // namespace
