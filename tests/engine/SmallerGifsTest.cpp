// Smaller and better GIFs: frames cut to what changes decode to the same
// pictures, the whole clip's palette is steady and deterministic, size and
// rate limits keep aspect and length.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "engine/VideoToGif.h"
#include "support/TestSupport.h"

namespace velmora {
namespace {

using test::TempDir;

// The screens ImageMagick shows for a GIF, composed frame by frame.
std::vector<std::vector<uint8_t>> Screens(const std::string& gif) {
    const auto size = test::RunCommand({"identify", "-format", "%W %H\n", gif});
    int width = 0, height = 0;
    std::istringstream(size.output) >> width >> height;
    const auto r = test::RunCommand({"convert", gif, "-coalesce", "rgb:-"});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    std::vector<std::vector<uint8_t>> frames;
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
    for (size_t at = 0; at + bytes <= r.output.size(); at += bytes)
        frames.emplace_back(r.output.begin() + static_cast<std::ptrdiff_t>(at),
                            r.output.begin() + static_cast<std::ptrdiff_t>(at + bytes));
    return frames;
}

// Every screen (width x height) shows in its first `columns` columns what
// the first one does.
void ExpectStillColumns(const std::vector<std::vector<uint8_t>>& screens, int width, int height, int columns) {
    for (size_t f = 1; f < screens.size(); ++f)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < columns; ++x)
                for (int k = 0; k < 3; ++k) {
                    const size_t at = static_cast<size_t>((y * width + x) * 3 + k);
                    ASSERT_EQ(screens[f][at], screens[0][at]) << "frame " << f << " at " << x << "," << y;
                }
}

std::vector<int> Delays(const std::string& gif) {
    std::vector<int> delays;
    for (const std::string& d : test::GifDelays(gif)) delays.push_back(std::stoi(d));
    return delays;
}

// How many of a GIF's images carry a local colour table.
int LocalTables(const std::vector<uint8_t>& gif) {
    if (gif.size() < 13) return -1;
    size_t at = 13 + ((gif[10] & 0x80) ? 3 * (size_t{2} << (gif[10] & 7)) : 0);
    const auto skipSubBlocks = [&] {
        while (at < gif.size() && gif[at] != 0) at += 1 + gif[at];
        ++at;
    };
    int count = 0;
    while (at < gif.size() && gif[at] != 0x3B) {
        if (gif[at] == 0x21) {
            at += 2;
            skipSubBlocks();
        } else if (gif[at] == 0x2C && at + 10 < gif.size()) {
            const uint8_t packed = gif[at + 9];
            at += 10;
            if (packed & 0x80) {
                ++count;
                at += 3 * (size_t{2} << (packed & 7));
            }
            ++at;  // the LZW minimum code size
            skipSubBlocks();
        } else {
            return -1;
        }
    }
    return count;
}

class SmallerGifs : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::HaveProgram("ffmpeg") || !test::HaveProgram("convert")) GTEST_SKIP() << "ffmpeg or ImageMagick missing";
    }
    // A clip from an ffmpeg source description, as MJPEG in AVI at 10 frames a second.
    std::string Clip(const std::string& name, const std::string& source, int frames) {
        const std::string path = dir.File(name);
        const auto r = test::RunCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", source, "-frames:v",
                                         std::to_string(frames), "-c:v", "mjpeg", "-q:v", "2", path});
        EXPECT_EQ(r.exitCode, 0) << r.errors;
        return path;
    }
    TempDir dir;
};

