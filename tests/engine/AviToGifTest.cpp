// The streaming conversion against the document road it replaces: the same
// bytes for every kind of clip and every palette and dithering, nothing left
// behind by a failure, and conversions running side by side undisturbed.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <thread>

#include "engine/AviToGif.h"
#include "gif/cGIF.h"
#include "imaging/Dither.h"
#include "support/TestSupport.h"
#include "video/AviImport.h"

namespace velmora {
namespace {

using test::TempDir;

// The bytes of the document road: ImportAVI with a ditherer of these
// settings, then Save.
std::vector<uint8_t> ImportThenSave(const std::string& clip, const ConversionOptions& options, const TempDir& dir) {
    // The reference output, with the ditherer built from the same palette and dither settings the
    // streamed road gets. Any import or save failure gives an empty vector, which then fails the
    // non-empty check.
    Ditherer ditherer(options.palette, options.dither);
    cGIF gif;
    gif.Destroy();
    const bool imported = ImportAVI(clip, gif, nullptr, {}, &ditherer);
    if (!imported || !gif.Save(dir.File("document.gif"))) return {};
    return test::ReadFileBytes(dir.File("document.gif"));
}

// Empty unless the conversion reports Converted, so a failed stream never compares equal to real
// bytes.
std::vector<uint8_t> Streamed(const std::string& clip, const ConversionOptions& options, const std::string& out) {
    if (AviFileToGif(clip, out, options, nullptr) != StreamResult::Converted) return {};
    return test::ReadFileBytes(out);
}

struct Clip {
    const char* name;
    const char* size;
    // Extra ffmpeg arguments handed to MakeTestClip to pick the codec and pixel layout.
    std::vector<std::string> codec;
};

class StreamingConversion : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "the ffmpeg tool is not installed";
    }
    TempDir dir;
};

// Six clips, two palettes and three dithering methods make 36 byte-for-byte comparisons.
TEST_F(StreamingConversion, SameBytesAsImportThenSave) {
    const Clip clips[] = {
        {"uncompressed", "48x32", {"-c:v", "rawvideo", "-pix_fmt", "bgr24"}},
        {"mjpeg", "64x48", {"-c:v", "mjpeg"}},
        {"mpeg4 with b-frames", "64x48", {"-c:v", "mpeg4", "-bf", "2"}},
        {"palettised", "40x30", {"-c:v", "rawvideo", "-pix_fmt", "pal8"}},
        {"odd size", "17x13", {"-c:v", "mjpeg", "-pix_fmt", "yuvj444p"}},
        {"dropped frames", "32x24", {"-vf", "select='not(eq(n,3))'", "-fps_mode", "passthrough", "-c:v", "mjpeg"}},
    };
    for (const Clip& c : clips) {
        // 13 frames: whole frames are compressed two at a time, and the last goes alone.
        const std::string clip = test::MakeTestClip(dir, "clip.avi", 13, c.size, "10", c.codec);
        for (const PaletteKind palette : {PaletteKind::Cube, PaletteKind::FirstFrame})
            for (const DitherMethod method : {DitherMethod::Nearest, DitherMethod::Ordered, DitherMethod::Diffusion}) {
                // Aggregate order: the palette kind first, then the dithering method.
                const ConversionOptions options{palette, method};
                const std::vector<uint8_t> expected = ImportThenSave(clip, options, dir);
                ASSERT_FALSE(expected.empty()) << c.name;
                // Compared with == inside EXPECT_TRUE, so a failure prints the case and settings
                // rather than both byte vectors.
                EXPECT_TRUE(Streamed(clip, options, dir.File("streamed.gif")) == expected)
                    << c.name << ", palette " << int(palette) << ", dither " << int(method);
            }
    }
}

