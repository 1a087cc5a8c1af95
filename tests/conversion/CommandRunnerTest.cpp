/*
 * Runs real system programs through GetCommandOutput and ShellAndWait to fix their contract: which
 * output streams are captured, how start failures and exit codes come back, how a program that
 * lingers after closing its output is ended, and how ShellAndWait drives the host's caption and
 * progress while it waits. The two bool flags after the argument list choose standard output and
 * standard error. The optional callback is pumped while waiting.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "RecorderHost.h"
#include "conversion/CommandRunner.h"
#include "imaging/VbError.h"
#include "support/TestSupport.h"

namespace velmora {
namespace {

TEST(GetCommandOutput, ReturnsAllOutputInOrder) {
    // More than 1024 bytes of output must arrive whole and in order.
    const std::string big = GetCommandOutput({"seq", "1", "3000"});
    ASSERT_GT(big.size(), 1024u);
    std::string expected;
    for (int i = 1; i <= 3000; ++i) expected += std::to_string(i) + "\n";
    EXPECT_EQ(big, expected);
    EXPECT_EQ(GetCommandOutput({"true"}), "");
    // Start failures, including an empty argument list, come back as the kCreateProcessFailed text
    // rather than as an exception.
    EXPECT_EQ(GetCommandOutput({"/nonexistent/program"}), kCreateProcessFailed);
    EXPECT_EQ(GetCommandOutput({}), kCreateProcessFailed);
}

TEST(GetCommandOutput, CapturesTheChosenStreams) {
    const std::vector<std::string> both = {"sh", "-c", "echo out; echo err >&2"};
    EXPECT_EQ(GetCommandOutput(both), "out\n");
    EXPECT_EQ(GetCommandOutput(both, false, true), "err\n");
    // With both streams captured, only presence is checked, since the interleaving of the two is
    // not fixed.
    const std::string all = GetCommandOutput(both, true, true);
    EXPECT_NE(all.find("out\n"), std::string::npos);
    EXPECT_NE(all.find("err\n"), std::string::npos);
    try {
        // Capturing neither stream is refused with VbError number 5.
        GetCommandOutput(both, false, false);
        FAIL();
    } catch (const VbError& e) {
        EXPECT_EQ(e.Number(), 5);
    }
}

TEST(GetCommandOutput, StreamsNotCapturedGoNowhere) {
    // The shell reads where its own uncaptured descriptor points. The second command echoes the
    // target of fd 1 onto the captured stderr.
    EXPECT_EQ(GetCommandOutput({"sh", "-c", "readlink /proc/$$/fd/2"}), "/dev/null\n");
    EXPECT_EQ(GetCommandOutput({"sh", "-c", "x=$(readlink /proc/$$/fd/1); echo $x >&2"}, false, true), "/dev/null\n");
}

TEST(GetCommandOutput, AProgramLingeringAfterItsOutputIsEnded) {
    // The output ends at once; the program then sleeps. The caller gets the
    // output after a short grace (a few dozen pumps, not the whole sleep)
    // and the program is gone.
    int pumps = 0;
    int32_t exitCode = 0;
    // exec >&- closes standard output, so the reader sees its end while sleep keeps running. The
    // unusual duration makes the pgrep pattern unique to this test.
    const std::string out = GetCommandOutput({"sh", "-c", "echo done; exec >&-; exec sleep 31.25"}, true, false, true,
                                             [&] { ASSERT_LT(++pumps, 1000) << "still waiting for the program"; },
                                             &exitCode);
    EXPECT_EQ(out, "done\n");
    // -1 marks a program that had to be ended rather than one that exited by itself.
    EXPECT_EQ(exitCode, -1);
    // pgrep exits nonzero when no process matches, so the sleeper is gone.
    EXPECT_NE(test::RunCommand({"pgrep", "-f", "sleep 31.25"}).exitCode, 0);

    GetCommandOutput({"sh", "-c", "exit 3"}, true, false, true, {}, &exitCode);
    EXPECT_EQ(exitCode, 3);
}

TEST(GetCommandOutput, PathsWithQuotesSpacesAndDollarsArePassedAsTheyAre) {
    test::TempDir dir;
    const std::string folder = dir.File("it's a \"q\" $HOME dir");
    std::filesystem::create_directory(folder);
    const std::string tool = folder + "/echo args";
    test::WriteFileBytes(tool, std::vector<uint8_t>{'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n', 'p', 'r', 'i',
                                                     'n', 't', 'f', ' ', '\'', '[', '%', 's', ']', '\'', ' ', '"',
                                                     '$', '@', '"', '\n'});
    chmod(tool.c_str(), 0755);
    // The folder name holds an apostrophe, double quotes, a space and $HOME, and the arguments
    // hold a space, a dollar sign and quotes. The expected text shows that each one reaches the
    // tool unchanged.
    EXPECT_EQ(GetCommandOutput({tool, "a b", "$x", "'q'"}), "[a b][$x]['q']");
}

TEST(ShellAndWait, ExitCodesAndStartFailures) {
    EXPECT_EQ(ShellAndWait({"true"}), 0);
    EXPECT_EQ(ShellAndWait({"sh", "-c", "exit 7"}), 7);
    // A program that cannot start yields ENOENT added to a fixed negative offset, not an exit
    // status.
    EXPECT_EQ(ShellAndWait({"/nonexistent/program"}), ENOENT - 2147221504);
}

TEST(ShellAndWait, ShortWaitsRestoreTheCaption) {
    test::RecorderHost host;
    int pumps = 0;
    host.caption = "Processing: a.swf";
    // A quick program leaves only one caption event, the given caption restored, while the pump
    // still runs at least three times.
    EXPECT_EQ(ShellAndWait({"true"}, 0, &host, "Processing: a.swf", 0, 1, [&] { ++pumps; }), 0);
    EXPECT_EQ(host.events, (std::vector<std::string>{"caption: Processing: a.swf"}));
    EXPECT_GE(pumps, 3);
    host.events.clear();
    ShellAndWait({"true"}, 0, &host, "", 0, 1);
    // With an empty caption, the resting text Progress Bar is put back.
    EXPECT_EQ(host.events, (std::vector<std::string>{"caption: Progress Bar"}));
}

TEST(ShellAndWait, LongWaitsCountAndAnEmptyBatchDividesByZero) {
    test::RecorderHost host;
    // A 7.5 second wait is long enough to show the counting caption. Afterwards the plain caption
    // returns and progress holds the start value 4.
    EXPECT_EQ(ShellAndWait({"sleep", "7.5"}, 0, &host, "Processing: m.swf", 4, 1), 0);
    EXPECT_NE(std::find(host.events.begin(), host.events.end(), "caption: Processing: m.swf, Please wait.. 0"),
              host.events.end());
    EXPECT_EQ(host.events.back(), "caption: Processing: m.swf");
    EXPECT_EQ(host.progressValue, 4);  // k = 0: the start value

    try {
        // A zero last argument, with a wait long enough to count, raises VbError 11.
        ShellAndWait({"sleep", "30"}, 0, &host, "x", 0, 0);
        FAIL();
    } catch (const VbError& e) {
        EXPECT_EQ(e.Number(), 11);  // and the program was ended, not left running
    }
    EXPECT_NE(test::RunCommand({"pgrep", "-x", "-f", "sleep 30"}).exitCode, 0);
}

}  // namespace
}  // namespace velmora
