/*
 * Checks that cPal8bpp::CreateOptimal builds a palette of averaged colours from a 32-bit picture,
 * and that DitherTo8bpp maps pixels onto such a palette when palette type 1 is set. Single-row
 * images are built from RGB triples, and the palette's used entries are read back as RGB triples
 * and compared with exact lists, so both the order of entries and their rounding are pinned down.
 * Further tests cover other source depths, the bound on the entry count, repeatability and the
 * values of the third argument that raise VbError.
 */
#include <gtest/gtest.h>

#include "imaging/VbError.h"
#include "support/TestSupport.h"
#include "imaging/cDIB.h"
#include "imaging/cPal8bpp.h"
#include "imaging/Dither.h"

namespace velmora {
namespace {

// Memory holds a pixel as blue, green, red, so each triple is reversed into RGBQuad order.
void Image(cDIB& dib, const std::vector<std::array<uint8_t, 3>>& rgb) {
    ASSERT_TRUE(dib.Create(static_cast<int32_t>(rgb.size()), 1, 32));
    for (size_t i = 0; i < rgb.size(); ++i)
        MapPixelView(dib)(static_cast<int32_t>(i), 0) = RGBQuad{rgb[i][2], rgb[i][1], rgb[i][0], 0};
}

// Only the first Entries() slots are read, so unused palette slots never take part in a
// comparison.
std::vector<std::array<int, 3>> Entries(const cPal8bpp& p) {
    std::vector<std::array<int, 3>> out;
    for (int i = 0; i < p.Entries(); ++i)
        out.push_back({p.rgbR(uint8_t(i)), p.rgbG(uint8_t(i)), p.rgbB(uint8_t(i))});
    return out;
}

struct OptimalCase {
    const char* name;
    std::vector<std::array<uint8_t, 3>> pixels;
    int nColors;
    std::vector<std::array<int, 3>> entries;
};

// Lets gtest print a case by its name rather than dumping its vectors.
void PrintTo(const OptimalCase& c, std::ostream* os) { *os << c.name; }

class CreateOptimal : public ::testing::TestWithParam<OptimalCase> {};

TEST_P(CreateOptimal, Entries) {
    const OptimalCase c = GetParam();
    cDIB dib;
    Image(dib, c.pixels);
    cPal8bpp p;
    // The same third argument, 6, is used in every case; the later test shows that 9 and 300 raise
    // VbError instead.
    p.CreateOptimal(dib, c.nColors, 6, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(Entries(p), c.entries) << c.name;
    EXPECT_TRUE(p.HasLogicalPalette());
}

// Worked values: folding to one colour averages (0+100+128)/3 = 76, (0+100+50)/3 = 50 and
// (0+100+0)/3 = 33.3, which becomes 33. Averaging 127 and 128 gives 127.5, which goes to the even
// 128. Averaging 126 and 127 gives 126.5, which goes to 126. Black and white still give two
// entries when nColors is 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, CreateOptimal,
    ::testing::Values(
        OptimalCase{"one colour", {{10, 20, 30}, {10, 20, 30}, {10, 20, 30}}, 256, {{10, 20, 30}}},
        OptimalCase{"black then white", {{0, 0, 0}, {255, 255, 255}}, 256, {{0, 0, 0}, {255, 255, 255}}},
        OptimalCase{"white then black: slots decide", {{255, 255, 255}, {0, 0, 0}}, 256, {{255, 255, 255}, {0, 0, 0}}},
        OptimalCase{"128 is in the lower half, 129 in the upper", {{128, 0, 0}, {129, 0, 0}}, 256,
                    {{128, 0, 0}, {129, 0, 0}}},
        OptimalCase{"one octant folds to its mean", {{0, 0, 0}, {100, 100, 100}, {128, 50, 0}}, 1, {{76, 50, 33}}},
        OptimalCase{"the root is never folded", {{0, 0, 0}, {255, 255, 255}}, 1, {{0, 0, 0}, {255, 255, 255}}},
        OptimalCase{"127.5 rounds to even", {{127, 127, 127}, {128, 128, 128}}, 256, {{128, 128, 128}}},
        OptimalCase{"126.5 rounds to even", {{126, 126, 126}, {127, 127, 127}}, 256, {{126, 126, 126}}}),
    [](const auto& info) { return test::TestNameOf(info.param.name); });

TEST(CreateOptimalPalette, IgnoresOtherDepthsAndBoundsItsEntries) {
    cDIB indexed;
    ASSERT_TRUE(indexed.Create(4, 4, 8));
    cPal8bpp p;
    p.CreateEGA();
    // The source is 8-bit, so CreateOptimal leaves the 16 entries that CreateEGA made.
    p.CreateOptimal(indexed, 256, 6, 1, 1, 1);
    EXPECT_EQ(p.Entries(), 16);  // unchanged

    // A busy image reduces to at most nColors entries, every one a real mean.
    cDIB busy;
    ASSERT_TRUE(busy.Create(64, 64, 32));
    // Blue follows x, green follows y and red is x*y mod 256, which gives far more than 256
    // colours, so every count below forces folding.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            MapPixelView(busy)(x, y) = RGBQuad{uint8_t(x * 4), uint8_t(y * 4), uint8_t((x * y) & 255), 0};
    // Each count bounds the result from both sides; for example, 8 allows 4 to 8 entries.
    for (int colours : {256, 64, 16, 8}) {
        p.CreateOptimal(busy, colours, 6, 1, 1, 1);
        EXPECT_LE(p.Entries(), colours) << colours;
        EXPECT_GE(p.Entries(), colours / 2) << colours;
    }
    // A fresh palette must match p after its own 8-colour call, so the result does not depend on
    // what the palette held before.
    cPal8bpp again;
    again.CreateOptimal(busy, 8, 6, 1, 1, 1);
    EXPECT_EQ(Entries(again), Entries(p));  // the same image gives the same palette in the same order
    EXPECT_THROW(p.CreateOptimal(busy, 8, 9, 1, 1, 1), VbError);
    EXPECT_THROW(p.CreateOptimal(busy, 8, 300, 1, 1, 1), VbError);
}

TEST(CreateOptimalPalette, MapRoutinesUseTheFittedPalette) {
    // Two colours far from the cube's: the optimal palette finds them exactly.
    cDIB src;
    ASSERT_TRUE(src.Create(8, 8, 32));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            MapPixelView(src)(x, y) = x < 4 ? RGBQuad{17, 34, 221, 0} : RGBQuad{238, 119, 17, 0};
    // The tables must be set up before DitherTo8bpp runs, as the Dither fixture's SetUp does.
    InitDitherTables();
    // The module's settings go back to the defaults however the test ends.
    struct RestoreSettings {
        // Runs even when an ASSERT returns early from the test, so a failure leaves no setting
        // behind for later tests.
        ~RestoreSettings() {
            SetPaletteType(0);
            SetDitherMethod(0);
        }
    } restore;
    SetPaletteType(1);
    for (int method : {0, 1, 2}) {
        SetDitherMethod(method);
        cPal8bpp palette;
        cDIB target;
        DitherTo8bpp(src, target, palette, false);
        ASSERT_EQ(palette.Entries(), 2) << method;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                // Each output index is looked up in the target's colour table and compared with
                // the source pixel, reserved byte included.
                const RGBQuad& c = target.ColorTable()[MapByteView(std::as_const(target))(x, y)];
                EXPECT_EQ(c, MapPixelView(std::as_const(src))(x, y)) << method << " at " << x << "," << y;
            }
    }
}

}  // namespace
}  // namespace velmora
