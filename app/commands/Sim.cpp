#include "app/commands/Sim.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <variant>
#include <vector>

#include <stdlib.h>

#include "app/session/Session.h"
#include "app/commands/Stop.h"
#include "app/audio/Tape.h"
#include "app/frontend/FrontEnd.h"
#include "engine/Log.h"
#include "engine/Portable.h"
#include "engine/Trace.h"
#include "vehicle/Autopilot.h"

namespace app {

namespace {

struct ScriptError {
    int line;
    std::string what;
};

// One command line, split into words; `rest` is the verbatim text after the first word.
struct Line {
    int number = 0;
    std::vector<std::string> words;
    std::string rest;
};

bool IsVerbatim(const std::string& command) {
    return command == "remote" || command == "pref-string" || command == "push-token" ||
           command == "push-message";
}

std::optional<Line> Split(const std::string& raw, int number) {
    std::string text = raw;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos || text[first] == '#') return std::nullopt;
    Line line;
    line.number = number;
    const auto end = text.find_first_of(" \t", first);
    const std::string command = text.substr(first, end == std::string::npos ? std::string::npos : end - first);
    line.words.push_back(command);
    std::string tail = end == std::string::npos ? std::string() : text.substr(end + 1);
    if (IsVerbatim(command)) {
        line.rest = tail;  // the last argument is the rest of the line, verbatim
        std::istringstream in(tail);
        std::string w;
        while (in >> w) line.words.push_back(w);
        return line;
    }
    if (auto hash = tail.find('#'); hash != std::string::npos) tail.erase(hash);
    std::istringstream in(tail);
    std::string w;
    while (in >> w) line.words.push_back(w);
    return line;
}

bool ParseInt(const std::string& s, long long& out) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

// One `wait` or `frames` line runs at most an hour of game time, so that a slip of the
// keyboard (or a fuzzed script) cannot keep a run busy for days.
constexpr double kMaxWaitSeconds = 3600;
constexpr long long kMaxFrames = 3600LL * 60;

bool ParseSeconds(const std::string& s, double& out) {
    auto [p, ec] = engine::FromChars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size() && std::isfinite(out) && out >= 0 &&
           out <= kMaxWaitSeconds;
}

// What an error line echoes of the script stays one line of printable text: control and
// non-ASCII bytes (NUL, escape sequences, binary) are written as \xNN, a backslash as \\,
// and a very long text is cut.
std::string Printable(std::string_view text) {
    constexpr std::size_t kMaxLength = 400;
    std::string out;
    for (unsigned char c : text.substr(0, kMaxLength)) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c >= 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    if (text.size() > kMaxLength) out += "...";
    return out;
}

std::string Fixed3(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", std::round(v * 1000.0) / 1000.0 + 0.0);
    return buf;
}

}  // namespace

class Runner {
public:
    Runner(const SimOptions& options, std::ostream* out) : options_(options), out_(out) {}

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
        engine::trace::SetSink([this](std::string_view kind, const engine::TraceFields& fields) { Write(kind, fields); });
        engine::trace::SetFlush([this] { Flush(); });
        int fallbackSink = engine::Log().AddSink([](engine::LogLevel level, std::string_view text) {
            engine::trace::Emit("log", {{"level", engine::LogLevelName(level)}, {"text", text}});
        });

        std::istringstream script(options_.script);
        std::string raw;
        int number = 0;
        try {
            if (options_.renderWidth > 0) Renderer();
            while (std::getline(script, raw)) {
                ThrowIfStopped();
                ++number;
                if (auto line = Split(raw, number)) Execute(*line);
                if (session_ && !session_->failure().empty()) throw std::runtime_error(session_->failure());
            }
        } catch (const Stopped& e) {
            result.exitCode = StoppedStatus(e.signal);
            result.error = e.what();
        } catch (const ScriptError& e) {
            result.exitCode = 2;
            result.error = "line " + std::to_string(e.line) + ": " + e.what;
        } catch (const std::exception& e) {
            result.exitCode = 1;
            result.error = std::string("the run failed: ") + e.what();
        }
        WriteState();
        if (tape_ && !tape_->Finish(Now()) && result.exitCode == 0) {
            result.exitCode = 1;
            result.error = tape_->error();
        }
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
        engine::trace::SetSink({});
        engine::trace::SetFlush({});
        CleanUp();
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

private:
    // ---- commands ----

