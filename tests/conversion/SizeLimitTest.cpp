// GIFs made to fit within a size: as good as fits, close under the limit,
// and nothing left behind when nothing fits.
#include <gtest/gtest.h>

#include <filesystem>

#include "conversion/SizeLimit.h"
#include "engine/VideoToGif.h"
#include "support/TestSupport.h"

namespace velmora {
namespace {

using test::TempDir;

// The names in a folder.
std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

class SizeLimit : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "the ffmpeg tool is not installed";
        // 4 seconds of a camera-like pan with grain, 25 frames a second.
        clip = dir.File("clip.mp4");
        const auto r = test::RunCommand(
            {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
             "mandelbrot=size=400x240:rate=25,boxblur=3,crop=240:160:x='n*2':y='n',noise=alls=8:allf=t", "-frames:v",
             "100", "-c:v", "libx264", "-crf", "18", clip});
        ASSERT_EQ(r.exitCode, 0) << r.errors;
        out = dir.File("out");
        std::filesystem::create_directory(out);
    }
    TempDir dir;
    std::string clip, out;
};

TEST_F(SizeLimit, TheGifLandsJustUnderTheLimitGivingUpOnlyWhatItMust) {
    ConversionOptions plain = QualityChoices(90);
    ASSERT_EQ(VideoFileToGif(clip, dir.File("plain.gif"), plain, nullptr), StreamResult::Converted);
    const uint64_t whole = std::filesystem::file_size(dir.File("plain.gif"));
    struct Case {
        const char* name;
        uint64_t limit;
        int32_t width;  // fixed by the options; 0: free
        const char* gives;  // the start of what was given up or spent; "" for nothing
    };
    const char* const spent = "room to spare spent on each frame's own grain";
    const char* const coloursOnly = "colours only";  // a few colours fewer, and no lossiness
    const Case cases[] = {
        {"room to spare", whole * 2, 0, spent},
        {"just enough", whole * 103 / 100, 0, ""},
        {"a little less", whole * 9 / 10, 0, coloursOnly},
        {"a quarter", whole / 4, 0, "lossy 200, 64 colours, "},
        {"a twentieth", whole / 20, 0, "lossy 200, 64 colours, 5 frames a second, "},
        {"a twentieth at a fixed width", whole / 20, 120, "lossy 200, 64 colours, "},
    };
    for (const Case& c : cases) {
        ConversionOptions options = plain;
        options.maxBytes = c.limit;
        options.maxWidth = c.width;
        const std::string gif = out + "/fitted.gif";
        const FittedGif fitted = VideoFileToGifWithin(clip, gif, options, nullptr);
        ASSERT_EQ(fitted.result, StreamResult::Converted) << c.name;
        ASSERT_TRUE(fitted.fits) << c.name << ": " << fitted.bytes << " of " << c.limit;
        const uint64_t bytes = std::filesystem::file_size(gif);
        EXPECT_EQ(bytes, fitted.bytes) << c.name;
        EXPECT_LE(bytes, c.limit) << c.name;
        if (c.gives == spent) {
            EXPECT_GT(bytes, whole) << c.name;  // the room spent on showing more
        } else if (*c.gives) {
            EXPECT_GE(bytes, c.limit * 85 / 100) << c.name;  // close under the limit
        } else {
            EXPECT_EQ(bytes, whole) << c.name;  // as the options make it, when it fits
        }
        if (c.gives == coloursOnly) {
            EXPECT_NE(fitted.chosen.find(" colours"), std::string::npos) << c.name << ": " << fitted.chosen;
            EXPECT_EQ(fitted.chosen.find("lossy"), std::string::npos) << c.name << ": " << fitted.chosen;
        } else {
            EXPECT_EQ(fitted.chosen.rfind(c.gives, 0), 0u) << c.name << ": " << fitted.chosen;
        }
        if (c.width) {
            // The rate gives what the width may not.
            EXPECT_NE(fitted.chosen.find("frames a second"), std::string::npos) << c.name << ": " << fitted.chosen;
            EXPECT_EQ(fitted.chosen.find("pixels wide"), std::string::npos) << c.name;
        }
        EXPECT_EQ(Listing(out), std::vector<std::string>{"fitted.gif"}) << c.name << ": no candidate is left";
        std::filesystem::remove(gif);
    }
}

