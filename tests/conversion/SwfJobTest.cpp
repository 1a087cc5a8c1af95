// The SWF road end to end: movies made by the ffmpeg tool and real-world
// movies, through the runner, our swfextract tool and the AVI writer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>

#include "RecorderHost.h"
#include "conversion/BatchConverter.h"
#include "support/TestSupport.h"

namespace velmora {
namespace {

using test::TempDir;

using test::GifDelays;

// Each test points TMPDIR at its own temporary folder, so every working folder the converter makes
// lands there and NothingLeftBehind can see whether any was left.
class SwfJob : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "the ffmpeg tool is not installed";
        // Working folders go to a private temporary folder, to see that none is left.
        const char* old = std::getenv("TMPDIR");
        // An unset TMPDIR is saved as empty, and TearDown then unsets it instead of setting an
        // empty value.
        m_oldTmp = old ? old : "";
        setenv("TMPDIR", tmp.Path().c_str(), 1);
        host.outputFolder = out.Path().string();
    }
    void TearDown() override {
        if (m_oldTmp.empty()) unsetenv("TMPDIR");
        else setenv("TMPDIR", m_oldTmp.c_str(), 1);
    }
    // Writes a 64x48 movie of JPEG-coded test pictures at 5 a second through the ffmpeg tool's SWF
    // writer. A failure is only an EXPECT, so the test goes on with a path that may not exist.
    std::string MakeSwf(const std::string& name, int frames) {
        const std::string path = in.File(name);
        const auto r = test::RunCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                         "testsrc2=size=64x48:rate=5", "-frames:v", std::to_string(frames), "-c:v",
                                         "mjpeg", "-f", "swf", path});
        EXPECT_EQ(r.exitCode, 0) << r.errors;
        return path;
    }
    // True only when the temporary folder holds no entry at all, file or folder.
    bool NothingLeftBehind() const { return std::filesystem::is_empty(tmp.Path()); }

    TempDir tmp, in, out;
    test::RecorderHost host;
    // Members are built in declaration order, so host exists before converter takes a reference to
    // it.
    BatchConverter converter{host};
    std::string m_oldTmp;
};

// GIF delays are in hundredths of a second. At 5 frames a second each delay is 100 / 5 = 20, and
// at the clamped 30 it is 100 / 30, written as 3.
TEST_F(SwfJob, ImagesBecomeFramesAtTheTypedRate) {
    const std::string movie = MakeSwf("movie.swf", 3);
    struct Case {
        const char* fps;
        AviCompressionOptions::Compressor compressor;
        const char* delay;
    };
    const Case cases[] = {
        {"5", AviCompressionOptions::Compressor::FullFrames, "20"},
        {"10", AviCompressionOptions::Compressor::MotionJpeg, "10"},
        {"45", AviCompressionOptions::Compressor::FullFrames, "3"},  // clamped to 30 frames per second: 33 ms
    };
    for (const Case& c : cases) {
        // A fresh host and converter shadow the fixture's for each case, so messages and outcomes
        // do not carry over. Only movie.gif in the shared output folder is rewritten each round.
        test::RecorderHost host;
        host.outputFolder = out.Path().string();
        host.entries = {movie};
        host.fps = c.fps;
        host.compression.compressor = c.compressor;
        BatchConverter converter{host};
        converter.Run();
        EXPECT_EQ(host.messages, (std::vector<std::string>{"Done."})) << c.fps;
        // The count of images found stays 3 whatever the rate, since the rate only sets the
        // delays.
        EXPECT_EQ(converter.Swf().TotalImageCount(), 3) << c.fps;
        EXPECT_EQ(GifDelays(out.File("movie.gif")), std::vector<std::string>(3, c.delay)) << c.fps;
        EXPECT_TRUE(NothingLeftBehind()) << c.fps;
    }
}

