// velmora-cli end to end: real clips made by the ffmpeg tool, GIFs read back
// with the ffprobe tool.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "support/SwfWriter.h"
#include "support/TestSupport.h"

namespace velmora {
namespace {

using test::RunCommand;

// Fixture for every test here, giving each test a fresh temporary folder in `dir` that is emptied
// with the fixture. SetUp skips the whole test when ffmpeg is absent, because every clip is made
// by it.
class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP in SetUp stops the test body from running, so no test needs its own check for
        // ffmpeg.
        if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "the ffmpeg tool is not installed";
    }
    // Writes a test clip of the given frame count and rate into `dir` at a fixed 48x32 size, and
    // returns its path for use as a command-line input.
    std::string MakeAvi(const std::string& name, int frames, const std::string& rate) {
        return test::MakeTestClip(dir, name, frames, "48x32", rate);
    }
    // Runs the program under test with the given arguments. The binary's path is put first so that
    // it becomes argv[0]. Exit code, stdout and stderr come back in a CommandResult.
    test::CommandResult Velmora(std::vector<std::string> args) {
        args.insert(args.begin(), VELMORA_CLI);
        return RunCommand(args);
    }
    test::TempDir dir;
};

TEST_F(Cli, ConvertsIntoTheChosenFolder) {
    const std::string out = dir.File("out");
    std::filesystem::create_directory(out);
    // Both inputs go to one output folder, so each GIF is named after its own input's stem.
    const auto r = Velmora({"-q", "-o", out, MakeAvi("a.avi", 4, "8"), MakeAvi("b.avi", 3, "5")});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.errors, "");  // -q: nothing but errors
    EXPECT_EQ(test::GifDelays(out + "/a.gif"), std::vector<std::string>(4, "12"));  // 125 ms: halves to even
    // At 5 frames a second each frame lasts exactly 20 hundredths, so no rounding is involved
    // here, unlike a.gif.
    EXPECT_EQ(test::GifDelays(out + "/b.gif"), std::vector<std::string>(3, "20"));
}

// Runs each palette and dither choice on the same clip, with the GIF written next to the input.
TEST_F(Cli, BesideTheInputsAndChoices) {
    const std::string clip = MakeAvi("c.avi", 2, "10");
    for (const std::vector<std::string>& choice :
         {std::vector<std::string>{"--dither", "nearest"}, {"--dither", "diffusion"}, {"--palette", "cube"},
          {"--palette", "optimal"}, {"--palette", "optimal", "--dither", "diffusion"}}) {
        // The choice is put before the fixed arguments, so the options come first and the clip
        // comes last.
        std::vector<std::string> args = {"--beside", "-q", clip};
        args.insert(args.begin(), choice.begin(), choice.end());
        const auto r = Velmora(args);
        EXPECT_EQ(r.exitCode, 0) << r.errors;
        // Two frames in, two delays out, which shows the chosen palette or dither still produces a
        // full GIF.
        EXPECT_EQ(test::GifDelays(dir.File("c.gif")).size(), 2u);
        // Removing the GIF keeps a result from an earlier choice from passing the check for the
        // next one.
        std::filesystem::remove(dir.File("c.gif"));
    }
}

