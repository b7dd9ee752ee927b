/*
 * Plays a scenario script line by line against a simulated game and turns what happens into trace
 * records and an exit status. Each line is split, looked up in the command table, parsed against
 * that row's arguments and run as a Runner method, which either changes the simulated world or
 * drives the live session. Without a session, set-up lines write to a store of their own on the
 * same data directory, and starting the game takes over from it. Trace records gather in a buffer
 * until a flush, and time and frame offsets carry the clock across relaunches. The same table
 * produces the usage list and the help text.
 */
#include "app/commands/Sim.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <variant>
#include <vector>

#include <stdlib.h>

#include <nlohmann/json.hpp>

#include "app/audio/Tape.h"
#include "app/commands/Script.h"
#include "app/process/Stop.h"
#include "app/frontend/FrontEnd.h"
#include "app/session/AudioCapture.h"
#include "app/session/Session.h"
#include "engine/Log.h"
#include "engine/Trace.h"
#include "vehicle/Autopilot.h"

namespace app {

namespace {

using script::Arg;
using script::Call;

// One `wait` or `frames` line runs at most an hour of game time, so that a slip of the
// keyboard (or a fuzzed script) cannot keep a run busy for days.
constexpr double kMaxWaitSeconds = 3600;
// 3600 * 60 = 216000 frames, the same hour at the 60 frames a second that RenderFrame steps by.
constexpr long long kMaxFrames = 3600LL * 60;
// Where `place` may put the vehicle, in metres either way.
constexpr double kMaxPlace = 1e6;

// Adding 0.0 turns a negative zero into a plain one: -0.0004 rounds to -0.0 and would print as
// "-0.000", but comes out as "0.000".
std::string Fixed3(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", std::round(v * 1000.0) / 1000.0 + 0.0);
    return buf;
}

}  // namespace

// The state of one run: RunSim makes a Runner, calls Run once and drops it, so nothing here is
// reset for a second script.
class Runner {
public:
    // Both arguments are only referred to, so they must outlive the Runner. A null out runs the
    // script without keeping a trace.
    Runner(const SimOptions& options, std::ostream* out) : options_(options), out_(out) {}

    // Sets up the directory, the tape and the trace hooks, runs the script, then tears down in a
    // fixed order. The first failure decides the result: every later step that can fail changes
    // the exit code only while it is still 0.
    SimResult Run() {
        SimResult result;
        if (!PrepareDataDir(result)) return result;
        if (!options_.audio.empty()) {
            tape_ = std::make_unique<audio::Tape>(options_.audio);
            if (!tape_->ok()) {
                result.exitCode = 1;
                result.error = tape_->error();
                CleanUp();
                return result;
            }
        }
        // This hook and the next hold the Runner's address, so both must be taken down again
        // before Run returns.
        engine::trace::SetSink([this](std::string_view kind, const engine::TraceFields& fields) { Write(kind, fields); });
        engine::trace::SetFlush([this] { Flush(); });
        // Log messages become "log" records in the trace, in order with the other events. The
        // returned id is what removes this sink at the end.
        int fallbackSink = engine::Log().AddSink([](engine::LogLevel level, std::string_view text) {
            engine::trace::Emit("log", {{"level", engine::LogLevelName(level)}, {"text", text}});
        });

        std::istringstream script(options_.script);
        std::string raw;
        int number = 0;
        try {
            // Built before the first line so that a missing renderer fails the run at once instead
            // of at the first frame.
            if (options_.renderWidth > 0) Renderer();
            while (std::getline(script, raw)) {
                ThrowIfStopped();
                // Counted before the split, so lines that hold no command still count and an error
                // names the line as it stands in the script.
                ++number;
                if (auto line = script::Split(raw, number, TakesRest)) Execute(*line);
                // A session can note a failure without throwing it. Looking after each line ends
                // the run at the line where it showed up, with status 1.
                if (session_ && !session_->failure().empty()) throw std::runtime_error(session_->failure());
            }
        } catch (const Stopped& e) {
            // A stop and a script error each have a status of their own; other standard exceptions
            // become 1 in the last handler.
            result.exitCode = StoppedStatus(e.signal);
            result.error = e.what();
        } catch (const script::Error& e) {
            result.exitCode = 2;
            result.error = "line " + std::to_string(e.line) + ": " + e.what;
        } catch (const std::exception& e) {
            result.exitCode = 1;
            result.error = std::string("the run failed: ") + e.what();
        }
        // The closing state record is made after a failed script too. It has to come while the
        // session still exists, or it would describe only the store.
        WriteState();
        // Finish runs whatever the exit code is; only its error gives way to an earlier one. It
        // needs the session alive, because Now() adds the session's time.
        if (tape_ && !tape_->Finish(Now()) && result.exitCode == 0) {
            result.exitCode = 1;
            result.error = tape_->error();
        }
        // Only the last process is counted here; EndProcess has already added those that a
        // relaunch ended.
        if (session_) NoteLostRecords();
        session_.reset();
        if (lostRecords_ > 0 && result.exitCode == 0) {
            // Events that never reached their log are lost data: the run did not do its job.
            result.exitCode = 1;
            result.error = std::to_string(lostRecords_) + " records could not be appended to the event logs in " +
                           dataDir_.string() + " (" + lostReason_ + ")";
        }
        ReleaseRenderer();
        engine::Log().RemoveSink(fallbackSink);
        // From here on nothing traced reaches this Runner, so the buffer holds all there will be
        // when the last flush below writes it.
        engine::trace::SetSink({});
        engine::trace::SetFlush({});
        CleanUp();
        // The flush hook is gone, so the remaining records are written by a direct call. If the
        // trace had already failed there is nothing left to try.
        if (!traceFailed_) {
            try {
                Flush();
            } catch (const engine::TraceWriteError& e) {
                if (result.exitCode == 0) {
                    result.exitCode = 1;
                    result.error = std::string("the run failed: ") + e.what();
                }
            }
        }
        return result;
    }

