// The video road over clips of every common kind made at test time by the
// ffmpeg tool: each converts, its frames match the ffmpeg tool's decoding
// of the same pictures (turned and made square as a player shows them), and
// it lasts as long as the clip.
#include <gtest/gtest.h>

#include <algorithm>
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

void PrintTo(const VideoCase& c, std::ostream* os) { *os << c.name; }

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
    ASSERT_EQ(VideoFileToGif(clip, gif, {}, nullptr), StreamResult::Converted) << c.name;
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

TEST_F(VideoTrim, StartAndDurationCutWhereAskedInEveryContainer) {
    // Ten seconds at 10 frames a second, a key frame every 2 or 3 seconds.
    // MPEG program and transport streams have no index: their seeks land
    // where the next key frame may lie after the start.
    struct Container {
        const char* file;
        std::vector<std::string> codec;
    };
    const Container containers[] = {{"ten.mp4", {"-c:v", "libx264", "-g", "30"}},
                                    {"ten.ts", {"-c:v", "mpeg2video", "-g", "20", "-q:v", "2"}},
                                    {"ten.mpg", {"-c:v", "mpeg2video", "-g", "20", "-q:v", "2"}}};
    struct Case {
        double start, duration;
        int first, frames, hundredths;
    };
    const Case cases[] = {{2, 3, 20, 30, 300}, {3, -1, 30, 70, 700}, {4.5, 1, 45, 10, 100},
                          {9, -1, 90, 10, 100}, {9.5, -1, 95, 5, 50}, {0, 0.25, 0, 3, 25}};
    for (const Container& container : containers) {
        const std::string clip = test::MakeTestClip(dir, container.file, 100, "160x120", "10", container.codec);
        const auto all = test::DecodedFrames(clip, 160, 120);
        ASSERT_EQ(all.size(), 100u) << container.file;
        for (const Case& c : cases) {
            const std::string name = std::string(container.file) + " from " + std::to_string(c.start);
            ConversionOptions options;
            options.start = c.start;
            options.duration = c.duration;
            const std::string gif = dir.File("cut.gif");
            ASSERT_EQ(VideoFileToGif(clip, gif, options, nullptr), StreamResult::Converted) << name;
            const auto ours = test::DecodedFrames(gif, 160, 120);
            ASSERT_EQ(static_cast<int>(ours.size()), c.frames) << name;
            EXPECT_NEAR(TotalHundredths(gif), c.hundredths, 1) << name;
            const double first = test::BlockDifference(ours[0], all[static_cast<size_t>(c.first)], 160, 120);
            EXPECT_LT(first, 12) << name;
            EXPECT_GT(test::BlockDifference(ours[0], all[static_cast<size_t>(c.first + 1)], 160, 120), first) << name;
        }
    }
}

TEST_F(VideoTrim, ADamagedIndexIsReadFromTheStart) {
    // The sync-sample table names key frames the stream does not have: a
    // seek by it fails, and the pictures are decoded from the beginning.
    const std::string clip = test::MakeTestClip(dir, "ten.mp4", 100, "160x120", "10", {"-c:v", "libx264", "-g", "30"});
    std::vector<uint8_t> bytes = test::ReadFileBytes(clip);
    const std::string stss = "stss";
    const auto at = std::search(bytes.begin(), bytes.end(), stss.begin(), stss.end());
    ASSERT_NE(at, bytes.end());
    const size_t table = static_cast<size_t>(at - bytes.begin()) + 8;
    const uint32_t entries = uint32_t{bytes[table]} << 24 | uint32_t{bytes[table + 1]} << 16 |
                             uint32_t{bytes[table + 2]} << 8 | bytes[table + 3];
    for (size_t k = 0; k < entries; ++k) {
        bytes[table + 4 + 4 * k] = 0;
        bytes[table + 5 + 4 * k] = 0;
        bytes[table + 6 + 4 * k] = 0x03;  // sample 1000 and on
        bytes[table + 7 + 4 * k] = static_cast<uint8_t>(0xE8 + k);
    }
    test::WriteFileBytes(clip, bytes);
    ConversionOptions options;
    options.start = 3;
    ASSERT_EQ(VideoFileToGif(clip, dir.File("cut.gif"), options, nullptr), StreamResult::Converted);
    EXPECT_EQ(test::GifFrameCount(dir.File("cut.gif")), 70);
    EXPECT_NEAR(TotalHundredths(dir.File("cut.gif")), 700, 1);
}