// Each case is run alongside a good clip. Exit code 1 then means one input failed while the run
// went on, and the lone line in stderr belongs to the bad input alone.
TEST_F(Cli, EveryInputWithoutAGifIsAFailureNamedOnItsLineWithItsReason) {
    test::WriteFileBytes(dir.File("fake.avi"), {'x'});
    test::WriteFileBytes(dir.File("notes.txt"), {'n'});
    const std::vector<uint8_t> noImages = {'F', 'W', 'S', 7, 15, 0, 0, 0, 0x00, 0x00, 0x0C, 0x01, 0x00, 0x00, 0x00};
    test::WriteFileBytes(dir.File("movie.swf"), noImages);
    test::WriteFileBytes(dir.File("broken.swf"), {'C', 'W', 'S', 9, 100, 0, 0, 0, 1, 2, 3});
    std::filesystem::create_directory(dir.File("folder.avi"));
    // A named pipe with a video extension. It has to be refused as not a regular file instead of
    // being opened and read.
    ASSERT_EQ(mkfifo(dir.File("pipe.mp4").c_str(), 0600), 0);
    const auto ffmpeg = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"ffmpeg", "-v", "error"});
        ASSERT_EQ(RunCommand(args).exitCode, 0) << args.back();
    };
    ffmpeg({"-f", "lavfi", "-i", "sine=d=1", "-c:a", "aac", dir.File("audio.mp4")});
    // An H.264 MP4 with zero video frames, which is a container with a video stream but nothing to
    // convert.
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=32x24:r=10", "-frames:v", "0", "-c:v", "libx264", dir.File("zero.mp4")});
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=32x24", "-frames:v", "1", dir.File("cover.png")});
    // An audio file whose only picture is a PNG stream marked as an attached picture. The expected
    // message treats such a cover as no video frames.
    ffmpeg({"-f", "lavfi", "-i", "sine=d=1", "-i", dir.File("cover.png"), "-map", "0", "-map", "1", "-c:a", "aac", "-c:v",
            "png", "-disposition:v", "attached_pic", dir.File("cover.mp4")});
    const std::string good = MakeAvi("good.avi", 2, "10");
    // Shared middle part of the messages for inputs that reach the conversion step. The reason in
    // parentheses follows it.
    const std::string failed = ": Unexpected error creating GIF file.";
    struct Case {
        const char* name;
        std::string input;
        std::string errors;
    };
    // For the missing-movie and broken-movie cases only the start of the line is fixed, because
    // what follows it is not pinned down here.
    const Case cases[] = {
        {"not an AVI", dir.File("fake.avi"), dir.File("fake.avi") + failed + " (not an AVI file)\n"},
        {"missing AVI", dir.File("none.avi"), dir.File("none.avi") + failed + " (no such file)\n"},
        {"a folder", dir.File("folder.avi"), dir.File("folder.avi") + failed + " (not a regular file)\n"},
        {"a pipe", dir.File("pipe.mp4"), dir.File("pipe.mp4") + failed + " (not a regular file)\n"},
        {"sound only", dir.File("audio.mp4"), dir.File("audio.mp4") + failed + " (no video frames)\n"},
        {"no frames", dir.File("zero.mp4"), dir.File("zero.mp4") + failed + " (no video frames)\n"},
        {"a cover picture only", dir.File("cover.mp4"), dir.File("cover.mp4") + failed + " (no video frames)\n"},
        {"unknown extension", dir.File("notes.txt"),
         dir.File("notes.txt") + ": not an AVI, SWF or video file; nothing written\n"},
        {"movie without JPEGs", dir.File("movie.swf"),
         dir.File("movie.swf") + ": no JPEG images in this movie; nothing written\n"},
        {"missing movie", dir.File("none.swf"), dir.File("none.swf") + ": the movie cannot be read: cannot read "},
        {"broken movie", dir.File("broken.swf"),
         dir.File("broken.swf") + ": the movie cannot be read: the zlib-compressed body cannot be inflated"},
    };
    for (const Case& c : cases) {
        // The good clip goes first, so a failure on the second input must not undo the first
        // input's GIF or change the exit code beyond 1.
        const auto r = Velmora({"-q", "--beside", good, c.input});
        EXPECT_EQ(r.exitCode, 1) << c.name;
        // rfind with position 0 is a starts-with test: it returns 0 only when stderr begins with
        // the expected text.
        EXPECT_EQ(r.errors.rfind(c.errors, 0), 0u) << c.name << ": " << r.errors;
        // Exactly one newline means the failure is reported on a single line and the good input
        // adds nothing under -q.
        EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), '\n'), 1) << c.name << ": " << r.errors;
    }
}

TEST_F(Cli, AnotherVideoNamedAviTakesTheVideoRoad) {
    // Makes a real H.264 MP4 and renames it to .avi, so the extension says AVI while the contents
    // are another container.
    const std::string mp4 = test::MakeTestClip(dir, "clip.mp4", 5, "48x32", "10", {"-c:v", "libx264"});
    std::filesystem::rename(mp4, dir.File("clip.avi"));
    const auto r = Velmora({"-q", "--beside", dir.File("clip.avi")});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    // All 5 frames arriving shows the file was read by its contents through the video path, not
    // refused as a bad AVI.
    EXPECT_EQ(test::GifFrameCount(dir.File("clip.gif")), 5);
}

TEST_F(Cli, UsageErrorsAreOneLine) {
    // Each entry is a command line that is malformed or holds a value out of range. It includes no
    // arguments at all, an option missing its value, a non-numeric or hex number, and bounds for
    // --fps, --lossy, --colors, --quality, --duration and --max-size.
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{}, {"--palette", "x", "a.avi"}, {"--bogus", "a.avi"}, {"-o"},
          {"-o", "/tmp", "--beside", "a.avi"}, {"--fps", "abc", "a.avi"}, {"--fps"}, {"--fps", "0x10", "a.avi"},
          {"--start", "soon", "a.mp4"}, {"--duration", "-1", "a.mp4"}, {"--start"}, {"--fps", "0", "a.swf"},
          {"--fps", "-1", "a.swf"}, {"--fps", "0.001", "a.swf"}, {"--fps", "31", "a.swf"}, {"--fps", "65535", "a.swf"},
          {"--duration", "0", "a.mp4"}, {"--lossy", "201", "a.mp4"}, {"--lossy", "2.5", "a.mp4"},
          {"--colors", "1", "a.mp4"}, {"--colors", "256", "a.mp4"},
          {"--quality", "0", "a.mp4"}, {"--quality", "101", "a.mp4"}, {"--quality"}, {"--max-size", "2XB", "a.mp4"},
          {"--max-size", "0", "a.mp4"}}) {
        const auto r = Velmora(bad);
        // Exit code 2 keeps usage errors apart from conversion failures, which exit with 1.
        EXPECT_EQ(r.exitCode, 2) << (bad.empty() ? "" : bad[0]);
        EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), '\n'), 1) << r.errors;
        // Every usage error is a single line that starts with the program's name.
        EXPECT_EQ(r.errors.rfind("velmora-cli: ", 0), 0u) << r.errors;
    }
}