    // ---- commands ----

    // One row of the command table: what a script line names, what it takes, what runs it
    // and what the command list says of it.
    struct Command {
        std::string_view name;
        std::vector<Arg> args;
        // Run by Execute with arguments already parsed against args, so a handler reads them by
        // their position in that list.
        void (Runner::*run)(const Call&);
        std::string_view help;
    };
    static const std::vector<Command>& Commands();

private:
    // A command whose last argument is the rest of its line, verbatim.
    static bool TakesRest(std::string_view name);
    // The pointer stays valid for the whole program, as the table is a function-local static. An
    // unknown name gives null, which Execute reports as a script error.
    static const Command* Find(std::string_view name) {
        for (const Command& c : Commands())
            if (c.name == name) return &c;
        return nullptr;
    }

    // The line must hold at least one word, since the first is read unchecked as the command's
    // name.
    void Execute(const script::Line& line) {
        const Command* command = Find(line.words[0]);
        if (!command) script::Fail(line.number, "unknown command '" + line.words[0] + "'");
        (this->*command->run)(script::Parse(line, command->args));
    }

    // Set-up of the simulated world.

    void PrefInt(const Call& c) { WritableStore().SetInt(c.Text(0), static_cast<int>(c.Integer(1))); }
    // Both pref lines go through WritableStore, so they change the game's own store while it runs
    // and the set-up store otherwise.
    void PrefString(const Call& c) { WritableStore().SetString(c.Text(0), c.Text(1)); }

    // Sessions are given world_ when they are made, so a change before the launch needs no more
    // than the flag; a running session has to be told.
    void Permission(const Call& c) {
        world_.permissionGranted = c.Text(0) == "granted";
        if (session_) session_->ApplyPermission();
    }

    // Choice gives the index of the word in the table's OneOf list, so outcomes must keep the
    // order ok, fail, never: "fail" is 1 and picks Outcome::Fail.
    static services::sim::Outcome OutcomeOf(const Call& c) {
        using services::sim::Outcome;
        constexpr Outcome outcomes[] = {Outcome::Ok, Outcome::Fail, Outcome::Never};
        return outcomes[c.Choice(0)];
    }
    void Analytics(const Call& c) { world_.services.analytics = OutcomeOf(c); }
    void Messaging(const Call& c) { world_.services.messaging = OutcomeOf(c); }
    void RemoteFetch(const Call& c) { world_.services.remoteFetch = OutcomeOf(c); }
    void Remote(const Call& c) { world_.services.remoteText = c.Text(0); }

