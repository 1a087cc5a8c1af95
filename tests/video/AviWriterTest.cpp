// The AVI writer: files read back by our importer and by the ffprobe tool.
#include <gtest/gtest.h>

#include <sstream>

#include "VideoTestHelpers.h"
#include "imaging/BmpFile.h"
#include "imaging/Dither.h"
#include "video/AviWriter.h"
#include "video/AviImport.h"

namespace velmora {
namespace {

// A bottom-up 24-bit bitmap of one grey level, with its information block.
struct GreyBitmap {
    // Each row takes BitmapRowBytes(w, 24) bytes, so the grey value fills the padding bytes as
    // well as the pixels. The info header is built from the same width, height and byte count, so
    // the two agree.
    GreyBitmap(int32_t w, int32_t h, uint8_t grey) : width(w), height(h) {
        const auto row = static_cast<size_t>(BitmapRowBytes(w, 24));
        bits.assign(row * static_cast<size_t>(h), grey);
        info = SerializeInfoHeader(UncompressedInfoHeader(w, h, 24, static_cast<uint32_t>(bits.size())));
    }
    BitmapView View() const { return {bits, width, height, 24}; }
    int32_t width, height;
    std::vector<uint8_t> bits, info;
};

// Drives the writer in the order it needs: open, create the stream, choose the compressor, set the
// format from the first frame's info header, write each frame at sample index i, then release. The
// first failing step returns false. The stream size comes from frames[0], so frames must not be
// empty.
bool WriteClip(const std::string& path, const std::vector<GreyBitmap>& frames, int rate,
               AviCompressionOptions::Compressor compressor, int dataRateKBps = 0) {
    auto writer = AviWriter::AVIFileOpen(path);
    if (!writer) return false;
    AviStreamHeader header;
    header.rate = rate;
    header.width = frames[0].width;
    header.height = frames[0].height;
    AviCompressionOptions options;
    options.compressor = compressor;
    options.dataRateKBps = dataRateKBps;
    if (!writer->AVIFileCreateStream(header) || !writer->AVIMakeCompressedStream(options) ||
        !writer->AVIStreamSetFormat(frames[0].info))
        return false;
    for (size_t i = 0; i < frames.size(); ++i)
        if (!writer->AVIStreamWrite(static_cast<int64_t>(i), frames[i].View())) return false;
    return writer->AVIFileRelease();
}

struct WriterCase {
    AviCompressionOptions::Compressor compressor;
    int dataRateKBps;
};

// Lets gtest print each case readably in failure messages, e.g. "Motion JPEG at 500 kB/s".
void PrintTo(const WriterCase& c, std::ostream* os) {
    *os << (c.compressor == AviCompressionOptions::Compressor::MotionJpeg ? "Motion JPEG" : "full frames") << " at "
        << c.dataRateKBps << " kB/s";
}

class AviWriterRoundTrip : public ::testing::TestWithParam<WriterCase> {};

TEST_P(AviWriterRoundTrip, FramesRateAndPicturesComeBack) {
    if (!test::HaveProgram("ffprobe")) GTEST_SKIP() << "the ffprobe tool is not installed";
    test::TempDir dir;
    const std::string path = dir.File("out.avi");
    // The third image has another size and is stretched to the first's.
    ASSERT_TRUE(WriteClip(path, {GreyBitmap(21, 13, 40), GreyBitmap(21, 13, 120), GreyBitmap(7, 30, 200)}, 5,
                          GetParam().compressor, GetParam().dataRateKBps));
    // The csv line lists width, height, frame rate and counted frames. The third frame still has
    // the first's 21 x 13 size, and 5/1 is the rate passed to WriteClip.
    const auto probe = test::RunCommand({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                         "-show_entries", "stream=nb_read_frames,r_frame_rate,width,height", "-of",
                                         "csv=p=0", path});
    EXPECT_EQ(probe.output, "21,13,5/1,3\n");

    // The importer's dithering rests on these global settings, so they are set before the import,
    // as in the other video tests.
    InitDitherTables();
    SetPaletteType(0);
    SetDitherMethod(1);
    cGIF gif;
    gif.Destroy();
    ASSERT_TRUE(ImportAVI(path, gif, nullptr));
    ASSERT_EQ(gif.FramesCount(), 3);
    // At 5 frames a second each GIF frame lasts 100 / 5 = 20 hundredths of a second.
    EXPECT_EQ(gif.FrameDelay(1), 20);
    const int greys[] = {40, 120, 200};
    for (int16_t n = 1; n <= 3; ++n) EXPECT_NEAR(test::MeanValue(test::FrameRGB(gif, n)), greys[n - 1], 8) << n;
}

INSTANTIATE_TEST_SUITE_P(Compressors, AviWriterRoundTrip,
                         ::testing::Values(WriterCase{AviCompressionOptions::Compressor::FullFrames, 0},
                                           WriterCase{AviCompressionOptions::Compressor::FullFrames, 500},
                                           WriterCase{AviCompressionOptions::Compressor::MotionJpeg, 0},
                                           WriterCase{AviCompressionOptions::Compressor::MotionJpeg, 500}));

TEST(AviWriter, MotionJpegKeepsUnderTheDataRate) {
    if (!test::HaveProgram("ffprobe")) GTEST_SKIP() << "the ffprobe tool is not installed";
    // Noise compresses badly: at quality 85 a 96 x 96 frame takes several
    // KiB; 10 KiB a second at 5 frames a second leaves 2,048 bytes a frame.
    GreyBitmap noise(96, 96, 0);
    // A fixed-seed linear congruential generator gives the same noise on every run; each byte is
    // taken from bit 16 upward of the state.
    uint32_t seed = 3;
    for (size_t i = 0; i < noise.bits.size(); ++i) noise.bits[i] = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    test::TempDir dir;
    // Rate 0 sets no limit and must give packets over 2,048 bytes, which shows that the limit of
    // 10 is what keeps the other file's packets small.
    for (const int rate : {0, 10}) {
        const std::string path = dir.File("rate" + std::to_string(rate) + ".avi");
        ASSERT_TRUE(WriteClip(path, {noise, noise}, 5, AviCompressionOptions::Compressor::MotionJpeg, rate));
        const auto probe = test::RunCommand(
            {"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=size", "-of", "csv=p=0", path});
        std::istringstream sizes(probe.output);
        int count = 0;
        for (int size; sizes >> size; ++count) {
            if (rate > 0) EXPECT_LE(size, 2048);
            else EXPECT_GT(size, 2048);
        }
        // Both frames must come out as packets, so an empty probe cannot pass the size checks with
        // nothing to check.
        EXPECT_EQ(count, 2) << rate;
    }
}

TEST(AviWriter, RefusesWhatItCannotWrite) {
    test::TempDir dir;
    // A file under /proc cannot be created, and the missing folder is not made for the caller, so
    // both opens give nullptr.
    EXPECT_EQ(AviWriter::AVIFileOpen("/proc/x.avi"), nullptr);
    EXPECT_EQ(AviWriter::AVIFileOpen(dir.File("missing/x.avi")), nullptr);
    auto writer = AviWriter::AVIFileOpen(dir.File("x.avi"));
    ASSERT_TRUE(writer);
    EXPECT_FALSE(writer->AVIFileCreateStream(AviStreamHeader{1, 0, 10, 10, 0}));  // no rate
    ASSERT_TRUE(writer->AVIFileCreateStream(AviStreamHeader{1, 5, 4, 4, 0}));
    // Default options are accepted; the format is set only after the stream exists and has a
    // compressor, as in WriteClip.
    ASSERT_TRUE(writer->AVIMakeCompressedStream({}));
    GreyBitmap eight(4, 4, 1);
    // Byte 14 of the serialized info header is its bit-count field, so only the depth changes.
    eight.info[14] = 8;  // an 8-bit format is refused
    EXPECT_FALSE(writer->AVIStreamSetFormat(eight.info));
    GreyBitmap ok(4, 4, 1);
    ASSERT_TRUE(writer->AVIStreamSetFormat(ok.info));
    BitmapView cut = ok.View();
    // Ten bytes cannot hold even one row of 4 pixels at 3 bytes each, so this write is refused
    // while the whole view is accepted.
    cut.bits = cut.bits.first(10);  // fewer bytes than its rows
    EXPECT_FALSE(writer->AVIStreamWrite(0, cut));
    EXPECT_TRUE(writer->AVIStreamWrite(0, ok.View()));
    EXPECT_TRUE(writer->AVIFileRelease());
}

}  // namespace
}  // namespace velmora
