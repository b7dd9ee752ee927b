// The strtod way of reading floating-point text (what the WebAssembly build's library falls
// back on) reads every text as std::from_chars does: the same value, the same stop, the same
// error.
#include "engine/Portable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

template <class T>
void ExpectSameAsFromChars(const std::string& text) {
    T expected = T(-7), got = T(-7);
    const auto want = std::from_chars(text.data(), text.data() + text.size(), expected);
    const auto have = engine::FloatFromChars(text.data(), text.data() + text.size(), got);
    EXPECT_EQ(have.ec, want.ec) << '"' << text << '"';
    EXPECT_EQ(have.ptr - text.data(), want.ptr - text.data()) << '"' << text << '"';
    if (std::isnan(expected)) EXPECT_TRUE(std::isnan(got)) << '"' << text << '"';
    else EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << '"' << text << "\" read as " << got << ", not " << expected;
}

TEST(FloatFromChars, ReadsEveryTextAsFromChars) {
    const char* texts[] = {
        "0", "-0", "1", "3.25", "-3.25", ".5", "5.", "1e3", "1E-3", "2.5e+2", "0.1", "0.30000000000000004",
        "123456789012345678901234567890", "1.7976931348623157e308", "4.9e-324", "1e-310", "1e400", "-1e400", "1e-400",
        "inf", "-inf", "infinity", "nan", "NaN", "nan(1)",
        "12abc", "1e", "1e+", "3.5.6", "0x10", "-0x1p3", "1,5",
        "", "-", ".", "+1", " 1", "\t2", "- 1", "-+1", "e5", "abc",
    };
    for (const char* t : texts) {
        ExpectSameAsFromChars<double>(t);
        ExpectSameAsFromChars<float>(t);
    }
}

}  // namespace
