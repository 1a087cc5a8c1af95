/*
 * Exercises cDIB across its bit depths. The tests cover row stride and total size, Create's
 * rejections and overflow errors, the zeroed row padding of CreateForOverwrite, palette loading,
 * best-fit placement, nearest-neighbour Stretch with raster operations and clipping, nearest-entry
 * mapping into palettised targets, and Cls, CloneTo, Resize and Destroy. Pixels are written and
 * read through ByteView and PixelView or directly through lpBits, and results are compared byte
 * for byte.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "imaging/VbError.h"
#include "imaging/cDIB.h"

namespace velmora {
namespace {

// bytesPerScanline is the row's bit count rounded up to whole four-byte units; size is that stride
// times height.
struct StrideCase {
    int32_t width, height, bpp, bytesPerScanline, size;
};

void PrintTo(const StrideCase& c, std::ostream* os) { *os << c.width << "x" << c.height << "x" << c.bpp; }

class CreateStride : public ::testing::TestWithParam<StrideCase> {};

TEST_P(CreateStride, RowsArePaddedToFourBytes) {
    const StrideCase c = GetParam();
    cDIB dib;
    ASSERT_TRUE(dib.Create(c.width, c.height, c.bpp));
    EXPECT_EQ(dib.BytesPerScanline(), c.bytesPerScanline);
    EXPECT_EQ(dib.Size(), c.size);
    // Depths up to 8 carry 2^bpp table entries; deeper surfaces carry none.
    EXPECT_EQ(dib.ColorTable().size(), c.bpp <= 8 ? size_t{1} << c.bpp : 0);
}

// Worked strides: 50 pixels at 1 bit is 50 bits, or 7 bytes, padded to 8. 7 pixels at 4 bits is 28
// bits, or 4 bytes. 5 pixels at 16 bits is 10 bytes, padded to 12. 3 pixels at 24 bits is 9 bytes,
// padded to 12, which times 2 rows gives 24.
INSTANTIATE_TEST_SUITE_P(Depths, CreateStride,
                         ::testing::Values(StrideCase{1, 1, 8, 4, 4}, StrideCase{3, 2, 24, 12, 24},
                                           StrideCase{50, 10, 1, 8, 80}, StrideCase{50, 1, 8, 52, 52},
                                           StrideCase{7, 3, 4, 4, 12}, StrideCase{5, 2, 16, 12, 24},
                                           StrideCase{9, 2, 32, 36, 72}));

TEST(cDIB, CreateRejectsBadSizesAndRaisesOverflow) {
    cDIB dib;
    // A zero width, a negative height and the unsupported depth 7 return false without throwing,
    // and the surface stays empty.
    EXPECT_FALSE(dib.Create(0, 5, 8));
    EXPECT_FALSE(dib.Create(5, -1, 8));
    EXPECT_FALSE(dib.Create(5, 5, 7));
    EXPECT_TRUE(dib.IsEmpty());
    // 0x7FFFFFFF × 32 bits overflows; 0x10000000 × 8 = 0x80000000 bits is past the row limit;
    // 32768 rows of 131072 bytes total 2^32.
    EXPECT_THROW(dib.Create(0x7FFFFFFF, 1, 32), VbError);     // row bits overflow
    EXPECT_THROW(dib.Create(0x10000000, 1, 8), VbError);      // row above 0x7FFFFFE0 bits
    EXPECT_THROW(dib.Create(32768, 32768, 32), VbError);      // total size overflow
    try {
        // 65536 × 65536 one-byte pixels is 2^32 bytes; the error has number 6.
        dib.Create(65536, 65536, 8);
        FAIL();
    } catch (const VbError& e) {
        EXPECT_EQ(e.Number(), 6);
        EXPECT_STREQ(e.Description(), "Overflow");
    }
}

TEST(cDIB, NewSurfaceIsBlackAndByteViewAddressesTopDownRows) {
    cDIB dib;
    ASSERT_TRUE(dib.Create(3, 2, 8));
    for (const RGBQuad& e : dib.ColorTable()) EXPECT_EQ(e, RGBQuad{});
    ByteView view = MapByteView(dib);
    // Three 8-bit pixels pad to a 4-byte stride, and XCount reports the stride rather than the
    // width.
    EXPECT_EQ(view.XCount(), 4);  // padding bytes are addressable
    EXPECT_EQ(view.YCount(), 2);
    view(2, 1) = 77;
    // The view's row 1 starts at offset 4 of the bits, one stride in.
    EXPECT_EQ(dib.lpBits()[1 * 4 + 2], 77);
    EXPECT_THROW(MapPixelView(dib), VbError);  // 8-bit rows do not hold 4 bytes a pixel
}

// A surface made for overwriting keeps whatever its memory held in its
// pixels, but never in the bytes past a row's last pixel, which whole-row
// comparisons and copies read.
TEST(cDIB, ASurfaceForOverwriteHasZeroRowPaddingWhateverItsMemoryHeld) {
    struct Case {
        int32_t width, bpp, pixelBytes;
    };
    // pixelBytes counts the bytes the pixels fill: 5 × 8 bits = 5, 5 × 24 = 15, 9 × 1 rounds up to
    // 2, and 3 × 4 = 12 bits rounds up to 2.
    for (const Case c : {Case{5, 8, 5}, Case{5, 24, 15}, Case{9, 1, 2}, Case{3, 4, 2}}) {
        SCOPED_TRACE(c.bpp);
        // Surfaces filled with 0xFF and then freed leave dirty memory that the next allocation may
        // reuse.
        for (int round = 0; round < 4; ++round) {
            cDIB dirty;
            ASSERT_TRUE(dirty.Create(c.width, 7, c.bpp));
            std::memset(dirty.lpBits(), 0xFF, static_cast<size_t>(dirty.Size()));
        }
        cDIB dib;
        ASSERT_TRUE(dib.CreateForOverwrite(c.width, 7, c.bpp));
        // Makes sure each case has padding bytes to check.
        ASSERT_GT(dib.BytesPerScanline(), c.pixelBytes);
        for (int32_t y = 0; y < 7; ++y)
            for (int32_t x = c.pixelBytes; x < dib.BytesPerScanline(); ++x)
                EXPECT_EQ(dib.lpBits()[y * dib.BytesPerScanline() + x], 0) << "row " << y << " byte " << x;
    }
}

TEST(cDIB, SetPaletteLoadsWholeEntriesOnly) {
    cDIB dib;
    ASSERT_TRUE(dib.Create(2, 2, 8));
    // 1026 bytes are 256 four-byte entries plus 2 spare bytes; only the whole 1024 come back.
    std::vector<uint8_t> pal(1026);
    for (size_t i = 0; i < pal.size(); ++i) pal[i] = static_cast<uint8_t>(i * 7);
    dib.SetPalette(std::span<const uint8_t>(pal));
    std::vector<uint8_t> back;
    dib.GetPalette(back);
    ASSERT_EQ(back.size(), 1024u);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), pal.begin()));

    std::vector<uint8_t> shortPalette = {1, 2, 3, 4, 5, 6, 7};  // one whole entry
    dib.SetPalette(std::span<const uint8_t>(shortPalette));
    EXPECT_EQ(dib.ColorTable()[0], (RGBQuad{1, 2, 3, 4}));
    // Entry 1 keeps bytes 4 to 7 of the earlier load, which were i*7: 28, 35, 42 and 49.
    EXPECT_EQ(dib.ColorTable()[1], (RGBQuad{28, 35, 42, 49}));  // the partial entry is not loaded

    cDIB rgb;
    ASSERT_TRUE(rgb.Create(2, 2, 24));
    rgb.SetPalette(std::span<const uint8_t>(pal));  // ignored
    // The 24-bit surface has no table, and back still holds its earlier 1024 bytes afterwards.
    rgb.GetPalette(back);
    EXPECT_EQ(back.size(), 1024u);  // untouched
}

struct FitCase {
    int32_t width, height, dstW, dstH;
    bool stretch;
    int32_t bfx, bfy, bfW, bfH;
};

void PrintTo(const FitCase& c, std::ostream* os) { *os << c.width << "x" << c.height << " into " << c.dstW << "x" << c.dstH; }

class BestFit : public ::testing::TestWithParam<FitCase> {};

TEST_P(BestFit, CentresAndKeepsAspect) {
    const FitCase c = GetParam();
    cDIB dib;
    ASSERT_TRUE(dib.Create(c.width, c.height, 32));
    // The outputs start at -1, so any output that is never written shows up.
    int32_t bfx = -1, bfy = -1, bfW = -1, bfH = -1;
    dib.GetBestFitInfo(c.dstW, c.dstH, bfx, bfy, bfW, bfH, c.stretch);
    EXPECT_EQ(bfx, c.bfx);
    EXPECT_EQ(bfy, c.bfy);
    EXPECT_EQ(bfW, c.bfW);
    EXPECT_EQ(bfH, c.bfH);
}

// 320x240 into 50x50 is limited by width, so the height is 50 × 240 / 320 = 37.5, which rounds to
// 38, and y = (50 - 38) / 2 = 6. 40x30 without stretching keeps its size and is centred at (5,
// 10). 5x100 gets a width of 2.5, which rounds to 2, and x = (50 - 2) / 2 = 24.
INSTANTIATE_TEST_SUITE_P(Cases, BestFit,
                         ::testing::Values(FitCase{320, 240, 50, 50, false, 0, 6, 50, 38},  // 37.5 -> 38
                                           FitCase{40, 30, 50, 50, false, 5, 10, 40, 30},
                                           FitCase{100, 100, 50, 50, false, 0, 0, 50, 50},
                                           FitCase{30, 30, 50, 50, true, 0, 0, 50, 50},
                                           FitCase{100, 50, 50, 25, false, 0, 0, 50, 25},  // equal ratios
                                           FitCase{240, 320, 50, 50, false, 6, 0, 38, 50},
                                           FitCase{5, 100, 50, 50, false, 24, 0, 2, 50}));  // 2.5 -> 2

TEST(cDIB, BestFitOnEmptySurfaceLeavesOutputs) {
    cDIB dib;
    int32_t a = 7, b = 8, c = 9, d = 10;
    // The surface is empty, so every output keeps its starting value even with stretching on.
    dib.GetBestFitInfo(50, 50, a, b, c, d, true);
    EXPECT_EQ(a, 7);
    EXPECT_EQ(b, 8);
    EXPECT_EQ(c, 9);
    EXPECT_EQ(d, 10);
}

// A 32-bit surface whose pixel (x, y) has blue x, green y, red 200.
void FillCoordinates(cDIB& dib) {
    PixelView v = MapPixelView(dib);
    for (int y = 0; y < dib.Height(); ++y)
        for (int x = 0; x < dib.Width(); ++x) v(x, y) = RGBQuad{uint8_t(x), uint8_t(y), 200, 0};
}

TEST(cDIB, StretchDuplicatesAndDeletesPixels) {
    cDIB src, up, down;
    ASSERT_TRUE(src.Create(4, 4, 32));
    FillCoordinates(src);
    ASSERT_TRUE(up.Create(8, 8, 32));
    // Doubling turns each source pixel into a 2x2 block, so destination (x, y) reads source (x/2,
    // y/2).
    EXPECT_NE(src.Stretch(up, 0, 0, 8, 8), 0);
    ConstPixelView u = MapPixelView(std::as_const(up));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(u(x, y).Blue, x / 2);
            EXPECT_EQ(u(x, y).Green, y / 2);
        }
    ASSERT_TRUE(down.Create(2, 2, 32));
    // Halving keeps the odd columns and rows, 1 and 3.
    src.Stretch(down, 0, 0, 2, 2);
    ConstPixelView d = MapPixelView(std::as_const(down));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {  // every kept pixel is one of the source's, never a blend
            EXPECT_EQ(d(x, y).Blue, 2 * x + 1);
            EXPECT_EQ(d(x, y).Green, 2 * y + 1);
        }
}

TEST(cDIB, RasterOperationsAndClipping) {
    cDIB src, dst;
    ASSERT_TRUE(src.Create(2, 1, 32));
    ASSERT_TRUE(dst.Create(3, 1, 32));
    PixelView s = MapPixelView(src);
    s(0, 0) = {0x0F, 0xF0, 0x33, 0};
    s(1, 0) = {0xFF, 0x00, 0x0F, 0};
    PixelView d = MapPixelView(dst);
    for (int x = 0; x < 3; ++x) d(x, 0) = {0x3C, 0x3C, 0x3C, 0};

    // Only destination column 2 is in range. ANDing with 0x3C gives 0x0F→0x0C, 0xF0→0x30 and
    // 0x33→0x30, and column 1 keeps its fill.
    EXPECT_NE(src.Stretch(dst, 2, 0, 2, 1, 0, 0, 0, 0, SRCAND), 0);  // second pixel falls outside
    EXPECT_EQ(d(2, 0), (RGBQuad{0x0C, 0x30, 0x30, 0}));
    EXPECT_EQ(d(1, 0), (RGBQuad{0x3C, 0x3C, 0x3C, 0}));
    // Source column 1 is ORed onto destination column 0: 0xFF|0x3C = 0xFF, 0x00|0x3C = 0x3C and
    // 0x0F|0x3C = 0x3F.
    src.Stretch(dst, 0, 0, 1, 1, 1, 0, 1, 1, SRCPAINT);
    EXPECT_EQ(d(0, 0), (RGBQuad{0xFF, 0x3C, 0x3F, 0}));
    EXPECT_EQ(src.Stretch(dst, 0, 0, 1, 1, 0, 0, 1, 1, 0x00330008 /* NOTSRCCOPY */), 0);
    cDIB empty;
    // A blit with an empty source or an empty destination returns 0.
    EXPECT_EQ(empty.Stretch(dst, 0, 0, 1, 1), 0);
    EXPECT_EQ(src.Stretch(empty, 0, 0, 1, 1), 0);
}