    void Execute(const Line& line) {
        const std::string& c = line.words[0];
        const auto args = line.words.size() - 1;
        auto want = [&](std::size_t min, std::size_t max) {
            if (args < min || args > max) Fail(line, "'" + c + "' takes " + CountText(min, max));
        };
        if (c == "pref-int") {
            want(2, 2);
            long long v = 0;
            if (!ParseInt(line.words[2], v) || v < INT32_MIN || v > INT32_MAX)
                Fail(line, "'" + line.words[2] + "' is not a 32-bit integer");
            WritableStore().SetInt(line.words[1], static_cast<int>(v));
        } else if (c == "pref-string") {
            if (args < 1) Fail(line, "'pref-string' takes a key and a text");
            // The key is the first word; the text is the rest of the line after it, verbatim.
            const std::string& key = line.words[1];
            std::string text = line.rest.substr(line.rest.find(key) + key.size());
            if (!text.empty() && (text[0] == ' ' || text[0] == '\t')) text.erase(0, 1);
            WritableStore().SetString(key, text);
        } else if (c == "permission") {
            want(1, 1);
            world_.permissionGranted = Choice(line, line.words[1], {"granted", "denied"}) == 0;
            if (session_) session_->ApplyPermission();
        } else if (c == "analytics" || c == "messaging" || c == "remote-fetch") {
            want(1, 1);
            using services::sim::Outcome;
            constexpr Outcome outcomes[] = {Outcome::Ok, Outcome::Fail, Outcome::Never};
            const Outcome outcome = outcomes[Choice(line, line.words[1], {"ok", "fail", "never"})];
            (c == "analytics" ? world_.services.analytics
                              : c == "messaging" ? world_.services.messaging : world_.services.remoteFetch) = outcome;
        } else if (c == "remote") {
            world_.services.remoteText = line.rest;
        } else if (c == "ads-init") {
            want(1, 1);
            world_.services.adsInitializes = Choice(line, line.words[1], {"ok", "never"}) == 0;
        } else if (c == "ads-fill") {
            want(2, 2);
            const std::string& unit = Unit(line, line.words[1]);
            world_.services.fill[unit] = Choice(line, line.words[2], {"on", "off"}) == 0;
            world_.services.failLoads.erase(unit);
        } else if (c == "ads-reward") {
            want(1, 1);
            using Timing = services::sim::SimWorld::RewardTiming;
            const int choice = Choice(line, line.words[1], {"on", "off", "twice", "after-close", "early"});
            constexpr Timing timings[] = {Timing::Normal, Timing::Normal, Timing::Twice, Timing::AfterClose,
                                          Timing::Early};
            world_.services.adsReward = choice != 1;
            world_.services.rewardTiming = timings[choice];
        } else if (c == "ads-fail") {
            want(1, 1);
            world_.services.failLoads.insert(Unit(line, line.words[1]));
        } else if (c == "ads-show") {
            want(2, 2);
            const std::string& unit = Unit(line, line.words[1]);
            if (Choice(line, line.words[2], {"normal", "silent"}) == 1) world_.services.silentShows.insert(unit);
            else world_.services.silentShows.erase(unit);
        } else if (c == "ads-thread") {
            want(1, 1);
            using Thread = services::sim::SimWorld::CallbackThread;
            world_.services.callbackThread =
                Choice(line, line.words[1], {"main", "background"}) == 0 ? Thread::Main : Thread::Background;
        } else if (c == "launch") {
            want(0, 0);
            if (session_) Fail(line, "the game is already running (use relaunch)");
            Launch();
        } else if (c == "relaunch") {
            want(0, 0);
            if (session_) EndProcess();
            Launch();
        } else if (c == "wait") {
            want(1, 1);
            double seconds = 0;
            if (!ParseSeconds(line.words[1], seconds))
                Fail(line, "'" + line.words[1] + "' is not a number of seconds from 0 to " +
                               std::to_string(static_cast<int>(kMaxWaitSeconds)));
            Running(line).RunFor(seconds);
        } else if (c == "frames") {
            want(1, 1);
            long long n = 0;
            if (!ParseInt(line.words[1], n) || n < 0 || n > kMaxFrames)
                Fail(line, "'" + line.words[1] + "' is not a frame count from 0 to " + std::to_string(kMaxFrames));
            Running(line).RunFrames(static_cast<std::uint64_t>(n));
        } else if (c == "press") {
            want(1, 2);
            std::string err = Running(line).Press(line.words[1], args == 2 ? &line.words[2] : nullptr);
            if (!err.empty()) Fail(line, err);
        } else if (c == "press-level") {
            want(1, 1);
            long long n = 0;
            if (!ParseInt(line.words[1], n) || n < INT32_MIN || n > INT32_MAX)
                Fail(line, "'" + line.words[1] + "' is not a level index");
            std::string err = Running(line).PressLevel(static_cast<int>(n));
            if (!err.empty()) Fail(line, err);
        } else if (c == "press-mode") {
            want(1, 1);
            std::string err = Running(line).PressMode(line.words[1]);
            if (!err.empty()) Fail(line, err);
        } else if (c == "back") {
            want(0, 0);
            Running(line).Back();
        } else if (c == "hit" || c == "finish") {
            want(0, 1);
            const std::string tag = args == 1 ? line.words[1] : (c == "hit" ? "Obstacle" : "Player");
            std::string err = c == "hit" ? Running(line).Hit(tag) : Running(line).Finish(tag);
            if (!err.empty()) Fail(line, err);
        } else if (c == "drive") {
            want(2, 3);
            const float throttle = Number(line, line.words[1], "THROTTLE", -1, 1);
            const float steer = Number(line, line.words[2], "STEER", -1, 1);
            const float brake = args == 3 ? Number(line, line.words[3], "BRAKE", 0, 1) : 0.0f;
            Running(line).Drive(throttle, steer, brake);
        } else if (c == "place") {
            want(3, 3);
            const float x = Number(line, line.words[1], "X", -1e6, 1e6);
            const float z = Number(line, line.words[2], "Z", -1e6, 1e6);
            const float yaw = Number(line, line.words[3], "YAW", -1e6, 1e6);
            std::string err = Running(line).Place(x, z, yaw);
            if (!err.empty()) Fail(line, err);
        } else if (c == "push-token" || c == "push-message") {
            if (c == "push-token") Running(line).PushToken(line.rest);
            else Running(line).PushMessage(line.rest);
        } else if (c == "autopilot") {
            want(1, 1);
            autopilot_ = Choice(line, line.words[1], {"on", "off"}) == 0;
            vehicle::Autopilot::Engage(autopilot_);
        } else if (c == "ghost") {
            want(1, 1);
            const bool shown = Choice(line, line.words[1], {"on", "off"}) == 0;
            // Before the launch the choice waits in the store, as the toggle leaves it.
            if (session_) session_->Ghost(shown);
            else StoreGhostChoice(WritableStore(), shown);
        } else if (c == "buttons") {
            want(0, 0);
            engine::trace::Emit("buttons", {{"names", Running(line).ButtonNames()}});
        } else if (c == "dump") {
            want(0, 0);
            WriteState();
        } else if (c == "shot") {
            want(1, 1);
            Shot(Running(line), line.words[1]);
        } else {
            Fail(line, "unknown command '" + c + "'");
        }
    }

