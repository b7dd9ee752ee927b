// `dustline report` on data directories: its errors, its CSV, and its page opened in a real
// browser (headless chromium): the charts drew and the page asked for nothing over the
// network.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#ifdef DUSTLINE_HAS_PNG
#include <png.h>
#endif

#include "app/studio/Report.h"

namespace fs = std::filesystem;

namespace {

// Both browser tests probe this path with access(X_OK) and skip themselves when it cannot be run.
// OpenInBrowser puts it unquoted into a shell command, so it must hold no space or shell
// character.
constexpr const char* kChromium = "/usr/bin/chromium";

// The process id keeps test programs that run at the same time apart, and remove_all clears what
// an earlier process with the same id left. Within one process only the name separates
// directories, so each test needs its own. Tests remove the directory as their last step, so one
// stopped by an ASSERT leaves it behind to be looked at.
fs::path FreshDir(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() / ("dustline-report-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// The stream is a temporary, so the file is flushed and closed before the next statement runs. An
// existing file is emptied first. A path that cannot be opened is passed over in silence, which
// ReportWrites relies on when `tables` is a plain file.
void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A missing file reads as an empty string, so a test sees it as wrong content and not as an
// exception. Binary mode keeps line ends as they are, which the exact CSV comparisons need.
std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Outcome {
    int status;
    std::string out, err;
};

// Runs the report inside the test process with its two streams caught apart. The tests that may
// crash it or limit its file size call RunReport in a forked child instead.
Outcome Report(app::ReportOptions options) {
    std::ostringstream out, err;
    const int status = app::RunReport(options, out, err);
    return {status, out.str(), err.str()};
}

// ---------------------------------------------------------------------------------------
// Errors and the empty report.

struct ErrorCase {
    const char* name;
    // The first three flags say what is put in place before the run. chartJs set to true leaves
    // the option at its default, and false points it at a file that does not exist.
    bool makeDir, analytics, attribution, chartJs;
    const char* message;
};

class ReportErrors : public testing::TestWithParam<ErrorCase> {};

// Past the first row, where the whole directory is absent, each case takes away just one thing, so
// the message must name that one. A failed run must also leave no report.html behind.
TEST_P(ReportErrors, AreClearAndExitOne) {
    const ErrorCase& c = GetParam();
    const fs::path dir = FreshDir(c.name);
    app::ReportOptions options;
    // The data directory is a child of the fresh one, so it can be absent while the place for the
    // missing Chart.js path still exists.
    options.dataDir = (dir / "data").string();
    if (c.makeDir) fs::create_directories(options.dataDir);
    if (c.analytics) Write(dir / "data" / "analytics.jsonl", "{\"name\":\"ST_LD_1\"}\n");
    if (c.attribution) Write(dir / "data" / "attribution.jsonl", "");
    if (!c.chartJs) options.chartJs = (dir / "no-chart.js").string();

    const Outcome run = Report(options);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir / "data" / "report.html"));
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Missing, ReportErrors,
    testing::Values(ErrorCase{"Directory", false, false, false, true, "no data directory"},
                    ErrorCase{"AnalyticsLog", true, false, true, true, "has no analytics.jsonl"},
                    ErrorCase{"AttributionLog", true, true, false, true, "has no attribution.jsonl"},
                    ErrorCase{"ChartLibrary", true, true, true, false, "cannot read Chart.js"}),
    [](const testing::TestParamInfo<ErrorCase>& param) { return std::string(param.param.name); });

// Empty logs are a valid input with status 0. The ads table has no rows because formats come from
// the log, while the funnel's seven steps are fixed and are listed with zeros.
TEST(Report, EmptyLogsGiveAnEmptyReportAndHeaderOnlyTables) {
    const fs::path dir = FreshDir("empty");
    Write(dir / "analytics.jsonl", "");
    Write(dir / "attribution.jsonl", "");
    app::ReportOptions options;
    options.dataDir = dir.string();
    options.csvDir = (dir / "csv").string();

    const Outcome run = Report(options);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(Read(dir / "report.html").find("No session in these logs yet"), std::string::npos);
    EXPECT_EQ(Read(dir / "csv" / "ads.csv"), "format,impressions,revenue\n");
    EXPECT_EQ(Read(dir / "csv" / "funnel.csv"),
              "step,sessions\nlaunch,0\nmenu,0\nshowroom,0\nmodes,0\nlevels,0\nlevel_start,0\nlevel_complete,0\n");
    fs::remove_all(dir);
}

TEST(Report, CsvTablesHoldTheCounts) {
    const fs::path dir = FreshDir("csv");
    // The first session goes from launch through menu, showroom, modes and levels to a start of
    // level 2, which fails. The second ST_LD_1 opens a session that goes no further, hence launch
    // 2, the next five steps 1 and level_complete 0. The last line is not JSON and has no line
    // end, so it is reported as torn and the run still succeeds.
    Write(dir / "analytics.jsonl",
          "{\"name\":\"ST_LD_1\"}\n{\"name\":\"MM_ST\"}\n{\"name\":\"CS_ST\"}\n{\"name\":\"MS_ST\"}\n"
          "{\"name\":\"LS_ST\"}\n{\"name\":\"LVL_ST_2\"}\n{\"name\":\"LVL_FAILD_2\"}\n{\"name\":\"ST_LD_1\"}\n"
          "this line is torn");
    Write(dir / "attribution.jsonl",
          "{\"revenue\":0.5,\"params\":{\"ad_type\":\"MREC\"}}\n{\"revenue\":0.25,\"params\":{\"ad_type\":\"A,\\\"B\"}}\n");
    app::ReportOptions options;
    options.dataDir = dir.string();
    options.outFile = (dir / "page.html").string();
    options.csvDir = (dir / "tables").string();

    const Outcome run = Report(options);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("analytics.jsonl: 1 torn last line"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::exists(dir / "page.html"));
    EXPECT_EQ(Read(dir / "tables" / "funnel.csv"),
              "step,sessions\nlaunch,2\nmenu,1\nshowroom,1\nmodes,1\nlevels,1\nlevel_start,1\nlevel_complete,0\n");
    const std::string levels = Read(dir / "tables" / "levels.csv");
    // The first "3," in the text is the start of level 3's row, so the cut keeps the header and
    // levels 1 and 2. Level 1 was never played and still has its row of zeros.
    EXPECT_EQ(levels.substr(0, levels.find("3,")), "level,starts,completes,fails\n1,0,0,0\n2,1,0,1\n");
    // One header and a row for each of the 30 levels, played or not.
    EXPECT_EQ(std::count(levels.begin(), levels.end(), '\n'), 31);
    // The format A,"B holds a comma and a quote, so its cell is wrapped in quotes and the inner
    // quote doubled. It comes before MREC although the log has it second: rows do not follow log
    // order.
    EXPECT_EQ(Read(dir / "tables" / "ads.csv"),
              "format,impressions,revenue\n\"A,\"\"B\",1,0.250000\nMREC,1,0.500000\n");
    fs::remove_all(dir);
}

// ---------------------------------------------------------------------------------------
// Hostile log values: they stay data, on the page and in the tables.

void WriteBusyLogs(const fs::path& dir);

// The chart data block of a page: the text between its script tags.
std::string ChartBlock(const std::string& page) {
    // The opening tag must match the page letter for letter. When it is absent the result is
    // empty, which does not parse, so the caller's assertion fails. The block ends at the first
    // closing script tag, so a raw one inside a value would cut the JSON short and be noticed.
    const std::string open = "<script id=\"report-data\" type=\"application/json\">";
    const auto begin = page.find(open);
    if (begin == std::string::npos) return {};
    const auto end = page.find("</script>", begin);
    return page.substr(begin + open.size(), end - begin - open.size());
}

// One value in three forms. In the Tab case the log holds a backslash and a t, the report reads a
// real tab, and the table holds an apostrophe followed by that tab.
struct HostileCase {
    const char* name;
    const char* adType;   // as it stands in the log (JSON string contents)
    const char* decoded;  // as the report reads it
    const char* csvCell;  // as ads.csv must hold it
};

class HostileValues : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileValues, StayDataOnThePageAndInTheTables) {
    const HostileCase& c = GetParam();
    const fs::path dir = FreshDir(std::string("hostile-") + c.name);
    Write(dir / "analytics.jsonl", "{\"name\":\"ST_LD_1\"}\n");
    // adType is pasted between the quotes without escaping, so each case must already be valid
    // JSON string contents.
    Write(dir / "attribution.jsonl", std::string("{\"revenue\":0.5,\"params\":{\"ad_type\":\"") + c.adType + "\"}}\n");
    app::ReportOptions options;
    options.dataDir = dir.string();
    options.csvDir = (dir / "csv").string();
    const Outcome run = Report(options);
    ASSERT_EQ(run.status, 0) << run.err;