TEST(cDIB, PalettisedDestinationGetsNearestEntry) {
    cDIB src, dst;
    ASSERT_TRUE(src.Create(3, 1, 32));
    PixelView s = MapPixelView(src);
    s(0, 0) = {0, 0, 250, 0};    // near red
    s(1, 0) = {10, 10, 10, 0};   // nearer (1, 1, 1) than black
    s(2, 0) = {128, 128, 128, 0};  // equally far from black and white: lowest index
    ASSERT_TRUE(dst.Create(3, 1, 4));
    const RGBQuad table[] = {{255, 255, 255, 0}, {0, 0, 0, 0}, {0, 0, 255, 0}, {1, 1, 1, 0}};
    dst.SetPalette(std::span<const RGBQuad>(table));
    src.Stretch(dst, 0, 0, 3, 1);
    // At 4 bits two pixels share a byte, the first in the high nibble, so 0x23 holds index 2 for
    // pixel 0 and index 3 for pixel 1.
    EXPECT_EQ(dst.lpBits()[0], 0x23);  // indices 2 and 3
    // (128, 128, 128) is as far from white as from (1, 1, 1): the lower index wins.
    EXPECT_EQ(dst.lpBits()[1] >> 4, 0);
}

TEST(cDIB, MaskAndIndexSurfacesBlitThroughTheirTables) {
    // A 1-bit mask with black/white entries ANDed over a 32-bit picture keeps
    // the picture where the mask is white and blacks it out elsewhere.
    cDIB mask, picture;
    ASSERT_TRUE(mask.Create(2, 1, 1));
    const RGBQuad bw[] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    mask.SetPalette(std::span<const RGBQuad>(bw));
    // At 1 bit per pixel, pixel 0 is the top bit, so 0x40 sets pixel 1 to entry 1, which is white.
    mask.lpBits()[0] = 0x40;  // pixel 1 set
    ASSERT_TRUE(picture.Create(2, 1, 32));
    PixelView p = MapPixelView(picture);
    p(0, 0) = p(1, 0) = {10, 20, 30, 0};
    // AND with black clears pixel 0 and AND with 255 leaves pixel 1 unchanged.
    mask.Stretch(picture, 0, 0, 2, 1, 0, 0, 0, 0, SRCAND);
    EXPECT_EQ(p(0, 0), (RGBQuad{0, 0, 0, 0}));
    EXPECT_EQ(p(1, 0), (RGBQuad{10, 20, 30, 0}));
}

