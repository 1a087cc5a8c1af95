#include <gtest/gtest.h>

#include "gif/cGIF.h"

namespace velmora {
namespace {

// A document with one frame of w x h whose pixel (x, y) holds index (x + y) % 8,
// and a local store of 8 colours.
void OneFrame(cGIF& gif, int16_t w, int16_t h) {
    gif.Destroy();
    gif.FrameInsert(1, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) MapByteView(*gif.FrameDIBXOR(1))(x, y) = static_cast<uint8_t>((x + y) % 8);
    for (uint8_t i = 0; i < 8; ++i) gif.lpLocalPalette(1)[i] = RGBQuad{uint8_t(10 + i), uint8_t(20 + i), uint8_t(30 + i), 0};
}

bool MaskBit(const cDIB& mask, int x, int y) { return (mask.lpBits()[y * mask.BytesPerScanline() + x / 8] >> (7 - x % 8)) & 1; }

TEST(FrameMask, MarksTheTransparentIndexAndBlacksItOut) {
    cGIF gif;
    OneFrame(gif, 11, 3);
    gif.SetFrameUseTransparentColor(1, true);
    gif.FrameMask(1, 5);
    const cDIB& mask = *gif.FrameDIBAND(1);
    const cDIB& image = *gif.FrameDIBXOR(1);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 11; ++x) EXPECT_EQ(MaskBit(mask, x, y), (x + y) % 8 == 5) << x << "," << y;
    EXPECT_EQ(image.ColorTable()[5], (RGBQuad{0, 0, 0, 0}));
    EXPECT_EQ(image.ColorTable()[4], (RGBQuad{14, 24, 34, 0}));

    gif.SetFrameUseTransparentColor(1, false);
    gif.FrameMask(1, 5);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 11; ++x) EXPECT_FALSE(MaskBit(mask, x, y));
    EXPECT_EQ(image.ColorTable()[5], (RGBQuad{15, 25, 35, 0}));
}

TEST(FrameMask, EveryIndexInEveryPlaceOfARow) {
    // Random rows of few values, so that each index appears often, beside
    // its neighbours 0x7F, 0x80 and 0xFF, in every place of a group of eight.
    cGIF gif;
    gif.FrameInsert(1, 37, 9);
    const uint8_t values[] = {0, 1, 0x7F, 0x80, 0x81, 0xFE, 0xFF};
    uint32_t seed = 7;
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 37; ++x) {
            seed = seed * 1103515245u + 12345u;
            MapByteView(*gif.FrameDIBXOR(1))(x, y) = values[(seed >> 16) % 7];
        }
    gif.SetFrameUseTransparentColor(1, true);
    for (const uint8_t index : values) {
        gif.FrameMask(1, index);
        const cDIB& mask = *gif.FrameDIBAND(1);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 37; ++x)
                ASSERT_EQ(MaskBit(mask, x, y), MapByteView(*gif.FrameDIBXOR(1))(x, y) == index)
                    << int(index) << " at " << x << "," << y;
    }
}

TEST(FrameDraw, ScalesPositionsAndKeepsTheBackgroundAtTransparentPixels) {
    cGIF gif;
    OneFrame(gif, 20, 10);
    gif.SetFrameLeft(1, 3);
    gif.SetFrameUseTransparentColor(1, true);
    gif.FrameMask(1, 2);
    cDIB screen;
    ASSERT_TRUE(screen.Create(80, 30, 32));
    screen.Cls(0x00C0C0C0);  // a grey background
    gif.FrameDraw(screen, 1, 10, 0, 2.0f, false);
    const ConstPixelView v = MapPixelView(std::as_const(screen));
    EXPECT_EQ(v(15, 0), (RGBQuad{0xC0, 0xC0, 0xC0, 0}));  // left of x = 16
    EXPECT_EQ(v(16, 0), (RGBQuad{10, 20, 30, 0}));        // pixel (0, 0), index 0, doubled
    EXPECT_EQ(v(17, 1), (RGBQuad{10, 20, 30, 0}));
    EXPECT_EQ(v(20, 0), (RGBQuad{0xC0, 0xC0, 0xC0, 0}));  // pixel (2, 0), index 2: transparent
    EXPECT_EQ(v(55, 19), (RGBQuad{14, 24, 34, 0}));        // pixel (19, 9): 28 % 8 = 4
    EXPECT_EQ(v(56, 19), (RGBQuad{0xC0, 0xC0, 0xC0, 0}));  // right of x + 40

    // Cropped to a 12-pixel-wide screen, the frame at left 3 draws 9 columns.
    gif.SetScreenWidth(12);
    screen.Cls(0);
    gif.FrameDraw(screen, 1, 0, 0, 1.0f, true);
    EXPECT_EQ(v(2, 0), RGBQuad{});
    EXPECT_EQ(v(4, 0), (RGBQuad{11, 21, 31, 0}));   // column 1 of the frame
    EXPECT_EQ(v(11, 0), (RGBQuad{10, 20, 30, 0}));  // column 8
    EXPECT_EQ(v(12, 0), RGBQuad{});
    gif.SetFrameLeft(1, 13);  // starts right of the screen: nothing
    screen.Cls(0);
    gif.FrameDraw(screen, 1, 0, 0, 1.0f, true);
    for (int x = 0; x < 80; ++x) EXPECT_EQ(v(x, 0), RGBQuad{});
}

}  // namespace
}  // namespace velmora