TEST_F(SmallerGifs, CutFramesShowTheSamePictures) {
    struct Case {
        const char* name;
        std::string source;
        ConversionOptions options;
    };
    const Case cases[] = {
        // A slow pan over a blurred picture with grain.
        {"camera-like", "mandelbrot=size=200x120:rate=10,boxblur=4,crop=96:64:x='n*2':y='n',noise=alls=8:allf=t", {}},
        // A still picture with a small moving part: most of each frame stays.
        {"screen-like", "smptebars=size=96x64:rate=10,drawbox=x='t*30':y=20:w=12:h=12:color=red:t=fill", {}},
        // Every picture twice: repeats merge.
        {"repeated frames", "testsrc2=size=64x48:rate=5,fps=10", {}},
        {"odd size", "testsrc2=size=37x23:rate=10", {}},
        {"whole-clip palette", "smptebars=size=96x64:rate=10,drawbox=x='t*30':y=20:w=12:h=12:color=red:t=fill",
         {PaletteKind::WholeClip, DitherMethod::Diffusion}},
        // Frame 1 has few colours, so the global table is small; a colour
        // it lacks comes later and needs a local table.
        {"colours that come later", "color=c=gray:size=64x48:rate=10,drawbox=x=8:y=8:w=20:h=20:color=red:t=fill:"
                                    "enable='gte(n,12)'", {}},
    };
    for (const Case& c : cases) {
        const std::string clip = Clip("clip.mp4", c.source, 24);
        ConversionOptions whole = c.options, cut = c.options;
        cut.optimize = true;
        ASSERT_EQ(VideoFileToGif(clip, dir.File("whole.gif"), whole, nullptr), StreamResult::Converted) << c.name;
        ASSERT_EQ(VideoFileToGif(clip, dir.File("cut.gif"), cut, nullptr), StreamResult::Converted) << c.name;
        // The whole frames, repeats folded into one with their delays added.
        const auto screens = Screens(dir.File("whole.gif"));
        const auto delays = Delays(dir.File("whole.gif"));
        ASSERT_EQ(screens.size(), delays.size()) << c.name;
        std::vector<std::vector<uint8_t>> folded;
        std::vector<int> foldedDelays;
        for (size_t i = 0; i < screens.size(); ++i) {
            if (!folded.empty() && folded.back() == screens[i]) {
                foldedDelays.back() += delays[i];
                continue;
            }
            folded.push_back(screens[i]);
            foldedDelays.push_back(delays[i]);
        }
        const auto cutScreens = Screens(dir.File("cut.gif"));
        ASSERT_EQ(cutScreens.size(), folded.size()) << c.name;
        for (size_t i = 0; i < folded.size(); ++i) EXPECT_TRUE(cutScreens[i] == folded[i]) << c.name << " frame " << i;
        EXPECT_EQ(Delays(dir.File("cut.gif")), foldedDelays) << c.name;
        if (std::string(c.name) == "colours that come later") {
            const auto head = test::ReadFileBytes(dir.File("cut.gif"));
            ASSERT_GT(head.size(), 13u);
            EXPECT_LT(2 << (head[10] & 7), 64) << "the global table holds the few colours used";
        }
        // Short clips are held until their end: one global table serves
        // every frame, those most frames use first.
        EXPECT_EQ(LocalTables(test::ReadFileBytes(dir.File("cut.gif"))), 0) << c.name;
        if (std::string(c.name) != "camera-like") {
            EXPECT_LT(std::filesystem::file_size(dir.File("cut.gif")), std::filesystem::file_size(dir.File("whole.gif")))
                << c.name;
        }
    }
}

// Converts the clip with the whole clip's palette and diffusion `runs`
// times, expecting the same bytes each time; the bytes.
std::vector<uint8_t> SameBytesEveryRun(const std::string& clip, const std::string& gif, int runs) {
    ConversionOptions options;
    options.palette = PaletteKind::WholeClip;
    options.dither = DitherMethod::Diffusion;
    std::vector<uint8_t> first;
    for (int run = 0; run < runs; ++run) {
        EXPECT_EQ(VideoFileToGif(clip, gif, options, nullptr), StreamResult::Converted);
        if (run == 0) first = test::ReadFileBytes(gif);
        else EXPECT_TRUE(test::ReadFileBytes(gif) == first) << "run " << run << " differs";
    }
    return first;
}