    // The table admits only "ok" and "never", so anything but "ok" means the initialisation is not
    // reported.
    void AdsInit(const Call& c) { world_.services.adsInitializes = c.Text(0) == "ok"; }

    // Either setting also cancels an earlier ads-fail for the unit: after "ads-fail banner", the
    // line "ads-fill banner off" leaves banner without fill but no longer listed as a failing
    // load.
    void AdsFill(const Call& c) {
        const std::string& unit = c.Text(0);
        world_.services.fill[unit] = c.Text(1) == "on";
        world_.services.failLoads.erase(unit);
    }

    // timings runs parallel to the table's words on, off, twice, after-close, early: "after-close"
    // is index 3 and picks AfterClose. The entry for "off" is a filler that keeps the later ones
    // aligned, as adsReward is false then.
    void AdsReward(const Call& c) {
        using Timing = services::sim::SimWorld::RewardTiming;
        constexpr Timing timings[] = {Timing::Normal, Timing::Normal, Timing::Twice, Timing::AfterClose,
                                      Timing::Early};
        world_.services.adsReward = c.Text(0) != "off";
        world_.services.rewardTiming = timings[c.Choice(0)];
    }

    // Stays in force, across relaunches too, until an ads-fill line names the same unit.
    void AdsFail(const Call& c) { world_.services.failLoads.insert(c.Text(0)); }

    // The set holds only the silent units, so "normal" takes the unit out, and doing so for one
    // that was never silent changes nothing.
    void AdsShow(const Call& c) {
        const std::string& unit = c.Text(0);
        if (c.Text(1) == "silent") world_.services.silentShows.insert(unit);
        else world_.services.silentShows.erase(unit);
    }

    void AdsThread(const Call& c) {
        using Thread = services::sim::SimWorld::CallbackThread;
        world_.services.callbackThread = c.Text(0) == "main" ? Thread::Main : Thread::Background;
    }

    // Actions.

    void Launch(const Call& c) {
        if (session_) c.Fail("the game is already running (use relaunch)");
        StartGame();
    }

    // With no game running this is a plain launch, so a script may use it as its first action.
    void Relaunch(const Call&) {
        if (session_) EndProcess();
        StartGame();
    }

    void Wait(const Call& c) { Running(c).RunFor(c.Number(0)); }
    void Frames(const Call& c) { Running(c).RunFrames(static_cast<std::uint64_t>(c.Integer(0))); }

    // ARG has no fallback in the table, so Given tells an omitted one from a given one, and an
    // omitted one is passed on as a null pointer.
    void Press(const Call& c) { Check(c, Running(c).Press(c.Text(0), c.Given(1) ? &c.Text(1) : nullptr)); }
    void PressLevel(const Call& c) { Check(c, Running(c).PressLevel(static_cast<int>(c.Integer(0)))); }
    void PressMode(const Call& c) { Check(c, Running(c).PressMode(c.Text(0))); }
    void Back(const Call& c) { Running(c).Back(); }
    void Hit(const Call& c) { Check(c, Running(c).Hit(c.Text(0))); }
    void Finish(const Call& c) { Check(c, Running(c).Finish(c.Text(0))); }

    // The table's fallback of "0" for BRAKE is why the third value is read without asking whether
    // it was given.
    void Drive(const Call& c) { Running(c).Drive(c.Float(0), c.Float(1), c.Float(2)); }

    // The choice is remembered as well as applied, because StartGame engages the autopilot again
    // from autopilot_ for each new session. The line therefore also works before a launch.
    void Autopilot(const Call& c) {
        autopilot_ = c.Text(0) == "on";
        vehicle::Autopilot::Engage(autopilot_);
    }

    void Place(const Call& c) { Check(c, Running(c).Place(c.Float(0), c.Float(1), c.Float(2))); }
    void TakeShot(const Call& c) { Shot(Running(c), c.Text(0)); }
    void PushToken(const Call& c) { Running(c).PushToken(c.Text(0)); }
    void PushMessage(const Call& c) { Running(c).PushMessage(c.Text(0)); }

    void Ghost(const Call& c) {
        const bool shown = c.Text(0) == "on";
        // Before the launch the choice waits in the store, as the toggle leaves it.
        if (session_) session_->Ghost(shown);
        else StoreGhostChoice(WritableStore(), shown);
    }

