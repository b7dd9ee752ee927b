#include "app/studio/ReportCount.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <algorithm>
#include <limits>

#include "engine/Portable.h"
#include "services/analytics/Analytics.h"

namespace app::report {

namespace {

// ---------------------------------------------------------------------------------------
// Reading one line. The logs are flat records; the report needs a handful of members, so
// this scanner checks the whole line is JSON and keeps only those, without building a
// document (a document per line would cost several times the counting itself).

struct Line {
    std::string name;        // "name"
    bool hasName = false;
    double revenue = 0;      // "revenue"
    bool hasRevenue = false;
    std::string adFormat;    // "params"."ad_format" (analytics)
    bool hasAdFormat = false;
    std::string adType;      // "params"."ad_type" (attribution)
    bool hasAdType = false;

    void Clear() {
        // clear() keeps the strings' storage, so a long log allocates nothing per line.
        name.clear();
        adFormat.clear();
        adType.clear();
        hasName = hasRevenue = hasAdFormat = hasAdType = false;
        revenue = 0;
    }
};

// Deeper nesting than this is no record of ours; refusing it keeps the recursion bounded.
constexpr int kMaxDepth = 32;
// A text the report keeps (an event name, a format, a key) is cut at this many bytes and
// marked with an ellipsis: no name the game logs comes near it, and a log with a name of
// millions of bytes costs no more to count than one with a short name.
constexpr std::size_t kMaxText = 200;
constexpr std::string_view kCut = "\u2026";

class Scanner {
public:
    Scanner(std::string_view text, Line& line) : p_(text.data()), end_(text.data() + text.size()), line_(line) {}

    // True when the text is exactly one JSON object (blanks around it allowed).
    bool Record() {
        line_.Clear();
        Blank();
        if (p_ == end_ || *p_ != '{') return false;
        if (!Object(0, Where::Top)) return false;
        Blank();
        return p_ == end_;
    }

private:
    enum class Where { Top, Params, Elsewhere };

    void Blank() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\r' || *p_ == '\n')) ++p_;
    }

    bool Eat(char c) {
        Blank();
        if (p_ == end_ || *p_ != c) return false;
        ++p_;
        return true;
    }

    bool Object(int depth, Where where) {
        if (depth > kMaxDepth || !Eat('{')) return false;
        Blank();
        if (p_ != end_ && *p_ == '}') {
            ++p_;
            return true;
        }
        while (true) {
            Blank();
            if (!Key()) return false;
            if (!Eat(':')) return false;
            Blank();
            if (!Member(depth, where)) return false;
            Blank();
            if (p_ == end_) return false;
            if (*p_ == ',') {
                ++p_;
                continue;
            }
            if (*p_ != '}') return false;
            ++p_;
            return true;
        }
    }

    // One member's value, kept when it is one the report reads.
    bool Member(int depth, Where where) {
        if (p_ == end_) return false;
        const std::string_view key = key_;
        if (where == Where::Top) {
            if (key == "name" && *p_ == '"') return line_.hasName = String(&line_.name);
            if (key == "revenue" && (*p_ == '-' || (*p_ >= '0' && *p_ <= '9'))) {
                if (!Number(&line_.revenue)) return false;
                line_.hasRevenue = !std::isnan(line_.revenue);
                return true;
            }
            if (key == "params" && *p_ == '{') return Object(depth + 1, Where::Params);
        } else if (where == Where::Params && *p_ == '"') {
            if (key == "ad_format") return line_.hasAdFormat = String(&line_.adFormat);
            if (key == "ad_type") return line_.hasAdType = String(&line_.adType);
        }
        return Value(depth + 1);
    }

    bool Value(int depth) {
        if (p_ == end_ || depth > kMaxDepth) return false;
        switch (*p_) {
            case '{': return Object(depth, Where::Elsewhere);
            case '[': return Array(depth);
            case '"': return String(nullptr);
            case 't': return Literal("true");
            case 'f': return Literal("false");
            case 'n': return Literal("null");
            default: return Number(nullptr);
        }
    }

    bool Array(int depth) {
        ++p_;  // '['
        Blank();
        if (p_ != end_ && *p_ == ']') {
            ++p_;
            return true;
        }
        while (true) {
            Blank();
            if (!Value(depth + 1)) return false;
            Blank();
            if (p_ == end_) return false;
            if (*p_ == ',') {
                ++p_;
                continue;
            }
            if (*p_ != ']') return false;
            ++p_;
            return true;
        }
    }

    bool Literal(const char* word) {
        const std::size_t n = std::strlen(word);
        if (static_cast<std::size_t>(end_ - p_) < n || std::memcmp(p_, word, n) != 0) return false;
        p_ += n;
        return true;
    }

    static bool Digit(char c) { return c >= '0' && c <= '9'; }

    // A JSON number; its value is converted only when asked for.
    bool Number(double* out) {
        const char* start = p_;
        if (p_ != end_ && *p_ == '-') ++p_;
        if (p_ == end_) return false;
        if (*p_ == '0') {
            ++p_;
        } else if (Digit(*p_)) {
            while (p_ != end_ && Digit(*p_)) ++p_;
        } else {
            return false;
        }
        if (p_ != end_ && *p_ == '.') {
            ++p_;
            if (p_ == end_ || !Digit(*p_)) return false;
            while (p_ != end_ && Digit(*p_)) ++p_;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ == end_ || !Digit(*p_)) return false;
            while (p_ != end_ && Digit(*p_)) ++p_;
        }
        if (out) {
            // Beyond a double's range JSON still allows, but no sum survives it: not a number.
            const auto [ptr, ec] = engine::FromChars(start, p_, *out);
            if (ec != std::errc() || ptr != p_) *out = std::numeric_limits<double>::quiet_NaN();
        }
        return true;
    }

    static int Hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    bool Hex4(unsigned& out) {
        if (end_ - p_ < 4) return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = Hex(p_[i]);
            if (h < 0) return false;
            out = out * 16 + static_cast<unsigned>(h);
        }
        p_ += 4;
        return true;
    }

    static void Utf8(unsigned cp, std::string& out) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // A text past kMaxText bytes is cut there (at a character's start) and marked as cut.
    static bool CutLong(std::string& text) {
        if (text.size() <= kMaxText) return false;
        std::size_t at = kMaxText;
        while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
        text.resize(at);
        text += kCut;
        return true;
    }

    // A member's name: the text between the quotes as it stands where it holds no escape
    // (every key of ours), else decoded into keyText_.
    bool Key() {
        if (p_ == end_ || *p_ != '"') return false;
        const char* start = p_ + 1;
        const char* q = start;
        while (q != end_ && *q != '"' && *q != '\\' && static_cast<unsigned char>(*q) >= 0x20) ++q;
        if (q != end_ && *q == '"') {
            key_ = std::string_view(start, static_cast<std::size_t>(q - start));
            p_ = q + 1;
            return true;
        }
        if (!String(&keyText_)) return false;
        key_ = keyText_;
        return true;
    }

    // A JSON string, decoded into `out` (cut to kMaxText bytes) when one is given.
    bool String(std::string* out) {
        if (p_ == end_ || *p_ != '"') return false;
        ++p_;
        if (out) out->clear();
        bool cut = false;
        while (true) {
            const char* run = p_;
            while (p_ != end_ && *p_ != '"' && *p_ != '\\' && static_cast<unsigned char>(*p_) >= 0x20) ++p_;
            if (out && !cut) {
                out->append(run, std::min<std::size_t>(static_cast<std::size_t>(p_ - run), kMaxText + 4));
                cut = CutLong(*out);
            }
            if (p_ == end_ || static_cast<unsigned char>(*p_) < 0x20) return false;
            if (*p_ == '"') {
                ++p_;
                return true;
            }
            ++p_;  // '\\'
            if (p_ == end_) return false;
            const char e = *p_++;
            char plain = 0;
            switch (e) {
                case '"': plain = '"'; break;
                case '\\': plain = '\\'; break;
                case '/': plain = '/'; break;
                case 'b': plain = '\b'; break;
                case 'f': plain = '\f'; break;
                case 'n': plain = '\n'; break;
                case 'r': plain = '\r'; break;
                case 't': plain = '\t'; break;
                case 'u': {
                    unsigned cp = 0;
                    if (!Hex4(cp)) return false;
                    if (cp >= 0xD800 && cp <= 0xDBFF && end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
                        const char* back = p_;
                        p_ += 2;
                        unsigned low = 0;
                        if (Hex4(low) && low >= 0xDC00 && low <= 0xDFFF) {
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                        } else {
                            p_ = back;
                        }
                    }
                    // A lone surrogate is no character; keep the text readable instead.
                    if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
                    if (out && !cut) {
                        Utf8(cp, *out);
                        cut = CutLong(*out);
                    }
                    continue;
                }
                default: return false;
            }
            if (out && !cut) {
                *out += plain;
                cut = CutLong(*out);
            }
        }
    }

    const char* p_;
    const char* end_;
    Line& line_;
    std::string_view key_;  // the member's name being read
    std::string keyText_;   // its text, where it had escapes
};

// ---------------------------------------------------------------------------------------
// Walking a log line by line.

bool IsBlank(std::string_view s) {
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\r') return false;
    return true;
}

// A log fed in blocks of any size, cut into lines: `record(line)` for every line that is a
// JSON object, the rest counted in `health`. A line split over blocks is put together in a
// carry of its own; one longer than kMaxLineBytes is not kept whole (no record is that
// long) and counts as a line that is not JSON.
class LogFeed {
public:
    template <typename OnRecord>
    void Feed(std::string_view block, LogHealth& health, OnRecord&& record) {
        while (!block.empty()) {
            const std::size_t newline = block.find('\n');
            if (newline == std::string_view::npos) {
                Keep(block);
                return;
            }
            if (carry_.empty() && !overlong_) {
                Take(block.substr(0, newline), false, health, record);
            } else {
                Keep(block.substr(0, newline));
                TakeCarry(false, health, record);
            }
            block.remove_prefix(newline + 1);
        }
    }

    // The log's end: what is left is its last line, without a newline.
    template <typename OnRecord>
    void End(LogHealth& health, OnRecord&& record) {
        if (!carry_.empty() || overlong_) TakeCarry(true, health, record);
    }

private:
    void Keep(std::string_view part) {
        if (overlong_) return;
        if (carry_.size() + part.size() > kMaxLineBytes) {
            overlong_ = true;
            carry_.clear();
            carry_.shrink_to_fit();
            return;
        }
        carry_.append(part);
    }

    template <typename OnRecord>
    void TakeCarry(bool last, LogHealth& health, OnRecord&& record) {
        if (overlong_) {
            ++health.lines;
            if (last) health.tornLastLine = 1;
            else ++health.notJson;
        } else {
            Take(carry_, last, health, record);
        }
        carry_.clear();
        overlong_ = false;
    }

    template <typename OnRecord>
    void Take(std::string_view text, bool last, LogHealth& health, OnRecord&& record) {
        if (IsBlank(text)) return;
        ++health.lines;
        if (Scanner(text, line_).Record()) {
            record(line_);
        } else if (last) {
            // The writer appends whole lines; a last line without its newline that does not
            // read is one a crash cut short.
            health.tornLastLine = 1;
        } else {
            ++health.notJson;
        }
    }

