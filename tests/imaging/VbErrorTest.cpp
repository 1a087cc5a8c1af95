/*
 * Checks that RoundHalfEven sends ties to the even integer, that the checked conversions and the
 * checked multiply raise VbError outside their ranges, and that a raised error carries a number
 * and a description.
 */
#include <gtest/gtest.h>

#include "imaging/VbError.h"

namespace velmora {
namespace {

TEST(VbError, RoundsHalvesToEven) {
    // Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -0.5 gives 0.
    const std::pair<double, int64_t> cases[] = {{2.5, 2},   {3.5, 4},   {37.5, 38}, {-2.5, -2},
                                                {12.5, 12}, {13.5, 14}, {0.49, 0},  {-0.5, 0}};
    for (const auto& [in, out] : cases) EXPECT_EQ(RoundHalfEven(in), out) << in;
    // 1e300 is far beyond int64_t, so it raises instead of returning.
    EXPECT_THROW(RoundHalfEven(1e300), VbError);
}

TEST(VbError, CheckedConversionsRaiseOverflow) {
    EXPECT_EQ(CheckedInt16(32767), 32767);
    EXPECT_EQ(CheckedByte(255), 255);
    EXPECT_THROW(CheckedInt16(32768), VbError);
    EXPECT_THROW(CheckedByte(-1), VbError);
    EXPECT_THROW(CheckedByte(256), VbError);
    // 65536 × 32768 = 2^31, one past the int32 maximum.
    EXPECT_THROW(CheckedMul32(65536, 32768), VbError);
    try {
        Raise(VbErr::DivisionByZero);
        FAIL() << "Raise returned";
    } catch (const VbError& e) {
        EXPECT_EQ(e.Number(), 11);
        EXPECT_STREQ(e.Description(), "Division by zero");
    }
    EXPECT_STREQ(VbError(VbErr::InvalidProcedureCall).what(), "Invalid procedure call or argument");
}

}  // namespace
}  // namespace velmora