TEST_F(SmallerGifs, TheWholeClipsPaletteIsSteadyAndTheSameEveryTime) {
    // The left half stands still; a box moves on the right.
    const std::string clip =
        Clip("half.mp4", "smptebars=size=96x64:rate=10,drawbox=x='48+t*20':y=10:w=8:h=40:color=white:t=fill", 20);
    const std::vector<uint8_t> first = SameBytesEveryRun(clip, dir.File("clip.gif"), 2);
    // At most 256 colours, in one global table.
    ASSERT_GT(first.size(), 13u);
    EXPECT_TRUE(first[10] & 0x80);
    // The still half shows the same pixels in every frame.
    const auto screens = Screens(dir.File("clip.gif"));
    ASSERT_EQ(screens.size(), 20u);
    ExpectStillColumns(screens, 96, 64, 40);
    // Other decoders read it.
    const auto pillow = test::RunCommand({VELMORA_PYTHON, std::string(VELMORA_TEST_TOOLS) + "/gif_frames.py", dir.File("clip.gif")});
    EXPECT_EQ(pillow.exitCode, 0) << pillow.errors;
    if (test::HaveProgram("gif2rgb")) {
        EXPECT_EQ(test::RunCommand({"gif2rgb", "-o", dir.File("out.rgb"), dir.File("clip.gif")}).exitCode, 0);
    }
}

TEST_F(SmallerGifs, TheWholeClipsPaletteHoldsTheColoursTheFramesShow) {
    // Flat colours, a colour ramp and sharp edges, undithered: each pixel
    // shows its palette's nearest colour, so a palette made of colours the
    // frames do not quite have (from pictures drawn otherwise than the
    // conversion draws them) shows over whole areas.
    const std::string clip = Clip("flat.avi", "testsrc2=size=320x240:rate=10", 10);
    ConversionOptions options;
    options.palette = PaletteKind::WholeClip;
    options.dither = DitherMethod::Nearest;
    ASSERT_EQ(VideoFileToGif(clip, dir.File("flat.gif"), options, nullptr), StreamResult::Converted);
    const auto source = test::DecodedFrames(clip, 320, 240);
    const auto shown = test::DecodedFrames(dir.File("flat.gif"), 320, 240);
    ASSERT_EQ(source.size(), 10u);
    ASSERT_EQ(shown.size(), source.size());
    size_t off = 0, pixels = 0;
    for (size_t f = 0; f < source.size(); ++f) {
        // Areas keep their colour...
        EXPECT_LT(test::BlockDifference(source[f], shown[f], 320, 240), 0.6) << "frame " << f;
        // ...and most pixels within a few levels of it.
        for (size_t at = 0; at < source[f].size(); at += 3, ++pixels) {
            int worst = 0;
            for (size_t k = 0; k < 3; ++k) worst = std::max(worst, std::abs(source[f][at + k] - shown[f][at + k]));
            off += worst > 4 ? 1 : 0;
        }
    }
    EXPECT_LT(double(off) / double(pixels), 0.15) << off << " of " << pixels << " pixels off by more than 4 levels";
}

TEST_F(SmallerGifs, AColourLimitHoldsInEveryPaletteAndMakesTheFileSmaller) {
    // Hues that turn over two seconds, dithered, a palette for each second:
    // no screen shows more colours than the limit (in the second second,
    // than twice the limit: pixels that stand still keep the first
    // second's colours), and fewer make a smaller file.
    const std::string clip = Clip("turning.avi", "testsrc2=size=96x64:rate=10,hue=h=t*120", 20);
    ConversionOptions options = QualityChoices(100);
    ASSERT_EQ(VideoFileToGif(clip, dir.File("all.gif"), options, nullptr), StreamResult::Converted);
    options.colours = 12;
    ASSERT_EQ(VideoFileToGif(clip, dir.File("twelve.gif"), options, nullptr), StreamResult::Converted);
    const auto screens = Screens(dir.File("twelve.gif"));
    ASSERT_EQ(screens.size(), 20u);
    for (size_t f = 0; f < screens.size(); ++f) {
        std::set<uint32_t> colours;
        for (size_t at = 0; at + 2 < screens[f].size(); at += 3)
            colours.insert(uint32_t{screens[f][at]} << 16 | uint32_t{screens[f][at + 1]} << 8 | screens[f][at + 2]);
        EXPECT_LE(colours.size(), f < 10 ? 12u : 24u) << "frame " << f;
        EXPECT_GE(colours.size(), 6u) << "frame " << f;
    }
    EXPECT_LT(std::filesystem::file_size(dir.File("twelve.gif")), std::filesystem::file_size(dir.File("all.gif")) * 3 / 4);
}