TEST_F(Cli, ControlCharactersInNamesAreEscapedOnATerminal) {
    // A name that would retitle the terminal and turn its text red.
    const std::string name = dir.File("evil\x1b]0;owned\x07\x1b[31m.txt");
    test::WriteFileBytes(name, {'x'});
    // The path is wrapped in single quotes for the shell that script starts. The name holds no
    // single quote, so the quoting holds.
    const std::string command = std::string(VELMORA_CLI) + " -q --beside '" + name + "'";
    // script runs the command inside a pseudo-terminal, so the program sees a terminal. Its
    // transcript is thrown away to /dev/null, and r.output carries what the terminal showed.
    const auto r = RunCommand({"script", "-qec", command, "/dev/null"});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    // No raw ESC byte may reach the terminal. The next check expects each control byte written as
    // a visible \xNN escape instead.
    EXPECT_EQ(r.output.find('\x1b'), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("evil\\x1b]0;owned\\x07\\x1b[31m.txt"), std::string::npos) << r.output;
}

TEST_F(Cli, OneInputShowsItsProgressOnATerminal) {
    // 120 frames at 60 a second, sampled at --rate 5, drops most frames. The progress display must
    // still reach 100%.
    const std::string clip = test::MakeTestClip(dir, "fast.mp4", 120, "64x48", "60", {"-c:v", "libx264"});
    // Whatever -j says, one input converting shows its own progress, up to
    // its end however many frames are dropped.
    for (const char* jobs : {"1", "4"}) {
        // The same command is tried with -j 1 and -j 4, because a single input must show its own
        // progress whatever the job count.
        const std::string command = std::string(VELMORA_CLI) + " -j " + jobs + " --rate 5 --beside '" + clip + "'";
        const auto r = RunCommand({"script", "-qec", command, "/dev/null"});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find("Processing: fast.mp4 100%"), std::string::npos) << jobs << ": " << r.output;
    }
}

// Starts velmora-cli with the arguments and TMPDIR set, without waiting.
pid_t StartVelmora(const std::vector<std::string>& args, const std::string& tmpdir) {
    // The child sets TMPDIR, silences stderr and replaces itself with the program. The parent gets
    // the pid back at once, so it can watch files appear and send signals.
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("TMPDIR", tmpdir.c_str(), 1);
        // Only stderr goes to /dev/null. Stdout is left alone, since callers pass -q.
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        std::vector<char*> argv = {const_cast<char*>(VELMORA_CLI)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(VELMORA_CLI, argv.data());
        // _exit with 127 ends a child whose execv failed. It runs no atexit handlers and flushes
        // no stdio buffers inherited from the test process.
        _exit(127);
    }
    return pid;
}

// Waits (up to a minute) until some entry of `folder` starts with `prefix`.
bool WaitForEntry(const std::string& folder, const std::string& prefix, pid_t pid) {
    // 12000 polls 5 ms apart give the minute. A match on the name prefix anywhere in the folder
    // counts as started.
    for (int i = 0; i < 12000; ++i) {
        for (const auto& e : std::filesystem::directory_iterator(folder))
            if (e.path().filename().string().rfind(prefix, 0) == 0) return true;
        // A non-blocking waitpid notices a child that already exited, so the wait ends early. That
        // reaps the child, and a later blocking waitpid on it then finds nothing to wait for.
        if (waitpid(pid, nullptr, WNOHANG) == pid) return false;
        usleep(5000);
    }
    return false;
}