TEST_F(VideoTrim, PicturesBeforeTheStartLetTheEventPumpRun) {
    // One key frame: every picture before the start is decoded and dropped.
    const std::string clip = test::MakeTestClip(dir, "one-key.mp4", 100, "160x120", "10", {"-c:v", "libx264", "-g", "1000"});
    ConversionOptions options;
    options.start = 8;
    test::RecordingProgress progress;
    int pumped = 0;
    struct Stop {};
    const EventPump pump = [&] {
        if (++pumped == 1) throw Stop{};
    };
    EXPECT_THROW(VideoFileToGif(clip, dir.File("cut.gif"), options, &progress, pump), Stop);
    // Stopped before the first frame was given out.
    EXPECT_EQ(progress.calls.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(dir.File("cut.gif")));
}

TEST_F(VideoTrim, AnimatedGifsAreCutByTheirDelays) {
    // 20 frames of a tenth of a second each.
    const std::string clip = test::MakeTestClip(dir, "anim.gif", 20, "64x48", "10", {});
    const auto all = test::DecodedFrames(clip, 64, 48);
    ASSERT_EQ(all.size(), 20u);
    struct Case {
        double start, duration;
        int first, frames, hundredths;
    };
    const Case cases[] = {{0.5, 1, 5, 10, 100}, {0.55, 0.5, 5, 6, 50}, {1.5, -1, 15, 5, 50}};
    for (const Case& c : cases) {
        ConversionOptions options;
        options.start = c.start;
        options.duration = c.duration;
        const std::string gif = dir.File("cut.gif");
        ASSERT_EQ(VideoFileToGif(clip, gif, options, nullptr), StreamResult::Converted) << c.start;
        const auto ours = test::DecodedFrames(gif, 64, 48);
        ASSERT_EQ(static_cast<int>(ours.size()), c.frames) << c.start;
        EXPECT_EQ(TotalHundredths(gif), c.hundredths) << c.start;
        EXPECT_LT(test::BlockDifference(ours[0], all[static_cast<size_t>(c.first)], 64, 48), 12) << c.start;
    }
}

TEST_F(VideoTrim, AStartAfterTheEndFailsAndSaysHowLongTheClipIs) {
    struct Case {
        std::string clip;
        double start;
        const char* says;
    };
    const Case cases[] = {
        {test::MakeTestClip(dir, "two.mp4", 20, "64x48", "10", {"-c:v", "libx264"}), 5,
         "the start (5.00 s) is after the end of the video, which lasts 2.00 s"},
        {test::MakeTestClip(dir, "two.ts", 20, "64x48", "10", {"-c:v", "mpeg2video"}), 3,
         "the start (3.00 s) is after the end of the video, which lasts 2."},
        {test::MakeTestClip(dir, "two.gif", 20, "64x48", "10", {}), 5,
         "the start (5.00 s) is after the end of the GIF, which lasts 2.00 s"},
    };
    for (const Case& c : cases) {
        ConversionOptions options;
        options.start = c.start;
        std::string problem;
        EXPECT_EQ(VideoFileToGif(c.clip, dir.File("late.gif"), options, nullptr, {}, &problem),
                  StreamResult::ReadFailed)
            << c.clip;
        EXPECT_EQ(problem.rfind(c.says, 0), 0u) << problem;
        EXPECT_FALSE(std::filesystem::exists(dir.File("late.gif")));
    }
}

TEST_F(VideoTrim, WhatCannotBeReadFails) {
    test::WriteFileBytes(dir.File("text.mp4"), {'n', 'o'});
    EXPECT_EQ(VideoFileToGif(dir.File("text.mp4"), dir.File("a.gif"), {}, nullptr), StreamResult::ReadFailed);
    EXPECT_EQ(VideoFileToGif(dir.File("none.mp4"), dir.File("a.gif"), {}, nullptr), StreamResult::ReadFailed);
    test::WriteFileBytes(dir.File("text.gif"), {'G', 'I', 'F'});
    EXPECT_EQ(VideoFileToGif(dir.File("text.gif"), dir.File("a.gif"), {}, nullptr), StreamResult::ReadFailed);
    EXPECT_FALSE(std::filesystem::exists(dir.File("a.gif")));
}

