// The report's line reader: any log is counted without a fault, every line lands in exactly
// one of the health counts, and on one plain line (ASCII, shallow, no lone surrogate) it
// agrees with nlohmann's parser on whether the line is a JSON object.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/studio/ReportCount.h"

namespace {

// What the comparison leaves out: a reader may differ from nlohmann on purpose there (the
// report keeps a lone surrogate as U+FFFD and refuses deep nesting; nlohmann checks UTF-8
// and takes a NUL byte for the end of the text, and refuses a number beyond a double's range,
// which the report reads as JSON and counts as a record without its amount).
bool Comparable(std::string_view text) {
    int brackets = 0, digits = 0;
    bool blank = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || c == 0 || c >= 0x80) return false;
        digits = c >= '0' && c <= '9' ? digits + 1 : 0;
        if (digits > 300 || ((c == 'e' || c == 'E') && i > 0 && text[i - 1] >= '0' && text[i - 1] <= '9'))
            return false;
        if (c == '[' || c == '{') ++brackets;
        if (c != ' ' && c != '\t' && c != '\r') blank = false;
        if (c == '\\' && i + 2 < text.size() && text[i + 1] == 'u' && (text[i + 2] == 'd' || text[i + 2] == 'D'))
            return false;
    }
    return !blank && brackets < 30;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const app::report::ReportCounts counts = app::report::CountReport(text, text);
    for (const app::report::LogHealth* h : {&counts.analytics, &counts.attribution}) {
        if (h->records + h->missingFields + h->notJson + h->tornLastLine != h->lines) std::abort();
    }
    if (!Comparable(text)) return 0;

    const std::string line = std::string(text) + "\n";
    const app::report::LogHealth h = app::report::CountReport(line, "").analytics;
    const bool object = nlohmann::json::accept(text) && nlohmann::json::parse(text).is_object();
    if ((h.notJson == 0) != object) std::abort();
    return 0;
}