// Each case starts a conversion, waits until its temporary file shows it is under way, then
// signals it. It expects an exit code of 128 plus the signal number, with no temporary files left
// and the earlier output unchanged.
TEST_F(Cli, SignalsEndTheRunWithoutLeavingFiles) {
    const std::string out = dir.File("out");
    const std::string tmp = dir.File("tmp");
    std::filesystem::create_directories(out);
    std::filesystem::create_directories(tmp);
    test::WriteFileBytes(out + "/long.gif", {'o', 'l', 'd'});  // an earlier result survives
    // 1500 frames at 320x240 keep the save running long enough to be caught partway through.
    const std::string clip = test::MakeTestClip(dir, "long.avi", 1500, "320x240", "25");
    const std::string movie = dir.File("movie.swf");
    // An SWF of 200 MJPEG frames, so the SWF job is busy with its temporary folder under TMPDIR
    // when the signal arrives.
    ASSERT_EQ(RunCommand({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-frames:v",
                          "200", "-c:v", "mjpeg", "-f", "swf", movie})
                  .exitCode,
              0);
    struct Case {
        const char* name;
        std::string input;
        std::string folder, prefix;  // what shows the run is under way
        int signal, exitCode;
    };
    // The expected codes are 128 plus the signal number: SIGTERM 15 gives 143, SIGINT 2 gives 130,
    // SIGHUP 1 gives 129, SIGUSR1 10 gives 138, SIGALRM 14 gives 142 and SIGQUIT 3 gives 131.
    // WIFEXITED is checked, so the program must exit normally with these codes instead of being
    // killed by the signal.
    const Case cases[] = {
        {"SIGTERM while saving", clip, out, ".velmora-save-", SIGTERM, 143},
        {"SIGINT in an SWF job", movie, tmp, "velmora-swf-", SIGINT, 130},
        {"SIGHUP in an SWF job", movie, tmp, "velmora-swf-", SIGHUP, 129},
        {"SIGUSR1 while saving", clip, out, ".velmora-save-", SIGUSR1, 138},
        {"SIGALRM while saving", clip, out, ".velmora-save-", SIGALRM, 142},
        {"SIGQUIT while saving", clip, out, ".velmora-save-", SIGQUIT, 131},
    };
    for (const Case& c : cases) {
        // TMPDIR points at `tmp`, so any temporary folder the SWF path makes can be seen and
        // checked for being empty afterwards.
        const pid_t pid = StartVelmora({"-q", "-o", out, c.input}, tmp);
        ASSERT_GT(pid, 0);
        const bool started = WaitForEntry(c.folder, c.prefix, pid);
        // The signal is sent only when the run was seen starting. A pid that may already have been
        // reaped is never signalled.
        if (started) kill(pid, c.signal);
        int status = 0;
        // The child is waited for before the ASSERT below, so a failed case leaves no running
        // process behind.
        waitpid(pid, &status, 0);
        ASSERT_TRUE(started) << c.name << ": the run ended before it could be interrupted";
        EXPECT_TRUE(WIFEXITED(status)) << c.name;
        EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << c.name;
        EXPECT_TRUE(std::filesystem::is_empty(tmp)) << c.name;
        // Exactly one entry means the old long.gif alone is left, with no .velmora-save- file and
        // no new GIF.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), 1) << c.name;
        EXPECT_EQ(test::ReadFileBytes(out + "/long.gif"), (std::vector<uint8_t>{'o', 'l', 'd'})) << c.name;
        // pgrep exits nonzero when no process's command line contains the movie's path, so no
        // helper that read the movie is still alive.
        EXPECT_NE(RunCommand({"pgrep", "-f", movie}).exitCode, 0) << c.name << ": swfextract left running";
    }
}

TEST_F(Cli, ASecondInterruptOrABrokenPipeLeavesNoFiles) {
    const std::string out = dir.File("out");
    std::filesystem::create_directories(out);
    const std::string clip = test::MakeTestClip(dir, "long.avi", 1500, "320x240", "25");
    // Two interrupts at once: the second ends the process on the spot, and
    // still the temporary file goes.
    pid_t pid = StartVelmora({"-q", "-o", out, clip}, dir.Path().string());
    ASSERT_TRUE(WaitForEntry(out, ".velmora-save-", pid));
    kill(pid, SIGINT);
    // The second SIGINT comes straight after the first, while the first is still being handled.
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    // The second interrupt may kill the process by SIGINT, or the first may already have led it to
    // exit with 130. Both are accepted, as long as out is left empty.
    EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) || (WIFEXITED(status) && WEXITSTATUS(status) == 130));
    EXPECT_TRUE(std::filesystem::is_empty(out));
    // A broken pipe is no reason to stop: the run goes on.
    pid = StartVelmora({"-q", "-o", out, clip}, dir.Path().string());
    ASSERT_TRUE(WaitForEntry(out, ".velmora-save-", pid));
    // The program must go on after SIGPIPE. Exit code 0 and the full 1500 frames below show the
    // conversion was not cut short.
    kill(pid, SIGPIPE);
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(test::GifFrameCount(out + "/long.gif"), 1500);
}

TEST_F(Cli, AFileSizeLimitFailsTheEntryAndTheRunGoesOn) {
    if (!test::HaveProgram("prlimit")) GTEST_SKIP() << "prlimit is not installed";
    const std::string out = dir.File("out");
    std::filesystem::create_directories(out);
    const std::string big = test::MakeTestClip(dir, "big.avi", 100, "320x240", "25");
    const std::string small = MakeAvi("small.avi", 2, "10");
    // prlimit caps each file the program writes at 200000 bytes. The 100-frame 320x240 clip goes
    // past it while the 2-frame clip stays under. -j 1 runs them one after the other.
    const auto r = RunCommand({"prlimit", "--fsize=200000", VELMORA_CLI, "-q", "-j", "1", "-o", out, big, small});
    EXPECT_EQ(r.exitCode, 1) << r.errors;
    // Under -q the only output is the error line for the big clip. The small clip after it still
    // succeeds.
    EXPECT_EQ(r.errors, big + ": Unexpected error saving GIF file.\n");
    EXPECT_FALSE(std::filesystem::exists(out + "/big.gif"));
    EXPECT_EQ(test::GifFrameCount(out + "/small.gif"), 2);
    // The single entry is small.gif, which shows that the partial big.gif and its temporary file
    // were both removed.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), 1);
}