TEST_F(SmallerGifs, APaletteForEachSecondFollowsColoursThatDrift) {
    // Three seconds whose hues turn all the way round, a third each second:
    // one palette for all spreads its colours thin; one for each second
    // keeps each second's shades. Still areas stay still across the changes
    // of palette, and two decoders compose the same screens.
    const std::string clip = Clip("turning.avi", "testsrc2=size=96x64:rate=10,hue=h=t*120", 30);
    ConversionOptions whole;
    whole.palette = PaletteKind::WholeClip;
    whole.dither = DitherMethod::Nearest;
    whole.optimize = true;
    ConversionOptions scenes = whole;
    scenes.scenePalettes = true;
    ASSERT_EQ(VideoFileToGif(clip, dir.File("whole.gif"), whole, nullptr), StreamResult::Converted);
    ASSERT_EQ(VideoFileToGif(clip, dir.File("scenes.gif"), scenes, nullptr), StreamResult::Converted);
    const auto source = test::DecodedFrames(clip, 96, 64);
    const auto wholeFrames = Screens(dir.File("whole.gif"));
    const auto sceneFrames = Screens(dir.File("scenes.gif"));
    ASSERT_EQ(source.size(), 30u);
    ASSERT_EQ(wholeFrames.size(), source.size());
    ASSERT_EQ(sceneFrames.size(), source.size());
    double wholeError = 0, sceneError = 0;
    for (size_t f = 0; f < source.size(); ++f) {
        wholeError += test::BlockDifference(source[f], wholeFrames[f], 96, 64);
        sceneError += test::BlockDifference(source[f], sceneFrames[f], 96, 64);
    }
    EXPECT_LT(sceneError, wholeError * 0.8) << "whole clip " << wholeError / 30 << ", by seconds " << sceneError / 30;
    // The later seconds' frames bring their own colour tables.
    EXPECT_GE(LocalTables(test::ReadFileBytes(dir.File("scenes.gif"))), 2);
    EXPECT_EQ(LocalTables(test::ReadFileBytes(dir.File("whole.gif"))), 0);
    // ffmpeg composes what ImageMagick does.
    EXPECT_EQ(test::DecodedFrames(dir.File("scenes.gif"), 96, 64), sceneFrames);
}

TEST_F(SmallerGifs, AStillHalfStaysStillWhenThePaletteChanges) {
    // The left half stands still while the right half's hues turn, so that
    // each second's palette differs; dithered, the still half must not
    // flicker when the palette changes.
    const std::string clip = Clip(
        "half.avi", "smptebars=size=96x64:rate=10[a];testsrc2=size=48x64:rate=10,hue=h=t*120[b];[a][b]overlay=x=48", 30);
    ConversionOptions options = QualityChoices(100);
    ASSERT_TRUE(options.scenePalettes);
    ASSERT_EQ(VideoFileToGif(clip, dir.File("half.gif"), options, nullptr), StreamResult::Converted);
    EXPECT_GE(LocalTables(test::ReadFileBytes(dir.File("half.gif"))), 2);
    const auto screens = Screens(dir.File("half.gif"));
    ASSERT_EQ(screens.size(), 30u);
    ExpectStillColumns(screens, 96, 64, 40);
}

TEST_F(SmallerGifs, PalettesMadeAheadGiveTheSameGif) {
    // A size limit makes the clip's palettes while it samples the clip: the
    // GIF made with them is the one the conversion makes alone, for one
    // palette or one for each second; none made (a part that holds no
    // frame) leaves the conversion to make its own.
    const std::string clip = Clip("turning.avi", "testsrc2=size=96x64:rate=10,hue=h=t*120", 25);
    ConversionOptions adaptive;
    adaptive.palette = PaletteKind::WholeClip;
    adaptive.dither = DitherMethod::Diffusion;
    for (const ConversionOptions& options : {adaptive, QualityChoices(100)}) {
        ASSERT_EQ(VideoFileToGif(clip, dir.File("alone.gif"), options, nullptr), StreamResult::Converted);
        const ClipPaletteSet palettes = VideoFilePalettes(clip, options);
        ASSERT_EQ(palettes.size(), options.scenePalettes ? 3u : 1u);
        ASSERT_EQ(VideoFileToGif(clip, dir.File("ahead.gif"), options, nullptr, {}, nullptr, &palettes),
                  StreamResult::Converted);
        EXPECT_EQ(test::ReadFileBytes(dir.File("ahead.gif")), test::ReadFileBytes(dir.File("alone.gif")));
        ConversionOptions late = options;
        late.start = 60;
        EXPECT_TRUE(VideoFilePalettes(clip, late).empty());
    }
    EXPECT_TRUE(VideoFilePalettes(clip, ConversionOptions{}).empty());
    const ClipPaletteSet none;
    ASSERT_EQ(VideoFileToGif(clip, dir.File("ahead.gif"), QualityChoices(100), nullptr, {}, nullptr, &none),
              StreamResult::Converted);
    EXPECT_EQ(test::ReadFileBytes(dir.File("ahead.gif")), test::ReadFileBytes(dir.File("alone.gif")));
}