    void Buttons(const Call& c) { engine::trace::Emit("buttons", {{"names", Running(c).ButtonNames()}}); }
    void Dump(const Call&) { WriteState(); }

    // What the game said was wrong with the action (empty: nothing) ends the run here.
    static void Check(const Call& c, const std::string& wrong) {
        // Checked actions return their complaint as text; failing through the call ties it to the
        // script line that asked.
        if (!wrong.empty()) c.Fail(wrong);
    }

    Session& Running(const Call& c) {
        // Fail is relied on not to return, as the next line dereferences session_.
        if (!session_) c.Fail("the game is not running (launch first)");
        return *session_;
    }
    // The running game's store when there is one, otherwise a set-up store opened on first need
    // and kept for later lines. The reference goes stale at the next launch or relaunch, so
    // callers use it at once and do not keep it.
    engine::Store& Store() {
        if (session_) return session_->store();
        if (!offlineStore_) offlineStore_ = engine::Store::Open(dataDir_, StoreLinesToStderr());
        return *offlineStore_;
    }

    // The store that set-up lines write into; one that refused its file fails the run.
    engine::Store& WritableStore() {
        // A refused store is thrown as a general failure and so ends the run with status 1, not
        // with the script error status 2.
        engine::Store& store = Store();
        if (store.mode() == engine::Store::Mode::Refused)
            throw std::runtime_error("the store " + store.path().string() + " cannot be opened");
        return store;
    }

    void StartGame() {
        // The game opens the store itself. What the set-up lines wrote that did not reach
        // the disk (a full disk, a store that keeps no file) would be lost with this store:
        // it goes into the game's store before the game reads it.
        std::vector<engine::Store::Entry> unsaved;
        // Taken out before the reset below destroys the store that holds these entries.
        if (offlineStore_) unsaved = offlineStore_->Unsaved();
        // Closed before the session is made, so that two stores are not open on the same data
        // directory at once.
        offlineStore_.reset();
        session_ = std::make_unique<Session>(SessionConfig{dataDir_, options_.seed, options_.assetsDir}, world_);
        for (const auto& e : unsaved) {
            // An entry that is not an int has to be a string; std::get would throw for anything
            // else.
            if (const int* i = std::get_if<int>(&e.value)) session_->store().SetInt(e.key, *i);
            else session_->store().SetString(e.key, std::get<std::string>(e.value));
        }
        vehicle::Autopilot::Engage(autopilot_);  // the driver stays on across a relaunch too
        session_->Launch();
        if (tape_) {
            // What the launch itself started sounds from its own moment on.
            tape_->Frame(Now(), CaptureAudio(session_->engine(), audio::ClipBank::Shared()));
        }
        // The hook is set after Launch, which is why the tape gets a separate first frame above.
        // Without a tape or a render size there is nothing to do for each frame and no hook is
        // set.
        if (tape_ || options_.renderWidth > 0) {
            session_->SetFrameHook([this] {
                if (tape_) tape_->Frame(Now(), CaptureAudio(session_->engine(), audio::ClipBank::Shared()));
                if (options_.renderWidth > 0) RenderFrame();
            });
        }
    }

    void NoteLostRecords() {
        // Totals add up over processes while the reason stays that of the first loss: 2 records
        // lost before a relaunch and 3 after it are reported as 5 with the first reason.
        if (session_->lostRecords() == 0) return;
        if (lostReason_.empty()) lostReason_ = session_->lostReason();
        lostRecords_ += session_->lostRecords();
    }

    // Everything that reads the session comes before the reset. Once the offsets are raised, Now()
    // would count the ending session twice, so nothing may be traced between those lines and the
    // reset. A session ended at 12.5 s makes the next one's 2 s read as 14.5.
    void EndProcess() {
        if (tape_) tape_->EndProcess(Now());
        NoteLostRecords();
        timeOffset_ += session_->time();
        frameOffset_ += session_->frames();
        session_.reset();
    }

    // ---- rendering ----