TEST_F(SwfJob, SilentEndingsAndReportedFailures) {
    const std::string empty = in.File("empty.swf");
    // Written byte by byte, so the movie carries no images at all, as the first case needs.
    test::WriteFileBytes(empty, {'F', 'W', 'S', 7, 15, 0, 0, 0, 0x00, 0x00, 0x0C, 0x01, 0x00, 0x00, 0x00});
    const std::string movie = MakeSwf("movie.swf", 2);
    test::WriteFileBytes(in.File("notes.swf"), {'n', 'o', 't', 'e', 's'});
    // A folder with a movie's name must fail like an unreadable file.
    std::filesystem::create_directory(in.File("folder.swf"));
    struct Case {
        const char* name;
        std::string input;
        std::string tool;  // empty: the real one
        const char* fps;
        bool acceptCompression;
        std::vector<std::string> messages;
        const char* report;  // the start of an error report expected, or null
        const char* reason;  // the start of the entry's outcome reason
    };
    const std::vector<Case> cases = {
        // A movie without images, and a missing extraction tool: no output, no message.
        {"no images", empty, "", "5", true, {"Done."}, nullptr, "no JPEG images in this movie"},
        {"no tool", movie, in.File("no-such-tool"), "5", true, {"Done."}, nullptr, "the SWF tool (swfextract) cannot"},
        {"not a movie", in.File("notes.swf"), "", "5", true, {"Done."}, nullptr, "the movie cannot be read: "},
        {"missing", in.File("missing.swf"), "", "5", true, {"Done."}, nullptr, "the movie cannot be read: "},
        {"a folder", in.File("folder.swf"), "", "5", true, {"Done."}, nullptr, "the movie cannot be read: "},
        // A frame rate that is no number: the error report, then the failed import.
        {"rate not a number", movie, "", "fast", true, {"Unexpected error creating GIF file.", "Done."},
         "error: Type mismatch", "Unexpected error creating GIF file."},
        {"rate in hexadecimal", movie, "", "0x10", true, {"Unexpected error creating GIF file.", "Done."},
         "error: Type mismatch", "Unexpected error creating GIF file."},
        // Cancelling the compression dialog leaves an empty AVI, whose import
        // fails: the message, and the entry skipped as cancelled.
        {"dialog cancelled", movie, "", "5", false, {"Unexpected error creating GIF file.", "Done."}, nullptr,
         "cancelled"},
    };
    // Every case must end with no GIF in the output folder, no working folder left, and exactly
    // one outcome whose reason starts with the expected text.
    for (const Case& c : cases) {
        test::RecorderHost host;
        host.outputFolder = out.Path().string();
        host.entries = {c.input};
        host.fps = c.fps;
        host.acceptCompression = c.acceptCompression;
        BatchConverter converter{host};
        // An empty path keeps the real extraction tool; the "no tool" case names a file that does
        // not exist.
        converter.SetSwfExtractPath(c.tool);
        converter.Run();
        EXPECT_EQ(host.messages, c.messages) << c.name;
        EXPECT_TRUE(std::filesystem::is_empty(out.Path())) << c.name;
        EXPECT_TRUE(NothingLeftBehind()) << c.name;
        ASSERT_EQ(host.outcomes.size(), 1u) << c.name;
        // rfind(prefix, 0) == 0 is a starts-with test; the rest of the reason may vary, for
        // example with the system's wording for a read error.
        EXPECT_EQ(host.outcomes[0].reason.rfind(c.reason, 0), 0u) << c.name << ": " << host.outcomes[0].reason;
        // Only the cases that expect an error report search the event log for it.
        if (!c.report) continue;
        const auto report = std::find_if(host.events.begin(), host.events.end(), [&](const std::string& e) {
            return e.rfind(c.report, 0) == 0;
        });
        ASSERT_NE(report, host.events.end()) << c.name;
        // Beyond its opening words, the report must say where the failure arose, in the fixed form
        // searched for here.
        EXPECT_NE(report->find("in Quorvane2021/08/31.Form1.ConvertSWFToGIF at line"), std::string::npos) << c.name;
    }
}