TEST_F(SizeLimit, AGradientDriftingSlowlyFitsJustUnderItsSize) {
    // Still areas kept still misjudge a slow drift over a sample's few
    // frames. The gradients' colours are given (the source draws them at
    // random otherwise, whatever its seed). With the first, at half its
    // size, the first two whole GIFs do not fit, and the last one must still
    // fit. The second's sample stretches start from nothing (every pixel
    // stays still for a few frames after the first), which the estimates
    // must see: else at 60% of its size the fit came to under half of the
    // limit.
    struct Case {
        const char* colours;
        int percent;
        int landsAtLeast;  // percent of the limit; 0: anywhere under it
    } cases[] = {{"c0=0xd61aa9:c1=0x23c417:c2=0x7b382e", 50, 0}, {"c0=0x91b681:c1=0xc58674:c2=0xb1aaac", 60, 90}};
    for (const Case& c : cases) {
        const std::string gradient = dir.File("gradient.avi");
        const auto r = test::RunCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                         std::string("gradients=s=320x180:r=25:speed=0.01:n=3:seed=1:") + c.colours,
                                         "-frames:v", "125", "-c:v", "mjpeg", "-q:v", "2", gradient});
        ASSERT_EQ(r.exitCode, 0) << r.errors;
        const ConversionOptions best = QualityChoices(100);
        ASSERT_EQ(VideoFileToGif(gradient, dir.File("best.gif"), best, nullptr), StreamResult::Converted);
        const uint64_t whole = std::filesystem::file_size(dir.File("best.gif"));
        ConversionOptions options = best;
        options.maxBytes = whole * c.percent / 100;
        const FittedGif fitted = VideoFileToGifWithin(gradient, out + "/fitted.gif", options, nullptr);
        ASSERT_EQ(fitted.result, StreamResult::Converted) << c.colours;
        EXPECT_TRUE(fitted.fits) << c.colours << ": " << fitted.bytes << " of " << options.maxBytes;
        EXPECT_LE(std::filesystem::file_size(out + "/fitted.gif"), options.maxBytes) << c.colours;
        EXPECT_GE(fitted.bytes, options.maxBytes * c.landsAtLeast / 100) << c.colours << ": " << fitted.chosen;
        std::filesystem::remove(out + "/fitted.gif");
    }
}

TEST_F(SizeLimit, AScreenThatFewerColoursAndLossinessLeaveAsItIsFitsByFewerFrames) {
    // Two flat colours, stored losslessly: fewer colours change nothing and
    // lossiness does not pay, so the reckoning of the lossiest setting is
    // wrong, and the fit must find that out to reach fewer frames.
    const std::string screen = dir.File("screen.avi");
    const auto r = test::RunCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                     "color=c=gray:s=320x240:r=25[bg];color=c=red:s=40x40:r=25[box];"
                                     "[bg][box]overlay=x='mod(t*100,280)':y=100",
                                     "-frames:v", "100", "-c:v", "ffv1", screen});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    const ConversionOptions best = QualityChoices(100);
    ASSERT_EQ(VideoFileToGif(screen, dir.File("best.gif"), best, nullptr), StreamResult::Converted);
    ConversionOptions options = best;
    options.maxBytes = std::filesystem::file_size(dir.File("best.gif")) * 9 / 10;
    const FittedGif fitted = VideoFileToGifWithin(screen, out + "/fitted.gif", options, nullptr);
    ASSERT_EQ(fitted.result, StreamResult::Converted);
    ASSERT_TRUE(fitted.fits) << fitted.bytes << " of " << options.maxBytes;
    EXPECT_LE(std::filesystem::file_size(out + "/fitted.gif"), options.maxBytes);
    EXPECT_GE(fitted.bytes, options.maxBytes * 85 / 100);
    EXPECT_NE(fitted.chosen.find("frames a second"), std::string::npos) << fitted.chosen;
}

