#pragma once
// `dustline report`: the studio's view of a data directory's event logs, as one HTML page
// that opens offline (charts through the Chart.js that Debian packages, inlined) and, when
// asked, the same tables as CSV.
#include <ostream>
#include <string>
#include <string_view>

#include "app/studio/ReportCount.h"

namespace app {

struct ReportOptions {
    std::string dataDir;  // holds analytics.jsonl and attribution.jsonl
    std::string outFile;  // default: dataDir/report.html
    std::string csvDir;   // empty: no CSV
    std::string chartJs = "/usr/share/javascript/chart.js/chart.min.js";
};

// Reads the logs, writes the page (and the CSV files). Returns the exit status: 0 done
// (unreadable lines are counted on the page, never fatal), 1 a missing directory, log or
// library, or an output that cannot be written.
int RunReport(const ReportOptions& options, std::ostream& out, std::ostream& err);

namespace report {

// Each chart's own colour, used nowhere else on the page: the browser test finds a chart's
// bars in a screenshot by it.
inline constexpr const char* kFunnelColour = "#2563eb";
inline constexpr const char* kLevelCompleteColour = "#16a34a";
inline constexpr const char* kAdRevenueColour = "#7c3aed";
inline constexpr const char* kRewardedVideoColour = "#0d9488";

// The page, self-contained: `chartJs` is the library's text, inlined.
std::string RenderPage(const ReportCounts& counts, std::string_view chartJs, std::string_view source);

std::string FunnelCsv(const ReportCounts& counts);
std::string LevelsCsv(const ReportCounts& counts);
std::string AdsCsv(const ReportCounts& counts);

}  // namespace report
}  // namespace app
