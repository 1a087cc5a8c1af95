// The GIF reader and its LZW decoder: our own files read back exactly, files
// of other tools read as an independent decoder sees them, and damage handled.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "gif/cGIF.h"
#include "gif/GifLzwDecoder.h"
#include "gif/GifLzwEncoder.h"
#include "support/TestSupport.h"

namespace velmora {
namespace {

using test::TempDir;

std::vector<uint8_t> Pixels(const cDIB& image) {
    std::vector<uint8_t> out;
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x) out.push_back(MapByteView(image)(x, y));
    return out;
}

// A w x h 8-bit image from a value per pixel.
void Fill(cDIB& dib, int w, int h, const std::function<uint8_t(int, int)>& value) {
    ASSERT_TRUE(dib.Create(w, h, 8));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) MapByteView(dib)(x, y) = value(x, y);
}

// The bytes of the sub-blocks, joined.
std::vector<uint8_t> Join(const std::vector<uint8_t>& blocks) {
    std::vector<uint8_t> data;
    for (size_t p = 0; p < blocks.size();) {
        const size_t n = blocks[p];
        data.insert(data.end(), blocks.begin() + static_cast<std::ptrdiff_t>(p + 1),
                    blocks.begin() + static_cast<std::ptrdiff_t>(p + 1 + n));
        p += n + 1;
    }
    return data;
}

TEST(LzwDecoder, SmallVectorsAndRoundTrips) {
    GifLzwDecoder decoder;
    cDIB one, four;
    ASSERT_TRUE(one.Create(1, 1, 8));
    MapByteView(one)(0, 0) = 9;
    decoder.DecodeFrame(one, false, 2, std::vector<uint8_t>{0x44, 0x01});
    EXPECT_EQ(Pixels(one), std::vector<uint8_t>{0});
    Fill(four, 2, 2, [](int, int) { return uint8_t{7}; });
    decoder.DecodeFrame(four, false, 2, std::vector<uint8_t>{0x84, 0x51});
    EXPECT_EQ(Pixels(four), std::vector<uint8_t>(4, 0));

    GifLzwEncoder encoder;
    uint32_t seed = 5;
    for (int bits = 1; bits <= 8; ++bits)
        for (bool interlaced : {false, true})
            for (const auto& [w, h] : {std::pair{1, 1}, std::pair{3, 4}, std::pair{17, 10}, std::pair{300, 200}}) {
                cDIB source, target;
                Fill(source, w, h, [&](int, int) {
                    seed = seed * 1664525u + 1013904223u;
                    return static_cast<uint8_t>((seed >> 20) % (1u << bits));
                });
                std::vector<uint8_t> blocks;
                const int k = std::max(bits, 2);
                encoder.EncodeFrame(blocks, source, k + 1, interlaced);
                ASSERT_TRUE(target.Create(w, h, 8));
                decoder.DecodeFrame(target, interlaced, k, Join(blocks));
                EXPECT_EQ(Pixels(target), Pixels(source)) << bits << " bits " << w << "x" << h << " " << interlaced;
            }
}

// Packs codes as an encoder writes them for minimum code size k: the width
// starts at k + 1, grows as the decoder's table fills (no entry for the
// first code after a clear, none once 4096 codes are defined) and returns
// to k + 1 after each clear code.
std::vector<uint8_t> PackCodes(const std::vector<int>& codes, int k) {
    const int clear = 1 << k;
    std::vector<uint8_t> data;
    uint32_t acc = 0;
    int bits = 0, width = k + 1, next = clear + 2;
    bool afterClear = true;
    for (int c : codes) {
        acc |= static_cast<uint32_t>(c) << bits;
        bits += width;
        while (bits >= 8) {
            data.push_back(static_cast<uint8_t>(acc));
            acc >>= 8;
            bits -= 8;
        }
        if (c == clear) {
            width = k + 1;
            next = clear + 2;
            afterClear = true;
        } else if (afterClear) {
            afterClear = false;
        } else if (next < 4096) {
            ++next;
            if (next > (1 << width) - 1 && width < 12) ++width;
        }
    }
    if (bits > 0) data.push_back(static_cast<uint8_t>(acc));
    return data;
}

