// The preview of a GIF before converting: the preview is the start of the
// part as the options make it, and the whole GIF's estimated size is near the
// size the conversion then has (exact for a part too short to measure in three stretches).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "engine/AviToGif.h"
#include "engine/GifPreview.h"
#include "engine/VideoToGif.h"
#include "support/TestSupport.h"

namespace velmora {
namespace {

using test::TempDir;

struct PreviewCase {
    const char* name;
    const char* clip;        // clip.mp4 (10 frames a second) or clip.avi (30, the AVI road)
    double start, duration;  // the part asked for (duration -1: to the end)
    double speed;
    int previewFrames;       // frames of the preview GIF
    double tolerance;        // of the estimate, as a share of the real size; 0: exact
};

void PrintTo(const PreviewCase& c, std::ostream* os) { *os << c.name; }

class Preview : public ::testing::TestWithParam<PreviewCase> {
protected:
    void SetUp() override {
        if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "the ffmpeg tool is not installed";
    }
};

TEST_P(Preview, EstimatesTheWholeGifFromAFewSeconds) {
    const PreviewCase& c = GetParam();
    TempDir dir;
    // Twenty seconds whose picture changes throughout.
    const bool avi = std::string(c.clip) == "clip.avi";
    const int rate = avi ? 30 : 10;
    const std::string clip = avi ? test::MakeTestClip(dir, c.clip, 20 * rate, "160x120", "30")
                                 : test::MakeTestClip(dir, c.clip, 20 * rate, "160x120", "10", {"-c:v", "libx264"});
    ConversionOptions options;
    options.start = c.start;
    options.duration = c.duration;
    options.speed = c.speed;
    // Told as soon as the preview is whole (when there is more to measure).
    std::vector<int> framesWhenTold;
    const auto told = [&] { framesWhenTold.push_back(test::GifFrameCount(dir.File("preview.gif"))); };
    const GifPreview preview = MakeGifPreview(clip, dir.File("preview.gif"), options, 20.0, 3.0, {}, told);
    ASSERT_TRUE(preview.made) << preview.problem;
    EXPECT_FALSE(preview.startedFromNothing);
    EXPECT_EQ(test::GifFrameCount(dir.File("preview.gif")), c.previewFrames);
    EXPECT_EQ(framesWhenTold, c.tolerance == 0 ? std::vector<int>{} : std::vector<int>{c.previewFrames});
    EXPECT_DOUBLE_EQ(preview.seconds, c.previewFrames / static_cast<double>(rate));  // of the clip
    for (const auto& entry : std::filesystem::directory_iterator(dir.File("")))  // the other stretches are gone
        EXPECT_EQ(entry.path().filename().string().find(".sample"), std::string::npos) << entry.path();

    const StreamResult made = avi ? AviFileToGif(clip, dir.File("whole.gif"), options, nullptr, {})
                                  : VideoFileToGif(clip, dir.File("whole.gif"), options, nullptr, {});
    ASSERT_EQ(made, StreamResult::Converted);
    const double real = static_cast<double>(std::filesystem::file_size(dir.File("whole.gif")));
    if (c.tolerance == 0) {
        EXPECT_EQ(preview.estimatedBytes, static_cast<uint64_t>(real));
    } else {
        EXPECT_LT(std::abs(static_cast<double>(preview.estimatedBytes) - real), c.tolerance * real)
            << preview.estimatedBytes << " estimated, " << real << " real";
    }
}

// The AVI road gives every frame one delay in hundredths (30 a second: 3,
// so the GIF plays faster than the clip), and a faster speed shortens the
// GIF: either way the bytes are counted against the clip's seconds.
INSTANTIATE_TEST_SUITE_P(
    Parts, Preview,
    ::testing::Values(PreviewCase{"WholeClip", "clip.mp4", 0, -1, 1, 30, 0.1},
                      PreviewCase{"AMiddlePart", "clip.mp4", 5, 10, 1, 30, 0.1},
                      PreviewCase{"APartNoLongerThanThreeStretchesIsMadeWhole", "clip.mp4", 11, 8, 1, 80, 0},
                      PreviewCase{"TwiceAsFast", "clip.mp4", 0, -1, 2, 30, 0.1},
                      PreviewCase{"AnAviFileAtThirtyFramesASecond", "clip.avi", 0, -1, 1, 90, 0.1}),
    [](const auto& info) { return std::string(info.param.name); });

// A screen recording's start is often its busiest part. An estimate alone
// spreads its stretches over the clip, so that a busy start does not sway
// it; the preview, which shows the start, is swayed. Made at once or one
// after another, the stretches measure the same.
TEST(PreviewEstimate, SpreadOverTheClipIsNotSwayedByABusyStart) {
    if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "the ffmpeg tool is not installed";
    TempDir dir;
    // Two seconds of a moving pattern, then eighteen of a still picture.
    const std::string clip = dir.File("busy-start.mp4");
    const test::CommandResult made = test::RunCommand(
        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=2", "-f", "lavfi",
         "-i", "smptebars=size=160x120:rate=10:duration=18", "-filter_complex", "[0:v][1:v]concat=n=2:v=1[v]", "-map",
         "[v]", "-c:v", "libx264", "-pix_fmt", "yuv420p", clip});
    ASSERT_EQ(made.exitCode, 0) << made.errors;
    ConversionOptions options;
    options.optimize = true;  // still frames cost next to nothing
    ASSERT_EQ(VideoFileToGif(clip, dir.File("whole.gif"), options, nullptr, {}), StreamResult::Converted);
    const double real = static_cast<double>(std::filesystem::file_size(dir.File("whole.gif")));

