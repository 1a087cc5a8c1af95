// Numbers and times as people type them.
#include <gtest/gtest.h>

#include <optional>

#include "conversion/TextParsing.h"

namespace velmora {
namespace {

// The mark is the decimal separator in use. A point is still accepted when the mark is a comma,
// but a comma is not accepted when the mark is a point. Surrounding spaces and a leading sign are
// allowed. Hexadecimal, exponents, inf, nan, a second separator and trailing words all give an
// empty optional.
TEST(ParseTypedDecimal, WhatAPersonTypes) {
    const struct {
        const char* text;
        char mark;
        std::optional<double> value;
    } cases[] = {
        {"5", '.', 5},       {" 12 ", '.', 12},   {"7.5", '.', 7.5},   {"7,5", ',', 7.5},  {"7.5", ',', 7.5},
        {"-3", '.', -3},     {"+4", '.', 4},      {".5", '.', 0.5},    {"7,5", '.', {}},   {"0x10", '.', {}},
        {"1e3", '.', {}},    {"", '.', {}},       {"7.5.1", '.', {}},  {"fast", '.', {}},  {"5 fps", '.', {}},
        {"-", '.', {}},      {"inf", '.', {}},    {"nan", '.', {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseTypedDecimal(c.text, c.mark), c.value) << c.text << " " << c.mark;
}

// Plain seconds, or minutes:seconds, or hours:minutes:seconds; "1:05" is 60 + 5 = 65. Only the
// last field may have a fraction, and a later field of 60 or more is refused. Signs, empty fields,
// exponents and more than three fields give nothing.
TEST(ParseTimeText, SecondsAndClockTimes) {
    const struct {
        const char* text;
        std::optional<double> seconds;
    } cases[] = {
        {"12", 12},          {"12.5", 12.5},  {" 3 ", 3},        {"1:05", 65},      {"0:01:05.25", 65.25},
        {"01:00:00", 3600},  {"0:00.5", 0.5}, {"", {}},          {"-3", {}},        {"+3", {}},
        {"1:60", {}},        {"1.5:00", {}},  {"1:2:3:4", {}},   {"1e3", {}},       {"ten", {}},
        {"1::2", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseTimeText(c.text), c.seconds) << c.text;
}

// kB, MB and GB count in thousands; KiB, MiB and GiB count in 1024s, so "900 KiB" is 900 × 1024 =
// 921600. Lower-case units, unknown units, zero, negatives, exponents and a fraction of a byte are
// all refused.
TEST(ParseByteSize, BytesOrAUnitInPowersOf1000Or1024) {
    const struct {
        const char* text;
        std::optional<uint64_t> bytes;
    } cases[] = {
        {"500000", 500000}, {"900kB", 900000},  {"2MB", 2000000},     {"2.5 MB", 2500000}, {"1GB", 1000000000},
        {"2MiB", 2097152},  {"900 KiB", 921600}, {"1GiB", 1073741824}, {"12B", 12},        {" 3 kB ", 3000},
        {"", {}},           {"MB", {}},          {"0", {}},            {"-2MB", {}},       {"2 mb", {}},
        {"2XB", {}},        {"0.1", {}},         {"1e6", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseByteSize(c.text), c.bytes) << c.text;
    // Three significant digits with the unit chosen by size: 12400 gives 12.4 kB and 1930000 gives
    // 1.93 MB.
    EXPECT_EQ(SizeInWords(830), "830 bytes");
    EXPECT_EQ(SizeInWords(12400), "12.4 kB");
    EXPECT_EQ(SizeInWords(1930000), "1.93 MB");
}

}  // namespace
}  // namespace velmora