TEST(LzwDecoder, ClearCodeMidStreamAndInterlacedRowOrder) {
    // Codes at 3 bits (k = 2): clear, 1, 1, clear, 2, end.
    const std::vector<uint8_t> data = PackCodes({4, 1, 1, 4, 2, 5}, 2);
    cDIB dib;
    ASSERT_TRUE(dib.Create(3, 1, 8));
    GifLzwDecoder decoder;
    decoder.DecodeFrame(dib, false, 2, data);
    EXPECT_EQ(Pixels(dib), (std::vector<uint8_t>{1, 1, 2}));

    // Row y of the data holds value y; interlaced, row r of the image must
    // receive the data row of its place in the pass order.
    for (int h : {10, 4}) {
        cDIB plain, rows;
        std::vector<int> order;
        for (const auto& [start, step] : {std::pair{0, 8}, std::pair{4, 8}, std::pair{2, 4}, std::pair{1, 2}})
            for (int y = start; y < h; y += step) order.push_back(y);
        Fill(plain, 1, h, [&](int, int y) { return static_cast<uint8_t>(y); });
        std::vector<uint8_t> blocks;
        GifLzwEncoder().EncodeFrame(blocks, plain, 6, false);  // data rows in file order 0, 1, 2, ...
        ASSERT_TRUE(rows.Create(1, h, 8));
        decoder.DecodeFrame(rows, true, 5, Join(blocks));
        for (int i = 0; i < h; ++i) EXPECT_EQ(MapByteView(std::as_const(rows))(0, order[i]), i) << h;
    }
}

TEST(LzwDecoder, StreamsOtherEncodersWrite) {
    // k = 2: clear code 4, end code 5.
    std::vector<int> deferred = {4};
    std::vector<uint8_t> deferredPixels;
    for (int i = 0; i < 5000; ++i) {  // literals only: the table is full after 4090 of them
        deferred.push_back(i % 3);
        deferredPixels.push_back(static_cast<uint8_t>(i % 3));
    }
    deferred.push_back(5);
    struct Case {
        const char* name;
        std::vector<int> codes;
        std::vector<uint8_t> pixels;
    };
    const Case cases[] = {
        {"no leading clear", {1, 1, 2, 5}, {1, 1, 2}},
        {"two clears in a row", {4, 4, 1, 1, 5}, {1, 1}},
        {"clear between strings", {4, 1, 6, 4, 4, 2, 5}, {1, 1, 1, 2}},
        {"deferred clear: full table, no clear", deferred, deferredPixels},
    };
    GifLzwDecoder decoder;
    for (const Case& c : cases) {
        cDIB dib;
        ASSERT_TRUE(dib.Create(static_cast<int32_t>(c.pixels.size()), 1, 8));
        decoder.DecodeFrame(dib, false, 2, PackCodes(c.codes, 2));
        EXPECT_EQ(Pixels(dib), c.pixels) << c.name;
    }
}

TEST(LzwDecoder, LongestStringsOfAFlatFrame) {
    // One colour at the smallest code size builds strings of about 4,090 bytes.
    cDIB flat, back;
    Fill(flat, 3000, 3000, [](int, int) { return uint8_t{1}; });
    std::vector<uint8_t> blocks;
    GifLzwEncoder().EncodeFrame(blocks, flat, 3, false);
    ASSERT_TRUE(back.Create(3000, 3000, 8));
    GifLzwDecoder().DecodeFrame(back, false, 2, Join(blocks));
    const std::vector<uint8_t> pixels = Pixels(back);
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 1), 3000 * 3000);
}

TEST(LzwDecoder, DamagedDataStaysInBounds) {
    GifLzwDecoder decoder;
    uint32_t seed = 77;
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> data(static_cast<size_t>(round % 300));
        for (auto& b : data) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
        cDIB dib;
        ASSERT_TRUE(dib.Create(1 + round % 37, 1 + round % 23, 8));
        decoder.DecodeFrame(dib, round % 2 == 0, 1 + round % 8, data);
    }
    cDIB wide;
    ASSERT_TRUE(wide.Create(4, 4, 32));
    decoder.DecodeFrame(wide, false, 8, std::vector<uint8_t>{1, 2, 3});  // not an index image: left alone
    EXPECT_EQ(wide.lpBits()[0], 0);
}

