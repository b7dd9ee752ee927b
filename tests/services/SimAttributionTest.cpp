/*
 * Sends two ad revenue reports through the simulated attribution back end, without a dispatcher or
 * a pump, and compares the trace records and the lines of the record file. The file's lines carry
 * one field more than the trace: the mediation network at the end.
 */
#include "services/attribution/SimAttribution.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "SimHarness.h"

namespace {

namespace fs = std::filesystem;
using services::attribution::AdRevenue;
using services::sim::SimAttribution;
using services::sim::testing::TraceRecorder;

TEST(SimAttribution, ReportsAreTracedAtOnceAndAppendedToTheRecordFile) {
    TraceRecorder trace;
    const fs::path dir = fs::temp_directory_path() / ("dustline-attribution-" + std::to_string(::getpid())) / "nested";
    // Removing the parent leaves both directory levels absent, so the back end must create the
    // whole path.
    fs::remove_all(dir.parent_path());
    SimAttribution attribution(dir);

    AdRevenue report{"SimNetwork", services::attribution::kMediationNetworkMax, 0.0012, "USD",
                     {{"ad_unit", "inter-1"}, {"ad_format", "INTER"}, {"placement", ""}}};
    attribution.ReportAdRevenue(report);
    // The second report differs only in having no extra parameters: "params" must then be an empty
    // object, not left out.
    report.additionalParameters.clear();
    attribution.ReportAdRevenue(report);

    ASSERT_EQ(trace.records.size(), 2u);
    EXPECT_EQ(trace.records[0].kind, "attribution");
    EXPECT_EQ(trace.records[0].fields.dump(),
              R"({"network":"SimNetwork","revenue":0.0012,"currency":"USD","params":{"ad_unit":"inter-1","ad_format":"INTER","placement":""}})");
    EXPECT_EQ(trace.records[1].fields.dump(), R"({"network":"SimNetwork","revenue":0.0012,"currency":"USD","params":{}})");

    std::ifstream in(dir / "attribution.jsonl");
    std::string first, second, rest;
    std::getline(in, first);
    std::getline(in, second);
    EXPECT_EQ(first,
              R"({"network":"SimNetwork","revenue":0.0012,"currency":"USD","params":{"ad_unit":"inter-1","ad_format":"INTER","placement":""},"mediation":"applovin_max"})");
    EXPECT_EQ(second, R"({"network":"SimNetwork","revenue":0.0012,"currency":"USD","params":{},"mediation":"applovin_max"})");
    // A third read must fail, which proves that exactly two lines were written.
    EXPECT_FALSE(std::getline(in, rest));
    fs::remove_all(dir.parent_path());
}

}  // namespace