TEST_F(Cli, SeveralFilesAtOnce) {
    std::filesystem::create_directories(dir.File("a"));
    std::filesystem::create_directories(dir.File("b"));
    const std::string out = dir.File("out");
    std::filesystem::create_directory(out);
    // The clips under a/ and b/ share the stem clip, so their GIFs in one folder have to be told
    // apart by a numbered suffix.
    const std::string a = test::MakeTestClip(dir, "a/clip.avi", 2);
    const std::string b = test::MakeTestClip(dir, "b/clip.avi", 3);
    const std::string c = test::MakeTestClip(dir, "c.avi", 4, "96x64");
    test::WriteFileBytes(dir.File("bad.avi"), {'x'});
    for (const char* jobs : {"2", "3"}) {
        // The failing input sits between good ones, and -j 2 and -j 3 let conversions finish in
        // any order.
        const auto r = Velmora({"-q", "-j", jobs, "-o", out, a, dir.File("bad.avi"), b, c});
        EXPECT_EQ(r.exitCode, 1) << jobs;
        EXPECT_EQ(r.errors, dir.File("bad.avi") + ": Unexpected error creating GIF file. (not an AVI file)\n") << jobs;
        // Names follow the list's order, whichever conversion ends first.
        EXPECT_EQ(test::GifDelays(out + "/clip.gif").size(), 2u) << jobs;
        // b's clip gets "clip (2)" because it comes after a's in the list, even if b finishes
        // first.
        EXPECT_EQ(test::GifDelays(out + "/clip (2).gif").size(), 3u) << jobs;
        EXPECT_EQ(test::GifDelays(out + "/c.gif").size(), 4u) << jobs;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), 3) << jobs;
    }
    // -j 0 is refused as a usage error.
    EXPECT_EQ(Velmora({"-j", "0", a}).exitCode, 2);
}

TEST_F(Cli, NoResultReplacesAnInputOfTheRun) {
    const std::string mp4 = test::MakeTestClip(dir, "clip.mp4", 4, "48x32", "10", {"-c:v", "libx264"});
    const std::string gif = test::MakeTestClip(dir, "clip.gif", 3, "48x32", "10", {});
    const std::vector<uint8_t> original = test::ReadFileBytes(gif);
    // clip.mp4 would normally become clip.gif, but clip.gif is itself an input of the run, so it
    // may not be overwritten.
    const auto r = Velmora({"-q", "-j", "1", "--beside", mp4, gif});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(test::ReadFileBytes(gif), original);
    // The MP4 takes clip (2).gif and the GIF input takes clip (3).gif, while the input clip.gif
    // keeps its bytes.
    EXPECT_EQ(test::GifFrameCount(dir.File("clip (2).gif")), 4);
    EXPECT_EQ(test::GifFrameCount(dir.File("clip (3).gif")), 3);
}

// a/clip.avi is garbage and fails. It still claims clip.gif, so the good inputs get (2) and (3)
// both when run one at a time and when run three at once.
TEST_F(Cli, NamesFollowTheListWhateverFailsAndHoweverManyAtOnce) {
    for (const char* sub : {"a", "b", "c"}) std::filesystem::create_directories(dir.File(sub));
    test::WriteFileBytes(dir.File("a/clip.avi"), {'x'});
    const std::string b = test::MakeTestClip(dir, "b/clip.avi", 2);
    const std::string c = test::MakeTestClip(dir, "c/clip.avi", 3);
    for (const char* jobs : {"1", "3"}) {
        const std::string out = dir.File(std::string("out") + jobs);
        std::filesystem::create_directory(out);
        const auto r = Velmora({"-q", "-j", jobs, "-o", out, dir.File("a/clip.avi"), b, c});
        EXPECT_EQ(r.exitCode, 1) << jobs;
        // No clip.gif is written, though the name was reserved for the failed input.
        EXPECT_FALSE(std::filesystem::exists(out + "/clip.gif")) << jobs;
        EXPECT_EQ(test::GifFrameCount(out + "/clip (2).gif"), 2) << jobs;
        EXPECT_EQ(test::GifFrameCount(out + "/clip (3).gif"), 3) << jobs;
    }
}

// Under an address-space limit threads, memory and large pictures run out.
class CliUnderLimits : public Cli {
protected:
    // Skips run under sanitizers and skips when prlimit is missing, because both would make an
    // address-space limit meaningless or impossible to set.
    void SetUp() override {
        Cli::SetUp();
        if (VELMORA_SANITIZED) GTEST_SKIP() << "sanitised programs reserve terabytes of address space";
        if (!test::HaveProgram("prlimit")) GTEST_SKIP() << "prlimit is not installed";
    }
    // Runs the program under prlimit with the address space capped at `bytes`. The limit option is
    // built as "--as=" followed by the value.
    test::CommandResult VelmoraWithin(const std::string& bytes, std::vector<std::string> args) {
        std::string limit = "--as=";
        limit += bytes;
        args.insert(args.begin(), {"prlimit", limit, VELMORA_CLI});
        return RunCommand(args);
    }
};

