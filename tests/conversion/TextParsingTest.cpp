// Numbers and times as people type them.
#include <gtest/gtest.h>

#include <optional>

#include "conversion/TextParsing.h"

namespace velmora {
namespace {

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

}  // namespace
}  // namespace velmora