TEST_F(SwfJob, AnImageThatCannotBeReadIsLeftOutWithAWarning) {
    // The second of three images declares 12-bit samples, which the decoder
    // refuses: the GIF holds the first and the third, and the outcome says
    // which image is missing, with no error report.
    const std::string movie = MakeSwf("movie.swf", 3);
    std::vector<uint8_t> bytes = test::ReadFileBytes(movie);
    const std::vector<uint8_t> sof = {0xFF, 0xC0};
    // The search starts 2 bytes past the first marker, so it finds the next one. Otherwise the
    // first image would be hit again instead of the second.
    auto at = std::search(bytes.begin(), bytes.end(), sof.begin(), sof.end());
    ASSERT_NE(at, bytes.end());
    at = std::search(at + 2, bytes.end(), sof.begin(), sof.end());
    ASSERT_NE(at, bytes.end());
    at[4] = 12;  // the precision byte after the marker and its length
    test::WriteFileBytes(movie, bytes);
    host.entries = {movie};
    converter.Run();
    EXPECT_EQ(host.messages, (std::vector<std::string>{"Done."}));
    // No event may start with "error: ": a left-out image is a warning on the outcome, not an
    // error report.
    EXPECT_EQ(std::count_if(host.events.begin(), host.events.end(),
                            [](const std::string& e) { return e.rfind("error: ", 0) == 0; }),
              0);
    ASSERT_EQ(host.outcomes.size(), 1u);
    EXPECT_EQ(host.outcomes[0].kind, EntryOutcome::Kind::Converted);
    EXPECT_EQ(host.outcomes[0].warning, "image 2 of 3 cannot be read and was left out");
    // Two frames, from images 1 and 3.
    EXPECT_EQ(GifDelays(out.File("movie.gif")).size(), 2u);
    EXPECT_TRUE(NothingLeftBehind());
}

TEST_F(SwfJob, NoWorkingFolderIsAFailedConversion) {
    // The first folder does not exist and nothing can be created under /proc. Either way the
    // working folder cannot be made, and the run must show the generic failure. TearDown restores
    // TMPDIR afterwards.
    for (const std::string& place : {tmp.File("missing"), std::string("/proc")}) {
        setenv("TMPDIR", place.c_str(), 1);
        test::RecorderHost fresh;
        fresh.outputFolder = out.Path().string();
        // MakeSwf rewrites the same movie.swf on each round.
        fresh.entries = {MakeSwf("movie.swf", 2)};
        BatchConverter job{fresh};
        job.Run();
        EXPECT_EQ(fresh.messages, (std::vector<std::string>{"Unexpected error creating GIF file.", "Done."})) << place;
    }
    EXPECT_TRUE(std::filesystem::is_empty(out.Path()));
}

TEST_F(SwfJob, AMovieNamedLikeAnOption) {
    MakeSwf("-movie.swf", 2);
    const auto cwd = std::filesystem::current_path();
    // The entry is given as a bare relative name beginning with "-", so the run must work from the
    // input folder. The old current folder is restored before any check.
    std::filesystem::current_path(in.Path());
    host.entries = {"-movie.swf"};
    converter.Run();
    std::filesystem::current_path(cwd);
    EXPECT_EQ(host.messages, (std::vector<std::string>{"Done."}));
    EXPECT_EQ(GifDelays(out.File("-movie.gif")).size(), 2u);
}

TEST_F(SwfJob, AnAbortedRunLeavesNothingBehind) {
    // The host ends the run from its event pump (the window closing) at each
    // stage in turn: extraction, assembly, import, save.
    host.entries = {MakeSwf("movie.swf", 4)};
    // The same host and converter are reused across rounds, so after each abort the converter must
    // be ready again, with IsConverting false and nothing left in either folder.
    for (int stopAt : {1, 5, 12, 20, 28}) {
        int pumps = 0;
        // Reassigned each round with a fresh counter captured by reference; the throw comes on the
        // stopAt-th pump of that run.
        host.onPump = [&] {
            if (++pumps == stopAt) throw ConversionAborted{};
        };
        EXPECT_THROW(converter.Run(), ConversionAborted) << stopAt;
        EXPECT_FALSE(converter.IsConverting());
        EXPECT_TRUE(NothingLeftBehind()) << stopAt;
        EXPECT_TRUE(std::filesystem::is_empty(out.Path())) << stopAt;  // no GIF, no temporary file
    }
}

