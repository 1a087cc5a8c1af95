/*
 * Drives BatchConverter end to end on clips made with ffmpeg, with a RecorderHost in place of the
 * window. Each test fills host.entries, host.place and host.outputFolder, calls Run, then reads
 * back what the converter pushed to the host: messages, captions, the busy flag, the progress
 * value and the recorded events. Each test gets a fresh temporary folder. The fixture skips when
 * the ffmpeg program is absent, since the clips are made with it. The last test checks
 * DeriveOutputBase on its own, the path rule that decides where each GIF is written.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "RecorderHost.h"
#include "conversion/BatchConverter.h"
#include "support/TestSupport.h"

namespace velmora {
namespace {

using test::RecorderHost;
using test::TempDir;

// A small MJPEG clip of `frames` frames at 10 frames per second.
std::string MakeAvi(const TempDir& dir, const std::string& name, int frames) {
    return test::MakeTestClip(dir, name, frames);
}

using test::GifFrameCount;

class BatchRunner : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp also skips the test body, so no test in this fixture calls ffmpeg when
        // it is missing.
        if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "the ffmpeg tool is not installed";
        // Tests that need a different output folder overwrite this before calling Run.
        host.outputFolder = dir.Path().string() + "/";
    }
    TempDir dir;
    RecorderHost host;
    // Members are built in declaration order, so host already exists when it is handed to the
    // converter; declaring converter first would pass an unbuilt host.
    BatchConverter converter{host};
};

TEST_F(BatchRunner, EmptyListAndMissingFolderStopBeforeConverting) {
    const std::string clip = MakeAvi(dir, "a.avi", 2);
    test::WriteFileBytes(dir.File("plain.txt"), {'x'});
    const std::string folderMissing = "Folder does not exist. Please select another folder.";
    struct Case {
        const char* name;
        std::vector<std::string> entries;
        OutputPlace place;
        std::string folder;
        std::string message;
        bool started;
    };
    // The cases run in order and share dir, and only the last one writes a.gif. The existence
    // check on the earlier cases therefore holds only while the beside case stays last.
    const Case cases[] = {
        {"empty list", {}, OutputPlace::ChosenFolder, dir.Path().string(), "No files added.", false},
        {"empty folder text", {clip}, OutputPlace::ChosenFolder, "", folderMissing, false},
        {"missing folder", {clip}, OutputPlace::ChosenFolder, dir.File("missing"), folderMissing, false},
        {"folder is a file", {clip}, OutputPlace::ChosenFolder, dir.File("plain.txt"), folderMissing, false},
        // Beside the inputs, the folder text is not looked at.
        {"beside, no folder text", {clip}, OutputPlace::BesideInput, "", "Done.", true},
    };
    for (const Case& c : cases) {
        // A fresh host and converter per case keep one case's messages out of the next; they
        // shadow the fixture's members.
        RecorderHost host;
        host.entries = c.entries;
        host.place = c.place;
        host.outputFolder = c.folder;
        BatchConverter converter{host};
        EXPECT_EQ(converter.Run().started, c.started) << c.name;
        EXPECT_EQ(host.messages, (std::vector<std::string>{c.message})) << c.name;
        EXPECT_FALSE(converter.IsConverting()) << c.name;
        // A GIF appears beside a.avi, in dir, exactly when the run started.
        EXPECT_EQ(std::filesystem::exists(dir.File("a.gif")), c.started) << c.name;
    }
    EXPECT_EQ(GifFrameCount(dir.File("a.gif")), 2);
}

TEST_F(BatchRunner, ConvertsEachEntryToItsOwnGif) {
    const std::string out = dir.File("out");
    std::filesystem::create_directory(out);
    host.outputFolder = out + "/";
    test::WriteFileBytes(dir.File("notes.txt"), {'n'});
    // The list mixes a text file, which is passed over without any message, an upper-case
    // extension, and a name that is only an extension.
    host.entries = {MakeAvi(dir, "three.avi", 3), dir.File("notes.txt"), MakeAvi(dir, "five.AVI", 5),
                    MakeAvi(dir, ".avi", 2)};
    converter.Run();
    EXPECT_EQ(host.messages, (std::vector<std::string>{"Done."}));
    EXPECT_EQ(GifFrameCount(out + "/three.gif"), 3);
    EXPECT_EQ(GifFrameCount(out + "/five.gif"), 5);  // the document is emptied for each job
    EXPECT_EQ(GifFrameCount(out + "/.avi.gif"), 2);  // a name that is all extension keeps its dot
    EXPECT_FALSE(std::filesystem::exists(out + "/notes.gif"));
    // After the run, the progress value, caption and busy flag are back at their resting values.
    EXPECT_EQ(host.progressValue, 0);
    EXPECT_EQ(host.caption, "Progress Bar");
    EXPECT_FALSE(host.busy);
    // While a job runs, the caption shows the input file name.
    EXPECT_NE(std::find(host.events.begin(), host.events.end(), "caption: Processing: three.avi"), host.events.end());
}

TEST_F(BatchRunner, JobFailuresAreReportedAndTheRunGoesOn) {
    test::WriteFileBytes(dir.File("fake.avi"), {'n', 'o', 't'});
    struct Case {
        const char* name;
        std::string input;
        std::string folder;
        std::string message;
        std::string reason;
    };
    const Case cases[] = {
        {"not an AVI", dir.File("fake.avi"), dir.Path().string(), "Unexpected error creating GIF file.",
         "not an AVI file"},
        // A folder on a read-only file system cannot be written, even by root.
        {"unwritable folder", MakeAvi(dir, "ok.avi", 2), "/proc/", "Unexpected error saving GIF file.",
         "Unexpected error saving GIF file."},
    };
    for (const Case& c : cases) {
        RecorderHost host;
        host.entries = {c.input};
        host.outputFolder = c.folder;
        BatchConverter converter{host};
        const RunSummary summary = converter.Run();
        // One job failed, yet Run still ends with the closing message, so a failure is reported
        // and the loop moves on.
        EXPECT_EQ(summary.failed, 1) << c.name;
        EXPECT_EQ(host.messages, (std::vector<std::string>{c.message, "Done."})) << c.name;
        ASSERT_EQ(host.outcomes.size(), 1u) << c.name;
        EXPECT_EQ(host.outcomes[0].reason, c.reason) << c.name;
        if (c.message.find("saving") == std::string::npos) continue;
        // The default pointer is back before the message.
        const auto failure = std::find(host.events.begin(), host.events.end(), "message: " + c.message);
        ASSERT_NE(failure, host.events.begin());
        EXPECT_EQ(*(failure - 1), "busy: 0");
    }
    // An input that fails at creation leaves no GIF behind.
    EXPECT_FALSE(std::filesystem::exists(dir.File("fake.gif")));
}

TEST_F(BatchRunner, APressDuringARunDoesNothing) {
    host.entries = {MakeAvi(dir, "a.avi", 3)};
    int nested = 0;
    // The first pump re-enters Run, as a second press would, and the counter blocks any further
    // re-entry. A single Done. message and a 3-frame GIF show that the nested call changed
    // nothing.
    host.onPump = [&] {
        if (nested++ == 0) converter.Run();
    };
    converter.Run();
    EXPECT_EQ(host.messages, (std::vector<std::string>{"Done."}));
    EXPECT_EQ(GifFrameCount(dir.File("a.gif")), 3);
}

TEST_F(BatchRunner, TwoInputsOfOneNameKeepBothResults) {
    std::filesystem::create_directories(dir.File("a"));
    std::filesystem::create_directories(dir.File("b"));
    const std::string out = dir.File("out");
    std::filesystem::create_directory(out);
    host.outputFolder = out;
    // Both inputs are named clip.avi but sit in different folders, so the second output gets the
    // suffix (2).
    host.entries = {test::MakeTestClip(dir, "a/clip.avi", 2), test::MakeTestClip(dir, "b/clip.avi", 3)};
    // Two runs: the second replaces the first run's results rather than
    // adding more names.
    for (int run = 0; run < 2; ++run) {
        converter.Run();
        EXPECT_EQ(GifFrameCount(out + "/clip.gif"), 2) << run;
        EXPECT_EQ(GifFrameCount(out + "/clip (2).gif"), 3) << run;
        // Exactly two files after each run show that the second run overwrote both results rather
        // than adding names.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), 2) << run;
    }
}

TEST_F(BatchRunner, ATildeMeansTheHomeFolder) {
    // HOME is saved and pointed at the temp folder so that ~/gifs resolves to dir/gifs. It is put
    // back right after Run, before any check, so later tests see the old value.
    const char* oldHome = std::getenv("HOME");
    const std::string saved = oldHome ? oldHome : "";
    setenv("HOME", dir.Path().c_str(), 1);
    std::filesystem::create_directory(dir.File("gifs"));
    host.outputFolder = "~/gifs";
    host.entries = {MakeAvi(dir, "t.avi", 2)};
    converter.Run();
    setenv("HOME", saved.c_str(), 1);
    EXPECT_EQ(host.messages, (std::vector<std::string>{"Done."}));
    EXPECT_EQ(GifFrameCount(dir.File("gifs/t.gif")), 2);
}

TEST(DeriveOutputBase, FoldersNamesAndSeparators) {
    struct Case {
        const char* input;
        OutputPlace place;
        const char* folder;
        const char* base;
    };
    constexpr auto kFolder = OutputPlace::ChosenFolder;
    constexpr auto kBeside = OutputPlace::BesideInput;
    // Only the last extension is removed and its dot is kept, ready for the new extension; a
    // doubled leading slash in the folder is collapsed.
    const Case cases[] = {
        {"/v/my.clip.avi", kFolder, "/out", "/out/my.clip."},
        {"/v/my.clip.avi", kFolder, "/out/", "/out/my.clip."},  // no doubled separator
        {"/v/my.clip.avi", kBeside, "", "/v/my.clip."},
        {"/v/.avi", kFolder, "/out/", "/out/.avi."},
        {"clip.avi", kBeside, "", "clip."},  // a bare name stays in the current folder
        {"/v/clip.avi", kFolder, "//out", "/out/clip."},
    };
    for (const Case& c : cases) EXPECT_EQ(DeriveOutputBase(c.input, c.place, c.folder), c.base) << c.input;
}

}  // namespace
}  // namespace velmora