    OffscreenScreen& Renderer() {
        // Made on first use and kept for the rest of the run. Width and height fall back
        // separately, so a width of 800 with no height gives 800x720.
        if (!renderer_) {
            const int w = options_.renderWidth > 0 ? options_.renderWidth : 1280;
            const int h = options_.renderHeight > 0 ? options_.renderHeight : 720;
            std::string why;
            // No front end, a front end without an offscreen factory and a factory that returns
            // nothing all end at the one throw below, with why as the reason.
            const FrontEnd* frontEnd = LoadFrontEnd(why);
            if (frontEnd && !frontEnd->offscreen)
                why = "this build has no OpenGL renderer (SDL2, libepoxy or glm missing)";
            else if (frontEnd)
                renderer_ = frontEnd->offscreen(w, h, why);
            if (!renderer_) throw std::runtime_error("no renderer: " + why);
        }
        return *renderer_;
    }
    // Each frame is rendered as a fixed sixtieth of a second, whatever the real time spent on it.
    void RenderFrame() { Renderer().Render(*session_, 1.0 / 60.0); }
    void Shot(Session& session, const std::string& file) {
        std::string why;
        if (!Renderer().Shot(session, file, why)) throw std::runtime_error(why);
    }
    void ReleaseRenderer() { renderer_.reset(); }
    std::unique_ptr<OffscreenScreen> renderer_;

    // ---- trace ----

    // Game time of the run: it goes on across relaunches.
    double Now() const { return timeOffset_ + (session_ ? session_->time() : 0.0); }

    // A record is one line, held back until the next flush (before the next frame, and at
    // the end of the run), so that only whole lines ever reach the file.
    void Write(std::string_view kind, const engine::TraceFields& fields) {
        // With no stream, or after a failed write, records are dropped here so that the buffer
        // cannot grow without ever being emptied.
        if (!out_ || traceFailed_) return;
        const double t = Now();
        const std::uint64_t f = frameOffset_ + (session_ ? session_->frames() : 0);
        pending_ += "{\"t\":";
        pending_ += Fixed3(t);
        pending_ += ",\"f\":";
        pending_ += std::to_string(f);
        pending_ += ",\"k\":";
        // Passing the kind through a JSON string adds the quotes and escapes whatever needs it.
        pending_ += engine::TraceFields(std::string(kind)).dump();
        // The replace handler swaps invalid UTF-8 for a replacement character; the default one
        // would throw and lose the record.
        const std::string body = fields.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        // The fields are spliced in without their own braces, so they must be a JSON object.
        // {"text":"hi"} adds ,"text":"hi" after the kind, while an empty {} is just two characters
        // and adds nothing, not even the comma.
        if (body.size() > 2) {
            pending_ += ',';
            pending_.append(body, 1, body.size() - 2);
        }
        pending_ += "}\n";
    }

    // The buffer is cleared before the stream is checked, and traceFailed_ is set before the
    // throw. Later writes and flushes during the teardown then do nothing instead of failing
    // again.
    void Flush() {
        if (!out_ || traceFailed_ || pending_.empty()) return;
        out_->write(pending_.data(), static_cast<std::streamsize>(pending_.size()));
        out_->flush();
        pending_.clear();
        if (!*out_) {
            traceFailed_ = true;
            throw engine::TraceWriteError("the trace cannot be written");
        }
    }

    // Without a session the record has a null scene, the stored prefs and an empty active list, so
    // a script that never launches still ends with a state record. Reading the prefs may open the
    // set-up store.
    void WriteState() {
        engine::TraceFields state;
        if (session_) {
            state = session_->State();
        } else {
            state["scene"] = nullptr;
            state["prefs"] = PrefsOf(Store());
            state["active"] = engine::TraceFields::array();
        }
        engine::trace::Emit("state", std::move(state));
    }

    // ---- data directory ----

