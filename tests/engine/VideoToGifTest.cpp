// The video road over clips of every common kind made at test time by the
// ffmpeg tool: each converts, its frames match the ffmpeg tool's decoding
// of the same pictures (turned and made square as a player shows them), and
// it lasts as long as the clip.
#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>

#include "engine/AviToGif.h"
#include "engine/VideoToGif.h"
#include "support/TestSupport.h"

namespace velmora {
namespace {

using test::TempDir;

int TotalHundredths(const std::string& gif) {
    int total = 0;
    for (const std::string& d : test::GifDelays(gif)) total += std::stoi(d);
    return total;
}

struct VideoCase {
    const char* name;
    const char* file;
    std::vector<std::string> make;  // ffmpeg arguments after the test source
    std::vector<std::string> remux;  // a second ffmpeg pass over the file (input, then these), if any
    int width, height;               // as shown
    int frames;                      // in the GIF
    int hundredths;                  // the GIF's length
    const char* reference;           // filters that make the ffmpeg tool's frames comparable, or null
};

class VideoRoad : public ::testing::TestWithParam<VideoCase> {
protected:
    void SetUp() override {
        if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "the ffmpeg tool is not installed";
    }
    TempDir dir;
};

TEST_P(VideoRoad, ConvertsWithItsPicturesAndTiming) {
    const VideoCase c = GetParam();
    std::string clip = dir.File(c.file);
    std::vector<std::string> make = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                     "testsrc2=size=160x120:rate=25"};
    make.insert(make.end(), c.make.begin(), c.make.end());
    make.push_back(c.remux.empty() ? clip : dir.File("first.mp4"));
    const auto made = test::RunCommand(make);
    if (made.exitCode != 0) GTEST_SKIP() << "the ffmpeg tool cannot make this clip: " << made.errors;
    if (!c.remux.empty()) {
        std::vector<std::string> remux = {"ffmpeg", "-v", "error", "-y", "-i", dir.File("first.mp4")};
        remux.insert(remux.end(), c.remux.begin(), c.remux.end());
        remux.push_back(clip);
        ASSERT_EQ(test::RunCommand(remux).exitCode, 0);
    }
    const std::string gif = dir.File("out.gif");
    ASSERT_EQ(ConvertVideoToGif(clip, gif, {}, nullptr), StreamResult::Converted) << c.name;
    const auto ours = test::DecodedFrames(gif, c.width, c.height);
    EXPECT_EQ(static_cast<int>(ours.size()), c.frames) << c.name;
    EXPECT_NEAR(TotalHundredths(gif), c.hundredths, 1) << c.name;
    for (const std::string& d : test::GifDelays(gif)) EXPECT_GE(std::stoi(d), 2) << c.name;
    if (!c.reference) return;
    const auto theirs = test::DecodedFrames(clip, c.width, c.height, c.reference);
    ASSERT_EQ(theirs.size(), ours.size()) << c.name;
    for (size_t k = 0; k < ours.size(); ++k) {
        const double same = test::BlockDifference(ours[k], theirs[k], c.width, c.height);
        EXPECT_LT(same, 12) << c.name << " frame " << k;
        if (k + 1 < ours.size()) {
            EXPECT_LT(same, test::BlockDifference(ours[k], theirs[k + 1], c.width, c.height) + 0.5)
                << c.name << " frame " << k << " looks more like the next";
        }
    }
}

const char* const kAsIs = "null";

INSTANTIATE_TEST_SUITE_P(
    Clips, VideoRoad,
    ::testing::Values(
        VideoCase{"h264 mp4", "a.mp4", {"-frames:v", "50", "-c:v", "libx264", "-pix_fmt", "yuv420p"}, {}, 160, 120, 50,
                  200, kAsIs},
        VideoCase{"h265 mkv", "a.mkv", {"-frames:v", "50", "-c:v", "libx265", "-pix_fmt", "yuv420p"}, {}, 160, 120, 50,
                  200, kAsIs},
        VideoCase{"vp9 webm", "a.webm", {"-frames:v", "50", "-c:v", "libvpx-vp9", "-deadline", "realtime"}, {}, 160,
                  120, 50, 200, kAsIs},
        VideoCase{"prores mov", "a.mov", {"-frames:v", "50", "-c:v", "prores"}, {}, 160, 120, 50, 200, kAsIs},
        VideoCase{"mjpeg mov", "b.mov", {"-frames:v", "50", "-c:v", "mjpeg"}, {}, 160, 120, 50, 200, kAsIs},
        VideoCase{"mpeg-2 ts", "a.ts", {"-frames:v", "50", "-c:v", "mpeg2video", "-q:v", "2"}, {}, 160, 120, 50, 200,
                  kAsIs},
        // Frames at 0, 0.04, 0.12, 0.16, 0.28, ...: each keeps its own time.
        VideoCase{"variable rate mp4", "vfr.mp4",
                  {"-frames:v", "50", "-vf", "setpts='N/25/TB+floor(N/3)*0.04/TB'", "-fps_mode", "vfr", "-c:v",
                   "libx264"},
                  {},
                  160,
                  120,
                  50,
                  264,
                  kAsIs},
        VideoCase{"rotated a quarter", "rot.mp4", {"-frames:v", "50", "-c:v", "libx264"},
                  {"-c", "copy", "-metadata:s:v:0", "rotate=90"}, 120, 160, 50, 200, kAsIs},
        VideoCase{"anamorphic", "wide.mp4", {"-frames:v", "50", "-vf", "setsar=2", "-c:v", "libx264"}, {}, 320, 120, 50,
                  200, "scale=320:120:flags=bicubic,setsar=1"},
        VideoCase{"10-bit", "deep.mkv", {"-frames:v", "50", "-c:v", "libx265", "-pix_fmt", "yuv420p10le"}, {}, 160, 120,
                  50, 200, kAsIs},
        // 60 frames a second: no delay below two hundredths, the length kept.
        VideoCase{"60 frames a second", "fast.mp4", {"-frames:v", "120", "-r", "60", "-c:v", "libx264"}, {}, 160, 120,
                  80, 200, nullptr},
        VideoCase{"animated gif", "anim.gif", {"-frames:v", "20", "-r", "10"}, {}, 160, 120, 20, 200, kAsIs}),
    [](const auto& info) { return test::TestNameOf(info.param.name); });

class VideoTrim : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "the ffmpeg tool is not installed";
    }
    TempDir dir;
};

