// The scenario script's commands: the table the runner checks lines against is the list the
// automation page gives, the help shows it, and arguments are read as that list says.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TraceKit.h"
#include "app/commands/Script.h"
#include "app/commands/Sim.h"

namespace {

using namespace app::script;

// The commands of the page's set-up and action tables, as their first column writes them:
// "`push-token TEXT` / `push-message SENDER`" is two, "`ghost on\|off`" is `ghost on|off`.
std::vector<std::string> DocumentedCommands() {
    std::ifstream in(std::string(DUSTLINE_FIXTURES_DIR) + "/../../docs/automation.md");
    std::vector<std::string> commands;
    bool inScript = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("## ", 0) == 0) inScript = line == "## Script";
        if (!inScript || line.rfind("| `", 0) != 0) continue;
        std::string cell = line.substr(2, line.find(" | ", 2) - 2);
        for (auto at = cell.find("\\|"); at != std::string::npos; at = cell.find("\\|", at)) cell.erase(at, 1);
        for (auto open = cell.find('`'); open != std::string::npos; open = cell.find('`', open)) {
            const auto close = cell.find('`', open + 1);
            commands.push_back(cell.substr(open + 1, close - open - 1));
            open = close + 1;
        }
    }
    return commands;
}

TEST(ScriptCommands, AreTheOnesTheAutomationPageListsWithTheirArguments) {
    const std::vector<std::string> documented = DocumentedCommands();
    ASSERT_GT(documented.size(), 20u) << "the page's command tables were not found";
    EXPECT_EQ(app::ScriptCommands(), documented);
}

TEST(ScriptCommands, SimHelpListsEveryCommand) {
    FILE* pipe = ::popen((std::string(DUSTLINE_BINARY) + " sim --help").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string help;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) help.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0);
    for (const std::string& usage : app::ScriptCommands())
        EXPECT_NE(help.find("\n  " + usage + "  "), std::string::npos) << usage << " is missing from:\n" << help;
}

Line Words(const std::string& text, bool takesRest = false) {
    return *Split(text, 7, [takesRest](std::string_view) { return takesRest; });
}

// What a line says of each argument: the word read, or where it is wrong.
struct ParseCase {
    const char* name;
    std::vector<Arg> args;
    const char* line;
    std::vector<std::string> texts;  // each argument's text, "-" where it is absent
    const char* error = "";          // the whole error line, when the line is refused
};

class Arguments : public testing::TestWithParam<ParseCase> {};

TEST_P(Arguments, AreReadOrRefusedAsTheirKindSays) {
    const ParseCase& c = GetParam();
    const bool takesRest = !c.args.empty() && c.args.back().kind == Arg::Kind::Rest;
    try {
        const Call call = Parse(Words(c.line, takesRest), c.args);
        EXPECT_STREQ(c.error, "") << "the line was taken";
        for (std::size_t i = 0; i < c.texts.size(); ++i)
            EXPECT_EQ(call.Given(i) ? call.Text(i) : "-", c.texts[i]) << "argument " << i;
    } catch (const Error& e) {
        EXPECT_EQ(e.line, 7);
        EXPECT_EQ(e.what, c.error);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Arguments,
    testing::Values(
        // The rest of the line is verbatim: its blanks and a '#' are kept, one blank parts it.
        ParseCase{"RestAfterAWord", {Word("KEY"), Rest("TEXT")}, "pref-string Key  two  blanks # kept ", {"Key", " two  blanks # kept "}},
        ParseCase{"RestAlone", {Rest("TEXT")}, "remote   {\"a\": 1} ", {"  {\"a\": 1} "}},
        ParseCase{"RestEmpty", {Word("KEY"), Rest("TEXT")}, "pref-string Key", {"Key", ""}},
        ParseCase{"RestWithoutItsWord", {Word("KEY"), Rest("TEXT")}, "pref-string", {}, "'pref-string' takes a key and a text"},
        // Elsewhere '#' starts a comment.
        ParseCase{"Comment", {OneOf({"ok", "fail"})}, "analytics ok # the default", {"ok"}},
        ParseCase{"Fallback", {Word("OP"), Optional(Word("TAG"), "Obstacle")}, "hit Wall", {"Wall", "Obstacle"}},
        ParseCase{"FallbackTaken", {Optional(Word("TAG"), "Obstacle")}, "hit", {"Obstacle"}},
        ParseCase{"AbsentOptional", {Word("OP"), Optional(Word("ARG"))}, "press Op", {"Op", "-"}},
        ParseCase{"TooMany", {Word("OP"), Optional(Word("ARG"))}, "press a b c", {}, "'press' takes 1 to 2 arguments"},
        ParseCase{"NoneTaken", {}, "dump now", {}, "'dump' takes no argument"},
        // The ends of each range are inside it.
        ParseCase{"NumberEnds", {Number("THROTTLE", -1, 1), Number("STEER", -1, 1)}, "drive -1 1", {"-1", "1"}},
        ParseCase{"NumberPastItsEnd", {Number("THROTTLE", -1, 1)}, "drive 1.001", {}, "THROTTLE 1.001 is out of its range -1..1"},
        ParseCase{"NumberNotFinite", {Number("X", -1e6, 1e6)}, "place inf", {}, "X 'inf' is not a number"},
        ParseCase{"CountEnds", {Count("N", "a frame count", 216000)}, "frames 216000", {"216000"}},
        ParseCase{"CountBelowZero", {Count("N", "a frame count", 216000)}, "frames -1", {}, "'-1' is not a frame count from 0 to 216000"},
        ParseCase{"SecondsEnd", {Seconds("SECONDS", 3600)}, "wait 3600", {"3600"}},
        ParseCase{"SecondsPastItsEnd", {Seconds("SECONDS", 3600)}, "wait 3600.001", {}, "'3600.001' is not a number of seconds from 0 to 3600"},
        ParseCase{"Int32Ends", {Int32("N", "an int"), Int32("M", "an int")}, "pref-int -2147483648 2147483647", {"-2147483648", "2147483647"}},
        ParseCase{"Int32PastItsEnd", {Int32("N", "a level index")}, "press-level 2147483648", {}, "'2147483648' is not a level index"},
        // The first wrong argument is the one named.
        ParseCase{"FirstWrong", {OneOf("UNIT", {"inter1", "banner"}), OneOf({"on", "off"})}, "ads-fill inter3 maybe", {}, "'inter3' is not one of inter1|banner"}),
    [](const testing::TestParamInfo<ParseCase>& param) { return std::string(param.param.name); });

TEST(ScriptUsage, ShowsNamesChoicesAndWhatMayBeLeftOut) {
    EXPECT_EQ(Usage("drive", {Number("THROTTLE", -1, 1), Number("STEER", -1, 1), Optional(Number("BRAKE", 0, 1), "0")}),
              "drive THROTTLE STEER [BRAKE]");
    EXPECT_EQ(Usage("ads-fill", {OneOf("UNIT", {"inter1"}), OneOf({"on", "off"})}), "ads-fill UNIT on|off");
    EXPECT_EQ(Usage("launch", {}), "launch");
}

// A pref-string's text reaches the store as the line wrote it.
TEST(ScriptCommands, PrefStringStoresTheRestOfItsLine) {
    const auto r = tracekit::RunScript("pref-string Note  hello # world \ndump\n");
    ASSERT_EQ(r.exitCode, 0) << r.error;
    EXPECT_EQ(tracekit::OfKind(r, "state").back()["prefs"]["Note"], " hello # world ");
}

}  // namespace