TEST_F(CliUnderLimits, ThreadsThatCannotBeMadeFailNoRun) {
    // Threads of 256 MB stacks in 2 GB of address space: of the many threads
    // 24 inputs at once would use, only a few can be made, while memory for
    // the work itself is left (one heap arena, so that threads do not
    // reserve their own).
    const std::string out = dir.File("out");
    std::filesystem::create_directory(out);
    const std::string clip = test::MakeTestClip(dir, "c.avi", 50, "320x240", "25");
    // 24 stacks of 268435456 bytes would need about 6.4 GB. The 2000000000-byte limit fits at most
    // 7 such stacks even before any heap, so most threads asked for by -j 24 cannot be made.
    std::vector<std::string> args = {"env", "MALLOC_ARENA_MAX=1", "prlimit", "--stack=268435456", "--as=2000000000",
                                     VELMORA_CLI, "-q", "-j", "24", "-o", out};
    for (int i = 1; i <= 24; ++i) {
        std::string name = std::to_string(i);
        name += ".avi";
        const std::string copy = dir.File(name);
        std::filesystem::copy_file(clip, copy);
        args.push_back(copy);
    }
    const auto r = RunCommand(args);
    // Threads that cannot be made must not fail the run. All 24 inputs convert, with exit 0 and
    // nothing on stderr.
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(r.errors, "");
    for (int i = 1; i <= 24; ++i) EXPECT_EQ(test::GifFrameCount(out + "/" + std::to_string(i) + ".gif"), 50) << i;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), 24);  // no temporary file
}

TEST_F(CliUnderLimits, PicturesTooLargeForTheMemoryLeftAreRefused) {
    // A GIF of a few hundred bytes that declares an 8000 x 8000 screen.
    std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 0x40, 0x1F, 0x40, 0x1F, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
    for (int i = 0; i < 3; ++i) {
        const std::vector<uint8_t> frame = {0x21, 0xF9, 4, 0, 10, 0, 0, 0, 0x2C, 0, 0, 0, 0, 0x40, 0x1F, 0x40, 0x1F, 0,
                                            2,    2,    static_cast<uint8_t>(4 | (i % 2) << 3 | 5 << 6), 1, 0};
        gif.insert(gif.end(), frame.begin(), frame.end());
    }
    gif.push_back(0x3B);
    test::WriteFileBytes(dir.File("huge.gif"), gif);
    // The limit is 1500000000 bytes of address space, against pictures of 64 million pixels each.
    const auto r = VelmoraWithin("1500000000", {"-q", "-o", dir.File("."), dir.File("huge.gif")});
    EXPECT_EQ(r.exitCode, 1);
    // The refusal must name the picture size in the error line instead of the run crashing or
    // being killed.
    EXPECT_NE(r.errors.find("(pictures of 8000 x 8000 pixels need more memory than is available)"), std::string::npos)
        << r.errors;
    // The folder holds only huge.gif afterwards, with no GIF and no temporary file from the
    // refused input.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST_F(Cli, VideosWithTrimming) {
    const std::string clip = test::MakeTestClip(dir, "clip.mp4", 50, "64x48", "10", {"-c:v", "libx264"});
    // Trimming starts 1.5 s in and keeps 2 s of the 10 fps clip. That should give 20 frames of 10
    // hundredths, which is 200 hundredths in all.
    const auto r = Velmora({"-q", "--beside", "--start", "0:00:01.5", "--duration", "2", clip});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    int total = 0;
    for (const std::string& d : test::GifDelays(dir.File("clip.gif"))) total += std::stoi(d);
    EXPECT_EQ(total, 200);
    EXPECT_EQ(test::GifDelays(dir.File("clip.gif")).size(), 20u);
}

