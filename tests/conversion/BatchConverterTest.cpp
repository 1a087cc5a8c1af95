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
    const std::string path = dir.File(name);
    const auto r = test::RunCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=40x30:rate=10",
                                     "-frames:v", std::to_string(frames), "-c:v", "mjpeg", path});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    return path;
}

// Frame count and delays of a GIF as the ffprobe tool reads them.
int FrameCountOf(const std::string& gif) {
    const auto r = test::RunCommand({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                     "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", gif});
    return r.exitCode == 0 ? std::stoi(r.output) : -1;
}

class BatchRunner : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "the ffmpeg tool is not installed";
        host.text1 = dir.Path().string() + "/";
    }
    TempDir dir;
    RecorderHost host;
    BatchConverter converter{host};
};

TEST_F(BatchRunner, EmptyListAndMissingFolderStopBeforeConverting) {
    converter.PushButton2_Click();
    EXPECT_EQ(host.messages, (std::vector<std::string>{"No files added."}));
    EXPECT_FALSE(converter.IsConverting());

    host.entries = {MakeAvi(dir, "a.avi", 2)};
    test::WriteFileBytes(dir.File("plain.txt"), {'x'});
    for (const std::string& folder : {std::string(), dir.File("missing"), dir.File("plain.txt")}) {
        host.messages.clear();
        host.text1 = folder;
        converter.PushButton2_Click();
        EXPECT_EQ(host.messages, (std::vector<std::string>{"Folder does not exist. Please select another folder."}))
            << folder;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("a.gif")));

    // Beside the inputs, the folder text is not looked at.
    host.messages.clear();
    host.option1 = false;
    host.option2 = true;
    host.text1.clear();
    converter.PushButton2_Click();
    EXPECT_EQ(host.messages, (std::vector<std::string>{"Done."}));
    EXPECT_EQ(FrameCountOf(dir.File("a.gif")), 2);
}

TEST_F(BatchRunner, ConvertsEachEntryToItsOwnGif) {
    const std::string out = dir.File("out");
    std::filesystem::create_directory(out);
    host.text1 = out + "/";
    test::WriteFileBytes(dir.File("notes.txt"), {'n'});
    host.entries = {MakeAvi(dir, "three.avi", 3), dir.File("notes.txt"), MakeAvi(dir, "five.AVI", 5),
                    MakeAvi(dir, ".avi", 2)};
    converter.PushButton2_Click();
    EXPECT_EQ(host.messages, (std::vector<std::string>{"Done."}));
    EXPECT_EQ(FrameCountOf(out + "/three.gif"), 3);
    EXPECT_EQ(FrameCountOf(out + "/five.gif"), 5);  // the document is emptied for each job
    EXPECT_EQ(FrameCountOf(out + "/.avi.gif"), 2);  // a name that is all extension keeps its dot
    EXPECT_FALSE(std::filesystem::exists(out + "/notes.gif"));
    EXPECT_EQ(host.progressValue, 0);
    EXPECT_EQ(host.caption, "Progress Bar");
    EXPECT_FALSE(host.busy);
    EXPECT_NE(std::find(host.events.begin(), host.events.end(), "caption: Processing: three.avi"), host.events.end());
}

TEST_F(BatchRunner, JobFailuresAreReportedAndTheRunGoesOn) {
    test::WriteFileBytes(dir.File("fake.avi"), {'n', 'o', 't'});
    host.entries = {dir.File("fake.avi")};
    converter.PushButton2_Click();
    EXPECT_EQ(host.messages, (std::vector<std::string>{"Unexpected error creating GIF file.", "Done."}));
    EXPECT_FALSE(std::filesystem::exists(dir.File("fake.gif")));

    // A folder on a read-only file system cannot be written, even by root.
    host.events.clear();
    host.messages.clear();
    host.text1 = "/proc/";
    host.entries = {MakeAvi(dir, "ok.avi", 2)};
    converter.PushButton2_Click();
    EXPECT_EQ(host.messages, (std::vector<std::string>{"Unexpected error saving GIF file.", "Done."}));
    const auto failure = std::find(host.events.begin(), host.events.end(), "message: Unexpected error saving GIF file.");
    ASSERT_NE(failure, host.events.begin());
    EXPECT_EQ(*(failure - 1), "busy: 0");  // the default pointer is back before the message
}

TEST_F(BatchRunner, APressDuringARunDoesNothing) {
    host.entries = {MakeAvi(dir, "a.avi", 3)};
    int nested = 0;
    host.onPump = [&] {
        if (nested++ == 0) converter.PushButton2_Click();
    };
    converter.PushButton2_Click();
    EXPECT_EQ(host.messages, (std::vector<std::string>{"Done."}));
    EXPECT_EQ(FrameCountOf(dir.File("a.gif")), 3);
}

TEST(DeriveOutputBase, FoldersNamesAndSeparators) {
    struct Case {
        const char* input;
        bool option1, option2;
        const char* text1;
        const char* previous;
        const char* base;
    };
    const Case cases[] = {
        {"/v/my.clip.avi", true, false, "/out", "", "/out/my.clip."},
        {"/v/my.clip.avi", true, false, "/out/", "", "/out/my.clip."},  // no doubled separator
        {"/v/my.clip.avi", false, true, "", "", "/v/my.clip."},
        {"/v/.avi", true, false, "/out/", "", "/out/.avi."},
        {"clip.avi", false, true, "", "", "clip."},  // a bare name stays in the current folder
        {"/v/clip.avi", false, false, "/out/", "/before/x.", "/before/x."},
        {"/v/clip.avi", true, false, "//out", "", "/out/clip."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DeriveOutputBase(c.input, c.option1, c.option2, c.text1, c.previous), c.base) << c.input;
}

}  // namespace
}  // namespace velmora