// A GIF of `frames` frames of 2 x 1 pixels, the two colours of its global
// table changing places from one frame to the next, each shown for two
// hundredths.
std::vector<uint8_t> ManyFramesGif(int frames) {
    std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
    for (int i = 0; i < frames; ++i) {
        const uint8_t a = static_cast<uint8_t>(i % 2), b = static_cast<uint8_t>(1 - a);
        // Codes of 3 bits, least significant first: clear (4), a, b, end (5).
        const uint32_t codes = 4u | (uint32_t{a} << 3) | (uint32_t{b} << 6) | (5u << 9);
        const std::vector<uint8_t> frame = {0x21, 0xF9, 4, 0, 2, 0, 0, 0,  0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0,
                                            2,    2,    static_cast<uint8_t>(codes), static_cast<uint8_t>(codes >> 8), 0};
        gif.insert(gif.end(), frame.begin(), frame.end());
    }
    gif.push_back(0x3B);
    return gif;
}

TEST_F(VideoTrim, AnimatedGifsKeepEveryFrameHoweverMany) {
    // More frames than a document holds: the video road keeps none.
    test::WriteFileBytes(dir.File("many.gif"), ManyFramesGif(40000));
    ASSERT_EQ(VideoFileToGif(dir.File("many.gif"), dir.File("out.gif"), {}, nullptr), StreamResult::Converted);
    EXPECT_EQ(test::GifFrameCount(dir.File("out.gif")), 40000);
}

TEST_F(VideoTrim, StreamsJoinedEndToEndKeepEveryPicture) {
    // Two transport streams of five seconds, each counting from 0, one after
    // the other in one file: its times go back to 0 half-way.
    const std::string a = test::MakeTestClip(dir, "a.ts", 50, "64x48", "10", {"-c:v", "mpeg2video"});
    const std::string b = test::MakeTestClip(dir, "b.ts", 50, "64x48", "10", {"-c:v", "mpeg2video"});
    std::vector<uint8_t> joined = test::ReadFileBytes(a);
    const std::vector<uint8_t> second = test::ReadFileBytes(b);
    joined.insert(joined.end(), second.begin(), second.end());
    test::WriteFileBytes(dir.File("joined.ts"), joined);
    const std::string gif = dir.File("joined.gif");
    ASSERT_EQ(VideoFileToGif(dir.File("joined.ts"), gif, {}, nullptr), StreamResult::Converted);
    EXPECT_EQ(test::GifFrameCount(gif), 100);
    EXPECT_NEAR(TotalHundredths(gif), 1000, 2);
}

TEST_F(VideoTrim, AReadErrorIsNoEndOfTheVideo) {
    // A list of clips played one after the other, whose second clip is
    // gone: reading stops with an error half-way.
    test::MakeTestClip(dir, "first.mp4", 20, "64x48", "10", {"-c:v", "libx264"});
    const std::string list = "ffconcat version 1.0\nfile first.mp4\nfile second.mp4\n";
    test::WriteFileBytes(dir.File("list.ffconcat"), std::vector<uint8_t>(list.begin(), list.end()));
    std::string problem;
    EXPECT_EQ(VideoFileToGif(dir.File("list.ffconcat"), dir.File("list.gif"), {}, nullptr, {}, &problem),
              StreamResult::ReadFailed);
    EXPECT_EQ(problem.rfind("a read error", 0), 0u) << problem;
    EXPECT_FALSE(std::filesystem::exists(dir.File("list.gif")));
}

TEST_F(VideoTrim, ProgressReachesItsMaximumWhenFramesAreDropped) {
    // 60 frames a second become about 40, and --rate 5 keeps 5 a second.
    const std::string clip = test::MakeTestClip(dir, "fast.mp4", 120, "64x48", "60", {"-c:v", "libx264"});
    for (const double rate : {0.0, 5.0}) {
        ConversionOptions options;
        options.rate = rate;
        test::RecordingProgress progress;
        ASSERT_EQ(VideoFileToGif(clip, dir.File("fast.gif"), options, &progress), StreamResult::Converted);
        ASSERT_GE(progress.calls.size(), 3u);
        EXPECT_EQ(progress.calls.front(), "max 120") << rate;
        EXPECT_EQ(progress.calls[progress.calls.size() - 2], "value 120") << rate;
        EXPECT_EQ(progress.calls.back(), "value 0") << rate;
    }
}

}  // namespace
}  // namespace velmora