TEST_F(SmallerGifs, TheWholeClipsPaletteOfDamagedVideoIsTheSameEveryTime) {
    // Damaged H.264 decoded on several threads looks different on every run;
    // the palette pass must read it as steadily as the conversion does. With
    // a single damaged byte the decoder's marks of it are often lost.
    const struct {
        const char* name;
        int flips;
    } cases[] = {{"h264.mp4", 40}, {"h264.avi", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SameBytesEveryRun(test::MakeDamagedH264Clip(dir, c.name, c.flips), dir.File("damaged.gif"), 4);
    }
}

// Expects each frame of `gif`, averaged over blocks, to be about as close to
// the clip's as the same frame of `reference` (within 3 levels): the
// differences a cheaper GIF makes even out.
void ExpectAsCloseToTheClip(const std::string& clip, const std::string& gif, const std::string& reference,
                            const std::string& name) {
    const auto source = Screens(clip);
    const auto screens = Screens(gif);
    const auto referenceScreens = Screens(reference);
    ASSERT_EQ(screens.size(), source.size()) << name;
    ASSERT_EQ(referenceScreens.size(), source.size()) << name;
    const auto size = test::RunCommand({"identify", "-format", "%W %H\n", clip});
    int width = 0, height = 0;
    std::istringstream(size.output) >> width >> height;
    for (size_t i = 0; i < source.size(); ++i)
        EXPECT_LT(test::BlockDifference(screens[i], source[i], width, height),
                  test::BlockDifference(referenceScreens[i], source[i], width, height) + 3.0)
            << name << " frame " << i;
}

TEST_F(SmallerGifs, LossyCompressionSavesBytesAndKeepsThePicture) {
    struct Case {
        const char* name;
        std::string source;
        bool optimize;
    };
    const Case cases[] = {
        {"camera-like", "mandelbrot=size=160x96:rate=10,boxblur=2,noise=alls=6:allf=t", false},
        {"camera-like, cut frames", "mandelbrot=size=160x96:rate=10,boxblur=2,noise=alls=6:allf=t", true},
        // A still picture with a moving part: still pixels stay transparent,
        // never another colour, so the screen keeps them.
        {"screen-like, cut frames",
         "smptebars=size=96x64:rate=10[a];color=red:size=12x12:rate=10[b];[a][b]overlay=x='t*30':y=20", true},
    };
    for (const Case& c : cases) {
        const std::string clip = Clip("clip.avi", c.source, 20);
        ConversionOptions exact;
        exact.palette = PaletteKind::WholeClip;
        exact.dither = DitherMethod::Diffusion;
        exact.optimize = c.optimize;
        ConversionOptions lossy = exact;
        lossy.lossy = 80;
        ASSERT_EQ(VideoFileToGif(clip, dir.File("exact.gif"), exact, nullptr), StreamResult::Converted) << c.name;
        ASSERT_EQ(VideoFileToGif(clip, dir.File("lossy.gif"), lossy, nullptr), StreamResult::Converted) << c.name;
        EXPECT_LT(std::filesystem::file_size(dir.File("lossy.gif")), std::filesystem::file_size(dir.File("exact.gif")))
            << c.name;
        // The differences even out along rows.
        ExpectAsCloseToTheClip(clip, dir.File("lossy.gif"), dir.File("exact.gif"), c.name);
        // And no pixel shows a colour of another place (a transparent code
        // where the picture changed leaves the old pixel showing).
        const auto exactScreens = Screens(dir.File("exact.gif"));
        const auto lossyScreens = Screens(dir.File("lossy.gif"));
        ASSERT_EQ(lossyScreens.size(), exactScreens.size()) << c.name;
        for (size_t i = 0; i < exactScreens.size(); ++i) {
            size_t far = 0;
            for (size_t k = 0; k < exactScreens[i].size(); ++k)
                far += std::abs(lossyScreens[i][k] - exactScreens[i][k]) > 96;
            EXPECT_LE(far, exactScreens[i].size() / 300) << c.name << " frame " << i;
        }
        // Part of the lossiness goes on colours: the clip's own palette
        // keeps at most 146 of its 255 at 80.
        std::set<uint32_t> shown;
        for (const auto& screen : lossyScreens)
            for (size_t k = 0; k + 2 < screen.size(); k += 3)
                shown.insert(uint32_t{screen[k]} << 16 | uint32_t{screen[k + 1]} << 8 | screen[k + 2]);
        EXPECT_LE(shown.size(), 146u) << c.name;
    }
}

TEST_F(SmallerGifs, EachStepOfLossinessSavesBytes) {
    // Sizes fall with every few steps of lossiness, not only at a few of
    // them: a search for the lossiness that fits a size needs them to.
    const std::string clip = Clip("clip.avi", "mandelbrot=size=160x96:rate=10,boxblur=2,noise=alls=6:allf=t", 20);
    ConversionOptions options = QualityChoices(100);
    options.colours = 64;  // as many as the lossiest setting keeps, so that only the strings change
    uint64_t before = 0;
    for (const int32_t lossy : {178, 188, 199}) {
        options.lossy = lossy;
        ASSERT_EQ(VideoFileToGif(clip, dir.File("lossy.gif"), options, nullptr), StreamResult::Converted) << lossy;
        const uint64_t bytes = std::filesystem::file_size(dir.File("lossy.gif"));
        if (before > 0) {
            EXPECT_LT(bytes, before) << lossy;
        }
        before = bytes;
    }
}

TEST_F(SmallerGifs, LossinessMakesAScreenRecordingNoLarger) {
    // A screen's exact data is small already: strings that stray there cost
    // more than they save, and the frames that show it stay exact.
    const std::string media = test::SharedMediaDir();
    if (media.empty()) GTEST_SKIP() << "no shared media";
    const std::string clip = media + "/avi_vmnc_opendml_no_idx1.avi";
    ConversionOptions exact;
    exact.palette = PaletteKind::WholeClip;
    exact.dither = DitherMethod::Diffusion;
    exact.optimize = true;
    ConversionOptions lossy = exact;
    lossy.lossy = 80;
    ASSERT_EQ(VideoFileToGif(clip, dir.File("exact.gif"), exact, nullptr), StreamResult::Converted);
    ASSERT_EQ(VideoFileToGif(clip, dir.File("lossy.gif"), lossy, nullptr), StreamResult::Converted);
    EXPECT_LT(std::filesystem::file_size(dir.File("lossy.gif")), std::filesystem::file_size(dir.File("exact.gif")) * 21 / 20);
}

TEST_F(SmallerGifs, GrainHeldStillMakesASmallerGifOfTheSamePicture) {
    struct Case {
        const char* name;
        std::string source;
        int saved;  // percent at least
    };
    const Case cases[] = {
        {"camera-like", "mandelbrot=size=160x96:rate=10,boxblur=2,noise=alls=8:allf=t", 10},
        // A pan of a pixel a frame over a blurred picture with grain: the
        // edges move, the flat parts hold.
        {"camera-like pan", "mandelbrot=size=240x160:rate=10,boxblur=3,crop=160:96:x='n':y='n/2',noise=alls=8:allf=t",
         2},
    };
    for (const Case& c : cases) {
        const std::string clip = Clip("clip.avi", c.source, 20);
        ConversionOptions held = QualityChoices(100);
        ASSERT_TRUE(held.denoise);
        ConversionOptions grainy = held;
        grainy.denoise = false;
        ASSERT_EQ(VideoFileToGif(clip, dir.File("held.gif"), held, nullptr), StreamResult::Converted) << c.name;
        ASSERT_EQ(VideoFileToGif(clip, dir.File("grainy.gif"), grainy, nullptr), StreamResult::Converted) << c.name;
        EXPECT_LT(std::filesystem::file_size(dir.File("held.gif")) * 100,
                  std::filesystem::file_size(dir.File("grainy.gif")) * static_cast<uintmax_t>(100 - c.saved))
            << c.name;
        // Grain averages out, changes show.
        ExpectAsCloseToTheClip(clip, dir.File("held.gif"), dir.File("grainy.gif"), c.name);
    }
}

TEST_F(SmallerGifs, PixelsMappedAfreshShowEachFrameMoreFaithfully) {
    // Kept still, a pixel whose faint grain (a level or two) comes and goes
    // shows an older frame's colour; mapped afresh in every frame, its own,
    // at more bytes.
    const std::string clip = Clip("clip.avi", "mandelbrot=size=160x96:rate=10,boxblur=2,noise=alls=2:allf=t", 20);
    ConversionOptions held = QualityChoices(100);
    held.denoise = false;
    ConversionOptions fresh = held;
    fresh.stillTolerance = -1;
    ASSERT_EQ(VideoFileToGif(clip, dir.File("held.gif"), held, nullptr), StreamResult::Converted);
    ASSERT_EQ(VideoFileToGif(clip, dir.File("fresh.gif"), fresh, nullptr), StreamResult::Converted);
    EXPECT_GT(std::filesystem::file_size(dir.File("fresh.gif")), std::filesystem::file_size(dir.File("held.gif")));
    const auto source = Screens(clip), heldScreens = Screens(dir.File("held.gif")),
               freshScreens = Screens(dir.File("fresh.gif"));
    ASSERT_EQ(heldScreens.size(), source.size());
    ASSERT_EQ(freshScreens.size(), source.size());
    // Frame 1 is the same in both; after it, each frame of the fresh GIF is
    // nearer its source, and all of them by a twentieth at least.
    uint64_t heldTotal = 0, freshTotal = 0;
    for (size_t i = 1; i < source.size(); ++i) {
        uint64_t heldError = 0, freshError = 0;
        for (size_t k = 0; k < source[i].size(); ++k) {
            heldError += static_cast<uint64_t>(std::abs(heldScreens[i][k] - source[i][k]));
            freshError += static_cast<uint64_t>(std::abs(freshScreens[i][k] - source[i][k]));
        }
        EXPECT_LT(freshError, heldError) << "frame " << i;
        heldTotal += heldError;
        freshTotal += freshError;
    }
    EXPECT_LT(freshTotal * 20, heldTotal * 19) << freshTotal << " against " << heldTotal;
}

TEST_F(SmallerGifs, WidthAndRateLimits) {
    // 4 seconds at 25 frames a second, 320 x 180.
    const std::string clip = test::MakeTestClip(dir, "wide.mp4", 100, "320x180", "25", {"-c:v", "libx264"});
    struct Case {
        int32_t width;
        double rate;
        int gifWidth, gifHeight, frames;
    };
    const Case cases[] = {{160, 0, 160, 90, 100}, {100, 0, 100, 56, 100}, {0, 10, 320, 180, 40}, {0, 7, 320, 180, 28},
                          {640, 0, 320, 180, 100}};
    for (const Case& c : cases) {
        ConversionOptions options;
        options.maxWidth = c.width;
        options.rate = c.rate;
        ASSERT_EQ(VideoFileToGif(clip, dir.File("limited.gif"), options, nullptr), StreamResult::Converted);
        const auto probe = test::RunCommand({"ffprobe", "-v", "error", "-show_entries", "stream=width,height", "-of",
                                             "csv=p=0", dir.File("limited.gif")});
        EXPECT_EQ(probe.output, std::to_string(c.gifWidth) + "," + std::to_string(c.gifHeight) + "\n") << c.width;
        const auto delays = Delays(dir.File("limited.gif"));
        EXPECT_EQ(static_cast<int>(delays.size()), c.frames) << c.width << " " << c.rate;
        int total = 0;
        for (int d : delays) total += d;
        EXPECT_NEAR(total, 400, 1) << c.width << " " << c.rate;
    }
}

}  // namespace
}  // namespace velmora
