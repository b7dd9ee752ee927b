// The chase camera as the `state` record reports it, on the real level scene: over
// autopilot drives of the first, tenth, twentieth and last level of each landscape, and over
// crashes into obstacles held on the throttle, it never comes nearer than 3.5 m to the
// vehicle's centre and sees it nearly all the time; in a crash it never jumps more than a
// metre from one frame to the next, except when the vehicle is put back on the route.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "TraceKit.h"

namespace {

using Json = tracekit::Record;
using tracekit::OfKind;

std::string ToLevel(int level, const std::string& mode) {
    std::ostringstream s;
    s << "pref-int UserConsent 1\npref-int GlobalLevel_" << level << " 1\nlaunch\nwait 11\n"
      << "press SwitchToCarSelectionFromMainMenu\nwait 3\npress SetmodelID\nwait 3\npress-mode Offroad\nwait 3\n"
      << "pref-string CurrentMode " << mode << "\npress-level " << level << "\nwait 8\n";
    return s.str();
}

// `dump` every `every` seconds for `seconds`.
std::string Sampled(double seconds, double every) {
    std::ostringstream s;
    for (double t = 0; t < seconds; t += every) s << "wait " << every << "\ndump\n";
    return s.str();
}

struct Watched {
    int samples = 0, unseen = 0;
    double nearest = 1e9;
};

Watched Watch(const std::vector<Json>& states) {
    Watched w;
    for (const Json& s : states) {
        if (!s.contains("camera")) continue;
        ++w.samples;
        w.unseen += s["camera"]["sees"] ? 0 : 1;
        w.nearest = std::min(w.nearest, s["camera"]["distance"].get<double>());
    }
    return w;
}

void ExpectWatchedWell(const Watched& w, int least) {
    EXPECT_GE(w.samples, least);
    EXPECT_GE(w.nearest, 3.5) << "the camera came too near the vehicle";
    EXPECT_LE(w.unseen, w.samples / 50) << w.unseen << " of " << w.samples << " samples did not see the vehicle";
}

struct LevelDrive {
    int level;  // index
    const char* mode;
};

void PrintTo(const LevelDrive& d, std::ostream* os) { *os << d.mode << " level " << d.level + 1; }

class CameraOverADrive : public testing::TestWithParam<LevelDrive> {};

TEST_P(CameraOverADrive, KeepsItsDistanceAndTheVehicleInView) {
    const LevelDrive d = GetParam();
    // The whole drive and the finish after it.
    const double seconds = 60 + 4.5 * d.level;  // the sand of the desert is slow going
    const tracekit::Run r = tracekit::RunScript(ToLevel(d.level, d.mode) + "autopilot on\n" + Sampled(seconds, 0.25));
    ASSERT_EQ(r.exitCode, 0) << r.error;
    bool completed = false;
    for (const Json& e : OfKind(r, "event")) completed = completed || e["name"] == "LVL_CMP_" + std::to_string(d.level + 1);
    EXPECT_TRUE(completed) << "the drive reached the finish, where the camera circles the vehicle";
    ExpectWatchedWell(Watch(OfKind(r, "state")), int(seconds * 4) - 2);
}

std::vector<LevelDrive> Drives() {
    std::vector<LevelDrive> out;
    for (const char* mode : {"Offroad", "Hills", "Desert"})
        for (int level : {0, 9, 19, 29}) out.push_back({level, mode});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Levels, CameraOverADrive, testing::ValuesIn(Drives()), [](const auto& p) {
    return std::string(p.param.mode) + "Level" + std::to_string(p.param.level + 1);
});

// Crashes: the vehicle set down 15 m before an obstacle, facing it, and driven into it on
// full throttle for 7 s (long enough to be put back on the route when it stays stuck),
// sampled every frame.
struct Crashes {
    int level;
    const char* mode;
    std::vector<int> obstacles;  // indices in the level's list
};

void PrintTo(const Crashes& c, std::ostream* os) { *os << c.mode << " level " << c.level + 1; }

class CameraInACrash : public testing::TestWithParam<Crashes> {};

TEST_P(CameraInACrash, KeepsItsDistanceAndMovesSmoothly) {
    const Crashes c = GetParam();
    const std::string toLevel = ToLevel(c.level, c.mode);
    const tracekit::Run first = tracekit::RunScript(toLevel + "dump\n");
    ASSERT_EQ(first.exitCode, 0) << first.error;
    const Json level = OfKind(first, "state").front()["level"];
    std::ostringstream crash;
    for (int i : c.obstacles) {
        const Json& o = level["obstacles"][std::size_t(i)];
        const double ox = o["position"][0], oz = o["position"][2];
        // From the start's side of it, straight at it.
        const double dx = ox - level["start"][0].get<double>(), dz = oz - level["start"][2].get<double>();
        const double d = std::hypot(dx, dz), yaw = std::atan2(dx, dz) * 180 / 3.14159265358979;
        crash << "place " << ox - dx / d * 15 << " " << oz - dz / d * 15 << " " << yaw << "\nframes 1\ndrive 1 0\n"
              << Sampled(7, 1.0 / 60) << "drive 0 0\n";
    }
    const tracekit::Run r = tracekit::RunScript(toLevel + crash.str());
    ASSERT_EQ(r.exitCode, 0) << r.error;
    const std::vector<Json> states = OfKind(r, "state");
    ExpectWatchedWell(Watch(states), int(c.obstacles.size()) * 400);

    // Frame to frame, the camera moves less than a metre, except where the vehicle was put
    // somewhere (by `place`, or back on the route).
    int contacts = 0;
    for (const Json& k : OfKind(r, "contact")) contacts += k["with"] == "Obstacle";
    EXPECT_GE(contacts, int(c.obstacles.size()) - 1) << "the crashes happened";
    for (std::size_t i = 1; i < states.size(); ++i) {
        const Json &a = states[i - 1], &b = states[i];
        if (!a.contains("camera") || !b.contains("camera") || b["f"].get<int>() != a["f"].get<int>() + 1) continue;
        double moved = 0, carMoved = 0;
        for (int k = 0; k < 3; ++k) {
            moved += std::pow(b["camera"]["position"][k].get<double>() - a["camera"]["position"][k].get<double>(), 2);
            carMoved += std::pow(b["vehicle"]["position"][k].get<double>() - a["vehicle"]["position"][k].get<double>(), 2);
        }
        if (std::sqrt(carMoved) > 5) continue;  // put somewhere
        EXPECT_LE(std::sqrt(moved), 1.0) << "at frame " << b["f"];
    }
}

INSTANTIATE_TEST_SUITE_P(Obstacles, CameraInACrash,
                         testing::Values(Crashes{0, "Offroad", {0, 1, 2}}, Crashes{0, "Hills", {0, 1, 2}},
                                         Crashes{0, "Desert", {0, 1, 2}}, Crashes{29, "Offroad", {5}}),
                         [](const auto& p) { return std::string(p.param.mode) + "Level" + std::to_string(p.param.level + 1); });

}  // namespace