// A document with three frames of different kinds, saved and loaded back.
TEST(GifReader, OwnFilesLoadBackExactly) {
    cGIF gif;
    gif.Destroy();
    gif.SetAnimationLoops(7);
    gif.SetGlobalPaletteExists(true);
    gif.SetGlobalPaletteEntries(32);
    for (int i = 0; i < 32; ++i) gif.lpGlobalPalette()[static_cast<size_t>(i)] = RGBQuad{uint8_t(i), uint8_t(2 * i), uint8_t(3 * i), 0};
    const int sizes[][2] = {{40, 30}, {13, 7}, {40, 30}};
    for (int16_t n = 1; n <= 3; ++n) {
        gif.FrameInsert(n, static_cast<int16_t>(sizes[n - 1][0]), static_cast<int16_t>(sizes[n - 1][1]));
        Fill(*gif.FrameDIBXOR(n), sizes[n - 1][0], sizes[n - 1][1],
             [n](int x, int y) { return static_cast<uint8_t>((x * 7 + y * 3 + n) % 16); });
        gif.SetFrameDelay(n, static_cast<int16_t>(n * 11));
        gif.SetFrameDisposalMethod(n, n);
    }
    gif.SetFrameLeft(2, 5);
    gif.SetFrameTop(2, 9);
    gif.SetFrameInterlaced(2, true);
    gif.SetFrameUseTransparentColor(2, true);
    gif.SetFrameTransparentColorIndex(2, 3);
    gif.SetLocalPaletteUsed(3, true);
    gif.SetLocalPaletteEntries(3, 16);
    for (int i = 0; i < 16; ++i) gif.lpLocalPalette(3)[static_cast<size_t>(i)] = RGBQuad{200, uint8_t(i), 9, 0};
    TempDir dir;
    ASSERT_TRUE(gif.Save(dir.File("a.gif")));

    cGIF back;
    ASSERT_TRUE(back.LoadFromFile(dir.File("a.gif")));
    EXPECT_EQ(back.Signature(), "GIF");
    EXPECT_EQ(back.Version(), "89a");
    ASSERT_EQ(back.FramesCount(), 3);
    EXPECT_EQ(back.AnimationLoops(), 7);
    EXPECT_EQ(back.GlobalPaletteEntries(), 32);
    for (int16_t n = 1; n <= 3; ++n) {
        EXPECT_EQ(back.FrameDelay(n), n * 11);
        EXPECT_EQ(back.FrameDisposalMethod(n), n);
        EXPECT_EQ(back.FrameLeft(n), gif.FrameLeft(n));
        EXPECT_EQ(back.FrameTop(n), gif.FrameTop(n));
        EXPECT_EQ(back.FrameInterlaced(n), gif.FrameInterlaced(n));
        EXPECT_EQ(back.FrameUseTransparentColor(n), gif.FrameUseTransparentColor(n));
        EXPECT_EQ(back.LocalPaletteUsed(n), gif.LocalPaletteUsed(n));
        EXPECT_EQ(Pixels(*back.FrameDIBXOR(n)), Pixels(*gif.FrameDIBXOR(n))) << n;
    }
    EXPECT_EQ(back.FrameTransparentColorIndex(2), 3);
    EXPECT_EQ(back.LocalPaletteEntries(1), 32);  // frames without a table get the global one
    EXPECT_EQ(back.lpLocalPalette(1)[5], (RGBQuad{5, 10, 15, 0}));
    EXPECT_EQ(back.LocalPaletteEntries(3), 16);
    EXPECT_EQ(back.lpLocalPalette(3)[4], (RGBQuad{200, 4, 9, 0}));
}

