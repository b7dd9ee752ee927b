// What the tree's headers pull into every file that includes them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The JSON library is parsed only where values are read or built: a header names the type
// through <nlohmann/json_fwd.hpp> (engine/JsonFwd.h) and declares a field table through
// engine/FieldTable.h. engine/Fields.h, the field reader itself, is the one header with it.
TEST(Headers, LeaveTheJsonLibraryToTheSourceFiles) {
    const fs::path root = fs::path(DUSTLINE_FIXTURES_DIR) / ".." / "..";
    std::vector<std::string> pulling;
    for (const char* layer : {"engine", "services", "vehicle", "game", "scenes", "app"}) {
        for (const auto& entry : fs::recursive_directory_iterator(root / layer)) {
            if (entry.path().extension() != ".h" || entry.path().filename() == "Fields.h") continue;
            std::ifstream in(entry.path());
            for (std::string line; std::getline(in, line);) {
                if (line.rfind("#include", 0) != 0) continue;
                if (line.find("nlohmann/json.hpp") != std::string::npos || line.find("engine/Fields.h") != std::string::npos)
                    pulling.push_back(fs::relative(entry.path(), root).string() + ": " + line);
            }
        }
    }
    EXPECT_TRUE(pulling.empty()) << testing::PrintToString(pulling);
}

}  // namespace
