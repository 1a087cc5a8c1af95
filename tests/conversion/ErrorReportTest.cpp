/*
 * Checks the text of an error report and how ProcedureGuard runs numbered steps. Each failure,
 * whether a VbError or a standard exception, is sent to the host as one error event, and the next
 * step still runs.
 */
#include <gtest/gtest.h>

#include "RecorderHost.h"
#include "conversion/ErrorReport.h"
#include "imaging/VbError.h"

namespace velmora {
namespace {

TEST(ErrorReport, ComposedText) {
    // The trailing space of the place text is dropped before " at line". The lines are joined by a
    // carriage return and line feed, then by two carriage returns.
    EXPECT_EQ(ComposeErrorReport("Overflow", "in Quorvane2021/08/31.Form1.Form_Load ", 104, "a@b.c"),
              "Overflow\r\nin Quorvane2021/08/31.Form1.Form_Load at line 104\r\rPlease email screenshot of this "
              "message to a@b.c");
}

TEST(ErrorReport, GuardReportsEachFailureAndGoesOn) {
    test::RecorderHost host;
    ProcedureGuard guard(host, "in X.Form1.Proc ");
    std::vector<int> ran;
    EXPECT_TRUE(guard.Run(100, [&] { ran.push_back(100); }));
    EXPECT_FALSE(guard.Run(102, [&] { Raise(VbErr::DivisionByZero); }));
    EXPECT_FALSE(guard.Run(104, [&] { throw std::runtime_error("disk on fire"); }));
    guard.Run(106, [&] { ran.push_back(106); });
    // A failing test of a conditional lets its body run.
    if (guard.Test(108, [&]() -> bool { Raise(VbErr::Overflow); })) ran.push_back(109);
    // A check that runs and returns false gives false and reports nothing.
    EXPECT_FALSE(guard.Test(110, [] { return false; }));
    EXPECT_EQ(ran, (std::vector<int>{100, 106, 109}));
    // Three failures give three events; successful steps record nothing.
    ASSERT_EQ(host.events.size(), 3u);
    EXPECT_EQ(host.events[0], "error: Division by zero\r\nin X.Form1.Proc at line 102\r\rPlease email screenshot of "
                              "this message to help@example.org");
    EXPECT_NE(host.events[1].find("disk on fire\r\nin X.Form1.Proc at line 104"), std::string::npos);
    EXPECT_NE(host.events[2].find("Overflow\r\nin X.Form1.Proc at line 108"), std::string::npos);
}

}  // namespace
}  // namespace velmora
