// The report's counting: events a second over logs of growing size (the goal is at least a
// million a second on one core, growing linearly with the log), and the page's rendering.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "app/studio/Report.h"
#include "app/studio/ReportCount.h"

namespace {

// One session as the game logs it: screens, a level played and failed, a level completed,
// a showroom unlock by video and the paid impressions on the way (about a third of the
// analytics lines), with their revenue reports in the attribution log.
struct Logs {
    std::string analytics, attribution;
    std::int64_t events = 0;
};

Logs MakeLogs(std::int64_t sessions) {
    const auto impression = [](const char* format, const char* unit) {
        return std::string("{\"name\":\"ad_impression\",\"params\":{\"ad_platform\":\"AppLovin\",\"ad_source\":"
                           "\"SimNetwork\",\"ad_unit_name\":\"") +
               unit + "\",\"ad_format\":\"" + format + "\",\"value\":0.0012,\"currency\":\"USD\"}}\n";
    };
    const auto paid = [](const char* format, const char* unit) {
        return std::string("{\"network\":\"SimNetwork\",\"revenue\":0.0012,\"currency\":\"USD\",\"params\":{"
                           "\"country\":\"US\",\"ad_unit\":\"") +
               unit + "\",\"ad_type\":\"" + format +
               "\",\"placement\":\"\",\"ecpm_payload\":\"encrypt\"},\"mediation\":\"applovin_max\"}\n";
    };
    const auto event = [](const char* name) { return std::string("{\"name\":\"") + name + "\"}\n"; };

    std::string a, b;
    std::int64_t events = 0;
    const auto ad = [&](const char* format, const char* unit) {
        a += impression(format, unit);
        b += paid(format, unit);
        events += 2;
    };
    const auto ev = [&](const char* name) {
        a += event(name);
        ++events;
    };
    for (const char* name : {"ST_LD_1", "END_LD_1", "MM_ST"}) ev(name);
    ad("APPOPEN", "sim-appopen");
    ad("MREC", "sim-mrec");
    for (const char* name : {"ST_LD_2", "END_LD_2", "CS_ST"}) ev(name);
    ad("REWARDED", "sim-rewarded");
    for (const char* name : {"Boulder_Unlocked", "Boulder_Selected", "ST_LD_2", "END_LD_2", "MS_ST"}) ev(name);
    ad("INTER", "sim-inter-1");
    for (const char* name : {"ST_LD_2", "END_LD_2", "LS_ST", "ST_LD_2", "END_LD_2", "LVL_ST_12",
                             "TOUCH_CONTROLS_SELECTED", "GP_PAUSED", "LVL_FAILD_12"})
        ev(name);
    ad("INTER", "sim-inter-2");
    ad("BANNER", "sim-banner");
    for (const char* name : {"ST_LD_3", "END_LD_3", "LVL_ST_12", "LVL_CMP_12", "GIVEAWAY_PANEL_OPENED",
                             "GIVEAWAY_AD_BTN_CLICKED"})
        ev(name);
    ad("REWARDED", "sim-rewarded");
    for (const char* name : {"Rock(Clone)_GA_UNL", "GIVEAWAY_PANEL_CLOSED", "ST_LD_3", "END_LD_3", "MM_ST"}) ev(name);

    Logs logs;
    logs.analytics.reserve(a.size() * static_cast<std::size_t>(sessions));
    logs.attribution.reserve(b.size() * static_cast<std::size_t>(sessions));
    for (std::int64_t s = 0; s < sessions; ++s) {
        logs.analytics += a;
        logs.attribution += b;
    }
    logs.events = events * sessions;
    return logs;
}

void BM_CountReport(benchmark::State& state) {
    const Logs logs = MakeLogs(state.range(0));
    for (auto _ : state) {
        app::report::ReportCounts counts = app::report::CountReport(logs.analytics, logs.attribution);
        benchmark::DoNotOptimize(counts);
    }
    state.SetItemsProcessed(state.iterations() * logs.events);
    state.SetBytesProcessed(state.iterations() *
                            static_cast<std::int64_t>(logs.analytics.size() + logs.attribution.size()));
    state.counters["events"] = static_cast<double>(logs.events);
    state.SetComplexityN(logs.events);
}
// 10, 100, ..., 100000 sessions: about 500 to 5 million events.
BENCHMARK(BM_CountReport)->RangeMultiplier(10)->Range(10, 100000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_RenderPage(benchmark::State& state) {
    const Logs logs = MakeLogs(1000);
    const app::report::ReportCounts counts = app::report::CountReport(logs.analytics, logs.attribution);
    const std::string library(200000, 'x');  // the size of the minified library
    for (auto _ : state) {
        std::string page = app::report::RenderPage(counts, library, "bench");
        benchmark::DoNotOptimize(page);
    }
}
BENCHMARK(BM_RenderPage)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