    bool PrepareDataDir(SimResult& result) {
        std::error_code ec;
        if (options_.dataDir.empty()) {
            // mkdtemp makes a directory that did not exist before, so nothing a crashed
            // earlier run left behind (under a reused process id, say) leaks into this one.
            std::string pattern = (std::filesystem::temp_directory_path(ec) / "dustline-sim-XXXXXX").string();
            // mkdtemp replaces the XXXXXX in place, so pattern must be writable and holds the real
            // name only after the call. ec is tested first, so no directory is made from a failed
            // temporary path.
            if (ec || !::mkdtemp(pattern.data())) {
                result.exitCode = 1;
                result.error = "cannot make a temporary data directory";
                return false;
            }
            dataDir_ = pattern;
            // Only a directory made here is removed at the end; one named in the options is left
            // in place.
            removeDataDir_ = true;
        } else {
            dataDir_ = options_.dataDir;
        }
        // An existing directory is no error here. The is_directory test catches a path that exists
        // as something else.
        std::filesystem::create_directories(dataDir_, ec);
        if (ec || !std::filesystem::is_directory(dataDir_)) {
            result.exitCode = 1;
            result.error = "cannot use the data directory " + dataDir_.string();
            return false;
        }
        return true;
    }

    // The store is closed before its directory goes, and Run has dropped the session by then. A
    // removal that fails is ignored and does not change the run's result.
    void CleanUp() {
        offlineStore_.reset();
        if (removeDataDir_) {
            std::error_code ec;
            std::filesystem::remove_all(dataDir_, ec);
        }
    }

