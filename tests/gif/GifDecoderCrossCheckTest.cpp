// GIFs written by Save, decoded by independent decoders (Pillow, ImageMagick,
// the ffmpeg tool, giflib's gif2rgb): every shown frame must have exactly the
// pixels the document describes.
#include <gtest/gtest.h>

#include <sstream>

#include "gif/cGIF.h"
#include "support/TestSupport.h"

namespace velmora {
namespace {

using test::RunCommand;

// What one decoder reports for a GIF, or what Expected builds from the document: the screen size,
// the full RGB screen after each frame (3 bytes a pixel, row by row) and each frame's delay in
// milliseconds.
struct Screens {
    int width = 0, height = 0;
    std::vector<std::vector<uint8_t>> frames;  // RGB of the whole screen after each frame
    std::vector<int> delaysMs;
};

// The random source of the documents; every test starts it from the same
// seed, so no test depends on what another drew.
uint32_t g_seed = 12345;
// A linear congruential step; bits 16 and up of the new seed, taken modulo `below`, give a value
// from 0 to below - 1, so `below` must be from 1 to 256 to fit the byte.
uint8_t Random(int below) {
    g_seed = g_seed * 1664525u + 1013904223u;
    return static_cast<uint8_t>((g_seed >> 16) % static_cast<uint32_t>(below));
}

// Only the first `entries` slots get random red, green and blue with a zero reserved byte; the
// rest of the 256 keep what they held.
void RandomPalette(std::span<RGBQuad, 256> store, int entries) {
    for (int i = 0; i < entries; ++i) store[static_cast<size_t>(i)] = RGBQuad{Random(256), Random(256), Random(256), 0};
}

// Adds a frame at (left, top) with random indices below `colours`.
void AddFrame(cGIF& gif, int w, int h, int left, int top, int colours, int16_t delay) {
    // Frames are numbered from 1, so FramesCount() + 1 appends the new frame after the last.
    const int16_t n = static_cast<int16_t>(gif.FramesCount() + 1);
    gif.FrameInsert(n, static_cast<int16_t>(w), static_cast<int16_t>(h));
    gif.SetFrameLeft(n, static_cast<int16_t>(left));
    gif.SetFrameTop(n, static_cast<int16_t>(top));
    gif.SetFrameDelay(n, delay);
    // Disposal 1 is what Expected assumes: each frame is drawn over the screen the previous ones
    // left.
    gif.SetFrameDisposalMethod(n, 1);
    // Pixels are written as palette indices through a byte view of the frame's XOR image.
    ByteView v = MapByteView(*gif.FrameDIBXOR(n));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) v(x, y) = Random(colours);
}

void GlobalPalette(cGIF& gif, int entries) {
    gif.SetGlobalPaletteExists(true);
    gif.SetGlobalPaletteEntries(static_cast<int16_t>(entries));
    RandomPalette(gif.lpGlobalPalette(), entries);
}

// The screens a viewer shows: each frame drawn over the last (disposal 1),
// transparent pixels leaving what was there.
Screens Expected(const cGIF& gif) {
    Screens s;
    s.width = gif.ScreenWidth();
    s.height = gif.ScreenHeight();
    // The screen starts as zeros, and every frame is painted onto the same buffer.
    std::vector<uint8_t> screen(static_cast<size_t>(s.width * s.height * 3), 0);
    for (int16_t n = 1; n <= gif.FramesCount(); ++n) {
        const cDIB& image = *gif.FrameDIBXOR(n);
        // A frame with a local palette uses it; otherwise its indices look up the global palette.
        const auto palette = gif.LocalPaletteUsed(n) ? gif.lpLocalPalette(n) : gif.lpGlobalPalette();
        for (int y = 0; y < image.Height(); ++y)
            for (int x = 0; x < image.Width(); ++x) {
                const uint8_t index = MapByteView(image)(x, y);
                // A transparent index paints nothing, so the previous frame's pixel stays.
                if (gif.FrameUseTransparentColor(n) && index == gif.FrameTransparentColorIndex(n)) continue;
                const int sx = gif.FrameLeft(n) + x, sy = gif.FrameTop(n) + y;
                // Parts of a frame past the right or bottom edge of the screen are clipped.
                if (sx >= s.width || sy >= s.height) continue;
                uint8_t* p = &screen[static_cast<size_t>((sy * s.width + sx) * 3)];
                p[0] = palette[index].Red;
                p[1] = palette[index].Green;
                p[2] = palette[index].Blue;
            }
        // A copy of the screen is kept after each frame, so later frames do not change earlier
        // entries.
        s.frames.push_back(screen);
        // Delays are stored in hundredths of a second: a delay of 7 becomes 70 ms.
        s.delaysMs.push_back(gif.FrameDelay(n) * 10);
    }
    return s;
}

// Cuts raw RGB output into frames of w*h*3 bytes starting at `offset`; a partial frame at the end
// is dropped. For 5 x 3 each frame is 45 bytes.
std::vector<std::vector<uint8_t>> SplitFrames(const std::string& raw, size_t offset, int w, int h) {
    std::vector<std::vector<uint8_t>> frames;
    const size_t size = static_cast<size_t>(w * h * 3);
    for (size_t at = offset; at + size <= raw.size(); at += size) frames.emplace_back(raw.begin() + at, raw.begin() + at + size);
    return frames;
}

// The script prints a header line (width, height, frame count, then each delay) followed by the
// raw RGB frames.
Screens DecodeWithPillow(const std::string& path) {
    const auto r = RunCommand({VELMORA_PYTHON, std::string(VELMORA_TEST_TOOLS) + "/gif_frames.py", path});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    Screens s;
    const size_t eol = r.output.find('\n');
    // Without a newline the result is empty, which then fails the frame-count assertion in
    // ExpectSameFrames.
    if (eol == std::string::npos) return s;
    std::istringstream header(r.output.substr(0, eol));
    int count = 0;
    header >> s.width >> s.height >> count;
    // The comma operator appends a 0 and then reads the next delay into it.
    for (int i = 0; i < count; ++i) s.delaysMs.push_back(0), header >> s.delaysMs.back();
    s.frames = SplitFrames(r.output, eol + 1, s.width, s.height);
    return s;
}

std::vector<std::vector<uint8_t>> DecodeWithMagick(const std::string& path, int w, int h) {
    // -coalesce turns each frame into the full screen a viewer shows, and rgb:- writes raw RGB to
    // standard output.
    const auto r = RunCommand({"convert", path, "-coalesce", "rgb:-"});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    return SplitFrames(r.output, 0, w, h);
}

std::vector<std::vector<uint8_t>> DecodeWithFfmpeg(const std::string& path, int w, int h) {
    // Passthrough keeps every GIF frame instead of resampling the frames to a constant rate.
    const auto r = RunCommand({"ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24",
                               "-fps_mode", "passthrough", "-"});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    return SplitFrames(r.output, 0, w, h);
}

void ExpectSameFrames(const std::vector<std::vector<uint8_t>>& got, const Screens& want, const std::string& who) {
    // The count is asserted first so the loop never indexes past either list.
    ASSERT_EQ(got.size(), want.frames.size()) << who;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(got[i] == want.frames[i]) << who << ": frame " << i + 1 << " differs";
}

// Saves the document and checks it with every decoder; gif2rgb, which overlays
// raw indices with one colour map, only where that equals the shown screen.
void CrossCheck(cGIF& gif, const std::string& name, bool simpleOverlay) {
    for (const char* tool : {"convert", "ffmpeg", "gif2rgb"})
        if (!test::HaveProgram(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";
    test::TempDir dir;
    const std::string path = dir.File(name + ".gif");
    ASSERT_TRUE(gif.Save(path));
    // The expected screens come from the in-memory document, not from the saved file.
    const Screens want = Expected(gif);

    const Screens pillow = DecodeWithPillow(path);
    EXPECT_EQ(pillow.width, want.width);
    EXPECT_EQ(pillow.height, want.height);
    ExpectSameFrames(pillow.frames, want, name + " Pillow");
    EXPECT_EQ(pillow.delaysMs, want.delaysMs) << name;
    ExpectSameFrames(DecodeWithMagick(path, want.width, want.height), want, name + " ImageMagick");
    ExpectSameFrames(DecodeWithFfmpeg(path, want.width, want.height), want, name + " ffmpeg");

    if (simpleOverlay) {
        // The gif2rgb output is compared only with the last expected screen.
        const auto r = RunCommand({"gif2rgb", "-1", "-o", dir.File("screen.rgb"), path});
        ASSERT_EQ(r.exitCode, 0) << r.errors;
        const auto screen = test::ReadFileBytes(dir.File("screen.rgb"));
        EXPECT_TRUE(screen == want.frames.back()) << name << " gif2rgb: final screen differs";
    }
}

class GifDecoderCrossCheck : public ::testing::Test {
protected:
    // Resetting the seed makes each test draw the same documents whatever order the tests run in.
    void SetUp() override { g_seed = 12345; }
};

TEST_F(GifDecoderCrossCheck, OneFrameTwoColoursOddWidth) {
    cGIF gif;
    gif.Destroy();
    GlobalPalette(gif, 2);
    AddFrame(gif, 5, 3, 0, 0, 2, 10);
    CrossCheck(gif, "two", true);
}

TEST_F(GifDecoderCrossCheck, ManyFramesWith16ColourLocalPalettesAndTransparency) {
    cGIF gif;
    gif.Destroy();
    GlobalPalette(gif, 16);
    AddFrame(gif, 33, 21, 0, 0, 16, 7);
    // Each row gives width, height, left and top; {1, 21, 32, 0} places a one-pixel column at the
    // right edge of the 33 x 21 screen.
    const int placements[][4] = {{10, 7, 3, 2}, {33, 1, 0, 20}, {1, 21, 32, 0}, {15, 9, 9, 6}, {4, 4, 0, 0}};
    for (int i = 0; i < 5; ++i) {
        AddFrame(gif, placements[i][0], placements[i][1], placements[i][2], placements[i][3], 16,
                 static_cast<int16_t>(3 + i));
        const int16_t n = gif.FramesCount();
        gif.SetLocalPaletteUsed(n, true);
        gif.SetLocalPaletteEntries(n, 16);
        RandomPalette(gif.lpLocalPalette(n), 16);
        // Only loop steps 0, 2 and 4 (document frames 2, 4 and 6) get a transparent index, equal
        // to i.
        if (i % 2 == 0) {
            gif.SetFrameUseTransparentColor(n, true);
            gif.SetFrameTransparentColorIndex(n, static_cast<uint8_t>(i));
        }
    }
    // False because local palettes and transparency make the single-colour-map overlay differ from
    // the shown screen.
    CrossCheck(gif, "local16", false);
}

TEST_F(GifDecoderCrossCheck, TwoHundredColours) {
    cGIF gif;
    gif.Destroy();
    GlobalPalette(gif, 200);
    for (int i = 0; i < 3; ++i) AddFrame(gif, 31, 17, 0, 0, 200, 5);
    CrossCheck(gif, "c200", true);
}

TEST_F(GifDecoderCrossCheck, FullPaletteNoiseSpanningTableClears) {
    cGIF gif;
    gif.Destroy();
    GlobalPalette(gif, 256);
    // 161 x 120 gives 19320 pixels of random indices, far more than the 4096 codes a GIF LZW table
    // can hold, so the table must be cleared and rebuilt.
    AddFrame(gif, 161, 120, 0, 0, 256, 4);
    AddFrame(gif, 161, 120, 0, 0, 256, 4);
    CrossCheck(gif, "noise256", true);
}

TEST_F(GifDecoderCrossCheck, InterlacedFramesOfManyHeights) {
    // Interlaced GIFs store rows in four passes (every 8th row from 0, every 8th from 4, every 4th
    // from 2, every 2nd from 1); these heights include cases where some passes are empty or stop
    // part-way.
    for (int h : {1, 2, 3, 4, 5, 7, 8, 9, 10, 16, 17, 33}) {
        cGIF gif;
        gif.Destroy();
        GlobalPalette(gif, 64);
        AddFrame(gif, 9, h, 0, 0, 64, 2);
        gif.SetFrameInterlaced(1, true);
        CrossCheck(gif, "interlaced" + std::to_string(h), true);
    }
}

}  // namespace
}  // namespace velmora