    // The chart data holds no character that opens or closes markup, and reads back whole.
    const std::string block = ChartBlock(Read(dir / "report.html"));
    // The search covers the whole block, so the page has to write these characters as JSON
    // escapes. The comparison of the parsed value below then shows that escaping lost nothing.
    EXPECT_EQ(block.find_first_of("<>&"), std::string::npos) << block;
    const auto data = nlohmann::json::parse(block, nullptr, false);
    // This has to stop the test, since looking up a key in a discarded value throws.
    ASSERT_FALSE(data.is_discarded()) << block;
    EXPECT_EQ(data["ads"]["formats"], nlohmann::json::array({c.decoded}));
    EXPECT_EQ(Read(dir / "csv" / "ads.csv"), std::string("format,impressions,revenue\n") + c.csvCell + ",1,0.500000\n");
    fs::remove_all(dir);
}

// A cell that starts with =, +, -, @ or a tab gets a leading apostrophe, so a spreadsheet takes it
// as text; the markup cases reach the CSV unchanged. The apostrophe comes before the CSV quoting:
// =1,2 becomes '=1,2 and then, for its comma, is wrapped in quotes with the apostrophe inside.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileValues,
    testing::Values(HostileCase{"CommentAndScript", "<!--<script>", "<!--<script>", "<!--<script>"},
                    HostileCase{"ClosingTag", "</script><b>", "</script><b>", "</script><b>"},
                    HostileCase{"Ampersand", "a&amp;b", "a&amp;b", "a&amp;b"},
                    HostileCase{"Formula", "=HYPERLINK(1)", "=HYPERLINK(1)", "'=HYPERLINK(1)"},
                    HostileCase{"Plus", "+1", "+1", "'+1"},
                    HostileCase{"Minus", "-1+2", "-1+2", "'-1+2"},
                    HostileCase{"At", "@SUM(A1)", "@SUM(A1)", "'@SUM(A1)"},
                    HostileCase{"Tab", "\\tx", "\tx", "'\tx"},
                    HostileCase{"FormulaWithComma", "=1,2", "=1,2", "\"'=1,2\""}),
    [](const testing::TestParamInfo<HostileCase>& param) { return std::string(param.param.name); });