TEST_F(Cli, SwfMoviesDrawnAsTheyPlay) {
    // A square crossing a 64 x 48 stage in four frames at 8 a second, drawn
    // with shapes only: rendered, a GIF of four frames of 12 or 13
    // hundredths; as images, nothing to convert.
    namespace w = test::swf;
    w::MovieWriter movie(64, 48, 8);
    movie.Background({255, 255, 255});
    movie.Shape(1, w::SquareShape(200, {255, 0, 0}));
    for (int f = 0; f < 4; ++f) {
        // The checks below expect 15 pixels of movement per frame. That matches 300 twips at SWF's
        // 20 twips per pixel.
        movie.PlaceObject2(w::Stepped(f, 1, 300.0 * f, 200));
        movie.ShowFrame();
    }
    test::WriteFileBytes(dir.File("movie.swf"), movie.Finish(true));
    const auto r = Velmora({"-q", "--beside", "--swf", "render", dir.File("movie.swf")});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    // At 8 frames a second a frame lasts 12.5 hundredths. The delays alternate 13 and 12, so four
    // frames add up to exactly 50.
    EXPECT_EQ(test::GifDelays(dir.File("movie.gif")), (std::vector<std::string>{"13", "12", "13", "12"}));
    const auto frames = test::DecodedFrames(dir.File("movie.gif"), 64, 48);
    ASSERT_EQ(frames.size(), 4u);
    for (int f = 0; f < 4; ++f) {
        // The square's middle, and where it was a frame before.
        const auto at = [&](int x, int y) { return &frames[static_cast<size_t>(f)][static_cast<size_t>((y * 64 + x) * 3)]; };
        // The middle of the square in frame f is at x = 15f + 5, y = 15. It must be strongly red:
        // high red, low green.
        EXPECT_GT(at(15 * f + 5, 15)[0], 200) << f;
        EXPECT_LT(at(15 * f + 5, 15)[1], 60) << f;
        if (f > 0) {
            // The square's middle in the frame before was at 15(f - 1) + 5 = 15f - 10. High green
            // there means the white background is back.
            EXPECT_GT(at(15 * f - 10, 15)[1], 200) << f << ": the square moved on";
        }
    }
    // --width scales the stage.
    std::filesystem::create_directory(dir.File("half"));
    // --width 32 halves the 64x48 stage, and the height follows to 24.
    ASSERT_EQ(Velmora({"-q", "-o", dir.File("half"), "--swf", "render", "--width", "32", dir.File("movie.swf")}).exitCode, 0);
    EXPECT_EQ(test::DecodedFrames(dir.File("half/movie.gif"), 32, 24).size(), 4u);
    // The JPEG road, the default, finds no images in it.
    std::filesystem::remove(dir.File("movie.gif"));
    // Without --swf render, the default path looks only for JPEG images, and this shapes-only
    // movie has none.
    const auto images = Velmora({"-q", "--beside", dir.File("movie.swf")});
    EXPECT_EQ(images.exitCode, 1);
    EXPECT_FALSE(std::filesystem::exists(dir.File("movie.gif")));
    // "vector" is not an accepted --swf mode, so the command is refused as a usage error.
    EXPECT_EQ(Velmora({"--swf", "vector", dir.File("movie.swf")}).exitCode, 2);
}

TEST_F(Cli, SpeedAndHowOftenItPlays) {
    const std::string clip = MakeAvi("clip.avi", 10, "10");  // ten frames of 10 hundredths
    // The loop count of a GIF's NETSCAPE2.0 block; -1 without one.
    const auto loops = [](const std::vector<uint8_t>& gif) {
        const std::string id = "NETSCAPE2.0";
        const auto at = std::search(gif.begin(), gif.end(), id.begin(), id.end());
        // In the NETSCAPE2.0 block the 11-byte identifier is followed by a sub-block size byte and
        // a sub-block id byte. Offsets 13 and 14 then hold the loop count, low byte first.
        return at == gif.end() ? -1 : at[13] | at[14] << 8;
    };
    struct Case {
        std::vector<std::string> options;
        int hundredths, frames, loops;
    };
    // Ten frames of 10 hundredths last 100. Speed 2 halves that to 50 and speed 0.5 doubles it to
    // 200. "once" writes no loop block, and "3" plays are stored as 2 repeats.
    const Case cases[] = {
        {{}, 100, 10, 0},
        {{"--speed", "2", "--loop", "once"}, 50, 10, -1},
        {{"--speed", "0.5", "--loop", "3"}, 200, 10, 2},
        {{"--speed", "4", "--loop", "forever"}, 25, 10, 0},  // 2.5 hundredths apart: 3, 2, 3, 2, ...
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-q", "--beside", clip};
        args.insert(args.begin(), c.options.begin(), c.options.end());
        const auto r = Velmora(args);
        ASSERT_EQ(r.exitCode, 0) << r.errors;
        const std::vector<std::string> delays = test::GifDelays(dir.File("clip.gif"));
        int total = 0;
        for (const std::string& d : delays) total += std::stoi(d);
        EXPECT_EQ(total, c.hundredths) << c.options.size();
        EXPECT_EQ(static_cast<int>(delays.size()), c.frames) << c.hundredths;
        EXPECT_EQ(loops(test::ReadFileBytes(dir.File("clip.gif"))), c.loops) << c.hundredths;
    }
    // 0.1 and 5 are outside the speeds accepted, while 0.5 and 4 above are inside. "fast" is not a
    // number.
    for (const char* bad : {"0.1", "5", "fast"}) EXPECT_EQ(Velmora({"--speed", bad, clip}).exitCode, 2) << bad;
    // A loop count must be positive or one of the words the option accepts.
    for (const char* bad : {"0", "-1", "sometimes"}) EXPECT_EQ(Velmora({"--loop", bad, clip}).exitCode, 2) << bad;
}

