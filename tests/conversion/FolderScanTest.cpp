/*
 * Exercises the folder walkers on real temporary trees. GetSubDirectories2016 grows a list of
 * folders in place, and ScanFolderTree returns the matching files under a root. ListFiles,
 * FileAttributes, IsExistingFile and HasUnusableCharacters are checked on their own. A
 * RecorderHost collects events and pump calls, so the tests can show that skipped entries are not
 * reported.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "RecorderHost.h"
#include "conversion/FolderScan.h"
#include "support/TestSupport.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Makes a one-byte file at p.
void Touch(const fs::path& p) { test::WriteFileBytes(p.string(), {'x'}); }

TEST(FolderScan, BreadthFirstInNameOrder) {
    test::TempDir dir;
    const fs::path a = dir.Path() / "A";
    for (const char* sub : {"B/C", "D/E", "B2"}) fs::create_directories(a / sub);
    std::vector<std::string> folders = {a.string() + "/"};
    test::RecorderHost host;
    int pumps = 0;
    host.onPump = [&] { ++pumps; };
    // The list starts with the root and is extended in place, with each entry ending in a slash.
    GetSubDirectories2016(folders, true, host);
    const std::string root = a.string();
    // Folders come one level at a time with names sorted: B, B2, D, then their children B/C and
    // D/E.
    EXPECT_EQ(folders, (std::vector<std::string>{root + "/", root + "/B/", root + "/B2/", root + "/D/", root + "/B/C/",
                                                 root + "/D/E/"}));
    EXPECT_GT(pumps, 0);
    EXPECT_TRUE(host.events.empty());

    std::vector<std::string> flat = {root + "/"};
    GetSubDirectories2016(flat, false, host);
    EXPECT_EQ(flat.size(), 4u);  // without recursion: the start and its children
}

TEST(FolderScan, FiltersNamesAttributesAndLinks) {
    test::TempDir dir;
    const fs::path a = dir.Path() / "A";
    fs::create_directories(a / "sub");
    for (const char* f : {"clip.avi", "LOUD.AVI", "~temp.avi", "notes.txt", "sub/deep.avi", ".hidden.avi", ".locked.avi"})
        Touch(a / f);
    chmod((a / ".locked.avi").c_str(), 0444);  // hidden and read-only: value 35, kept
    fs::create_directory_symlink(a, a / "loop");       // a link back up the tree is not followed
    fs::create_directory_symlink(a / "sub", a / "alias");
    fs::create_directory(a / "bad\x01name");           // an unusable folder name is skipped
    Touch(a / "bad\x01name" / "x.avi");
    test::RecorderHost host;
    // Only .avi names match, in any case. The ~ name, the hidden file, both folder links and the
    // badly named folder are left out, so deep.avi appears once.
    const auto files = ScanFolderTree(a.string(), "*.avi", host);
    const std::string r = a.string();
    // A folder's own files come before its subfolders' files. Names are sorted by byte value: dot,
    // then capital L, then lower-case c.
    EXPECT_EQ(files, (std::vector<std::string>{r + "/.locked.avi", r + "/LOUD.AVI", r + "/clip.avi", r + "/sub/deep.avi"}));
    EXPECT_EQ(ScanFolderTree(a.string() + "/sub/", "*.*", host), (std::vector<std::string>{r + "/sub/deep.avi"}));
    // The hidden file scores 34 and is dropped, while the hidden read-only one scores 35 and is
    // kept, so the filter is not on the hidden bit alone.
    EXPECT_EQ(FileAttributes((a / ".hidden.avi").string()), 34);
    EXPECT_EQ(FileAttributes((a / ".locked.avi").string()), 35);
    EXPECT_EQ(FileAttributes((a / "sub").string()), 16);
    EXPECT_EQ(FileAttributes((a / "loop").string()) & 1024, 1024);
    // A path that does not exist gives -1.
    EXPECT_EQ(FileAttributes((a / "none").string()), -1);
}

TEST(FolderScan, UnreadableFoldersAreDroppedSilently) {
    // Permission bits do not stop root, so the scan runs in a child process
    // that has become an unprivileged user (nobody) when the test runs as root.
    test::TempDir dir;
    const fs::path a = dir.Path() / "A";
    fs::create_directories(a / "closed" / "inner");
    fs::create_directories(a / "open");
    Touch(a / "closed" / "inner" / "x.avi");
    Touch(a / "open" / "y.avi");
    // The parents stay open so the unprivileged user can reach open/y.avi; only closed is shut.
    for (const fs::path& p : {dir.Path(), a, a / "open"}) chmod(p.c_str(), 0755);
    chmod((a / "open" / "y.avi").c_str(), 0644);
    chmod((a / "closed").c_str(), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The group must be dropped first, because after setuid a non-root user can no longer
        // change its group. Exit code 3 signals that the switch failed.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        test::RecorderHost host;
        const std::vector<std::string> found = ScanFolderTree(a.string(), "*.*", host);
        const bool ok = found == std::vector<std::string>{(a / "open" / "y.avi").string()} && host.events.empty();
        // _exit ends the child without running cleanup that belongs to the parent's test process.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Permissions are restored before any assertion, so the temporary folder can be removed even
    // when the check fails.
    chmod((a / "closed").c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: wrong result, 3: could not become nobody";
}

TEST(FolderScan, ListFilesAndNameTests) {
    test::TempDir dir;
    for (const char* f : {"b.AVI", "a.avi", "c.swf", "noext"}) Touch(dir.Path() / f);
    fs::create_directory(dir.Path() / "folder.avi");
    // Bare names come back sorted, matched in any case; the folder named folder.avi is not listed.
    EXPECT_EQ(ListFiles(dir.Path().string(), "*.avi"), (std::vector<std::string>{"a.avi", "b.AVI"}));
    // *.* also matches a name with no dot.
    EXPECT_EQ(ListFiles(dir.Path().string(), "*.*"), (std::vector<std::string>{"a.avi", "b.AVI", "c.swf", "noext"}));
    EXPECT_TRUE(ListFiles(dir.File("missing"), "*.*").empty());
    EXPECT_TRUE(IsExistingFile(dir.File("a.avi")));
    EXPECT_FALSE(IsExistingFile(dir.File("folder.avi")));
    const std::pair<std::string, bool> names[] = {{"clip.avi", false}, {"caf\xC3\xA9.avi", false},
                                                  {"what?.avi", true},  {"tab\t.avi", true},
                                                  {"\x7F", true},       {"\xC2\x85", true},  // U+0085
                                                  {"\xC3", true},       {"\xFF\xFE", true}};
    // Accented UTF-8 text is accepted. A question mark, tab, DEL, the C1 control and malformed
    // UTF-8 are all unusable.
    for (const auto& [name, unusable] : names) EXPECT_EQ(HasUnusableCharacters(name), unusable) << name;
}

}  // namespace
}  // namespace velmora