// In the table's fixed notation 1e300 takes 301 digits before the point and six after it. A cell
// cut at some shorter length would read back as a smaller number.
TEST(Report, AHugeRevenueIsWrittenInFull) {
    const fs::path dir = FreshDir("revenue");
    Write(dir / "analytics.jsonl", "");
    Write(dir / "attribution.jsonl", "{\"revenue\":1e300,\"params\":{\"ad_type\":\"INTER\"}}\n");
    app::ReportOptions options;
    options.dataDir = dir.string();
    options.csvDir = (dir / "csv").string();
    ASSERT_EQ(Report(options).status, 0);
    const std::string csv = Read(dir / "csv" / "ads.csv");
    // The only data row is the last line, so the text after the file's last comma is its revenue.
    // stod stops at the line end.
    const std::string cell = csv.substr(csv.rfind(',') + 1);
    EXPECT_EQ(std::stod(cell), 1e300) << cell;
    fs::remove_all(dir);
}

// Both logs carry a name of 4 MiB. On the page it is cut to 200 characters plus an ellipsis, and
// its two events still count as one name seen twice.
TEST(Report, AnEventNameOfAnyLengthIsCutOnThePage) {
    const fs::path dir = FreshDir("long-name");
    const std::string name(4 << 20, 'x');
    Write(dir / "analytics.jsonl", "{\"name\":\"ST_LD_1\"}\n{\"name\":\"" + name + "\"}\n{\"name\":\"" + name + "\"}\n");
    Write(dir / "attribution.jsonl", "{\"revenue\":0.5,\"params\":{\"ad_type\":\"" + name + "\"}}\n");
    app::ReportOptions options;
    options.dataDir = dir.string();
    options.csvDir = (dir / "csv").string();
    const Outcome run = Report(options);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string page = Read(dir / "report.html");
    EXPECT_LT(page.size(), 1u << 20) << "the page holds no name in full";
    EXPECT_TRUE(page.find("<code>" + std::string(200, 'x') + "\u2026</code> ×2") != std::string::npos)
        << "the name, cut and marked, counted twice";
    // The header and the row's figures take a few dozen bytes, so a limit of 400 shows that the
    // table shortens the format name too.
    EXPECT_LT(fs::file_size(dir / "csv" / "ads.csv"), 400u);
    fs::remove_all(dir);
}