TEST(GifReader, HeaderChecksAndLenience) {
    cGIF gif;
    EXPECT_FALSE(gif.LoadFromStream(std::vector<uint8_t>{'G', 'I', 'F', '8', '8', 'a'}));
    EXPECT_FALSE(gif.LoadFromStream(std::vector<uint8_t>{'P', 'N', 'G', '8', '9', 'a'}));
    EXPECT_EQ(gif.FramesCount(), 0);
    EXPECT_FALSE(gif.LoadFromFile("/nonexistent.gif"));
    EXPECT_TRUE(gif.LoadFromStream(std::vector<uint8_t>{'G', 'I', 'F', '8', '7', 'a'}));
    EXPECT_EQ(gif.FramesCount(), 0);

    // Screen 2 x 1, a global table announced as 32 entries (size field 4) but
    // cut short; a comment whose last byte is 0; stray bytes; an unknown
    // application block; a graphic control with the transparency bit clear
    // and a non-zero index; one image; then a second image cut off.
    std::vector<uint8_t> file = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0x84, 0, 0};
    for (int i = 0; i < 32; ++i) file.insert(file.end(), {uint8_t(i), 0, 0});
    file.insert(file.end(), {0x21, 0xFE, 2, 'h', 0, 0});                         // comment
    file.insert(file.end(), {0x00, 0x13, 0x77});                                 // stray bytes
    file.insert(file.end(), {0x21, 0xFF, 11, 'X', 'X', 'X', 'X', 'X', 'X', 'X', 'X', '1', '.', '0', 3, 1, 9, 0, 0});
    file.insert(file.end(), {0x21, 0xF9, 4, 0x08, 5, 0, 9, 0});                  // disposal 2, delay 5, index 9
    file.insert(file.end(), {0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0, 2, 2, 0x8C, 0x04, 0});  // one 2 x 1 image
    file.insert(file.end(), {0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0, 2, 5});           // second image, data cut off
    ASSERT_TRUE(gif.LoadFromStream(file));
    EXPECT_EQ(gif.GlobalPaletteEntries(), 32);
    EXPECT_EQ(gif.AnimationLoops(), 0);  // the unknown application block changed nothing
    ASSERT_EQ(gif.FramesCount(), 2);
    EXPECT_EQ(gif.FrameDelay(1), 5);
    EXPECT_EQ(gif.FrameDisposalMethod(1), 2);
    EXPECT_FALSE(gif.FrameUseTransparentColor(1));
    EXPECT_EQ(gif.FrameTransparentColorIndex(1), 0);
    EXPECT_EQ(gif.FrameDIBXOR(2)->Width(), 2);
}

TEST(GifReader, ImagesPastTheFrameLimitAndATrailingControlBlock) {
    // 32,768 one-pixel images, a graphic control extension with no image
    // after it, then the loop count: the reader keeps 32,767 frames, steps
    // over the last image and still reads the loop count.
    std::vector<uint8_t> file = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
    for (int i = 0; i < 32768; ++i) file.insert(file.end(), {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0});
    file.insert(file.end(), {0x21, 0xF9, 4, 0x04, 7, 0, 0, 0});
    file.insert(file.end(), {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 5, 0, 0, 0x3B});
    cGIF gif;
    ASSERT_TRUE(gif.LoadFromStream(file));
    EXPECT_EQ(gif.FramesCount(), INT16_MAX);
    EXPECT_EQ(gif.AnimationLoops(), 5);
    EXPECT_EQ(gif.StoreSize(), static_cast<size_t>(INT16_MAX));

    // A trailing control block leaves no record behind for FrameRemove to count.
    std::vector<uint8_t> two = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
    for (int i = 0; i < 2; ++i) two.insert(two.end(), {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0});
    two.insert(two.end(), {0x21, 0xF9, 4, 0x04, 7, 0, 0, 0, 0x3B});
    ASSERT_TRUE(gif.LoadFromStream(two));
    gif.FrameRemove(2);
    EXPECT_EQ(gif.FramesCount(), 1);
    EXPECT_EQ(gif.StoreSize(), 1u);
}

TEST(GifReader, FramesBeyondThePixelLimitAreKeptWithoutSurfaces) {
    // Three images of a few bytes of data each, declared 8193 x 8193 (over
    // 64 Mpx), 4097 x 256 (just over a megapixel) and 1024 x 1024 (exactly).
    std::vector<uint8_t> file = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
    for (const auto& [w, h] : {std::pair{8193, 8193}, {4097, 256}, {1024, 1024}})
        file.insert(file.end(), {0x2C, 0, 0, 0, 0, uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), 0, 2, 2,
                                 0x44, 0x01, 0});
    file.push_back(0x3B);
    for (const int64_t limit : {int64_t{0}, int64_t{1} << 20}) {
        cGIF gif;
        if (limit > 0) gif.SetFramePixelLimit(limit);
        ASSERT_TRUE(gif.LoadFromStream(file));
        ASSERT_EQ(gif.FramesCount(), 3);
        EXPECT_TRUE(gif.FrameDIBXOR(1)->IsEmpty());
        EXPECT_EQ(gif.FrameDIBXOR(2)->IsEmpty(), limit > 0) << limit;
        EXPECT_EQ(gif.FrameDIBXOR(3)->Width(), 1024) << limit;
    }
}

