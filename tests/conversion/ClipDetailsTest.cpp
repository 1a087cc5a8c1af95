/*
 * Checks DescribeClip on four container kinds made by ffmpeg. For each it compares the kind
 * prefix, size, length, frame count, JPEG image count and thumbnail, then checks the problem text
 * for a missing file and an unreadable one.
 */
#include <gtest/gtest.h>

#include "conversion/ClipDetails.h"
#include "imaging/cDIB.h"
#include "support/TestSupport.h"

namespace velmora {
namespace {

TEST(ClipDetails, KindSizeLengthAndAPictureOfEveryKindOfInput) {
    if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "the ffmpeg tool is not installed";
    test::TempDir dir;
    struct Case {
        const char* name;
        std::string path;
        const char* kind;  // the start of it
        int width, height;
        double seconds;
        int64_t frames;
        int32_t jpegImages;
    };
    const Case cases[] = {
        {"mp4", test::MakeTestClip(dir, "a.mp4", 30, "320x240", "10", {"-c:v", "libx264"}), "QuickTime / MOV, H.264",
         320, 240, 3, 30, -1},
        {"avi", test::MakeTestClip(dir, "b.avi", 20, "160x90", "10"), "AVI (Audio Video Interleaved), Motion JPEG", 160,
         90, 2, 20, -1},
        {"gif", test::MakeTestClip(dir, "c.gif", 12, "64x48", "4", {}), "Animated GIF", 64, 48, 3, 12, -1},
        {"swf", test::MakeTestClip(dir, "d.swf", 6, "80x60", "5", {"-c:v", "mjpeg", "-f", "swf"}), "SWF movie", 80, 60,
         3, 6, 6},
    };
    for (const Case& c : cases) {
        const ClipDetails d = DescribeClip(c.path, "", 2, 100);
        EXPECT_EQ(d.problem, "") << c.name;
        // Only the start of the kind text is compared: rfind at position 0 returns 0 only on a
        // prefix match.
        EXPECT_EQ(d.kind.rfind(c.kind, 0), 0u) << c.name << ": " << d.kind;
        EXPECT_EQ(d.width, c.width) << c.name;
        EXPECT_EQ(d.height, c.height) << c.name;
        // The reported length may differ from the expected seconds by up to 0.11.
        EXPECT_NEAR(d.seconds, c.seconds, 0.11) << c.name;
        EXPECT_EQ(d.frames, c.frames) << c.name;
        // Only the SWF case, built with the mjpeg codec, reports JPEG images (6 for 6 frames); the
        // others expect -1.
        EXPECT_EQ(d.jpegImages, c.jpegImages) << c.name;
        ASSERT_TRUE(d.thumbnail) << c.name;
        // The thumbnail's longer side is capped at 100 and never enlarged: 320x240 gives 100,
        // while 64x48 stays at 64.
        EXPECT_EQ(std::max(d.thumbnail->Width(), d.thumbnail->Height()), std::min(100, std::max(c.width, c.height)))
            << c.name;
    }
    EXPECT_EQ(DescribeClip(dir.File("none.mp4"), "", 5, 100).problem, "no such file");
    test::WriteFileBytes(dir.File("text.mp4"), {'x'});
    EXPECT_EQ(DescribeClip(dir.File("text.mp4"), "", 5, 100).problem, "the file cannot be read as a video");
}

}  // namespace
}  // namespace velmora
