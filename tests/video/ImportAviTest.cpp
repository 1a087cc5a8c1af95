// ImportAVI over clips made at test time by the ffmpeg tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>

#include "VideoTestHelpers.h"
#include "imaging/VbError.h"
#include "imaging/cPal8bpp.h"
#include "imaging/Dither.h"
#include "video/AviImport.h"

namespace velmora {
namespace {

using test::GreyRamp;
using test::MakeClip;
using test::TempDir;

class ImportAvi : public ::testing::Test {
protected:
    // GTEST_SKIP in SetUp skips the whole test when ffmpeg is missing. The dithering globals are
    // set the same way for every test, and Destroy gives each test an empty document to import
    // into.
    void SetUp() override {
        if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "the ffmpeg tool is not installed (scripts/setup installs it)";
        InitDitherTables();
        SetPaletteType(0);
        SetDitherMethod(1);
        gif.Destroy();
    }
    TempDir dir;
    cGIF gif;
};

// One codec to try: a printable name and the ffmpeg output arguments that choose it.
struct CodecCase {
    const char* name;
    std::vector<std::string> args;
};

void PrintTo(const CodecCase& c, std::ostream* os) { *os << c.name; }

class ImportAviCodecs : public ImportAvi, public ::testing::WithParamInterface<CodecCase> {};

// Every frame k of the GIF shows picture k of the clip: grey 30 + 20 k.
TEST_P(ImportAviCodecs, EveryFrameInOrderWithItsDelay) {
    const std::string path = dir.File("clip.avi");
    ASSERT_TRUE(MakeClip(GreyRamp(32, 24, 10), "5", GetParam().args, path, dir)) << GetParam().name;
    ASSERT_TRUE(ImportAVI(path, gif, nullptr));
    ASSERT_EQ(gif.FramesCount(), 10);
    EXPECT_EQ(gif.ScreenWidth(), 32);
    EXPECT_EQ(gif.ScreenHeight(), 24);
    EXPECT_EQ(gif.ScreenDescriptor().PixelAspect, 49);
    EXPECT_TRUE(gif.GlobalPaletteExists());
    // Every codec case expects the same 216-entry global palette, so for these clips the palette
    // does not follow the codec.
    EXPECT_EQ(gif.GlobalPaletteEntries(), 216);
    for (int16_t n = 1; n <= 10; ++n) {
        // At 5 frames a second each frame lasts 100 / 5 = 20 hundredths of a second.
        EXPECT_EQ(gif.FrameDelay(n), 20);
        EXPECT_EQ(gif.FrameDisposalMethod(n), 3);
        EXPECT_FALSE(gif.LocalPaletteUsed(n));
        // Even with LocalPaletteUsed false, lpLocalPalette(n) is expected to hand back a table
        // whose last entry, 215, is white.
        EXPECT_EQ(gif.lpLocalPalette(n)[215], (RGBQuad{255, 255, 255, 0}));
        // Frame n shows grey 30 + 20 (n - 1), so frame 4 should average 90; the margin of 8 allows
        // for lossy codecs.
        EXPECT_NEAR(test::MeanValue(test::FrameRGB(gif, n)), 30 + 20 * (n - 1), 8) << GetParam().name << " frame " << n;
    }
}

// The sine source in the last case is a second input after the raw video, and -shortest ends the
// output with the shorter stream. The lambda names each instance after its case, e.g. .../h264.
INSTANTIATE_TEST_SUITE_P(
    Codecs, ImportAviCodecs,
    ::testing::Values(CodecCase{"bgr24", {"-c:v", "rawvideo", "-pix_fmt", "bgr24"}},
                      CodecCase{"bgra", {"-c:v", "rawvideo", "-pix_fmt", "bgra"}},
                      CodecCase{"pal8", {"-c:v", "rawvideo", "-pix_fmt", "pal8"}},
                      CodecCase{"mjpeg", {"-c:v", "mjpeg", "-q:v", "2"}},
                      CodecCase{"mpeg4_bframes", {"-c:v", "mpeg4", "-bf", "2", "-q:v", "2"}},
                      CodecCase{"h264", {"-c:v", "libx264", "-preset", "fast", "-bf", "3"}},
                      CodecCase{"cinepak", {"-c:v", "cinepak"}}, CodecCase{"msvideo1", {"-c:v", "msvideo1"}},
                      CodecCase{"huffyuv", {"-c:v", "huffyuv"}}, CodecCase{"ffv1", {"-c:v", "ffv1"}},
                      CodecCase{"mjpeg_with_audio",
                                {"-f", "lavfi", "-i", "sine=duration=2", "-c:v", "mjpeg", "-c:a", "pcm_s16le",
                                 "-shortest"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImportAvi, UncompressedFramesAreDitheredToThePixel) {
    // An odd-sized clip with distinct pixels: the GIF's indices must equal the
    // ordered dithering of the known source pixels.
    for (const char* format : {"bgr24", "bgra"}) {
        // A 5 x 3 clip in which pixel p of frame i has blue 17 p, green 90 i + p and red 255 - 9
        // p. Pixel 14 of frame 2 is therefore 238, 194, 129, and the blue values keep every pixel
        // of a frame distinct.
        test::RawClip clip{5, 3, {}};
        for (int i = 0; i < 3; ++i) {
            std::vector<uint8_t> f;
            for (int p = 0; p < 15; ++p) f.insert(f.end(), {uint8_t(p * 17), uint8_t(i * 90 + p), uint8_t(255 - p * 9)});
            clip.frames.push_back(f);
        }
        const std::string path = dir.File(std::string(format) + ".avi");
        ASSERT_TRUE(MakeClip(clip, "5", {"-c:v", "rawvideo", "-pix_fmt", format}, path, dir));
        gif.Destroy();
        ASSERT_TRUE(ImportAVI(path, gif, nullptr)) << format;
        ASSERT_EQ(gif.FramesCount(), 3);
        for (int16_t n = 1; n <= 3; ++n) {
            cDIB source, expected;
            ASSERT_TRUE(source.Create(5, 3, 32));
            for (int p = 0; p < 15; ++p) {
                // Pixel p sits at column p % 5 and row p / 5, so p = 7 is (2, 1). The expected
                // image dithers the same colours with DitherTo8bpp, and the import must match it
                // index for index.
                const uint8_t* bgr = &clip.frames[static_cast<size_t>(n - 1)][static_cast<size_t>(p * 3)];
                MapPixelView(source)(p % 5, p / 5) = RGBQuad{bgr[0], bgr[1], bgr[2], 0};
            }
            cPal8bpp palette;
            DitherTo8bpp(source, expected, palette, false);
            const cDIB& got = *gif.FrameDIBXOR(n);
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 5; ++x)
                    EXPECT_EQ(MapByteView(got)(x, y), MapByteView(std::as_const(expected))(x, y))
                        << format << " frame " << n << " at " << x << "," << y;
        }
    }
}

TEST_F(ImportAvi, TinyFramesInEveryPictureFormat) {
    // The video scaler writes whole blocks and may run past the last pixel of
    // a tiny surface; every size and format must import without harm.
    const char* formats[] = {"yuvj420p", "yuv420p", "yuv444p", "bgr24", "pal8"};
    for (const char* format : formats) {
        for (const auto& [w, h] : {std::pair{1, 2}, std::pair{2, 1}, std::pair{3, 5}, std::pair{17, 3}}) {
            // Every size reuses one path; MakeClip passes -y, so ffmpeg overwrites the previous
            // clip.
            const std::string path = dir.File("tiny.avi");
            // The RGB formats are stored as rawvideo and the YUV ones go through mjpeg, with
            // -strict -1 relaxing ffmpeg's standards compliance so mjpeg accepts them.
            const bool rgb = std::string(format) == "bgr24" || std::string(format) == "pal8";
            const std::vector<std::string> args =
                rgb ? std::vector<std::string>{"-c:v", "rawvideo", "-pix_fmt", format}
                    : std::vector<std::string>{"-c:v", "mjpeg", "-pix_fmt", format, "-strict", "-1"};
            ASSERT_TRUE(MakeClip(GreyRamp(w, h, 3), "5", args, path, dir)) << format;
            gif.Destroy();
            EXPECT_TRUE(ImportAVI(path, gif, nullptr)) << format << " " << w << "x" << h;
            EXPECT_EQ(gif.FramesCount(), 3);
        }
    }
}

TEST_F(ImportAvi, DelaysFollowTheFrameRateWithHalvesToEven) {
    // Each pair is an ffmpeg rate and the GIF delay in hundredths, 100 / fps rounded with halves
    // to even. For example, 8 fps gives 12.5, rounded to 12; 37/5 gives 13.51, rounded to 14;
    // 30000/1001 gives 3.34, rounded to 3.
    const std::pair<const char*, int> rates[] = {{"5", 20}, {"8", 12}, {"37/5", 14}, {"30000/1001", 3}, {"1", 100}};
    for (const auto& [rate, delay] : rates) {
        const std::string path = dir.File("rate.avi");
        ASSERT_TRUE(MakeClip(GreyRamp(8, 8, 10), rate, {"-c:v", "rawvideo", "-pix_fmt", "bgr24"}, path, dir));
        gif.Destroy();
        ASSERT_TRUE(ImportAVI(path, gif, nullptr)) << rate;
        EXPECT_EQ(gif.FrameDelay(1), delay) << rate;
        // The last frame is checked too, so the delay must hold for the whole clip and not just
        // its start.
        EXPECT_EQ(gif.FrameDelay(10), delay) << rate;
    }
}

TEST_F(ImportAvi, DroppedFrameShowsThePictureBeforeIt) {
    const std::string path = dir.File("dropped.avi");
    // The select filter drops source frame 3, counting from 0, and passthrough keeps the
    // timestamps, so the file has a gap where grey 90 would be.
    ASSERT_TRUE(MakeClip(GreyRamp(16, 16, 8), "5",
                         {"-vf", "select='not(eq(n,3))'", "-fps_mode", "passthrough", "-c:v", "mjpeg", "-q:v", "2"},
                         path, dir));
    ASSERT_TRUE(ImportAVI(path, gif, nullptr));
    ASSERT_EQ(gif.FramesCount(), 8);
    // Eight frames still come back because the gap repeats the picture before it: 70 shows twice
    // and 90 never.
    const int expectedGrey[] = {30, 50, 70, 70, 110, 130, 150, 170};
    for (int16_t n = 1; n <= 8; ++n)
        EXPECT_NEAR(test::MeanValue(test::FrameRGB(gif, n)), expectedGrey[n - 1], 8) << "frame " << n;
}

TEST_F(ImportAvi, ProgressSeesMaximumEveryFrameThenZero) {
    const std::string path = dir.File("p.avi");
    ASSERT_TRUE(MakeClip(GreyRamp(8, 8, 4), "5", {"-c:v", "rawvideo"}, path, dir));
    test::RecordingProgress progress;
    int pumps = 0;
    // The fourth argument is run once per imported frame, so four times for four frames.
    ASSERT_TRUE(ImportAVI(path, gif, &progress, [&] { ++pumps; }));
    // Progress gets its maximum once, then each frame's number, then is reset to 0 at the end.
    EXPECT_EQ(progress.calls, (std::vector<std::string>{"max 4", "value 1", "value 2", "value 3", "value 4", "value 0"}));
    EXPECT_EQ(pumps, 4);
}

TEST_F(ImportAvi, FilesWithoutAUsableVideoStreamLeaveTheDocumentEmpty) {
    const std::string audio = dir.File("audio.avi");
    ASSERT_EQ(test::RunCommand({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=duration=1", "-c:a", "pcm_s16le",
                                audio})
                  .exitCode,
              0);
    const std::string notAvi = dir.File("clip.mkv");
    ASSERT_TRUE(MakeClip(GreyRamp(8, 8, 3), "5", {"-c:v", "mjpeg"}, notAvi, dir));
    const std::string text = dir.File("text.avi");
    test::WriteFileBytes(text, {'h', 'e', 'l', 'l', 'o'});
    // Special files are refused before they are opened: a FIFO would block.
    std::filesystem::create_directory(dir.File("folder.avi"));
    ASSERT_EQ(test::RunCommand({"mkfifo", dir.File("fifo.avi")}).exitCode, 0);
    // Each path is tried on a freshly destroyed document: the audio-only file, a Matroska file,
    // five bytes of text, a missing file, the folder, the FIFO and the endless /dev/zero device.
    for (const std::string& path :
         {audio, notAvi, text, dir.File("missing.avi"), dir.File("folder.avi"), dir.File("fifo.avi"), std::string("/dev/zero")}) {
        gif.Destroy();
        test::RecordingProgress progress;
        EXPECT_FALSE(ImportAVI(path, gif, &progress)) << path;
        EXPECT_EQ(gif.FramesCount(), 0) << path;
        // A refused path must leave the document as Destroy left it, with one store entry and no
        // progress call at all.
        EXPECT_EQ(gif.StoreSize(), 1u) << path;
        EXPECT_TRUE(progress.calls.empty()) << path;
    }
}

TEST_F(ImportAvi, TruncatedFileStopsAtTheFirstMissingFrame) {
    const std::string path = dir.File("cut.avi");
    ASSERT_TRUE(MakeClip(GreyRamp(64, 48, 6), "5", {"-c:v", "mjpeg", "-q:v", "2"}, path, dir));
    // Cut the file in the middle of the third frame's data.
    const auto probe = test::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                                         "packet=pos,size", "-of", "csv=p=0", path});
    std::istringstream lines(probe.output);
    std::string line;
    std::vector<std::pair<long, long>> packets;
    while (std::getline(lines, line)) packets.emplace_back(std::stol(line.substr(line.find(',') + 1)), std::stol(line));
    ASSERT_GE(packets.size(), 3u);
    // The file now ends halfway through the third packet's data, so two frames are whole and the
    // third is not.
    std::filesystem::resize_file(path, static_cast<uintmax_t>(packets[2].first + packets[2].second / 2));

    EXPECT_FALSE(ImportAVI(path, gif, nullptr));
    // The failed third frame is still added, blank with all-zero bits and delay 0, while the
    // import returns false.
    ASSERT_EQ(gif.FramesCount(), 3);
    EXPECT_NEAR(test::MeanValue(test::FrameRGB(gif, 2)), 50, 8);
    const cDIB& third = *gif.FrameDIBXOR(3);
    EXPECT_TRUE(std::all_of(third.lpBits(), third.lpBits() + third.Size(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(gif.FrameDelay(3), 0);
    EXPECT_EQ(gif.ScreenWidth(), 64);  // screen and palette are set all the same
    EXPECT_EQ(gif.GlobalPaletteEntries(), 216);
}

// Overwrites `value` (little-endian, `bytes` wide) at `offset` of the first
// stream header ("strh" data) of an AVI file.
void PatchStreamHeader(const std::string& path, size_t offset, uint32_t value, int bytes) {
    std::vector<uint8_t> file = test::ReadFileBytes(path);
    const std::string text(file.begin(), file.end());
    const size_t strh = text.find("strh");
    ASSERT_NE(strh, std::string::npos);
    // The chunk's data starts 8 bytes past its "strh" id, after the 4-byte id and the 4-byte size;
    // bytes are written lowest first.
    for (int i = 0; i < bytes; ++i) file[strh + 8 + offset + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    test::WriteFileBytes(path, file);
}

TEST_F(ImportAvi, StreamHeaderFieldsTheFileDisagreesWith) {
    // Six grey frames, 32 x 24 at 5 frames per second, uncompressed.
    struct Case {
        const char* name;
        // patch edits the freshly made file before the import; ok, frames, width, height and delay
        // are what the import must then give.
        std::function<void(const std::string&)> patch;
        bool ok;
        int frames;  // in the document afterwards
        int width, height, delay;
    };
    const Case cases[] = {
        {"as made", [](const std::string&) {}, true, 6, 32, 24, 20},
        // The stream starts at sample 3: still six pictures in order, and the
        // end time counts from time 0, so each lasts (3 + 6) x 200 / 6 ms.
        {"start 3", [](const std::string& p) { PatchStreamHeader(p, 28, 3, 4); }, true, 6, 32, 24, 30},
        // A frame rectangle smaller than the bitmap: the screen follows it.
        {"rectangle 16 x 12",
         [](const std::string& p) {
             // Offsets 52 and 54 are the right and bottom edges of the stream header's 16-bit
             // frame rectangle.
             PatchStreamHeader(p, 52, 16, 2);
             PatchStreamHeader(p, 54, 12, 2);
         },
         true, 6, 16, 12, 20},
        // A length beyond the file's chunks: the first missing sample fails.
        {"length 100", [](const std::string& p) { PatchStreamHeader(p, 32, 100, 4); }, false, 7, 32, 24, 20},
    };
    // In the length case a seventh frame is added for the first missing sample, but only frames 1
    // to 6, which hold the clip's pictures, are compared.
    for (const Case& c : cases) {
        const std::string path = dir.File("patched.avi");
        ASSERT_TRUE(MakeClip(GreyRamp(32, 24, 6), "5", {"-c:v", "rawvideo", "-pix_fmt", "bgr24"}, path, dir));
        c.patch(path);
        gif.Destroy();
        EXPECT_EQ(ImportAVI(path, gif, nullptr), c.ok) << c.name;
        ASSERT_EQ(gif.FramesCount(), c.frames) << c.name;
        EXPECT_EQ(gif.ScreenWidth(), c.width) << c.name;
        EXPECT_EQ(gif.ScreenHeight(), c.height) << c.name;
        // The first frame's bitmap must have the screen width, so a smaller rectangle shrinks the
        // frames and not only the screen.
        EXPECT_EQ(gif.FrameDIBXOR(1)->Width(), c.width) << c.name;
        for (int16_t n = 1; n <= 6; ++n) {
            EXPECT_NEAR(test::MeanValue(test::FrameRGB(gif, n)), 30 + 20 * (n - 1), 8) << c.name << " frame " << n;
            EXPECT_EQ(gif.FrameDelay(n), c.delay) << c.name;
        }
    }
}

TEST_F(ImportAvi, AStreamOfNoFramesIsARunTimeErrorForTheCaller) {
    const std::string path = test::MakeTestClip(dir, "empty.avi", 0);
    EXPECT_THROW(
        {
            try {
                ImportAVI(path, gif, nullptr);
            } catch (const VbError& e) {
                EXPECT_EQ(e.Number(), 11);
                throw;
            }
        },
        VbError);
    // The throw leaves no frames in the document.
    EXPECT_EQ(gif.FramesCount(), 0);
}

TEST_F(ImportAvi, DamagedH264GivesTheSameFramesEveryTime) {
    // One damaged byte: the decoder's marks of it are often lost on several
    // threads, and the damage then has to show otherwise.
    const std::string path = test::MakeDamagedH264Clip(dir, "h264.avi", 1);
    std::vector<uint8_t> first;
    // Six imports of one damaged file. The return value is ignored because only the sameness of
    // the frames matters, and every run's bits must equal the first run's byte for byte.
    for (int run = 0; run < 6; ++run) {
        gif.Destroy();
        ImportAVI(path, gif, nullptr);
        std::vector<uint8_t> all;
        // All frames' bits are joined in order, so a change in the frame count also shows as a
        // difference.
        for (int16_t n = 1; n <= gif.FramesCount(); ++n) {
            const cDIB& image = *gif.FrameDIBXOR(n);
            all.insert(all.end(), image.lpBits(), image.lpBits() + image.Size());
        }
        if (run == 0) first = all;
        else EXPECT_TRUE(all == first) << "run " << run << " differs";
    }
}

}  // namespace
}  // namespace velmora