// Only lines listing JPEGs give IDs. Empty pieces between commas are skipped, and a range such as
// "3-5" expands to every number from 3 to 5. IDs stay text, so "0.2" comes back as written. A
// header line or a line about other objects gives none.
TEST(ListedImageIds, MarkersPiecesAndRanges) {
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {" [-j] 3 JPEGs: ID(s) 1, 2, 5", {"1", "2", "5"}},
        {" [-j] 1 JPEG: ID(s) 7", {"7"}},
        {"JPEGs: ID(s) 1,, 2,", {"1", "2"}},
        {"JPEGs: ID(s) 3-5, 9", {"3", "4", "5", "9"}},
        {"JPEGs: ID(s) 0, 0.2, 0.3", {"0", "0.2", "0.3"}},
        {"Objects in file x.swf:", {}},
        {" [-s] 2 Shapes: ID(s) 1, 2", {}},
    };
    for (const auto& [line, ids] : cases) EXPECT_EQ(ListedImageIds(line), ids) << line;
}

struct MediaSwf {
    const char* file;
    // When no GIF is written, the test checks instead that none exists.
    int frames;  // 0: no GIF is written
    std::vector<std::string> messages;
};

// Makes googletest name a failing parameter by its file instead of dumping the struct's bytes.
void PrintTo(const MediaSwf& c, std::ostream* os) { *os << c.file; }

// Reuses the SwfJob fixture, so TMPDIR is redirected and leftovers are checked for every shared
// movie too.
class SwfMedia : public SwfJob, public ::testing::WithParamInterface<MediaSwf> {};

TEST_P(SwfMedia, ConvertsOrEndsCleanly) {
    const std::string media = test::SharedMediaDir();
    if (media.empty()) GTEST_SKIP() << "no shared media folder";
    const MediaSwf c = GetParam();
    host.entries = {media + "/" + c.file};
    converter.Run();
    EXPECT_EQ(host.messages, c.messages) << c.file;
    // The GIF takes the movie's file name with the extension replaced, in the output folder.
    const std::string gif = out.File(std::filesystem::path(c.file).replace_extension("gif").string());
    if (c.frames > 0) EXPECT_EQ(GifDelays(gif).size(), static_cast<size_t>(c.frames)) << c.file;
    else EXPECT_FALSE(std::filesystem::exists(gif)) << c.file;
    EXPECT_TRUE(NothingLeftBehind()) << c.file;
}

const std::vector<std::string> kDone = {"Done."};

// Test names are built from the file names through TestNameOf.
INSTANTIATE_TEST_SUITE_P(
    Shared, SwfMedia,
    ::testing::Values(MediaSwf{"swf_cws_v21_bits_510frames.swf", 1, kDone},
                      // 65000 x 2 pixels: too wide for the temporary AVI.
                      MediaSwf{"swf_cws_v41_jpeg2_png_progressive_huge.swf", 0,
                               {"There was an error writing to file", "Unexpected error creating GIF file.", "Done."}},
                      MediaSwf{"swf_cws_v6_jpeg2_ffd9ffd8_lead.swf", 8, kDone},
                      MediaSwf{"swf_cws_v8_jpeg4_empty_image.swf", 0, kDone},
                      MediaSwf{"swf_cws_v9_bits_jpeg3_buttons.swf", 2, kDone},
                      MediaSwf{"swf_cws_v9_jpeg2_carsite.swf", 4, kDone},
                      MediaSwf{"swf_fws_v12_jpeg3_alpha.swf", 1, kDone},
                      MediaSwf{"swf_fws_v1_definebits_jpegtables.swf", 1, kDone},
                      MediaSwf{"swf_fws_v2_jpeg2_tables_in_stream.swf", 1, kDone},
                      MediaSwf{"swf_fws_v7_minimal_nojpeg.swf", 0, kDone},
                      MediaSwf{"swf_zws_v33_jpeg2_512px.swf", 6, kDone},
                      MediaSwf{"swf_zws_v50_vector_nojpeg.swf", 0, kDone}),
    [](const auto& info) { return test::TestNameOf(info.param.file); });

}  // namespace
}  // namespace velmora
