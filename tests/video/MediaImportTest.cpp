// ImportAVI over real-world AVI files that nobody here made (read in place from
// the shared media folder; skipped when it is absent). Each gives a correct
// animation or a clean false result.
#include <gtest/gtest.h>

#include <cmath>

#include "VideoTestHelpers.h"
#include "imaging/VbError.h"
#include "support/TestSupport.h"
#include "imaging/Dither.h"
#include "video/AviImport.h"

namespace velmora {
namespace {

// One shared file and what its import must give: the result, the frame count and the screen size.
// compareWithFfmpeg turns on the frame-by-frame check.
struct MediaCase {
    const char* file;
    bool ok;
    int frames;  // frames in the document afterwards
    int width, height;
    bool compareWithFfmpeg;  // check every frame against the ffmpeg tool's decoding (files without dropped frames)
};

void PrintTo(const MediaCase& c, std::ostream* os) { *os << c.file; }

class MediaImport : public ::testing::TestWithParam<MediaCase> {
protected:
    // An empty folder path skips the test. The dithering globals are set as in the other video
    // tests, so results do not depend on test order.
    void SetUp() override {
        media = test::SharedMediaDir();
        if (media.empty()) GTEST_SKIP() << "no shared media folder";
        InitDitherTables();
        SetPaletteType(0);
        SetDitherMethod(1);
    }
    std::string media;
};

using test::BlockDifference;

TEST_P(MediaImport, GivesACorrectAnimationOrACleanFailure) {
    const MediaCase c = GetParam();
    const std::string path = media + "/" + c.file;
    cGIF gif;
    gif.Destroy();
    EXPECT_EQ(ImportAVI(path, gif, nullptr), c.ok) << c.file;
    EXPECT_EQ(gif.FramesCount(), c.frames) << c.file;
    // With no frames there is no screen to check, as for the audio-only file.
    if (c.frames == 0) return;
    EXPECT_EQ(gif.ScreenWidth(), c.width);
    EXPECT_EQ(gif.ScreenHeight(), c.height);
    if (!c.compareWithFfmpeg) return;

    // The compared files have no dropped frames: the ffmpeg tool's pictures in
    // display order are the frames, one for one.
    const auto r = test::RunCommand({"ffmpeg", "-v", "error", "-i", path, "-map", "0:v:0", "-fps_mode", "passthrough", "-f",
                                     "rawvideo", "-pix_fmt", "rgb24", "-"});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    // Each rgb24 picture is width x height x 3 bytes, e.g. 100 x 75 x 3 = 22,500 for the cinepak
    // file, so picture k starts at k times that.
    const size_t frameBytes = static_cast<size_t>(c.width * c.height * 3);
    // ffmpeg must give at least one picture per frame; pictures past c.frames are not compared.
    ASSERT_GE(r.output.size() / frameBytes, static_cast<size_t>(c.frames));
    const auto reference = [&](int k) {
        return std::vector<uint8_t>(r.output.begin() + static_cast<std::ptrdiff_t>(k * frameBytes),
                                    r.output.begin() + static_cast<std::ptrdiff_t>((k + 1) * frameBytes));
    };
    for (int k = 0; k < c.frames; ++k) {
        const auto ours = test::FrameRGB(gif, static_cast<int16_t>(k + 1));
        const double same = BlockDifference(ours, reference(k), c.width, c.height);
        // A difference under 10 counts as the same picture despite dithering. The neighbour check,
        // with 0.5 of slack, catches a frame shown one place early or late.
        EXPECT_LT(same, 10) << c.file << " frame " << k;
        for (int other : {k - 1, k + 1}) {
            if (other < 0 || other >= c.frames) continue;
            EXPECT_LE(same, BlockDifference(ours, reference(other), c.width, c.height) + 0.5)
                << c.file << " frame " << k << " looks more like frame " << other;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shared, MediaImport,
    ::testing::Values(MediaCase{"avi_cinepak_pcm8_100x75.avi", true, 152, 100, 75, true},
                      MediaCase{"avi_cram8_pal_160x120.avi", true, 225, 160, 120, true},
                      MediaCase{"avi_cram16_rec_148x148.avi", true, 30, 148, 148, true},
                      MediaCase{"avi_cram8_palchange_pcm_truncated.avi", false, 117, 200, 100, false},
                      MediaCase{"avi_h264_smv2_mp3_drops.avi", true, 30, 320, 240, false},
                      MediaCase{"avi_h264_aac_emptyframes.avi", true, 840, 320, 240, false},
                      MediaCase{"avi_xvid_packed_bframes.avi", true, 15, 544, 352, true},
                      MediaCase{"avi_xvid_mp3_odml_320x240.avi", true, 164, 320, 240, true},
                      MediaCase{"avi_indeo41_160x120.avi", true, 158, 160, 120, true},
                      MediaCase{"avi_mjpeg_matlab_320x240.avi", true, 10, 320, 240, true},
                      MediaCase{"avi_mjpeg_ijpg_5x3_zero_dims.avi", true, 3, 5, 3, false},
                      MediaCase{"avi_audio_only_imc.avi", false, 0, 0, 0, false},
                      MediaCase{"avi_vmnc_opendml_no_idx1.avi", true, 192, 720, 400, false},
                      MediaCase{"avi_tscc_mulaw_truncated.avi", false, 349, 548, 400, false},
                      MediaCase{"avi_mjpeg_header_only.avi", false, 1, 320, 240, false}),
    [](const auto& info) { return test::TestNameOf(info.param.file); });

}  // namespace
}  // namespace velmora