TEST(GifReader, NetscapeLoopCounts) {
    const auto withLoops = [](uint8_t lo, uint8_t hi) {
        std::vector<uint8_t> f = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0};
        f.insert(f.end(), {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, lo, hi, 0, 0x3B});
        return f;
    };
    cGIF gif;
    ASSERT_TRUE(gif.LoadFromStream(withLoops(0, 0)));
    EXPECT_EQ(gif.AnimationLoops(), 0);
    ASSERT_TRUE(gif.LoadFromStream(withLoops(0x34, 0x12)));
    EXPECT_EQ(gif.AnimationLoops(), 0x1234);
    ASSERT_TRUE(gif.LoadFromStream(withLoops(0x00, 0x80)));
    EXPECT_EQ(gif.AnimationLoops(), 0);  // 32768 does not fit
}

// GIFs written by other tools: our frames (through their palettes, with
// transparency) must match ImageMagick's own reading of each frame.
struct ForeignGif {
    const char* name;
    std::vector<std::string> make;  // command; "IN" and "OUT" stand for the paths
};

void PrintTo(const ForeignGif& c, std::ostream* os) { *os << c.name; }

class GifReaderForeign : public ::testing::TestWithParam<ForeignGif> {};

TEST_P(GifReaderForeign, FramesMatchAnIndependentDecoder) {
    for (const char* tool : {"ffmpeg", "convert", "gifsicle"})
        if (!test::HaveProgram(tool)) GTEST_SKIP() << tool << " is not installed";
    TempDir dir;
    const std::string source = dir.File("in.gif"), out = dir.File("out.gif");
    ASSERT_EQ(test::RunCommand({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=61x37:rate=5", "-frames:v",
                                "4", source})
                  .exitCode,
              0);
    std::vector<std::string> command;
    for (const std::string& a : GetParam().make) command.push_back(a == "IN" ? source : a == "OUT" ? out : a);
    const auto made = test::RunCommand(command);
    ASSERT_EQ(made.exitCode, 0) << made.errors;

    cGIF gif;
    ASSERT_TRUE(gif.LoadFromFile(out));
    const auto raw = test::RunCommand({"convert", out, "-alpha", "on", "rgba:-"});
    ASSERT_EQ(raw.exitCode, 0);
    size_t at = 0;
    for (int16_t n = 1; n <= gif.FramesCount(); ++n) {
        const cDIB& image = *gif.FrameDIBXOR(n);
        for (int y = 0; y < image.Height(); ++y)
            for (int x = 0; x < image.Width(); ++x, at += 4) {
                ASSERT_LE(at + 4, raw.output.size()) << "frame " << n;
                const uint8_t index = MapByteView(image)(x, y);
                const bool transparent = gif.FrameUseTransparentColor(n) && index == gif.FrameTransparentColorIndex(n);
                const auto* px = reinterpret_cast<const uint8_t*>(raw.output.data() + at);
                ASSERT_EQ(px[3] == 0, transparent) << GetParam().name << " frame " << n << " at " << x << "," << y;
                if (transparent) continue;
                const RGBQuad& c = gif.lpLocalPalette(n)[index];
                ASSERT_EQ(std::vector<int>({px[0], px[1], px[2]}), std::vector<int>({c.Red, c.Green, c.Blue}))
                    << GetParam().name << " frame " << n << " at " << x << "," << y;
            }
    }
    EXPECT_EQ(at, raw.output.size()) << "frame count differs";
}

INSTANTIATE_TEST_SUITE_P(
    Tools, GifReaderForeign,
    ::testing::Values(
        ForeignGif{"ffmpeg", {"ffmpeg", "-v", "error", "-i", "IN", "-vf", "split[a][b];[a]palettegen[p];[b][p]paletteuse", "OUT"}},
        ForeignGif{"magick_interlaced_comment", {"convert", "IN", "-interlace", "GIF", "-comment", "made for a test", "OUT"}},
        ForeignGif{"magick_local_palettes", {"convert", "IN", "+map", "-colors", "7", "OUT"}},
        ForeignGif{"gifsicle_optimised", {"gifsicle", "-O3", "--colors", "16", "IN", "-o", "OUT"}},
        ForeignGif{"gifsicle_two_colours_interlaced", {"gifsicle", "--colors", "2", "--interlace", "IN", "-o", "OUT"}},
        ForeignGif{"pillow",
                   {VELMORA_PYTHON, "-c",
                    "import sys\nfrom PIL import Image, ImageSequence\nim = Image.open(sys.argv[1])\n"
                    "frames = [f.convert('RGB').quantize(5) for f in ImageSequence.Iterator(im)]\n"
                    "frames[0].save(sys.argv[2], save_all=True, append_images=frames[1:], transparency=0, "
                    "disposal=2, duration=70, loop=3, interlace=True)",
                    "IN", "OUT"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora
