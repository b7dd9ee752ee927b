/*
 * Turns the two event logs of a data directory into one self-contained HTML page and, on request,
 * three CSV files. RunReport checks its inputs, streams the analytics log and then the attribution
 * log through one ReportCounter, and takes the finished counts from it. RenderPage and the CSV
 * writers build strings from those counts alone and touch no files. The tables and the charts
 * share the same counts and the same stopping level, so they agree. The page helpers insert their
 * text as markup, so a caller escapes any text that came from outside first.
 */
#include "app/studio/Report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/process/Stop.h"
#include "engine/Files.h"

namespace app {

namespace report {
namespace {

// ---------------------------------------------------------------------------------------
// Text helpers.

std::string Fixed(double value, int decimals) {
    // As long as the number needs: a sum of revenue may run to hundreds of digits.
    const int length = std::snprintf(nullptr, 0, "%.*f", decimals, value);
    // A negative length is a formatting error and would turn into a huge size in the cast below,
    // so it ends here as "0".
    if (length <= 0) return "0";
    // One byte more than the number needs, because snprintf also writes a terminating zero; the
    // resize after it drops that byte again. For 2.5 with 4 decimals the length is 6, the buffer 7
    // and the result "2.5000".
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), "%.*f", decimals, value);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// A share with one decimal: 1 of 3 gives "33.3%". With nothing to divide by it gives a dash, so
// that "no data" does not read as a real 0%.
std::string Percent(std::uint64_t part, std::uint64_t whole) {
    if (whole == 0) return "–";
    return Fixed(100.0 * static_cast<double>(part) / static_cast<double>(whole), 1) + "%";
}

// Percent without decimals, short enough for the narrow level columns: 2 of 3 gives "67%".
std::string WholePercent(std::uint64_t part, std::uint64_t whole) {
    if (whole == 0) return "–";
    return Fixed(100.0 * static_cast<double>(part) / static_cast<double>(whole), 0) + "%";
}

std::string Dollars(double value) { return "$" + Fixed(value, 4); }

// Escapes in a single pass over the input, so the & of an entity just written is not escaped a
// second time. Both kinds of quote are covered, so the result also fits inside an attribute value.
std::string Html(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

// A CSV text field, quoted when it holds a separator, a quote or a line break. A text that
// a spreadsheet would take for a formula (it begins with =, +, -, @, a tab or a carriage
// return) gets a leading apostrophe, so that it opens as the text it is.
std::string Csv(std::string_view field) {
    std::string text(field);
    // The apostrophe goes in before the test for quoting, so that a field needing both gets it
    // inside the quotes: =a,b becomes "'=a,b". An empty field has no first character and is left
    // as it is.
    if (!text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos) text.insert(0, 1, '\'');
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) {
        // A quote inside a quoted field is doubled: a"b comes out as "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// JSON that sits inside a <script> element: no character of it may open or close markup,
// so <, > and & go as their \u escapes (which JSON reads back as the same text).
std::string JsonInScript(std::string_view json) {
    // In valid JSON these three characters can occur only inside string literals, since its
    // structure uses none of them. Each escape therefore lands where JSON allows one, and
    // JSON.parse gives the original character back.
    std::string out;
    out.reserve(json.size());
    for (char c : json) {
        switch (c) {
            case '<': out += "\\u003c"; break;
            case '>': out += "\\u003e"; break;
            case '&': out += "\\u0026"; break;
            default: out += c;
        }
    }
    return out;
}

// Script text inside a <script> element must not close it.
std::string ScriptSafe(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only the pair "</" is changed, by a backslash before the slash. Inside a JavaScript
        // string or a regular expression \/ means the same as /, so the script keeps its meaning
        // there while the HTML parser no longer sees a closing tag.
        if (text[i] == '<' && i + 1 < text.size() && text[i + 1] == '/') {
            out += "<\\/";
            // The slash has been written already, so it is stepped over.
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// An empty whole gives 0 instead of a division by zero, whose NaN would make comparisons between
// rates come out false.
double Rate(std::uint64_t part, std::uint64_t whole) {
    return whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole);
}

// The level that stops players: the lowest completion rate among levels played often
// enough to judge (a tenth of the most played level's starts, and at least three).
int StoppingLevel(const ReportCounts& c) {
    // Returns an index from 0, or -1 when no level has enough starts; the places that show it to a
    // reader add 1.
    std::uint64_t most = 0;
    for (const LevelCounts& l : c.levels) most = std::max(most, l.starts);
    // The division is on whole numbers. With 200 starts on the busiest level a level needs 20 to
    // be judged; with 12 the tenth is 1, so the floor of 3 applies. The floor also means that no
    // level with zero starts gets past the test below.
    const std::uint64_t enough = std::max<std::uint64_t>(3, most / 10);
    int worst = -1;
    for (int i = 0; i < kLevelCount; ++i) {
        const LevelCounts& l = c.levels[static_cast<std::size_t>(i)];
        if (l.starts < enough) continue;
        // The strict comparison keeps the earlier level on a tie: if level 4 has 3 of 10 and level
        // 9 has 6 of 20, level 4 stays the worst.
        if (worst < 0 || Rate(l.completes, l.starts) <
                             Rate(c.levels[static_cast<std::size_t>(worst)].completes,
                                  c.levels[static_cast<std::size_t>(worst)].starts))
            worst = i;
    }
    return worst;
}

// Matched by index with the funnel counts, so the order here must follow that of the funnel steps.
// With too few entries the rest would be null pointers, which FunnelCard would then turn into
// strings.
const char* const kFunnelLabels[kFunnelStepCount] = {"Launched",       "Main menu",   "Showroom",      "Mode selection",
                                                     "Level selection", "Level started", "Level completed"};

// ---------------------------------------------------------------------------------------
// The page's parts.

struct Row {
    // Each cell is finished HTML, not plain text: it may carry a <b> element, and Table copies it
    // as it is.
    std::vector<std::string> cells;
};

// Neither escapes its input nor fits rows to the head. The caller escapes outside text and gives
// each row as many cells as there are headings.
std::string Table(const std::vector<std::string>& head, const std::vector<Row>& rows,
                  const std::optional<Row>& foot = std::nullopt) {
    std::string t = "<table><thead><tr>";
    for (const auto& h : head) t += "<th>" + h + "</th>";
    t += "</tr></thead><tbody>";
    for (const Row& r : rows) {
        t += "<tr>";
        for (const auto& cell : r.cells) t += "<td>" + cell + "</td>";
        t += "</tr>";
    }
    t += "</tbody>";
    if (foot) {
        t += "<tfoot><tr>";
        for (const auto& cell : foot->cells) t += "<td>" + cell + "</td>";
        t += "</tr></tfoot>";
    }
    return t + "</table>";
}

std::string Tile(const std::string& label, const std::string& value, const std::string& note = "") {
    return "<div class=\"tile\"><div class=\"label\">" + label + "</div><div class=\"value\">" + value +
           "</div><div class=\"note\">" + note + "</div></div>";
}

// The id does three jobs: it names the section, it names the canvas as "chart-" plus the id, and
// the value "levels" makes the card span both grid columns. The page's script looks the canvases
// up by those names, so an id changed here must change there too.
std::string Card(const std::string& id, const std::string& title, const std::string& lead, bool chart,
                 const std::string& table, const std::string& extra = "") {
    std::string s = "<section class=\"card" + std::string(id == "levels" ? " wide" : "") + "\" id=\"" + id + "\">";
    s += "<h2>" + title + "</h2><p class=\"lead\">" + lead + "</p>";
    // The script draws on four fixed canvases, so the cards for the funnel, the levels, the ads
    // and the rewarded videos must pass true; a card that passes false gets no canvas at all.
    if (chart) s += "<div class=\"chart\"><canvas id=\"chart-" + id + "\"></canvas></div>";
    return s + "<div class=\"scroll\">" + table + "</div>" + extra + "</section>";
}

std::string Tiles(const ReportCounts& c) {
    // These totals come from the per-level counts, so they match the sums of the rows in the
    // levels table.
    std::uint64_t starts = 0, completes = 0;
    for (const LevelCounts& l : c.levels) {
        starts += l.starts;
        completes += l.completes;
    }
    std::string s = "<div class=\"tiles\">";
    s += Tile("Sessions", std::to_string(c.sessions()), "each first loading screen");
    // The base here is sessions, while the completion rate below is per level start. A session
    // that starts five levels counts once here and can add five starts there.
    s += Tile("Reached a level", Percent(c.funnel[kLevelStart], c.sessions()),
              std::to_string(c.funnel[kLevelStart]) + " sessions");
    s += Tile("Level starts", std::to_string(starts), std::to_string(completes) + " completed");
    s += Tile("Completion rate", Percent(completes, starts), "completions per start");
    s += Tile("Ad revenue", Dollars(c.revenue()), std::to_string(c.impressions()) + " paid impressions");
    s += Tile("Revenue per session", Dollars(c.revenuePerSession()), "all formats");
    return s + "</div>";
}

std::string FunnelCard(const ReportCounts& c) {
    std::vector<Row> rows;
    for (int i = 0; i < kFunnelStepCount; ++i) {
        const std::uint64_t n = c.funnel[static_cast<std::size_t>(i)];
        std::string drop = "–";
        if (i > 0) {
            // The counts are unsigned, so the subtraction relies on no step having more sessions
            // than the step before it. From 200 down to 150 the cell reads "50 (25.0%)"; when the
            // step before is already at 0 it reads "0 (–)".
            const std::uint64_t before = c.funnel[static_cast<std::size_t>(i - 1)];
            drop = std::to_string(before - n) + " (" + Percent(before - n, before) + ")";
        }
        rows.push_back({{kFunnelLabels[i], std::to_string(n), Percent(n, c.sessions()), drop}});
    }
    return Card("funnel", "Where players drop off",
                "Sessions that passed each step, in order; a session begins at the first loading screen.", true,
                Table({"Step", "Sessions", "Of launches", "Lost since the step before"}, rows));
}

// The table lies on its side: levels are the columns and the four measures are the rows. Each turn
// of the loop adds one cell to the head and one to each row, which keeps the columns aligned.
std::string LevelsCard(const ReportCounts& c, int stopping) {
    std::vector<std::string> head = {"Level"};
    std::vector<Row> rows = {{{"Starts"}}, {{"Completions"}}, {{"Failures"}}, {{"Completion rate"}}};
    for (int i = 0; i < kLevelCount; ++i) {
        const LevelCounts& l = c.levels[static_cast<std::size_t>(i)];
        // With stopping at -1 no index matches, so no column is marked and the sentence about the
        // stopping level is left out below.
        const bool hot = i == stopping;
        const auto cell = [&](const std::string& v) { return hot ? "<b class=\"bad\">" + v + "</b>" : v; };
        head.push_back(cell(std::to_string(i + 1)));
        rows[0].cells.push_back(cell(std::to_string(l.starts)));
        rows[1].cells.push_back(cell(std::to_string(l.completes)));
        rows[2].cells.push_back(cell(std::to_string(l.fails)));
        rows[3].cells.push_back(cell(WholePercent(l.completes, l.starts)));
    }
    std::string lead = "Starts, completions and failures of each level, with the share of starts completed.";
    if (stopping >= 0) {
        const LevelCounts& l = c.levels[static_cast<std::size_t>(stopping)];
        lead += " <b class=\"bad\">Level " + std::to_string(stopping + 1) + " stops the most players: " +
                Percent(l.completes, l.starts) + " of " + std::to_string(l.starts) + " starts completed.</b>";
    }
    std::string extra;
    if (c.levelEventsOutOfRange)
        extra = "<p class=\"note\">" + std::to_string(c.levelEventsOutOfRange) +
                " level events were numbered outside 1 to 30 and are left out of the table.</p>";
    return Card("levels", "Levels 1 to 30", lead, true, Table(head, rows), extra);
}

std::string AdsCard(const ReportCounts& c) {
    std::vector<Row> rows;
    // The format is a name rather than a number, so it is escaped before it goes into the cell.
    for (const auto& [format, a] : c.ads) {
        // Revenue per thousand impressions: $0.05 from 20 impressions gives 1000 × 0.05 / 20 =
        // $2.5000. Without impressions it is 0, which avoids dividing by zero.
        const double ecpm = a.impressions ? 1000.0 * a.revenue / static_cast<double>(a.impressions) : 0.0;
        rows.push_back({{Html(format), std::to_string(a.impressions), Dollars(a.revenue),
                         c.revenue() > 0 ? Fixed(100.0 * a.revenue / c.revenue(), 1) + "%" : "–", Dollars(ecpm)}});
    }
    // The foot works from the totals, so its eCPM is weighted by impressions. Averaging the rows
    // instead would let a format with few impressions count as much as a busy one.
    const double total = c.revenue();
    const double ecpm = c.impressions() ? 1000.0 * total / static_cast<double>(c.impressions()) : 0.0;
    Row foot{{"All formats", std::to_string(c.impressions()), Dollars(total), "100%", Dollars(ecpm)}};
    return Card("ads", "Ad revenue by format",
                "Paid impressions and their revenue (USD) from the attribution log. Revenue per session: <b>" +
                    Dollars(c.revenuePerSession()) + "</b> over " + std::to_string(c.sessions()) + " sessions.",
                true, Table({"Format", "Impressions", "Revenue", "Share", "eCPM"}, rows, foot));
}

std::string RewardedCard(const ReportCounts& c) {
    const RewardedCounts& r = c.rewarded;
    const auto n = [](std::uint64_t v) { return std::to_string(v); };
    std::vector<Row> rows = {
        {{"Vehicles unlocked", n(r.vehiclesByVideo), n(r.vehiclesByCoins)}},
        {{"Mode unlock videos", n(r.modeVideos), "–"}},
        {{"Levels played by video", n(r.levelPlaysByVideo) + " of " + n(r.levelVideos), "–"}},
        {{"Revive videos", n(r.reviveVideos), "–"}},
        {{"Giveaway offers opened", "–", "–", n(r.giveawayOpened)}},
        {{"Giveaway videos asked for / shown", n(r.giveawayVideos), "–", n(r.giveawayVideoAsks) + " asked"}},
        {{"Giveaway vehicles taken", "–", "–", n(r.giveawayTaken)}},
    };
    // The first four rows have nothing under "Offers" and were written with three cells. Padding
    // them gives each row the four cells of the head, so that the row lines reach across the
    // table.
    for (Row& row : rows) row.cells.resize(4, "");
    std::string extra = "<p class=\"note\">A video counts where it was paid for: the showroom (" + n(r.vehicleVideos) +
                        " videos), the mode selection, the level selection, a level (a revive) or the giveaway "
                        "offer. A vehicle unlock after a showroom video counts as by video, any other as by coins; "
                        "a level played by video is a level start right after a level-selection video. The game "
                        "logs no event for a mode's unlock, so its videos stand for it.";
    // Added while the paragraph is still open, and only when there are such videos; the closing
    // tag follows in either case.
    if (r.otherVideos) extra += " " + n(r.otherVideos) + " videos were paid for on no such screen.";
    extra += "</p>";
    return Card("rewarded", "Rewarded videos", "What players watched videos for, beside what coins bought.", true,
                Table({"", "By video", "By coins", "Offers"}, rows), extra);
}

std::string HealthCard(const ReportCounts& c) {
    // Gives six texts in the order of the labels below. The labels, these values and the row test
    // in mark all go by position, so a new count has to be placed in all of them alike. The
    // attribution column shows a dash for unknown events, which are reported for the analytics log
    // only.
    const auto column = [](const LogHealth& h, bool analytics) {
        return std::vector<std::string>{
            std::to_string(h.lines),   std::to_string(h.records),       std::to_string(h.notJson),
            h.tornLastLine ? "yes" : "no", std::to_string(h.missingFields),
            analytics ? std::to_string(h.unknownEvents) : "–"};
    };
    const std::vector<std::string> a = column(c.analytics, true), b = column(c.attribution, false);
    const char* labels[] = {"Lines",           "Records counted",  "Lines that are not JSON",
                            "Torn last line",  "Records missing a field", "Unknown events"};
    // Below the first two rows every count is of trouble: shown in red when there is any.
    const auto mark = [](std::size_t row, const std::string& v) {
        return row >= 2 && v != "0" && v != "no" && v != "–" ? "<b class=\"bad\">" + v + "</b>" : v;
    };
    std::vector<Row> rows;
    for (std::size_t i = 0; i < a.size(); ++i) rows.push_back({{labels[i], mark(i, a[i]), mark(i, b[i])}});
    std::string extra;
    // Names of unknown events are text out of the log, so each is escaped, and each is followed by
    // how often it came.
    if (!c.analytics.unknownNames.empty()) {
        extra = "<p class=\"note\">Unknown events: ";
        bool first = true;
        for (const auto& [name, count] : c.analytics.unknownNames) {
            extra += (first ? "" : ", ") + std::string("<code>") + Html(name) + "</code> ×" + std::to_string(count);
            first = false;
        }
        // Once the number of names has reached the limit the list may not be complete, which the
        // dots tell the reader.
        if (c.analytics.unknownNames.size() >= kMaxUnknownNames) extra += ", …";
        extra += "</p>";
    }
    return Card("health", "Log health", "What the logs held that could not be counted; none of it stops the report.",
                false, Table({"", "analytics.jsonl", "attribution.jsonl"}, rows), extra);
}

// The numbers the charts draw, as JSON for the page's script.
std::string ChartData(const ReportCounts& c, int stopping) {
    // The keys and the order of the arrays are an agreement with the page's script, which reads
    // them by name and by position. A renamed key here leaves the script without its data.
    nlohmann::json d;
    // The JSON library reads a braced list as an object when each element is a pair that begins
    // with a string, and as an array otherwise. That is how the outer braces become an object here
    // and the lists of values further down become arrays.
    d["funnel"] = {{"labels", kFunnelLabels}, {"values", c.funnel}};
    // These begin as null and turn into arrays at the first push_back, which the loop over the
    // levels makes sure of.
    nlohmann::json starts, completes, fails, rate;
    for (const LevelCounts& l : c.levels) {
        starts.push_back(l.starts);
        completes.push_back(l.completes);
        fails.push_back(l.fails);
        // A level without starts gets null, not 0, so the line in the chart breaks there instead
        // of dropping to the bottom. Otherwise the rate is a percentage rounded to one decimal: 2
        // of 3 gives round(666.67) / 10 = 66.7.
        rate.push_back(l.starts ? nlohmann::json(std::round(1000.0 * Rate(l.completes, l.starts)) / 10.0) : nlohmann::json());
    }
    // The stopping level goes out as an index from 0, or -1, because the script compares it with
    // array positions to enlarge and redden one point.
    d["levels"] = {{"starts", starts}, {"completes", completes}, {"fails", fails}, {"rate", rate},
                   {"stopping", stopping}};
    // Made as arrays from the start, because there may be no ad formats at all: the script then
    // gets empty lists and not null.
    nlohmann::json formats = nlohmann::json::array(), impressions = nlohmann::json::array(),
                   revenue = nlohmann::json::array();
    for (const auto& [format, a] : c.ads) {
        formats.push_back(format);
        impressions.push_back(a.impressions);
        revenue.push_back(a.revenue);
    }
    d["ads"] = {{"formats", formats}, {"impressions", impressions}, {"revenue", revenue}};
    const RewardedCounts& r = c.rewarded;
    // Each list has five places, one for each label and in the same order. Null marks a pairing
    // that does not exist, such as coins for a revive, and the chart's skipNull setting keeps it
    // from taking up room among the bars.
    d["rewarded"] = {
        {"labels", {"Vehicles", "Modes", "Levels", "Revives", "Giveaway"}},
        {"video", {r.vehiclesByVideo, r.modeVideos, r.levelPlaysByVideo, r.reviveVideos, r.giveawayVideos}},
        {"coins", {r.vehiclesByCoins, nullptr, nullptr, nullptr, nullptr}},
        {"offers", {nullptr, nullptr, nullptr, nullptr, r.giveawayOpened}},
        {"taken", {nullptr, nullptr, nullptr, nullptr, r.giveawayTaken}},
    };
    d["colours"] = {{"funnel", kFunnelColour},
                    {"complete", kLevelCompleteColour},
                    {"revenue", kAdRevenueColour},
                    {"video", kRewardedVideoColour}};
    // A format name with broken UTF-8 would make a plain dump throw. With this handler the bad
    // bytes become the replacement character and the report is still written.
    return d.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Works together with the markup above. The six tile columns match the six tiles, and "wide" lets
// the levels card span the grid. The fixed table layout there shares the width left by the
// 118-pixel first column evenly among the levels, so that long numbers do not push the others
// aside.
constexpr const char* kStyle = R"css(
:root{--ink:#0f172a;--muted:#64748b;--line:#e2e8f0;--bg:#f1f5f9;--bad:#b91c1c}
*{box-sizing:border-box}
body{margin:0;font:14px/1.45 system-ui,-apple-system,"Segoe UI",Roboto,"DejaVu Sans",sans-serif;color:var(--ink);background:var(--bg)}
header{background:var(--ink);color:#f8fafc;padding:20px 32px}
header h1{margin:0;font-size:22px;font-weight:650;letter-spacing:.2px}
header p{margin:4px 0 0;color:#cbd5e1;font-size:13px}
main{padding:24px 32px 40px;max-width:1400px;margin:0 auto}
.tiles{display:grid;grid-template-columns:repeat(6,1fr);gap:14px;margin-bottom:20px}
.tile{background:#fff;border:1px solid var(--line);border-radius:10px;padding:14px 16px}
.tile .label{color:var(--muted);font-size:12px;text-transform:uppercase;letter-spacing:.6px}
.tile .value{font-size:26px;font-weight:650;margin-top:2px}
.tile .note{color:var(--muted);font-size:12px}
.grid{display:grid;grid-template-columns:1fr 1fr;gap:20px}
.card{background:#fff;border:1px solid var(--line);border-radius:10px;padding:18px 20px;min-width:0}
.card.wide{grid-column:1/-1}
.card h2{margin:0;font-size:16px}
.lead{margin:4px 0 12px;color:var(--muted)}
.chart{position:relative;height:260px;margin-bottom:12px}
.wide .chart{height:300px}
.scroll{overflow-x:auto}
.wide table{table-layout:fixed;font-size:12px}
.wide th,.wide td{padding:4px 3px}
.wide th:first-child,.wide td:first-child{width:118px}
table{border-collapse:collapse;width:100%;font-variant-numeric:tabular-nums}
th,td{padding:5px 8px;border-bottom:1px solid var(--line);text-align:right;white-space:nowrap}
th:first-child,td:first-child{text-align:left}
th{color:var(--muted);font-weight:600;font-size:12px}
tfoot td{font-weight:650;border-top:2px solid var(--line)}
.bad{color:var(--bad)}
.note{color:var(--muted);font-size:12px;margin:10px 0 0}
code{font-size:12px;background:var(--bg);padding:1px 4px;border-radius:4px}
.empty{background:#fff;border:1px dashed var(--muted);border-radius:10px;padding:14px 18px;margin-bottom:20px}
)css";

// Draws the four charts from the embedded numbers. Animation is off: the page is read (and
// screenshot) as it opens.
constexpr const char* kScript = R"js(
(function () {
  const t0 = performance.now();
  const d = JSON.parse(document.getElementById('report-data').textContent);
  const c = d.colours;
  Chart.defaults.animation = false;
  Chart.defaults.maintainAspectRatio = false;
  Chart.defaults.font.family = 'system-ui, "DejaVu Sans", sans-serif';
  Chart.defaults.color = '#475569';
  const grid = { color: '#eef2f7' };
  let drawn = 0;
  function draw(id, config) { new Chart(document.getElementById(id), config); drawn++; }

  draw('chart-funnel', {
    type: 'bar',
    data: { labels: d.funnel.labels, datasets: [{ label: 'Sessions', data: d.funnel.values, backgroundColor: c.funnel, borderRadius: 4 }] },
    options: { indexAxis: 'y', plugins: { legend: { display: false } }, scales: { x: { beginAtZero: true, grid: grid }, y: { grid: { display: false } } } }
  });

  const levels = d.levels.starts.map((_, i) => String(i + 1));
  draw('chart-levels', {
    data: {
      labels: levels,
      datasets: [
        { type: 'bar', label: 'Starts', data: d.levels.starts, backgroundColor: '#cbd5e1', yAxisID: 'y', order: 2 },
        { type: 'bar', label: 'Completions', data: d.levels.completes, backgroundColor: c.complete, yAxisID: 'y', order: 2 },
        { type: 'bar', label: 'Failures', data: d.levels.fails, backgroundColor: '#f87171', yAxisID: 'y', order: 2 },
        { type: 'line', label: 'Completion rate %', data: d.levels.rate, borderColor: '#f59e0b', backgroundColor: '#f59e0b',
          yAxisID: 'rate', order: 1, spanGaps: false, tension: 0, clip: 8,
          pointRadius: d.levels.rate.map((_, i) => i === d.levels.stopping ? 7 : 3),
          pointBackgroundColor: d.levels.rate.map((_, i) => i === d.levels.stopping ? '#b91c1c' : '#f59e0b') }
      ]
    },
    options: {
      plugins: { legend: { position: 'top', align: 'end' } },
      scales: {
        x: { grid: { display: false }, title: { display: true, text: 'Level' } },
        y: { beginAtZero: true, grid: grid, title: { display: true, text: 'Events' } },
        rate: { position: 'right', min: 0, max: 100, grid: { display: false }, title: { display: true, text: 'Completion rate %' } }
      }
    }
  });

  draw('chart-ads', {
    data: {
      labels: d.ads.formats,
      datasets: [
        { type: 'bar', label: 'Revenue (USD)', data: d.ads.revenue, backgroundColor: c.revenue, yAxisID: 'y', borderRadius: 4 },
        { type: 'bar', label: 'Impressions', data: d.ads.impressions, backgroundColor: '#ddd6fe', yAxisID: 'n', borderRadius: 4 }
      ]
    },
    options: {
      plugins: { legend: { position: 'top', align: 'end' } },
      scales: {
        x: { grid: { display: false } },
        y: { beginAtZero: true, grid: grid, title: { display: true, text: 'Revenue (USD)' } },
        n: { beginAtZero: true, position: 'right', grid: { display: false }, title: { display: true, text: 'Impressions' } }
      }
    }
  });

  draw('chart-rewarded', {
    type: 'bar',
    data: {
      labels: d.rewarded.labels,
      datasets: [
        { label: 'By video', data: d.rewarded.video, backgroundColor: c.video, borderRadius: 4 },
        { label: 'By coins', data: d.rewarded.coins, backgroundColor: '#fbbf24', borderRadius: 4 },
        { label: 'Offers opened', data: d.rewarded.offers, backgroundColor: '#93c5fd', borderRadius: 4 },
        { label: 'Offers taken', data: d.rewarded.taken, backgroundColor: '#1e3a8a', borderRadius: 4 }
      ]
    },
    options: {
      skipNull: true,
      plugins: { legend: { position: 'top', align: 'end' } },
      scales: { x: { grid: { display: false } }, y: { beginAtZero: true, grid: grid, ticks: { precision: 0 } } }
    }
  });

  const t1 = performance.now();
  console.info('report: ' + drawn + ' charts drawn in ' + Math.round(t1 - t0) + ' ms, the page ready ' +
               Math.round(t1) + ' ms after it was asked for');
})();
)js";

}  // namespace

// Builds the page in memory without reading or writing anything. Inline scripts run in document
// order, so the data comes first, then the chart library, then the script that uses both.
std::string RenderPage(const ReportCounts& c, std::string_view chartJs, std::string_view source) {
    // Worked out once and passed to both the levels card and the chart data, so that the red
    // column and the red point are the same level.
    const int stopping = StoppingLevel(c);
    std::string page;
    // The library makes up much of the page, so its size plus 64 KiB for the rest avoids repeated
    // copying as the text grows. It is only a hint: a longer page still fits.
    page.reserve(chartJs.size() + 64 * 1024);
    page += "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">";
    // Everything the page needs is in it; the policy makes sure it asks for nothing more.
    page += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src 'unsafe-inline'; "
            "style-src 'unsafe-inline'; img-src data:\">";
    page += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">";
    page += "<title>Dustline studio report</title><style>";
    page += kStyle;
    page += "</style></head><body>";
    page += "<header><h1>Dustline · studio report</h1><p>" + Html(source) + " · " +
            std::to_string(c.analytics.lines) + " analytics lines, " + std::to_string(c.attribution.lines) +
            " attribution lines</p></header><main>";
    if (c.sessions() == 0)
        page += "<div class=\"empty\">No session in these logs yet: the tables below are empty.</div>";
    page += Tiles(c);
    page += "<div class=\"grid\">";
    page += FunnelCard(c) + AdsCard(c) + LevelsCard(c, stopping) + RewardedCard(c) + HealthCard(c);
    page += "</div></main>";
    // A script element of this type is not run, only read as text by the drawing script. Browsers
    // do not decode entities such as &lt; inside script elements, which is why the data goes
    // through JsonInScript and not Html.
    page += "<script id=\"report-data\" type=\"application/json\">" + JsonInScript(ChartData(c, stopping)) + "</script>";
    page += "<script>";
    // The library's text comes from a file, so it is made fit for embedding here. The page's own
    // style and script are constants above and go in unchanged; they must not contain a closing
    // tag themselves.
    page += ScriptSafe(chartJs);
    page += "</script><script>";
    page += kScript;
    page += "</script></body></html>\n";
    return page;
}

// Uses the step names from kFunnelSteps, not the labels shown on the page, so rewording a label
// leaves the CSV as it was.
std::string FunnelCsv(const ReportCounts& c) {
    std::string s = "step,sessions\n";
    for (int i = 0; i < kFunnelStepCount; ++i)
        s += std::string(kFunnelSteps[static_cast<std::size_t>(i)]) + "," +
             std::to_string(c.funnel[static_cast<std::size_t>(i)]) + "\n";
    return s;
}

// Writes a row for each level, also for those nobody started, so the number of rows does not
// depend on the logs. Levels are numbered from 1.
std::string LevelsCsv(const ReportCounts& c) {
    std::string s = "level,starts,completes,fails\n";
    for (int i = 0; i < kLevelCount; ++i) {
        const LevelCounts& l = c.levels[static_cast<std::size_t>(i)];
        s += std::to_string(i + 1) + "," + std::to_string(l.starts) + "," + std::to_string(l.completes) + "," +
             std::to_string(l.fails) + "\n";
    }
    return s;
}

// Revenue has six decimals here against four on the page, so less is lost when a spreadsheet adds
// the rows up. A row looks like banner,12,0.004500.
std::string AdsCsv(const ReportCounts& c) {
    std::string s = "format,impressions,revenue\n";
    for (const auto& [format, a] : c.ads)
        s += Csv(format) + "," + std::to_string(a.impressions) + "," + Fixed(a.revenue, 6) + "\n";
    return s;
}

}  // namespace report

namespace {

// A file's bytes, read in (not mapped: a log that another program cuts short while it is
// being counted would make a mapped page fault). A file that shrinks as it is read gives
// what it still holds; one that grows, what it held when it was opened.
class FileText {
public:
    // Does all its work in the constructor; a failure is kept as an error number, so the caller
    // must ask ok() before relying on the text.
    explicit FileText(const std::filesystem::path& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            error_ = errno;
            return;
        }
        struct stat st {};
        // A directory can be opened for reading without an error, so the kind of file is checked
        // separately. No call has failed in that case and errno says nothing of use, hence EINVAL.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            error_ = S_ISREG(st.st_mode) ? errno : EINVAL;
            ::close(fd);
            return;
        }
        text_.resize(static_cast<std::size_t>(st.st_size));
        std::size_t at = 0;
        while (at < text_.size()) {
            // One read may return fewer bytes than asked for, so each goes on from where the last
            // one ended, and never past the size found at opening.
            const ssize_t n = ::read(fd, text_.data() + at, text_.size() - at);
            // A signal can interrupt a read before it delivers anything; that is no failure, and
            // the read is tried again.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) error_ = errno;
            // Zero means that the file ended before its earlier size. This is not an error: ok()
            // stays true and the text is what was read.
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        // Cuts off the zero bytes that the first resize put where nothing was read.
        text_.resize(at);
        ::close(fd);
    }

    bool ok() const { return error_ == 0; }
    std::string reason() const { return engine::files::Reason(error_); }
    // A view into this object's own string, so the FileText has to live as long as the view is
    // used. RunReport keeps it as a local until the page is written.
    std::string_view text() const { return text_; }

private:
    int error_ = 0;
    std::string text_;
};

// A log read block by block, each block handed on as it comes, so that what is held is one
// block whatever the log's size (read, not mapped, for the same reason as FileText). A log
// that shrinks as it is read gives what it still holds; one that grows, what it held when it
// was opened.
class LogFile {
public:
    static constexpr std::size_t kBlockBytes = 1 << 20;

    explicit LogFile(const std::filesystem::path& path) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) {
            error_ = errno;
            return;
        }
        struct stat st {};
        // The descriptor stays open on this path. The constructor still completes, so the
        // destructor runs and closes it.
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
            error_ = S_ISREG(st.st_mode) ? errno : EINVAL;
            return;
        }
        size_ = static_cast<std::size_t>(st.st_size);
    }
    ~LogFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    // The object owns its descriptor. A copy would close the same number a second time, by when it
    // might belong to another file.
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    bool ok() const { return error_ == 0; }
    std::string reason() const { return engine::files::Reason(error_); }

    // Hands each block to `feed`; false when a read fails (ok() tells then).
    template <typename Feed>
    bool ReadAll(std::vector<char>& block, Feed&& feed) {
        // The buffer belongs to the caller, so the second log reuses the memory of the first. Each
        // view handed to feed points into it and holds only until the next read.
        block.resize(kBlockBytes);
        std::size_t left = size_;
        while (left > 0 && error_ == 0) {
            // Asking for no more than what is left keeps out lines appended since the opening. A
            // log of 2.5 MiB comes as blocks of 1, 1 and 0.5 MiB when the reads are full.
            const ssize_t n = ::read(fd_, block.data(), std::min(left, block.size()));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) error_ = errno;
            // An end that comes early leaves the loop without setting an error, so a log cut short
            // still counts as read.
            if (n <= 0) break;
            // Blocks are cut by size, not at line breaks, so a record can begin in one and end in
            // the next. The receiver has to join the pieces itself.
            feed(std::string_view(block.data(), static_cast<std::size_t>(n)));
            left -= static_cast<std::size_t>(n);
        }
        return error_ == 0;
    }

private:
    // The value -1 marks that nothing is open, so after a failed open the destructor closes
    // nothing.
    int fd_ = -1;
    int error_ = 0;
    std::size_t size_ = 0;
};

// One line about a log's unreadable parts, or nothing when it read cleanly.
std::string HealthLine(const char* file, const report::LogHealth& h) {
    std::string parts;
    const auto add = [&](std::uint64_t n, const std::string& what) {
        if (n) parts += (parts.empty() ? "" : ", ") + std::to_string(n) + " " + what;
    };
    add(h.notJson, "lines not JSON");
    // A yes or no, which converts to 1 or 0 and so goes through the same helper as the counts.
    add(h.tornLastLine, "torn last line");
    add(h.missingFields, "records missing a field");
    add(h.unknownEvents, "unknown events");
    return parts.empty() ? "" : std::string("dustline report: ") + file + ": " + parts + " (counted, shown on the page)\n";
}

}  // namespace

// Returns 0 on success and 1 after a message on err. The directory, both logs and the chart
// library are checked and read before anything is written, so a failure in those steps leaves an
// earlier report untouched.
int RunReport(const ReportOptions& options, std::ostream& out, std::ostream& err) {
    namespace fs = std::filesystem;
    const fs::path dir = options.dataDir;
    std::error_code ec;
    // The form with an error code does not throw, so a path that cannot be examined ends in the
    // same message as one that is missing.
    if (dir.empty() || !fs::is_directory(dir, ec)) {
        err << "dustline report: no data directory " << dir.string() << "\n";
        return 1;
    }
    const fs::path analyticsPath = dir / "analytics.jsonl", attributionPath = dir / "attribution.jsonl";
    // Both logs have to exist, but either may be empty; with no sessions counted the page says so
    // and shows empty tables.
    for (const fs::path& log : {analyticsPath, attributionPath}) {
        if (!fs::is_regular_file(log, ec)) {
            err << "dustline report: " << dir.string() << " has no " << log.filename().string()
                << " (the game writes it there when run with --data " << dir.string() << ")\n";
            return 1;
        }
    }
    const FileText chartJs(options.chartJs);
    // An empty file reads without an error but would leave a page whose charts cannot be drawn, so
    // it is refused as well.
    if (!chartJs.ok() || chartJs.text().empty()) {
        err << "dustline report: cannot read Chart.js at " << options.chartJs
            << " (Debian's libjs-chart.js; scripts/setup installs it)\n";
        return 1;
    }
    LogFile analytics(analyticsPath), attribution(attributionPath);
    report::ReportCounter counter;
    std::vector<char> block;
    // The operators stop at the first failure: the analytics log goes through whole, and the
    // attribution log is read only if that worked. Both feed the same counter through the same
    // block.
    const bool read = analytics.ok() && attribution.ok() &&
                      analytics.ReadAll(block, [&](std::string_view b) { counter.Analytics(b); }) &&
                      attribution.ReadAll(block, [&](std::string_view b) { counter.Attribution(b); });
    if (!read) {
        // A failed read is stored in the log object, so ok() now covers reading as well as
        // opening. If the analytics log is fine, the attribution log must be the one that failed,
        // and its reason is printed.
        err << "dustline report: cannot read the logs in " << dir.string() << " ("
            << (analytics.ok() ? attribution : analytics).reason() << ")\n";
        return 1;
    }

    const report::ReportCounts counts = counter.Finish();
    // Goes to err, so that out holds only the summary lines, and does not change the return value:
    // damaged lines are reported, not fatal.
    err << HealthLine("analytics.jsonl", counts.analytics) << HealthLine("attribution.jsonl", counts.attribution);

    const fs::path page = options.outFile.empty() ? dir / "report.html" : fs::path(options.outFile);
    // WriteWhole returns the reason for a failure, and an empty text stands for success.
    if (const std::string why = engine::files::WriteWhole(page, report::RenderPage(counts, chartJs.text(), dir.string()));
        !why.empty()) {
        err << "dustline report: " << why << "\n";
        return 1;
    }
    out << "report: " << counts.sessions() << " sessions, " << counts.analytics.records << " events, "
        << counts.impressions() << " paid impressions -> " << page.string() << "\n";

    if (!options.csvDir.empty()) {
        // The page is complete by now. If a stop was asked for, the exception leaves here, before
        // the first CSV file is begun, and the page stays.
        ThrowIfStopped();
        const fs::path csv = options.csvDir;
        // A folder that already exists is no error here, and the error code keeps other trouble
        // from throwing; the result is judged by the writes that follow.
        fs::create_directories(csv, ec);
        std::string why = engine::files::WriteWhole(csv / "funnel.csv", report::FunnelCsv(counts));
        // Each file is tried only if the one before it was written, so the message names the first
        // failure. Files already written stay in place, as does the page, though the return value
        // is then 1.
        if (why.empty()) why = engine::files::WriteWhole(csv / "levels.csv", report::LevelsCsv(counts));
        if (why.empty()) why = engine::files::WriteWhole(csv / "ads.csv", report::AdsCsv(counts));
        if (!why.empty()) {
            err << "dustline report: " << why << "\n";
            return 1;
        }
        out << "report: funnel.csv, levels.csv, ads.csv -> " << csv.string() << "\n";
    }
    return 0;
}

}  // namespace app