// A span (as previews take) holds the whole conversion's frames from its
// start: pictures coded on their own before it are read past, the one a
// dropped frame at the start repeats included.
TEST_F(StreamingConversion, ASpanHoldsTheWholeConversionsFramesFromItsStart) {
    const Clip clips[] = {
        {"uncompressed", "48x32", {"-c:v", "rawvideo", "-pix_fmt", "bgr24"}},
        {"mjpeg", "64x48", {"-c:v", "mjpeg"}},
        {"mpeg4 with b-frames", "64x48", {"-c:v", "mpeg4", "-bf", "2"}},
        {"dropped frames", "32x24", {"-vf", "select='not(eq(n,3))'", "-fps_mode", "passthrough", "-c:v", "mjpeg"}},
    };
    for (const Clip& c : clips) {
        const std::string clip = test::MakeTestClip(dir, "clip.avi", 12, c.size, "10", c.codec);
        // stoi stops at the 'x', so "64x48" gives 64, and the text after the 'x' gives 48.
        const int w = std::stoi(c.size), h = std::stoi(std::strchr(c.size, 'x') + 1);
        // The whole conversion with default options is the reference each span must match frame
        // for frame.
        ASSERT_EQ(AviFileToGif(clip, dir.File("whole.gif"), {}, nullptr), StreamResult::Converted) << c.name;
        const auto whole = test::DecodedFrames(dir.File("whole.gif"), w, h);
        for (const int first : {3, 4, 9}) {
            ConversionOptions span;
            // At 10 frames a second, a start of first / 10 seconds is frame number first, and 0.5
            // seconds is 5 frames.
            span.start = first / 10.0;
            span.duration = 0.5;
            ASSERT_EQ(AviSpanToGif(clip, dir.File("span.gif"), span), StreamResult::Converted) << c.name;
            const auto frames = test::DecodedFrames(dir.File("span.gif"), w, h);
            // The span is cut at the clip's end: from frame 9 of 12, min(12, 14) = 12 leaves 3
            // frames.
            const size_t end = std::min<size_t>(whole.size(), first + 5);
            ASSERT_EQ(frames.size(), end - first) << c.name << " from " << first;
            for (size_t k = 0; k < frames.size(); ++k)
                EXPECT_TRUE(frames[k] == whole[first + k]) << c.name << ", frame " << first + k;
        }
    }
}

TEST_F(StreamingConversion, AFailurePartWayLeavesTheOldFileAndNothingElse) {
    const std::string clip = test::MakeTestClip(dir, "cut.avi", 20, "64x48");
    // Cut to two thirds of its size, so reading fails partway through the frames.
    std::filesystem::resize_file(clip, std::filesystem::file_size(clip) * 2 / 3);
    const std::string out = dir.File("out");
    std::filesystem::create_directory(out);
    test::WriteFileBytes(out + "/cut.gif", {'o', 'l', 'd'});
    EXPECT_EQ(AviFileToGif(clip, out + "/cut.gif", {}, nullptr), StreamResult::ReadFailed);
    EXPECT_EQ(test::ReadFileBytes(out + "/cut.gif"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    // Exactly one entry is left in the output folder, the old GIF, so no temporary file survives
    // the failure.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), 1);

    const std::string good = test::MakeTestClip(dir, "good.avi", 3, "16x16");
    // Nothing can be written under /proc, so a good clip gives WriteFailed there.
    EXPECT_EQ(AviFileToGif(good, "/proc/good.gif", {}, nullptr), StreamResult::WriteFailed);
    // An unreadable input with an unwritable output is told as unreadable.
    EXPECT_EQ(AviFileToGif(clip, "/proc/cut.gif", {}, nullptr), StreamResult::ReadFailed);
}

TEST_F(StreamingConversion, TwoConversionsAtOnceGiveTheirOwnBytes) {
    const std::string a = test::MakeTestClip(dir, "a.avi", 30, "96x64");
    const std::string b = test::MakeTestClip(dir, "b.avi", 30, "80x60", "10", {"-c:v", "mpeg4"});
    const ConversionOptions optionsA{PaletteKind::FirstFrame, DitherMethod::Diffusion};
    const ConversionOptions optionsB{PaletteKind::Cube, DitherMethod::Ordered};
    const std::vector<uint8_t> aAlone = Streamed(a, optionsA, dir.File("a1.gif"));
    const std::vector<uint8_t> bAlone = Streamed(b, optionsB, dir.File("b1.gif"));
    ASSERT_FALSE(aAlone.empty());
    ASSERT_FALSE(bAlone.empty());
    // Three rounds, each running both conversions at once on two threads. Each result must equal
    // its solo run's bytes.
    for (int round = 0; round < 3; ++round) {
        std::vector<uint8_t> aTogether, bTogether;
        // Separate output names keep the two threads from writing the same files.
        std::thread other([&] { bTogether = Streamed(b, optionsB, dir.File("b2.gif")); });
        aTogether = Streamed(a, optionsA, dir.File("a2.gif"));
        other.join();
        EXPECT_TRUE(aTogether == aAlone) << round;
        EXPECT_TRUE(bTogether == bAlone) << round;
    }
}

TEST_F(StreamingConversion, ProgressIsOnePassOverTheFrames) {
    const std::string clip = test::MakeTestClip(dir, "p.avi", 3, "16x16");
    test::RecordingProgress progress;
    int pumps = 0;
    ASSERT_EQ(AviFileToGif(clip, dir.File("p.gif"), {}, &progress, [&] { ++pumps; }), StreamResult::Converted);
    // The maximum is set to the frame count, each frame advances the value by one, and the bar is
    // reset to 0 at the end. The pump callback runs once per frame.
    EXPECT_EQ(progress.calls, (std::vector<std::string>{"max 3", "value 1", "value 2", "value 3", "value 0"}));
    EXPECT_EQ(pumps, 3);
}

}  // namespace
}  // namespace velmora