TEST_F(VideoTrim, StartAndDurationCutWhereAsked) {
    // Ten seconds at 10 frames a second, a key frame every 3 seconds.
    const std::string clip = test::MakeTestClip(dir, "ten.mp4", 100, "160x120", "10", {"-c:v", "libx264", "-g", "30"});
    const auto all = test::DecodedFrames(clip, 160, 120);
    ASSERT_EQ(all.size(), 100u);
    struct Case {
        double start, duration;
        int first, frames, hundredths;
    };
    const Case cases[] = {{2, 3, 20, 30, 300}, {4.5, 1, 45, 10, 100}, {9.5, -1, 95, 5, 50}, {0, 0.25, 0, 3, 25}};
    for (const Case& c : cases) {
        ConversionOptions options;
        options.start = c.start;
        options.duration = c.duration;
        const std::string gif = dir.File("cut.gif");
        ASSERT_EQ(ConvertVideoToGif(clip, gif, options, nullptr), StreamResult::Converted) << c.start;
        const auto ours = test::DecodedFrames(gif, 160, 120);
        ASSERT_EQ(static_cast<int>(ours.size()), c.frames) << c.start;
        EXPECT_NEAR(TotalHundredths(gif), c.hundredths, 1) << c.start;
        EXPECT_LT(test::BlockDifference(ours[0], all[static_cast<size_t>(c.first)], 160, 120), 12) << c.start;
        EXPECT_GT(test::BlockDifference(ours[0], all[static_cast<size_t>(c.first + 1)], 160, 120),
                  test::BlockDifference(ours[0], all[static_cast<size_t>(c.first)], 160, 120))
            << c.start;
    }
}

TEST_F(VideoTrim, WhatCannotBeReadFails) {
    test::WriteFileBytes(dir.File("text.mp4"), {'n', 'o'});
    EXPECT_EQ(ConvertVideoToGif(dir.File("text.mp4"), dir.File("a.gif"), {}, nullptr), StreamResult::ReadFailed);
    EXPECT_EQ(ConvertVideoToGif(dir.File("none.mp4"), dir.File("a.gif"), {}, nullptr), StreamResult::ReadFailed);
    test::WriteFileBytes(dir.File("text.gif"), {'G', 'I', 'F'});
    EXPECT_EQ(ConvertVideoToGif(dir.File("text.gif"), dir.File("a.gif"), {}, nullptr), StreamResult::ReadFailed);
    EXPECT_FALSE(std::filesystem::exists(dir.File("a.gif")));
}

}  // namespace
}  // namespace velmora