TEST_F(Cli, QualityAndSizeLimitReadAviFilesAsVideos) {
    // One second at 30 frames a second: the AVI road's constant delay of 3
    // hundredths makes it 0.9 s; read as a video, it lasts its second.
    const std::string clip = test::MakeTestClip(dir, "clip.avi", 30, "64x48", "30");
    const auto length = [&] {
        int total = 0;
        for (const std::string& d : test::GifDelays(dir.File("clip.gif"))) total += std::stoi(d);
        return total;
    };
    ASSERT_EQ(Velmora({"-q", "--beside", clip}).exitCode, 0);
    // Without --quality or --max-size the AVI path gives 30 frames of 3 hundredths, which is 90 in
    // all.
    EXPECT_EQ(length(), 90);
    for (const std::vector<std::string>& choice :
         {std::vector<std::string>{"--quality", "80"}, {"--max-size", "10MB"}}) {
        std::vector<std::string> args = {"-q", "--beside", clip};
        args.insert(args.begin(), choice.begin(), choice.end());
        const auto r = Velmora(args);
        EXPECT_EQ(r.exitCode, 0) << r.errors;
        // Either option sends the AVI through the video path, which keeps the clip's true length
        // of 100 hundredths.
        EXPECT_EQ(length(), 100) << choice[0];
    }
    // A limit nothing meets: one line says so, and no GIF is left.
    std::filesystem::remove(dir.File("clip.gif"));
    // 1 kB is far below anything the clip can shrink to, so every attempt fails to fit.
    const auto r = Velmora({"-q", "--beside", "--max-size", "1kB", clip});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.errors.find("does not fit within 1.0 kB: the smallest it came to is"), std::string::npos) << r.errors;
    EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), '\n'), 1) << r.errors;
    EXPECT_FALSE(std::filesystem::exists(dir.File("clip.gif")));
    // No file starting with .velmora may be left next to the clip once the failed attempts end.
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        EXPECT_NE(entry.path().filename().string().rfind(".velmora", 0), 0u) << entry.path();
}

TEST_F(Cli, EstimatesWriteNothingAndComeCloseToTheGif) {
    // 20 s: three stretches stand for the whole; 6 s: made whole, exact.
    const std::string longClip = test::MakeTestClip(dir, "long.mp4", 200, "96x72", "10", {"-c:v", "libx264"});
    const std::string shortClip = test::MakeTestClip(dir, "short.avi", 60, "96x72", "10");
    const std::string swf = dir.File("movie.swf");
    test::WriteFileBytes(swf, {'F', 'W', 'S', 6, 8, 0, 0, 0});
    test::WriteFileBytes(dir.File("fake.mp4"), {'x'});
    // Takes a sorted listing of the folder before estimating, so the listing after can show that
    // nothing was written.
    const auto before = [&] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.File(""))) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }();
    // --estimate is run without -q, so the estimates appear in r.output. The SWF and the fake MP4
    // each add one error line and make the exit code 1.
    const auto r = Velmora({"--estimate", "--palette", "adaptive", longClip, shortClip, swf, dir.File("fake.mp4")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.errors, swf + ": no estimate: SWF movies are not estimated\n" + dir.File("fake.mp4") +
                            ": no estimate: the file cannot be read as a video\n");
    std::vector<std::string> after;
    for (const auto& e : std::filesystem::directory_iterator(dir.File(""))) after.push_back(e.path().filename());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, before);

    // "FILE: about 13.7 MB (13692003 bytes)": the bytes against the GIF made.
    const auto estimated = [&](const std::string& file) -> double {
        const auto at = r.output.find(file + ": about ");
        if (at == std::string::npos) return -1;
        const auto open = r.output.find('(', at);
        return open == std::string::npos ? -1 : std::stod(r.output.substr(open + 1));
    };
    // Real conversion with the same palette, so the estimates can be compared with actual GIF
    // sizes.
    ASSERT_EQ(Velmora({"-q", "--beside", "--palette", "adaptive", longClip, shortClip}).exitCode, 0);
    const double longGif = static_cast<double>(std::filesystem::file_size(dir.File("long.gif")));
    // The long clip's estimate must land within 20% of the real size, while the short clip's must
    // match byte for byte.
    EXPECT_NEAR(estimated(longClip), longGif, 0.2 * longGif) << r.output;
    EXPECT_EQ(estimated(shortClip), static_cast<double>(std::filesystem::file_size(dir.File("short.gif")))) << r.output;
}

TEST_F(Cli, FailuresAndUsage) {
    test::WriteFileBytes(dir.File("fake.avi"), {'x'});
    auto r = Velmora({"--beside", dir.File("fake.avi")});
    EXPECT_EQ(r.exitCode, 1);
    // Without -q a closing "Done." line follows the failures on stderr.
    EXPECT_EQ(r.errors, dir.File("fake.avi") + ": Unexpected error creating GIF file. (not an AVI file)\nDone.\n");

    r = Velmora({"-o", dir.File("missing"), MakeAvi("d.avi", 2, "10")});
    EXPECT_EQ(r.exitCode, 1);
    // A missing output folder is reported once, before any input is tried, so no "Done." follows.
    EXPECT_EQ(r.errors, "Folder does not exist. Please select another folder.\n");

    // /proc exists but does not take new files, so the GIF is made and then fails at the save
    // step.
    r = Velmora({"-o", "/proc", dir.File("d.avi")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.errors, dir.File("d.avi") + ": Unexpected error saving GIF file.\nDone.\n");
    r = Velmora({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.output.find("Usage:"), std::string::npos);
    // --version prints the program name first, followed by a space.
    EXPECT_EQ(Velmora({"--version"}).output.rfind("velmora-cli ", 0), 0u);
}

}  // namespace
}  // namespace velmora