    const SimOptions& options_;
    std::ostream* out_;
    std::filesystem::path dataDir_;
    bool removeDataDir_ = false;
    // Outlives the sessions, so what the set-up lines chose still holds after a relaunch.
    WorldSettings world_;
    bool autopilot_ = false;
    std::unique_ptr<engine::Store> offlineStore_;
    std::unique_ptr<audio::Tape> tape_;
    std::unique_ptr<Session> session_;
    // Time and frames of the sessions that have already ended; the live session's own are added
    // when a record is made.
    double timeOffset_ = 0;
    std::uint64_t frameOffset_ = 0;
    std::string pending_;  // whole lines not yet written out
    std::uint64_t lostRecords_ = 0;  // event records the disk refused, over every process
    std::string lostReason_;
    bool traceFailed_ = false;
};

// The script's commands, in the order docs/automation.md lists them.
const std::vector<Runner::Command>& Runner::Commands() {
    using namespace script;
    // The three ad commands that name a unit share this list, so they accept the same words.
    const auto unit = [] { return OneOf("UNIT", {"inter1", "inter2", "rewarded", "appopen", "banner", "mrec"}); };
    // Built on the first call. The order of arguments and of the words in a OneOf is part of the
    // contract with the handlers: they read arguments by position, and OutcomeOf and AdsReward
    // index arrays by the choice.
    static const std::vector<Command> table = {
        // Set-up of the simulated world.
        {"pref-int", {Word("KEY"), Int32("N", "a 32-bit integer")}, &Runner::PrefInt,
         "store integer N under KEY in the persistent store"},
        {"pref-string", {Word("KEY"), Rest("TEXT")}, &Runner::PrefString,
         "store TEXT (the rest of the line) under KEY"},
        {"permission", {OneOf({"granted", "denied"})}, &Runner::Permission,
         "state of the notification permission (default denied)"},
        {"analytics", {OneOf({"ok", "fail", "never"})}, &Runner::Analytics,
         "outcome of the analytics dependency check (default ok)"},
        {"messaging", {OneOf({"ok", "fail", "never"})}, &Runner::Messaging,
         "outcome of the push-messaging dependency check (default ok)"},
        {"remote", {Rest("TEXT")}, &Runner::Remote, "the server value of the remote parameter \"Ridge_320\""},
        {"remote-fetch", {OneOf({"ok", "fail", "never"})}, &Runner::RemoteFetch,
         "how the remote fetch completes (default ok)"},
        {"ads-init", {OneOf({"ok", "never"})}, &Runner::AdsInit,
         "whether the ad SDK reports initialisation (default ok)"},
        {"ads-fill", {unit(), OneOf({"on", "off"})}, &Runner::AdsFill, "whether loads of UNIT succeed (default on)"},
        {"ads-reward", {OneOf({"on", "off", "twice", "after-close", "early"})}, &Runner::AdsReward,
         "whether and when a shown rewarded video reports its reward (default on)"},
        {"ads-fail", {unit()}, &Runner::AdsFail, "loads of UNIT report a load failure"},
        {"ads-show", {unit(), OneOf({"normal", "silent"})}, &Runner::AdsShow,
         "silent: UNIT reports ready, but a show of it does nothing (default normal)"},
        {"ads-thread", {OneOf({"main", "background"})}, &Runner::AdsThread,
         "the thread the simulated SDKs raise their callbacks on (default main)"},
        // Actions.
        {"launch", {}, &Runner::Launch, "start the game"},
        {"relaunch", {}, &Runner::Relaunch, "end the game as a process exit would and launch it again"},
        {"wait", {Seconds("SECONDS", kMaxWaitSeconds)}, &Runner::Wait,
         "run frames until SECONDS more of game time have passed"},
        {"frames", {Count("N", "a frame count", kMaxFrames)}, &Runner::Frames, "run N frames"},
        {"press", {Word("OP"), Optional(Word("ARG"))}, &Runner::Press,
         "click the one active button bound to operation OP (with ARG)"},
        {"press-level", {Int32("N", "a level index")}, &Runner::PressLevel, "click the level button whose index is N"},
        {"press-mode", {Word("NAME")}, &Runner::PressMode, "click the mode button whose mode name is NAME"},
        {"back", {}, &Runner::Back, "the back key goes down in the next frame"},
        {"hit", {Optional(Word("TAG"), "Obstacle")}, &Runner::Hit,
         "a trigger contact begins between the player vehicle and a collider tagged TAG"},
        {"finish", {Optional(Word("TAG"), "Player")}, &Runner::Finish,
         "a collider tagged TAG enters the finish trigger"},
        {"drive", {Number("THROTTLE", -1, 1), Number("STEER", -1, 1), Optional(Number("BRAKE", 0, 1), "0")},
         &Runner::Drive, "hold the player's driving inputs from the next frame on"},
        {"autopilot", {OneOf({"on", "off"})}, &Runner::Autopilot, "the game's own driver drives the level's route"},
        {"place", {Number("X", -kMaxPlace, kMaxPlace), Number("Z", -kMaxPlace, kMaxPlace),
                   Number("YAW", -kMaxPlace, kMaxPlace)},
         &Runner::Place, "put the player vehicle at rest at ground position (X, Z), heading YAW degrees"},
        {"shot", {Word("FILE")}, &Runner::TakeShot, "render the current frame and write it to FILE as a PNG"},
        {"push-token", {Rest("TEXT")}, &Runner::PushToken, "the messaging service raises its token event"},
        {"push-message", {Rest("SENDER")}, &Runner::PushMessage, "the messaging service raises its message event"},
        {"ghost", {OneOf({"on", "off"})}, &Runner::Ghost, "the level's ghost of the best run is replayed or not"},
        {"buttons", {}, &Runner::Buttons, "write a buttons record listing what press can click now"},
        {"dump", {}, &Runner::Dump, "write a state record"},
    };
    return table;
}

// Asked while a line is being split, before Execute looks the command up. An unknown name answers
// false, so the line is split as usual and Execute reports it.
bool Runner::TakesRest(std::string_view name) {
    const Command* command = Find(name);
    return command && !command->args.empty() && command->args.back().kind == Arg::Kind::Rest;
}

std::vector<std::string> ScriptCommands() {
    std::vector<std::string> usages;
    for (const Runner::Command& c : Runner::Commands()) usages.push_back(script::Usage(c.name, c.args));
    return usages;
}

std::string ScriptHelp() {
    // The help starts at the longest usage plus 4: two for the indent and two for the gap. A
    // longest usage of 30 characters gives column 34.
    std::size_t column = 0;
    for (const std::string& usage : ScriptCommands()) column = std::max(column, usage.size() + 4);
    std::string text = "Script commands, one a line ('#' starts a comment):\n";
    for (const Runner::Command& c : Runner::Commands()) {
        std::string line = "  " + script::Usage(c.name, c.args);
        // Only ever pads, since column is at least two more than the indented usage.
        line.resize(column, ' ');
        line += c.help;
        // Only arguments with a fallback are mentioned: hit gains "(TAG defaults to Obstacle)",
        // while the optional ARG of press has none and adds nothing.
        for (const Arg& a : c.args)
            if (a.fallback) line += " (" + a.name + " defaults to " + *a.fallback + ")";
        text += line + '\n';
    }
    return text;
}

SimResult RunSim(const SimOptions& options, std::ostream* trace) { return Runner(options, trace).Run(); }

}  // namespace app