    Line line_;
    std::string carry_;
    bool overlong_ = false;
};

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool EndsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The decimal number after `prefix` ("LVL_ST_12" gives 12); -1 when there is none.
long NumberAfter(std::string_view name, std::string_view prefix) {
    const std::string_view digits = name.substr(prefix.size());
    if (digits.empty() || digits.size() > 9) return -1;
    long n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

bool IsPlainKnownEvent(std::string_view name) {
    static constexpr std::string_view kNames[] = {
        "GP_PAUSED",
        "GP_SETTING_PANEL_OPENED",
        "GP_SETTING_PANEL_CLOSED",
        "TOUCH_CONTROLS_SELECTED",
        "WHEEL_CONTROLS_SELECTED",
        "GYRO_CONTROLS_SELECTED",
        // The analytics singleton's sample events, bound to debug buttons at most.
        services::analytics::kEventLogin,
        "progress",
        services::analytics::kEventPostScore,
        services::analytics::kEventJoinGroup,
        services::analytics::kEventLevelUp,
    };
    for (std::string_view known : kNames)
        if (name == known) return true;
    return false;
}

// The analytics log read in order: sessions, the screen the player is on, and what each
// event adds to the tables.
class AnalyticsWalk {
public:
    explicit AnalyticsWalk(ReportCounts& counts) : c_(counts) {}

    void Record(const Line& line) {
        if (!line.hasName) {
            ++c_.analytics.missingFields;
            return;
        }
        ++c_.analytics.records;
        if (!Event(line)) Unknown(line.name);
    }

private:
    enum class Screen { None, Menu, Showroom, Modes, Levels, Level };

    // False when the report does not know the event.
    bool Event(const Line& line) {
        const std::string_view name = line.name;
        if (name == "ad_impression") {
            if (line.hasAdFormat && line.adFormat == "REWARDED") RewardedVideo();
            return true;
        }
        if (StartsWith(name, "ST_LD_")) {
            const long n = NumberAfter(name, "ST_LD_");
            if (n == 1) NewSession();
            return n >= 0;
        }
        if (StartsWith(name, "END_LD_")) return NumberAfter(name, "END_LD_") >= 0;
        if (name == "MM_ST") return Open(Screen::Menu, kMenu);
        if (name == "CS_ST") return Open(Screen::Showroom, kShowroom);
        if (name == "MS_ST") return Open(Screen::Modes, kModes);
        if (name == "LS_ST") return Open(Screen::Levels, kLevels);
        if (StartsWith(name, "LVL_ST_")) {
            LevelCounts* level = Level(name, "LVL_ST_");
            if (!level) return false;
            ++level->starts;
            // A locked level's video pays out by starting that level: the next screen.
            if (levelVideo_) ++c_.rewarded.levelPlaysByVideo;
            return Open(Screen::Level, kLevelStart);
        }
        if (StartsWith(name, "LVL_CMP_")) {
            LevelCounts* level = Level(name, "LVL_CMP_");
            if (!level) return false;
            ++level->completes;
            Reach(kLevelComplete);
            return true;
        }
        if (StartsWith(name, "LVL_FAILD_")) {
            LevelCounts* level = Level(name, "LVL_FAILD_");
            if (!level) return false;
            ++level->fails;
            return true;
        }
        if (name == "GIVEAWAY_PANEL_OPENED") {
            ++c_.rewarded.giveawayOpened;
            giveawayOpen_ = true;
            return true;
        }
        if (name == "GIVEAWAY_PANEL_CLOSED") {
            giveawayOpen_ = false;
            return true;
        }
        if (name == "GIVEAWAY_AD_BTN_CLICKED") {
            ++c_.rewarded.giveawayVideoAsks;
            return true;
        }
        if (IsPlainKnownEvent(name)) return true;
        // Vehicle events end in a tag after the vehicle's name, which may be anything.
        if (EndsWith(name, "_GA_UNL")) {
            ++c_.rewarded.giveawayTaken;
            return true;
        }
        if (EndsWith(name, "_Unlocked")) {
            // The showroom logs the same event for both ways of unlocking; a video paid for
            // in the showroom since the last unlock tells them apart.
            ++(showroomVideo_ ? c_.rewarded.vehiclesByVideo : c_.rewarded.vehiclesByCoins);
            showroomVideo_ = false;
            return true;
        }
        return EndsWith(name, "_Selected");
    }

    void NewSession() {
        ++c_.funnel[kLaunch];
        reached_ = kLaunch;
        Enter(Screen::None);
    }

    // A session counts at a step once it has passed every step before it.
    void Reach(FunnelStep step) {
        if (reached_ == step - 1) {
            reached_ = step;
            ++c_.funnel[step];
        }
    }

    bool Open(Screen screen, FunnelStep step) {
        Enter(screen);
        Reach(step);
        return true;
    }

    void Enter(Screen screen) {
        screen_ = screen;
        giveawayOpen_ = false;
        showroomVideo_ = false;
        levelVideo_ = false;
    }

    // The level's counters, or null (counted as out of range) for a number outside 1..30.
    LevelCounts* Level(std::string_view name, std::string_view prefix) {
        const long n = NumberAfter(name, prefix);
        if (n < 0) return nullptr;
        if (n < 1 || n > kLevelCount) {
            ++c_.levelEventsOutOfRange;
            return &outOfRange_;
        }
        return &c_.levels[static_cast<std::size_t>(n - 1)];
    }

    void RewardedVideo() {
        RewardedCounts& r = c_.rewarded;
        switch (screen_) {
            case Screen::Showroom:
                ++r.vehicleVideos;
                showroomVideo_ = true;
                break;
            case Screen::Modes: ++r.modeVideos; break;
            case Screen::Levels:
                ++r.levelVideos;
                levelVideo_ = true;
                break;
            case Screen::Level: ++(giveawayOpen_ ? r.giveawayVideos : r.reviveVideos); break;
            case Screen::None:
            case Screen::Menu: ++r.otherVideos; break;
        }
    }

    void Unknown(const std::string& name) {
        LogHealth& h = c_.analytics;
        ++h.unknownEvents;
        if (auto it = h.unknownNames.find(name); it != h.unknownNames.end()) {
            ++it->second;
        } else if (h.unknownNames.size() < kMaxUnknownNames) {
            h.unknownNames.emplace(name, 1);
        }
    }

    ReportCounts& c_;
    int reached_ = -1;  // no session yet: events before the first launch join no funnel
    Screen screen_ = Screen::None;
    bool giveawayOpen_ = false;
    bool showroomVideo_ = false;
    bool levelVideo_ = false;
    LevelCounts outOfRange_;
};

}  // namespace

