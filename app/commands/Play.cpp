/*
 * Opens the game in a window when a display and front end are at hand, and otherwise runs a fixed
 * demo that presses the game's buttons one after another. During the demo a trace sink gathers
 * records stamped with game time. The drive to the finish polls those records to learn when the
 * level is complete, and the closing summary is built from them and the stored progress. The sink
 * reads the session through a shared pointer, so that pointer must be cleared before the session
 * is destroyed.
 */
#include "app/commands/Play.h"

#include <cstdlib>
#include <iostream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app/process/Display.h"
#include "app/session/Session.h"
#include "app/frontend/FrontEnd.h"
#include "engine/Trace.h"
#include "vehicle/Autopilot.h"

namespace app {

namespace {

struct Record {
    double t;
    std::string kind;
    nlohmann::ordered_json fields;
};

// What a demo run did, in the order it happened.
class Recorder {
public:
    // The sink captures `this`, so a Recorder must stay where it was built until its destructor
    // clears the sink. Records that arrive while no session is set are stamped 0.
    explicit Recorder(const Session*& session) : session_(session) {
        engine::trace::SetSink([this](std::string_view kind, const engine::TraceFields& fields) {
            records_.push_back({session_ ? session_->time() : 0.0, std::string(kind), fields});
        });
    }
    ~Recorder() { engine::trace::SetSink({}); }
    const std::vector<Record>& records() const { return records_; }

private:
    // A reference to the caller's pointer, not a copy: the recorder is built before the session
    // exists and sees it once the pointer is set.
    const Session*& session_;
    std::vector<Record> records_;
};

// Compares whole names, so a button listed together with its argument is not found by its
// operation alone.
bool IsActive(Session& s, const std::string& op) {
    for (auto& name : s.ButtonNames())
        if (name.get<std::string>() == op) return true;
    return false;
}

// A refused press is printed in brackets after the step and the demo goes on. No game time passes
// here; the caller runs the session on afterwards.
void Step(Session& s, std::ostream& out, const std::string& what, const std::string& op,
          const std::string* arg = nullptr) {
    const std::string err = s.Press(op, arg);
    out << "  " << what << (err.empty() ? "" : "  (" + err + ")") << "\n";
}

// Goes through the records once per heading, so scenes, windows and events each keep the order
// they happened in. The records are const, so [] cannot add a missing key: a scene must carry
// "index" and an event "name".
void Summarise(const std::vector<Record>& records, const nlohmann::ordered_json& prefs, std::ostream& out) {
    static const std::map<std::string, std::string> windows = {
        {"MM_ST", "main menu"}, {"CS_ST", "showroom"}, {"MS_ST", "mode selection"}, {"LS_ST", "level selection"}};
    const char* sceneNames[] = {"first scene", "menu", "level"};

    out << "\nScenes:";
    for (auto& r : records)
        if (r.kind == "scene") {
            int i = r.fields["index"].get<int>();
            out << "  " << (i >= 0 && i < 3 ? sceneNames[i] : "?") << " (" << static_cast<int>(r.t) << " s)";
        }
    out << "\nWindows:";
    for (auto& r : records)
        if (r.kind == "event")
            if (auto it = windows.find(r.fields["name"].get<std::string>()); it != windows.end()) out << "  " << it->second;
    out << "\nEvents:";
    for (auto& r : records)
        if (r.kind == "event" && r.fields["name"] != "ad_impression") out << " " << r.fields["name"].get<std::string>();
    std::map<std::string, int> ads;
    int impressions = 0;
    for (auto& r : records) {
        // Counted in a sorted map, so the operations print in alphabetical order, not in order of
        // time.
        if (r.kind == "ad") ++ads[r.fields["op"].get<std::string>()];
        if (r.kind == "attribution") ++impressions;
    }
    out << "\nAd requests:";
    for (auto& [op, n] : ads) out << " " << op << " (" << n << ")";
    out << "\nPaid impressions reported: " << impressions;
    out << "\nStored progress:";
    for (auto it = prefs.begin(); it != prefs.end(); ++it) {
        if (it.key() == "Ridge_320") continue;
        // dump() writes the value as JSON, so a stored text keeps its quotes.
        out << " " << it.key() << "=" << it.value().dump();
    }
    out << "\n";
}

// The game's own driver takes the wheel until the level is complete (or a few minutes
// have passed).
void DriveToTheFinish(Session& s, const Recorder& recorder, std::ostream& out) {
    // Searches the records of the whole run, so a level completed before this call would end the
    // drive at once.
    auto completed = [&] {
        for (auto& r : recorder.records())
            if (r.kind == "event" && r.fields["name"].get<std::string>().rfind("LVL_CMP_", 0) == 0) return true;
        return false;
    };
    // The limit of 300 s is game time. Completion is looked for between steps of half a second, so
    // the time printed can be a little later than the event itself.
    const double start = s.time();
    vehicle::Autopilot::Engage(true);
    while (!completed() && s.time() - start < 300) s.RunFor(0.5);
    // The switch is static and not tied to the session, so it is turned off here or the autopilot
    // would still be engaged for level 2.
    vehicle::Autopilot::Engage(false);
    char took[64];
    std::snprintf(took, sizeof took, "%.0f s", s.time() - start);
    out << "  drives to the finish" << (completed() ? std::string(" (the autopilot, ") + took + ")" : " (not reached)")
        << "\n";
    // What the run earned, as the level-complete panel shows it.
    for (auto& r : recorder.records()) {
        // Fields absent from a result print as 0, and without "best" no new best is claimed.
        if (r.kind != "result") continue;
        const int stars = r.fields.value("stars", 0);
        char line[160];
        std::snprintf(line, sizeof line, "  earns %d of 3 stars and %d coins in %.3f s%s\n", stars, r.fields.value("coins", 0),
                      r.fields.value("time", 0.0), r.fields.value("best", false) ? ", a new best" : "");
        out << line;
    }
}

// The directory the demo plays in: the player's own (--data), or a new private one that
// goes when the run ends (mkdtemp: no name another user could have made first, or planted
// links in).
struct DemoDir {
    std::filesystem::path path;
    bool made = false;
    std::string error;
    // Runs for every copy too, so a DemoDir is handed on by reference: a copy going out of scope
    // would delete the directory still in use. The error_code keeps a failed removal from throwing
    // out of the destructor.
    ~DemoDir() {
        std::error_code ec;
        if (made) std::filesystem::remove_all(path, ec);
    }
};

void PrepareDemoDir(const PlayOptions& options, DemoDir& dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (options.dataDir.empty()) {
        // mkdtemp replaces the six X in place, so the string holds the real path afterwards.
        std::string pattern = (fs::temp_directory_path(ec) / "dustline-play-XXXXXX").string();
        if (ec || !::mkdtemp(pattern.data())) {
            dir.error = "cannot make a temporary data directory";
            return;
        }
        dir.path = pattern;
        dir.made = true;
        return;
    }
    dir.path = options.dataDir;
    // A directory that is already there is no error, so earlier progress in it is played on.
    fs::create_directories(dir.path, ec);
    if (ec || !fs::is_directory(dir.path)) dir.error = "cannot use the data directory " + dir.path.string();
}

int PlayDemo(const PlayOptions& options, std::ostream& out) {
    // Declared first so that it is destroyed last: the session has closed before the directory is
    // removed.
    DemoDir dir;
    PrepareDemoDir(options, dir);
    if (!dir.error.empty()) {
        std::cerr << "dustline play: " << dir.error << "\n";
        return 1;
    }

    WorldSettings world;
    const Session* current = nullptr;
    Recorder recorder(current);
    int status = 0;
    {
        // The inner scope ends the session while the recorder is still alive. Within it `forget`
        // is declared after `s`, so the pointer is cleared before the session's own destructor
        // runs.
        Session s({dir.path, 1, {}}, world);
        current = &s;
        // The recorder stops reading the session before it goes, however the run ends.
        struct Forget {
            const Session*& session;
            ~Forget() { session = nullptr; }
        } forget{current};
        if (!s.failure().empty()) {
            // Progress that cannot be read is not played over (the store said why).
            std::cerr << "dustline play: " << s.failure() << "\n";
            return 1;
        }
        out << "Dustline demo run (headless)" << std::endl;
        s.Launch();
        s.RunFor(1);
        // Pressed only when it is on offer, since a directory with earlier progress may not ask
        // again.
        if (IsActive(s, "OnClickYes")) Step(s, out, "agrees to the terms", "OnClickYes");
        s.RunFor(12);
        Step(s, out, "opens the showroom", "SwitchToCarSelectionFromMainMenu");
        s.RunFor(3);
        const std::string next = "1";
        Step(s, out, "steps to the next vehicle", "SwapModel", &next);
        if (IsActive(s, "BuyWithCoins")) Step(s, out, "buys it with coins", "BuyWithCoins");
        Step(s, out, "confirms the vehicle", "SetmodelID");
        s.RunFor(3);
        out << "  picks the mode Offroad" << (s.PressMode("Offroad").empty() ? "" : " (no button)") << "\n";
        s.RunFor(3);
        // Levels are indexed from 0, so index 0 is the one printed as level 1. An empty return
        // means the press was accepted.
        out << "  plays level 1" << (s.PressLevel(0).empty() ? "" : " (no button)") << "\n";
        DriveToTheFinish(s, recorder, out);
        s.RunFor(11);
        if (IsActive(s, "CloseGiveAwayCarPanel")) Step(s, out, "closes the giveaway offer", "CloseGiveAwayCarPanel");
        s.RunFor(1);
        Step(s, out, "goes on to level 2", "Continue");
        s.RunFor(8);
        Summarise(recorder.records(), PrefsOf(s.store()), out);
        // Lost records make the exit status 1, but only after the whole account has been printed.
        if (s.lostRecords() > 0) {
            std::cerr << "dustline play: " << s.lostRecords() << " records could not be appended to the event logs ("
                      << s.lostReason() << ")\n";
            status = 1;
        }
    }
    return status;
}

}  // namespace

// A status of 0 or more from the window is final. A negative one, or a front end with no
// runWindow, falls through to the demo without a message.
int Play(const PlayOptions& options, std::ostream& out) {
    if (!options.headless && DisplayAvailable()) {
        std::string why;
        const FrontEnd* frontEnd = LoadFrontEnd(why);
        if (!frontEnd) std::cerr << "dustline play: " << why << "; playing the demo headless\n";
        else if (frontEnd->runWindow)
            if (const int status = frontEnd->runWindow(options.dataDir, out); status >= 0) return status;
    }
    return PlayDemo(options, out);
}

}  // namespace app