// Another program cuts the log short while the report reads it: the report counts what it
// finds, it does not crash.
TEST(Report, ALogCutShortWhileItIsReadIsNoCrash) {
    const fs::path dir = FreshDir("shrinking");
    std::string log;
    // About 13 MB of log, so that reading takes long enough for a cut to land in the middle of it.
    for (int i = 0; i < 400000; ++i) log += "{\"name\":\"LVL_ST_" + std::to_string(i % 30 + 1) + "\",\"params\":{}}\n";
    Write(dir / "analytics.jsonl", log);
    Write(dir / "attribution.jsonl", "");
    // Delays in microseconds before the cut, to hit the child at different points of its work. The
    // log is written anew each round because the previous one left it at 10 bytes.
    for (int delayUs : {0, 2000, 20000}) {
        SCOPED_TRACE(delayUs);
        Write(dir / "analytics.jsonl", log);
        // The report runs in a child so that a fatal signal, such as SIGBUS from a mapped file
        // that shrank, ends only the child and can be read from its wait status.
        const pid_t child = ::fork();
        if (child == 0) {
            std::ostringstream out, err;
            app::ReportOptions options;
            options.dataDir = dir.string();
            ::_exit(app::RunReport(options, out, err));
        }
        ::usleep(static_cast<useconds_t>(delayUs));
        // Ten bytes end inside the first line, just after the L of its event name, so not even one
        // whole record remains.
        fs::resize_file(dir / "analytics.jsonl", 10);
        int status = 0;
        ::waitpid(child, &status, 0);
        // Either exit status is accepted, as what the report finds depends on when the cut came.
        // Only an end by signal fails.
        EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    }
    fs::remove_all(dir);
}

// Writing the page or a table goes wrong: the reason is said, and no file is left half
// written (the old one stays); a link where the page goes is replaced, never followed.
struct WriteCase {
    const char* name;
    long fileSizeLimit;  // bytes a file may grow to (a full disk); 0: no limit
    bool pageIsLink;     // report.html is a symbolic link to another file
    // `tables` is then a plain file, so no table can be created beneath it.
    bool csvDirIsFile;
    int status;
    const char* message;
};

class ReportWrites : public testing::TestWithParam<WriteCase> {};