TEST(cDIB, ClsCloneAndResize) {
    cDIB dib;
    ASSERT_TRUE(dib.Create(3, 2, 24));
    dib.Cls(0x00112233);  // red 0x33, green 0x22, blue 0x11
    // A 24-bit pixel is stored blue first and red third.
    EXPECT_EQ(dib.lpBits()[0], 0x11);
    EXPECT_EQ(dib.lpBits()[2], 0x33);
    // The stride is 12 bytes for 9 pixel bytes, so byte 10 is padding and stays 0.
    EXPECT_EQ(dib.lpBits()[3 * 3 + 1], 0);  // padding byte untouched

    cDIB clone;
    dib.CloneTo(clone);
    EXPECT_EQ(clone.Width(), 3);
    EXPECT_EQ(clone.BPP(), 24);
    EXPECT_TRUE(std::equal(dib.lpBits(), dib.lpBits() + dib.Size(), clone.lpBits()));

    cDIB small;
    ASSERT_TRUE(small.Create(2, 2, 32));
    FillCoordinates(small);
    small.Resize(3, 3, false);  // unscaled at the top left, the rest zero
    ConstPixelView v = MapPixelView(std::as_const(small));
    EXPECT_EQ(v(1, 1), (RGBQuad{1, 1, 200, 0}));
    EXPECT_EQ(v(2, 2), RGBQuad{});
    // Scaling 3x3 to 6x6 sends source (1, 1) to (2..3, 2..3), and the zero pixel (2, 2) fills (5,
    // 5).
    small.Resize(6, 6, true);
    EXPECT_EQ(MapPixelView(std::as_const(small))(3, 3), (RGBQuad{1, 1, 200, 0}));  // pixel (1, 1) doubled
    EXPECT_EQ(MapPixelView(std::as_const(small))(5, 5), RGBQuad{});

    cDIB indexed;
    ASSERT_TRUE(indexed.Create(2, 2, 8));
    const RGBQuad table[] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
    indexed.SetPalette(std::span<const RGBQuad>(table));
    // The 8-bit stride is 4, so byte 1 is pixel (1, 0); doubled to 4 wide, it covers bytes 2 and
    // 3.
    indexed.lpBits()[1] = 1;
    indexed.Resize(4, 4, true);  // indices and table kept
    EXPECT_EQ(indexed.ColorTable()[1], table[1]);
    EXPECT_EQ(indexed.lpBits()[2], 1);
    EXPECT_EQ(indexed.lpBits()[3], 1);
}

TEST(cDIB, DestroyTwiceAndEmptyOperations) {
    cDIB dib;
    // Destroy on a never-created surface, and a repeat Destroy, must not throw; afterwards Cls
    // does nothing, LoadBlt returns 0 and the pixel view is empty.
    dib.Destroy();
    ASSERT_TRUE(dib.Create(2, 2, 8));
    dib.Destroy();
    dib.Destroy();
    EXPECT_TRUE(dib.IsEmpty());
    EXPECT_EQ(dib.Width(), 0);
    EXPECT_EQ(dib.BPP(), 0);
    dib.Cls(0xFFFFFF);
    cDIB other;
    ASSERT_TRUE(other.Create(1, 1, 8));
    EXPECT_EQ(dib.LoadBlt(other, 0, 0), 0);
    EXPECT_TRUE(MapPixelView(dib).Empty());
}

}  // namespace
}  // namespace velmora