    const GifPreview spread = MakeGifPreview(clip, dir.File("spread.gif"), options, 20.0, 1.0, {}, {}, {.spread = true});
    const GifPreview fromStart = MakeGifPreview(clip, dir.File("start.gif"), options, 20.0, 1.0);
    ASSERT_TRUE(spread.made && fromStart.made);
    // Made at once, the stretches come to the same bytes.
    const GifPreview together =
        MakeGifPreview(clip, dir.File("together.gif"), options, 20.0, 1.0, {}, {}, {.spread = true, .together = true});
    EXPECT_EQ(together.estimatedBytes, spread.estimatedBytes);
    const auto off = [&](const GifPreview& p) { return std::abs(static_cast<double>(p.estimatedBytes) - real) / real; };
    EXPECT_LT(off(spread), 0.5 * off(fromStart))
        << spread.estimatedBytes << " and " << fromStart.estimatedBytes << " estimated, " << real << " real";
}

// Colours that drift slowly stay still for a few frames after a stretch's
// first, which paints them all at once, while in the whole GIF pixels were
// painted at different times: such stretches say so, and a lead before each,
// left out of the rate, brings the estimate to the whole GIF's size.
TEST(PreviewEstimate, StretchesThatStartFromNothingAreSetRightByALead) {
    if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "the ffmpeg tool is not installed";
    TempDir dir;
    // Five seconds of gradients of three colours, given (the source draws
    // them at random otherwise).
    const std::string clip = dir.File("gradient.avi");
    const test::CommandResult made =
        test::RunCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                          "gradients=s=320x180:r=25:speed=0.01:n=3:seed=1:c0=0x91b681:c1=0xc58674:c2=0xb1aaac",
                          "-frames:v", "125", "-c:v", "mjpeg", "-q:v", "2", clip});
    ASSERT_EQ(made.exitCode, 0) << made.errors;
    const ConversionOptions options = QualityChoices(100);
    ASSERT_EQ(VideoFileToGif(clip, dir.File("whole.gif"), options, nullptr, {}), StreamResult::Converted);
    const double real = static_cast<double>(std::filesystem::file_size(dir.File("whole.gif")));

    const GifPreview plain = MakeGifPreview(clip, dir.File("plain.gif"), options, 5.0, 0.5, {}, {}, {.spread = true});
    const GifPreview led =
        MakeGifPreview(clip, dir.File("led.gif"), options, 5.0, 0.5, {}, {}, {.spread = true, .lead = 0.5});
    ASSERT_TRUE(plain.made && led.made);
    EXPECT_TRUE(plain.startedFromNothing);
    const auto off = [&](const GifPreview& p) { return std::abs(static_cast<double>(p.estimatedBytes) - real) / real; };
    EXPECT_GT(off(plain), 0.2) << plain.estimatedBytes << " estimated, " << real << " real";
    EXPECT_LT(off(led), 0.06) << led.estimatedBytes << " estimated, " << real << " real";
}

TEST(PreviewProblems, SayWhyThereIsNone) {
    TempDir dir;
    test::WriteFileBytes(dir.File("notes.txt"), {'n', 'o'});
    ConversionOptions pastTheEnd;
    pastTheEnd.start = 30;
    struct Case {
        std::string input;
        ConversionOptions options;
        double seconds;
    } cases[] = {{dir.File("notes.txt"), {}, 5.0}, {dir.File("notes.txt"), pastTheEnd, 20.0}};
    for (const Case& c : cases) {
        const GifPreview preview = MakeGifPreview(c.input, dir.File("p.gif"), c.options, c.seconds, 3.0);
        EXPECT_FALSE(preview.made);
        EXPECT_FALSE(preview.problem.empty());
    }
    EXPECT_EQ(MakeGifPreview(dir.File("notes.txt"), dir.File("p.gif"), pastTheEnd, 20.0, 3.0).problem,
              "the part to convert is empty");
}

}  // namespace
}  // namespace velmora