TEST_F(SizeLimit, WhereSizesFallAllAtOnceTheSettingPastTheFallFits) {
    // Cellular automata in JPEG frames: their GIFs' sizes stay the same from
    // lossy 6 to 22 and fall by a fifth at 23, with no setting coming
    // between. Whole GIFs aimed between must not all land before the fall
    // and leave nothing.
    struct Case {
        int seed;
        int percent;  // the limit, of the GIF's size as the options make it
    };
    for (const Case c : {Case{2, 91}, Case{3, 96}}) {
        const std::string cells = dir.File("cells" + std::to_string(c.seed) + ".avi");
        const std::string source = "cellauto=s=320x240:rate=10:seed=" + std::to_string(c.seed);
        const auto r = test::RunCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", source, "-frames:v", "100",
                                         "-c:v", "mjpeg", "-q:v", "2", cells});
        ASSERT_EQ(r.exitCode, 0) << r.errors;
        const ConversionOptions best = QualityChoices(100);
        ASSERT_EQ(VideoFileToGif(cells, dir.File("best.gif"), best, nullptr), StreamResult::Converted);
        ConversionOptions options = best;
        options.maxBytes = std::filesystem::file_size(dir.File("best.gif")) * c.percent / 100;
        const FittedGif fitted = VideoFileToGifWithin(cells, out + "/fitted.gif", options, nullptr);
        ASSERT_EQ(fitted.result, StreamResult::Converted) << c.seed;
        ASSERT_TRUE(fitted.fits) << c.seed << ": the smallest made " << fitted.bytes << " of " << options.maxBytes;
        EXPECT_LE(std::filesystem::file_size(out + "/fitted.gif"), options.maxBytes) << c.seed;
        EXPECT_EQ(fitted.chosen.rfind("lossy ", 0), 0u) << c.seed << ": " << fitted.chosen;
        std::filesystem::remove(out + "/fitted.gif");
    }
}

TEST_F(SizeLimit, FootageThatChangesEveryOtherFrameFitsByFewerFramesCloseUnderTheLimit) {
    // Its picture changes about every other frame (of 25 a second), so fewer
    // frames save little down to half its rate and in proportion below:
    // sizes that no single reckoning of rates follows, for limits that call
    // for fewer frames.
    const std::string media = test::SharedMediaDir();
    if (media.empty()) GTEST_SKIP() << "no shared media";
    const std::string footage = media + "/avi_xvid_mp3_odml_320x240.avi";
    const ConversionOptions best = QualityChoices(100);
    ASSERT_EQ(VideoFileToGif(footage, dir.File("best.gif"), best, nullptr), StreamResult::Converted);
    const uint64_t whole = std::filesystem::file_size(dir.File("best.gif"));
    for (const uint64_t limit : {whole / 2, whole * 35 / 100}) {
        SCOPED_TRACE(limit);
        ConversionOptions options = best;
        options.maxBytes = limit;
        const FittedGif fitted = VideoFileToGifWithin(footage, out + "/fitted.gif", options, nullptr);
        ASSERT_EQ(fitted.result, StreamResult::Converted);
        ASSERT_TRUE(fitted.fits) << fitted.bytes << " of " << limit;
        EXPECT_LE(std::filesystem::file_size(out + "/fitted.gif"), limit);
        EXPECT_GE(fitted.bytes, limit * 9 / 10);
        EXPECT_NE(fitted.chosen.find("frames a second"), std::string::npos) << fitted.chosen;
    }
}

TEST_F(SizeLimit, WhenNothingFitsTheOldFileStaysAndNothingIsLeft) {
    const std::string gif = out + "/fitted.gif";
    test::WriteFileBytes(gif, {'o', 'l', 'd'});
    ConversionOptions options;
    options.maxBytes = 2000;
    const FittedGif fitted = VideoFileToGifWithin(clip, gif, options, nullptr);
    EXPECT_EQ(fitted.result, StreamResult::Converted);
    EXPECT_FALSE(fitted.fits);
    EXPECT_GT(fitted.bytes, 2000u);
    EXPECT_EQ(test::ReadFileBytes(gif), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(Listing(out), std::vector<std::string>{"fitted.gif"});
    // An unreadable input says why, as without a limit.
    test::WriteFileBytes(dir.File("bad.mp4"), {'n', 'o'});
    const FittedGif bad = VideoFileToGifWithin(dir.File("bad.mp4"), gif, options, nullptr);
    EXPECT_EQ(bad.result, StreamResult::ReadFailed);
    EXPECT_EQ(Listing(out), std::vector<std::string>{"fitted.gif"});
}

}  // namespace
}  // namespace velmora