    [[noreturn]] static void Fail(const Line& line, const std::string& what) {
        throw ScriptError{line.number, Printable(what)};
    }

    static std::string CountText(std::size_t min, std::size_t max) {
        if (max == 0) return "no argument";
        if (min == max) return min == 1 ? "one argument" : std::to_string(min) + " arguments";
        return std::to_string(min) + " to " + std::to_string(max) + " arguments";
    }

    // A number in [lo, hi], or a script error naming the argument.
    static float Number(const Line& line, const std::string& word, const char* name, double lo, double hi) {
        double v = 0;
        auto [p, ec] = engine::FromChars(word.data(), word.data() + word.size(), v);
        if (ec != std::errc() || p != word.data() + word.size() || !std::isfinite(v))
            Fail(line, std::string(name) + " '" + word + "' is not a number");
        if (v < lo || v > hi)
            Fail(line, std::string(name) + " " + word + " is out of its range " + Fixed3Range(lo, hi));
        return static_cast<float>(v);
    }
    static std::string Fixed3Range(double lo, double hi) {
        auto text = [](double v) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%g", v);
            return std::string(buf);
        };
        return text(lo) + ".." + text(hi);
    }

    static int Choice(const Line& line, const std::string& word, std::initializer_list<const char*> options) {
        int i = 0;
        std::string list;
        for (const char* o : options) {
            if (word == o) return i;
            if (i++ > 0) list += '|';
            list += o;
        }
        Fail(line, "'" + word + "' is not one of " + list);
    }

    static const std::string& Unit(const Line& line, const std::string& word) {
        Choice(line, word, {"inter1", "inter2", "rewarded", "appopen", "banner", "mrec"});
        return word;
    }

    Session& Running(const Line& line) {
        if (!session_) Fail(line, "the game is not running (launch first)");
        return *session_;
    }

    engine::Store& Store() {
        if (session_) return session_->store();
        if (!offlineStore_) offlineStore_ = engine::Store::Open(dataDir_, StoreLinesToStderr());
        return *offlineStore_;
    }

    // The store that set-up lines write into; one that refused its file fails the run.
    engine::Store& WritableStore() {
        engine::Store& store = Store();
        if (store.mode() == engine::Store::Mode::Refused)
            throw std::runtime_error("the store " + store.path().string() + " cannot be opened");
        return store;
    }

    void Launch() {
        // The game opens the store itself. What the set-up lines wrote that did not reach
        // the disk (a full disk, a store that keeps no file) would be lost with this store:
        // it goes into the game's store before the game reads it.
        std::vector<engine::Store::Entry> unsaved;
        if (offlineStore_) unsaved = offlineStore_->Unsaved();
        offlineStore_.reset();
        session_ = std::make_unique<Session>(SessionConfig{dataDir_, options_.seed, options_.assetsDir}, world_);
        for (const auto& e : unsaved) {
            if (const int* i = std::get_if<int>(&e.value)) session_->store().SetInt(e.key, *i);
            else session_->store().SetString(e.key, std::get<std::string>(e.value));
        }
        vehicle::Autopilot::Engage(autopilot_);  // the driver stays on across a relaunch too
        session_->Launch();
        if (tape_) {
            // What the launch itself started sounds from its own moment on.
            tape_->Frame(Now(), session_->engine());
        }
        if (tape_ || options_.renderWidth > 0) {
            session_->SetFrameHook([this] {
                if (tape_) tape_->Frame(Now(), session_->engine());
                if (options_.renderWidth > 0) RenderFrame();
            });
        }
    }

    void NoteLostRecords() {
        if (session_->lostRecords() == 0) return;
        if (lostReason_.empty()) lostReason_ = session_->lostReason();
        lostRecords_ += session_->lostRecords();
    }

    void EndProcess() {
        if (tape_) tape_->EndProcess(Now());
        NoteLostRecords();
        timeOffset_ += session_->time();
        frameOffset_ += session_->frames();
        session_.reset();
    }

    // ---- rendering ----

    OffscreenScreen& Renderer() {
        if (!renderer_) {
            const int w = options_.renderWidth > 0 ? options_.renderWidth : 1280;
            const int h = options_.renderHeight > 0 ? options_.renderHeight : 720;
            std::string why;
            const FrontEnd* frontEnd = LoadFrontEnd(why);
            if (frontEnd && !frontEnd->offscreen)
                why = "this build has no OpenGL renderer (SDL2, libepoxy or glm missing)";
            else if (frontEnd)
                renderer_ = frontEnd->offscreen(w, h, why);
            if (!renderer_) throw std::runtime_error("no renderer: " + why);
        }
        return *renderer_;
    }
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
        if (!out_ || traceFailed_) return;
        const double t = Now();
        const std::uint64_t f = frameOffset_ + (session_ ? session_->frames() : 0);
        pending_ += "{\"t\":";
        pending_ += Fixed3(t);
        pending_ += ",\"f\":";
        pending_ += std::to_string(f);
        pending_ += ",\"k\":";
        pending_ += engine::TraceFields(std::string(kind)).dump();
        const std::string body = fields.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        if (body.size() > 2) {
            pending_ += ',';
            pending_.append(body, 1, body.size() - 2);
        }
        pending_ += "}\n";
    }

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
            if (ec || !::mkdtemp(pattern.data())) {
                result.exitCode = 1;
                result.error = "cannot make a temporary data directory";
                return false;
            }
            dataDir_ = pattern;
            removeDataDir_ = true;
        } else {
            dataDir_ = options_.dataDir;
        }
        std::filesystem::create_directories(dataDir_, ec);
        if (ec || !std::filesystem::is_directory(dataDir_)) {
            result.exitCode = 1;
            result.error = "cannot use the data directory " + dataDir_.string();
            return false;
        }
        return true;
    }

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
    WorldSettings world_;
    bool autopilot_ = false;
    std::unique_ptr<engine::Store> offlineStore_;
    std::unique_ptr<audio::Tape> tape_;
    std::unique_ptr<Session> session_;
    double timeOffset_ = 0;
    std::uint64_t frameOffset_ = 0;
    std::string pending_;  // whole lines not yet written out
    std::uint64_t lostRecords_ = 0;  // event records the disk refused, over every process
    std::string lostReason_;
    bool traceFailed_ = false;
};

SimResult RunSim(const SimOptions& options, std::ostream* trace) { return Runner(options, trace).Run(); }

}  // namespace app