std::uint64_t ReportCounts::impressions() const {
    std::uint64_t n = 0;
    for (const auto& [format, a] : ads) n += a.impressions;
    return n;
}

double ReportCounts::revenue() const {
    double sum = 0;
    for (const auto& [format, a] : ads) sum += a.revenue;
    return sum;
}

double ReportCounts::revenuePerSession() const {
    return sessions() == 0 ? 0.0 : revenue() / static_cast<double>(sessions());
}

struct ReportCounter::State {
    ReportCounts counts;
    AnalyticsWalk walk{counts};
    LogFeed analytics, attribution;

    void AnalyticsRecord(const Line& line) { walk.Record(line); }

    void AttributionRecord(const Line& line) {
        if (!line.hasRevenue || !line.hasAdType) {
            ++counts.attribution.missingFields;
            return;
        }
        ++counts.attribution.records;
        const std::string_view type = line.adType.empty() ? std::string_view("unknown") : line.adType;
        auto format = counts.ads.find(type);
        if (format == counts.ads.end()) format = counts.ads.emplace(std::string(type), AdFormatCounts{}).first;
        ++format->second.impressions;
        format->second.revenue += line.revenue;
    }
};

ReportCounter::ReportCounter() : state_(std::make_unique<State>()) {}
ReportCounter::~ReportCounter() = default;

void ReportCounter::Analytics(std::string_view block) {
    State& s = *state_;
    s.analytics.Feed(block, s.counts.analytics, [&s](const Line& line) { s.AnalyticsRecord(line); });
}

void ReportCounter::Attribution(std::string_view block) {
    State& s = *state_;
    s.attribution.Feed(block, s.counts.attribution, [&s](const Line& line) { s.AttributionRecord(line); });
}

ReportCounts ReportCounter::Finish() {
    State& s = *state_;
    s.analytics.End(s.counts.analytics, [&s](const Line& line) { s.AnalyticsRecord(line); });
    s.attribution.End(s.counts.attribution, [&s](const Line& line) { s.AttributionRecord(line); });
    return std::move(s.counts);
}

ReportCounts CountReport(std::string_view analyticsLog, std::string_view attributionLog) {
    ReportCounter counter;
    counter.Analytics(analyticsLog);
    counter.Attribution(attributionLog);
    return counter.Finish();
}

}  // namespace app::report