// The parent prepares the files and the child runs the report, because a file size limit and an
// ignored signal hold for the whole process and would reach the tests that follow. The child's
// error text comes back through a pipe and its status through waitpid.
TEST_P(ReportWrites, SayTheReasonAndLeaveWholeFiles) {
    const WriteCase& c = GetParam();
    const fs::path dir = FreshDir(std::string("writes-") + c.name);
    WriteBusyLogs(dir);
    Write(dir / "victim.txt", "someone else's file\n");
    Write(dir / "report.html", "the old report\n");
    if (c.pageIsLink) {
        // The old page has to go first: create_symlink throws when the name is taken.
        fs::remove(dir / "report.html");
        fs::create_symlink(dir / "victim.txt", dir / "report.html");
    }
    if (c.csvDirIsFile) Write(dir / "tables", "not a directory\n");
    else fs::create_directories(dir / "tables");
    Write(dir / "tables" / "ads.csv", "old,table\n");

    int fd[2];
    ASSERT_EQ(::pipe(fd), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fd[0]);
        // By default SIGXFSZ ends the process that writes past the limit. With the signal ignored
        // the write fails with EFBIG instead, whose text is the "File too large" this case
        // expects. The limit is set only here, after the parent has written the logs at full size.
        if (c.fileSizeLimit > 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{static_cast<rlim_t>(c.fileSizeLimit), static_cast<rlim_t>(c.fileSizeLimit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        std::ostringstream out, err;
        app::ReportOptions options;
        options.dataDir = dir.string();
        options.csvDir = (dir / "tables").string();
        const int status = app::RunReport(options, out, err);
        const std::string text = err.str();
        (void)!::write(fd[1], text.data(), text.size());
        ::_exit(status);
    }
    ::close(fd[1]);
    std::string err;
    char buffer[4096];
    // Read until the end of the stream, and only then wait: a child with more text than the pipe
    // holds would otherwise block while the parent waits for it. The end comes only because the
    // parent has closed its own write end.
    for (ssize_t n; (n = ::read(fd[0], buffer, sizeof buffer)) > 0;) err.append(buffer, static_cast<std::size_t>(n));
    ::close(fd[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.status) << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;

    EXPECT_EQ(Read(dir / "victim.txt"), "someone else's file\n") << "the link was followed";
    const std::string page = Read(dir / "report.html");
    // The page is finished before the tables are begun, so a failure in the tables still exits
    // with 1 but leaves a new, whole page. Only the full disk case keeps the old one.
    if (c.status == 0 || c.csvDirIsFile) {
        EXPECT_FALSE(fs::is_symlink(dir / "report.html"));
        EXPECT_TRUE(page.find("</html>") != std::string::npos) << "a whole page";
    } else {
        // Compared inside EXPECT_TRUE so that a failure does not print a whole page.
        EXPECT_TRUE(page == "the old report\n") << "the old page stays";
    }
    // Only the full disk case gets here. A successful run replaces the table, and with `tables` as
    // a plain file there was no old one to keep.
    if (!c.csvDirIsFile && c.status != 0) {
        EXPECT_EQ(Read(dir / "tables" / "ads.csv"), "old,table\n");
    }
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_NE(entry.path().filename().string().front(), '.') << "a temporary file is left: " << entry.path();
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReportWrites,
    testing::Values(WriteCase{"FullDisk", 4096, false, false, 1, "File too large"},
                    WriteCase{"PageIsALink", 0, true, false, 0, ""},
                    WriteCase{"TablesInAFile", 0, false, true, 1, "Not a directory"}),
    [](const testing::TestParamInfo<WriteCase>& param) { return std::string(param.param.name); });

// ---------------------------------------------------------------------------------------
// The page in a browser.

struct BrowserRun {
    // True only when the shell command returned 0 and the screenshot exists. A browser stopped by
    // the 60 second timeout counts as not run.
    bool ran = false;
    std::string console;                    // the page's console lines
    std::vector<std::string> pageRequests;  // URLs the page asked the network for
    fs::path screenshot;
};

// The URLs the page itself requested: the browser's own background requests carry no
// initiator ("not an origin"); a file page's requests have its opaque origin.
std::vector<std::string> PageRequests(const fs::path& netLog) {
    std::string text = Read(netLog);
    nlohmann::json log = nlohmann::json::parse(text, nullptr, false);
    // A browser that ended before completing its log leaves the event array and the outer object
    // open, and the added text closes both.
    if (log.is_discarded()) log = nlohmann::json::parse(text + "]}", nullptr, false);  // cut at exit
    std::vector<std::string> urls;
    if (log.is_discarded() || !log.contains("constants")) {
        urls.push_back("(unreadable net log)");
        return urls;
    }
    // Event types are numbers whose meaning the log lists in its own constants. The fallbacks
    // differ, -1 here and -2 in the loop, so an event without a type cannot match when the name is
    // missing as well.
    const int startJob = log["constants"]["logEventTypes"].value("URL_REQUEST_START_JOB", -1);
    for (const auto& event : log["events"]) {
        if (event.value("type", -2) != startJob || !event.contains("params")) continue;
        const auto& params = event["params"];
        // A request with no initiator field at all is kept and counts as the page's, so the filter
        // errs towards reporting.
        if (!params.contains("url") || params.value("initiator", "") == "not an origin") continue;
        const std::string url = params.value("url", "");
        // One URL can start several jobs, so it is listed once, in the order first seen.
        if (std::find(urls.begin(), urls.end(), url) == urls.end()) urls.push_back(url);
    }
    return urls;
}

// Everything the browser writes, its profile included, goes under `work` and disappears with the
// test's directory. The paths stand in single quotes in the command, so none may contain one. The
// logs are read after the browser has ended.
BrowserRun OpenInBrowser(const fs::path& page, const fs::path& work) {
    BrowserRun run;
    const fs::path netLog = work / "net.json", err = work / "chromium.err";
    run.screenshot = work / "shot.png";
    // No name resolves, so nothing could leave even if asked; the net log still shows the
    // asking.
    const std::string command =
        std::string("timeout 60 ") + kChromium +
        " --headless --no-sandbox --disable-gpu --no-first-run --disable-background-networking"
        " --disable-component-update --disable-sync --disable-extensions --hide-scrollbars"
        " --host-resolver-rules='MAP * ~NOTFOUND' --user-data-dir='" + (work / "profile").string() +
        "' --log-net-log='" + netLog.string() + "' --enable-logging=stderr --window-size=1280,2600"
        " --virtual-time-budget=1000 --screenshot='" + run.screenshot.string() + "' 'file://" +
        fs::absolute(page).string() + "' >/dev/null 2>'" + err.string() + "'";
    run.ran = std::system(command.c_str()) == 0 && fs::exists(run.screenshot);
    std::istringstream lines(Read(err));
    for (std::string line; std::getline(lines, line);)
        if (line.find(":CONSOLE") != std::string::npos) run.console += line + "\n";
    run.pageRequests = PageRequests(netLog);
    return run;
}

#ifdef DUSTLINE_HAS_PNG
struct Rgb {
    int r, g, b;
};

// Expects # and six hex digits: #3366CC gives 51, 102, 204. A three-digit form would be split
// wrongly.
Rgb Hex(const char* colour) {
    const unsigned v = static_cast<unsigned>(std::strtoul(colour + 1, nullptr, 16));
    return {static_cast<int>(v >> 16), static_cast<int>((v >> 8) & 0xFF), static_cast<int>(v & 0xFF)};
}

// How many pixels of the screenshot have (nearly) the colour.
std::size_t PixelsOf(const std::vector<unsigned char>& rgb, Rgb colour) {
    // Each channel may differ by up to 6, and all three must fit. The pixels are packed three
    // bytes each with no padding between rows, as ReadPng delivers them.
    std::size_t n = 0;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
        if (std::abs(rgb[i] - colour.r) <= 6 && std::abs(rgb[i + 1] - colour.g) <= 6 &&
            std::abs(rgb[i + 2] - colour.b) <= 6)
            ++n;
    return n;
}

std::vector<unsigned char> ReadPng(const fs::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    // The format must be set before the size is computed, since PNG_IMAGE_SIZE depends on it.
    // Either failure returns an empty vector, which the caller asserts against.
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
    return pixels;
}
#endif

// A log with something in every chart: sessions that stop at each funnel step, all 30
// levels played (level 7 hard), paid impressions of four formats and rewarded videos on
// every screen that offers them.
void WriteBusyLogs(const fs::path& dir) {
    std::string a, b;
    const auto event = [&](const std::string& name) { a += "{\"name\":\"" + name + "\"}\n"; };
    // Writes the same rewarded video to both logs, so their counts and revenue agree.
    const auto rewarded = [&] {
        a += "{\"name\":\"ad_impression\",\"params\":{\"ad_format\":\"REWARDED\",\"value\":0.01}}\n";
        b += "{\"revenue\":0.01,\"params\":{\"ad_type\":\"REWARDED\"}}\n";
    };
    const char* const steps[] = {"MM_ST", "CS_ST", "MS_ST", "LS_ST"};
    for (int s = 0; s < 60; ++s) {
        event("ST_LD_1");
        const int depth = s % 6;  // how far this session gets
        // Depth 0 stops at launch, 1 to 4 stop after that many steps, and 5 takes all four and
        // goes on to the levels. Sixty sessions give ten of each. A session of depth 3 reaches the
        // modes step and leaves two rewarded videos, one for each step after the menu.
        for (int i = 0; i < std::min(depth, 4); ++i) {
            event(steps[i]);
            if (i >= 1) rewarded();
            if (i == 1) event(s % 2 ? "Boulder_Unlocked" : "Dune_Unlocked");
        }
        if (depth < 5) continue;
        for (int level = 1; level <= 30; ++level) {
            event("LVL_ST_" + std::to_string(level));
            if (level == 7 && s % 4 != 0) {
                rewarded();  // a revive that did not save the run
                event("LVL_FAILD_7");
                continue;
            }
            event("LVL_CMP_" + std::to_string(level));
            // Levels 10, 20 and 30 each end with a giveaway that is opened, watched, won and
            // closed.
            if (level % 10 == 0) {
                event("GIVEAWAY_PANEL_OPENED");
                event("GIVEAWAY_AD_BTN_CLICKED");
                rewarded();
                event("Rock(Clone)_GA_UNL");
                event("GIVEAWAY_PANEL_CLOSED");
            }
        }
        // Only the ten sessions that play levels get here, so the log holds 80 MREC, 40 INTER and
        // 10 BANNER impressions, worth 0.16, 0.24 and 0.03.
        for (int i = 0; i < 8; ++i) b += "{\"revenue\":0.002,\"params\":{\"ad_type\":\"MREC\"}}\n";
        for (int i = 0; i < 4; ++i) b += "{\"revenue\":0.006,\"params\":{\"ad_type\":\"INTER\"}}\n";
        b += "{\"revenue\":0.003,\"params\":{\"ad_type\":\"BANNER\"}}\n";
    }
    Write(dir / "analytics.jsonl", a + "{\"name\":\"ST_LD_1\"");  // and a torn last line
    Write(dir / "attribution.jsonl", b);
}

TEST(ReportPage, DrawsEveryChartAndAsksForNothingOverTheNetwork) {
    if (::access(kChromium, X_OK) != 0) GTEST_SKIP() << "chromium is not installed at " << kChromium;
#ifndef DUSTLINE_HAS_PNG
    GTEST_SKIP() << "built without libpng: the screenshot cannot be read";
#else
    const fs::path dir = FreshDir("page");
    WriteBusyLogs(dir);
    app::ReportOptions options;
    options.dataDir = dir.string();
    ASSERT_EQ(Report(options).status, 0);

    const BrowserRun run = OpenInBrowser(dir / "report.html", dir);
    ASSERT_TRUE(run.ran) << Read(dir / "chromium.err");
    // The message is evaluated only when the check fails, so front() is never called on an empty
    // list.
    EXPECT_TRUE(run.pageRequests.empty()) << "the page asked for " << run.pageRequests.front();
    // A load refused by the page's policy never reaches the network and is missing from the net
    // log, but the console reports it. Both checks are needed to show that the page asks for
    // nothing.
    EXPECT_EQ(run.console.find("Content Security Policy"), std::string::npos) << run.console;
    EXPECT_EQ(run.console.find("Uncaught"), std::string::npos) << run.console;
    EXPECT_NE(run.console.find("report: 4 charts drawn"), std::string::npos) << run.console;

    const std::vector<unsigned char> pixels = ReadPng(run.screenshot);
    ASSERT_FALSE(pixels.empty());
    // Far more than a legend's swatch: the chart's bars are there.
    for (const char* colour : {app::report::kFunnelColour, app::report::kLevelCompleteColour,
                               app::report::kAdRevenueColour, app::report::kRewardedVideoColour})
        EXPECT_GT(PixelsOf(pixels, Hex(colour)), 3000u) << "no chart drawn in " << colour;
    fs::remove_all(dir);
#endif
}

// The network check above sees a request when a page makes one.
TEST(ReportPage, BrowserCheckSeesAPageThatAsksTheNetwork) {
    if (::access(kChromium, X_OK) != 0) GTEST_SKIP() << "chromium is not installed at " << kChromium;
    const fs::path dir = FreshDir("asks");
    // The .invalid domain is reserved and never resolves, yet the attempt is logged, which is all
    // this test needs.
    Write(dir / "asks.html", "<!doctype html><p>x</p><img src=\"http://report-test.invalid/pixel.png\">");
    const BrowserRun run = OpenInBrowser(dir / "asks.html", dir);
    ASSERT_TRUE(run.ran) << Read(dir / "chromium.err");
    // Exactly one entry also shows that the browser's own requests were filtered out. An
    // unreadable log gives one entry too, so the URL itself is compared next.
    ASSERT_EQ(run.pageRequests.size(), 1u);
    EXPECT_EQ(run.pageRequests[0], "http://report-test.invalid/pixel.png");
    fs::remove_all(dir);
}

}  // namespace
