// velmora-cli end to end: real clips made by the ffmpeg tool, GIFs read back
// with the ffprobe tool.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "support/TestSupport.h"

namespace velmora {
namespace {

using test::RunCommand;

class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "the ffmpeg tool is not installed";
    }
    std::string MakeAvi(const std::string& name, int frames, const std::string& rate) {
        return test::MakeTestClip(dir, name, frames, "48x32", rate);
    }
    test::CommandResult Velmora(std::vector<std::string> args) {
        args.insert(args.begin(), VELMORA_CLI);
        return RunCommand(args);
    }
    test::TempDir dir;
};

TEST_F(Cli, ConvertsIntoTheChosenFolder) {
    const std::string out = dir.File("out");
    std::filesystem::create_directory(out);
    const auto r = Velmora({"-q", "-o", out, MakeAvi("a.avi", 4, "8"), MakeAvi("b.avi", 3, "5")});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.errors, "Done.\n");
    EXPECT_EQ(test::GifDelays(out + "/a.gif"), std::vector<std::string>(4, "12"));  // 125 ms: halves to even
    EXPECT_EQ(test::GifDelays(out + "/b.gif"), std::vector<std::string>(3, "20"));
}

TEST_F(Cli, BesideTheInputsAndChoices) {
    const std::string clip = MakeAvi("c.avi", 2, "10");
    for (const std::vector<std::string>& choice :
         {std::vector<std::string>{"--dither", "nearest"}, {"--dither", "diffusion"}, {"--palette", "cube"},
          {"--palette", "optimal"}, {"--palette", "optimal", "--dither", "diffusion"}}) {
        std::vector<std::string> args = {"--beside", "-q", clip};
        args.insert(args.begin(), choice.begin(), choice.end());
        const auto r = Velmora(args);
        EXPECT_EQ(r.exitCode, 0) << r.errors;
        EXPECT_EQ(test::GifDelays(dir.File("c.gif")).size(), 2u);
        std::filesystem::remove(dir.File("c.gif"));
    }
}

TEST_F(Cli, FailuresAndUsage) {
    test::WriteFileBytes(dir.File("fake.avi"), {'x'});
    auto r = Velmora({"--beside", dir.File("fake.avi")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.errors, "Unexpected error creating GIF file.\nDone.\n");

    r = Velmora({"-o", dir.File("missing"), MakeAvi("d.avi", 2, "10")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.errors, "Folder does not exist. Please select another folder.\n");

    r = Velmora({"-o", "/proc", dir.File("d.avi")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.errors, "Unexpected error saving GIF file.\nDone.\n");

    for (const std::vector<std::string>& bad : {std::vector<std::string>{}, {"--palette", "x", "a.avi"},
                                                {"--bogus", "a.avi"}, {"-o"}, {"-o", "/tmp", "--beside", "a.avi"}}) {
        r = Velmora(bad);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.errors.find("Usage:"), std::string::npos);
    }
    r = Velmora({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.output.find("Usage:"), std::string::npos);
    EXPECT_EQ(Velmora({"--version"}).output.rfind("velmora-cli ", 0), 0u);
}

TEST_F(Cli, OtherFilesAreSkippedSilently) {
    test::WriteFileBytes(dir.File("notes.txt"), {'n'});
    const auto r = Velmora({"--beside", dir.File("notes.txt")});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.errors, "Done.\n");
    EXPECT_FALSE(std::filesystem::exists(dir.File("notes.gif")));
}

}  // namespace
}  // namespace velmora
