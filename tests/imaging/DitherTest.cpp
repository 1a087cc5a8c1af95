#include <gtest/gtest.h>

#include "imaging/CubeIndices.h"
#include "imaging/VbError.h"
#include "imaging/cDIB.h"
#include "imaging/cPal8bpp.h"
#include "imaging/Dither.h"

namespace velmora {
namespace {

// Restores the module's settings after each test.
class Dither : public ::testing::Test {
protected:
    void SetUp() override {
        InitDitherTables();
        SetPaletteType(0);
    }
    void TearDown() override {
        SetPaletteType(0);
        SetDitherMethod(0);
    }

    // A 32-bit surface of one colour per pixel, given row by row as (r, g, b).
    static void MakeSource(cDIB& dib, int w, int h, const std::vector<std::array<uint8_t, 3>>& rgb) {
        ASSERT_TRUE(dib.Create(w, h, 32));
        PixelView v = MapPixelView(dib);
        for (int i = 0; i < w * h; ++i) v(i % w, i / w) = RGBQuad{rgb[i][2], rgb[i][1], rgb[i][0], 0};
    }

    static std::vector<uint8_t> Run(const cDIB& src, int method, bool keep = false) {
        static cPal8bpp palette;
        SetDitherMethod(method);
        cDIB target;
        DitherTo8bpp(src, target, palette, keep);
        std::vector<uint8_t> out;
        for (int y = 0; y < target.Height(); ++y)
            for (int x = 0; x < target.Width(); ++x) out.push_back(MapByteView(std::as_const(target))(x, y));
        return out;
    }
};

TEST_F(Dither, TablesHoldTheirRoundedValues) {
    const int expected51[4][4] = {{3, 29, 10, 35}, {41, 16, 48, 22}, {13, 38, 6, 32}, {51, 26, 45, 19}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(dither_tables::ThresholdMatrix51(y, x), expected51[y][x]);
    EXPECT_EQ(dither_tables::ThresholdMatrix1(3, 0), 16);
    const std::pair<int, int> level6[] = {{-51, 0}, {25, 0}, {26, 1}, {128, 3}, {255, 5}, {280, 5}};
    for (const auto& [v, l] : level6) EXPECT_EQ(dither_tables::Level6(v), l) << v;
    const std::pair<int, int> level16[] = {{-8, 0}, {-7, 0}, {8, 0}, {9, 1}, {262, 15}};
    for (const auto& [v, l] : level16) EXPECT_EQ(dither_tables::Level16(v), l) << v;
    // Error 8 passes 4 right, 2 below, 0 below right, 2 below left; error 24 passes 10, 8, 2, 4.
    const int shares8[] = {dither_tables::ErrorShare(7, 8), dither_tables::ErrorShare(5, 8),
                           dither_tables::ErrorShare(1, 8), dither_tables::ErrorShare(3, 8)};
    EXPECT_EQ(std::vector<int>(std::begin(shares8), std::end(shares8)), (std::vector<int>{4, 2, 0, 2}));
    const int shares24[] = {dither_tables::ErrorShare(7, 24), dither_tables::ErrorShare(5, 24),
                            dither_tables::ErrorShare(1, 24), dither_tables::ErrorShare(3, 24)};
    EXPECT_EQ(std::vector<int>(std::begin(shares24), std::end(shares24)), (std::vector<int>{10, 8, 2, 4}));
    EXPECT_EQ(dither_tables::ErrorShare(7, -255), -112);  // -111.5625
    EXPECT_EQ(dither_tables::ErrorShare(1, -8), 0);       // -0.5 to even
}

TEST_F(Dither, CubeNearest) {
    cDIB src;
    MakeSource(src, 3, 1, {{255, 255, 255}, {0, 0, 0}, {25, 26, 128}});
    EXPECT_EQ(Run(src, 0), (std::vector<uint8_t>{215, 0, 114}));
}

TEST_F(Dither, CubeOrderedGreyAlternatesBetweenTwoLevels) {
    cDIB grey, black, white;
    MakeSource(grey, 8, 8, std::vector<std::array<uint8_t, 3>>(64, {128, 128, 128}));
    const auto out = Run(grey, 1);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(out[y * 8 + x], dither_tables::ThresholdMatrix51(y % 4, x % 4) <= 26 ? 129 : 86) << x << "," << y;
    MakeSource(black, 5, 5, std::vector<std::array<uint8_t, 3>>(25, {0, 0, 0}));
    MakeSource(white, 5, 5, std::vector<std::array<uint8_t, 3>>(25, {255, 255, 255}));
    EXPECT_EQ(Run(black, 1), std::vector<uint8_t>(25, 0));
    EXPECT_EQ(Run(white, 1), std::vector<uint8_t>(25, 215));
}

TEST_F(Dither, DiffusionCarriesErrorAndLeavesTheSourceAlone) {
    // One pixel wide: the error of the top pixel (blue 30 -> 51, error -21)
    // goes only below (5/16 of -21 = -7), turning blue 30 there into level 0.
    cDIB column;
    MakeSource(column, 1, 2, {{0, 0, 30}, {0, 0, 30}});
    EXPECT_EQ(Run(column, 2), (std::vector<uint8_t>{36, 0}));
    EXPECT_EQ(MapPixelView(std::as_const(column))(0, 1).Blue, 30);

    // A total error of 3 passes nothing on; 4 does (blue 25 becomes 26).
    cDIB quiet, loud;
    MakeSource(quiet, 2, 1, {{0, 1, 2}, {0, 0, 25}});
    MakeSource(loud, 2, 1, {{0, 1, 3}, {0, 0, 25}});
    EXPECT_EQ(Run(quiet, 2), (std::vector<uint8_t>{0, 0}));
    EXPECT_EQ(Run(loud, 2), (std::vector<uint8_t>{0, 36}));
}

TEST_F(Dither, TargetCarriesTheWholePaletteAndKeepPaletteRepeats) {
    cDIB src;
    std::vector<std::array<uint8_t, 3>> pixels;
    for (int i = 0; i < 64; ++i) pixels.push_back({uint8_t(i * 4), uint8_t(255 - i * 3), uint8_t(i * i % 256)});
    MakeSource(src, 8, 8, pixels);
    cPal8bpp palette;
    cDIB first, second;
    SetDitherMethod(1);
    DitherTo8bpp(src, first, palette, false);
    ASSERT_EQ(first.BPP(), 8);
    ASSERT_EQ(first.ColorTable().size(), 256u);
    EXPECT_EQ(first.ColorTable()[215], (RGBQuad{255, 255, 255, 0}));
    for (int i = 216; i < 256; ++i) EXPECT_EQ(first.ColorTable()[i], RGBQuad{});
    DitherTo8bpp(src, second, palette, true);
    EXPECT_EQ(palette.Entries(), 216);
    EXPECT_TRUE(std::equal(first.lpBits(), first.lpBits() + first.Size(), second.lpBits()));
}

// Where the processor has vector instructions most of each row takes them;
// the cube's indices must be those of the tables for every channel value at
// every column and row of the pattern, and the rows' tails (here 261 = 8 x 32
// + 5 pixels) stay right.
TEST_F(Dither, VectorAndTableRoadsGiveTheSameCubeIndices) {
    cDIB src;
    ASSERT_TRUE(src.Create(261, 64, 32));
    PixelView v = MapPixelView(src);
    // n runs through 0 .. 1055 at each of the pattern's 16 places, so every
    // channel meets all 256 values at each.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 261; ++x) {
            const int n = x / 4 + 66 * (y / 4);
            v(x, y) = RGBQuad{uint8_t(n), uint8_t(n * 7 + 3), uint8_t(200 - n * 3), uint8_t(n * 13)};
        }
    for (const int method : {0, 1}) {
        const auto vector = Run(src, method);
        UseVectorInstructions(false);
        const auto tables = Run(src, method);
        UseVectorInstructions(true);
        EXPECT_EQ(vector, tables) << "method " << method;
    }
}

TEST_F(Dither, UnknownSettingsWriteNoPixelAndBadSourcesRaise) {
    cDIB src;
    MakeSource(src, 2, 2, std::vector<std::array<uint8_t, 3>>(4, {255, 255, 255}));
    EXPECT_EQ(Run(src, 7), std::vector<uint8_t>(4, 0));
    cDIB indexed;
    ASSERT_TRUE(indexed.Create(2, 2, 8));
    cDIB target;
    cPal8bpp palette;
    EXPECT_THROW(DitherTo8bpp(indexed, target, palette, false), VbError);
}

}  // namespace
}  // namespace velmora
