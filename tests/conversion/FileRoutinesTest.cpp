/*
 * Pins the path helpers and file-system tests in FileRoutines with table cases. It also covers how
 * DeleteTempFile treats read-only files, missing files and folders.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "conversion/FileRoutines.h"
#include "support/TestSupport.h"

namespace velmora {
namespace {

TEST(FileRoutines, PathParts) {
    const std::tuple<const char*, const char*, const char*> names[] = {
        {"/v/my.clip.avi", "my.clip.avi", "/v/"}, {"clip.avi", "clip.avi", ""}, {"/", "", "/"}, {"", "", ""}};
    // The name is what follows the last slash, and the folder keeps that slash; a path with no
    // slash has an empty folder.
    for (const auto& [path, name, folder] : names) {
        EXPECT_EQ(FileNameOf(path), name) << path;
        EXPECT_EQ(FolderOf(path), folder) << path;
    }
    const std::pair<const char*, const char*> stripped[] = {
        {"my.clip.avi", "my.clip"}, {".avi", ".avi"}, {"clip", "clip"}, {"a.b.c", "a.b"}, {"", ""}, {"x.", "x"}};
    // Only the last dot and what follows it are removed, but a leading dot is not an extension:
    // .avi stays whole, while x. loses its dot.
    for (const auto& [name, base] : stripped) EXPECT_EQ(StripExtension(name), base) << name;
}

TEST(FileRoutines, CollapseSeparators) {
    const std::pair<const char*, const char*> cases[] = {
        {"/out//clip.", "/out/clip."}, {"///srv/share//x", "/srv/share/x"}, {"a///b", "a//b"},
        {"/plain/path", "/plain/path"}, {"////", "/"}, {"rel//x", "rel/x"}};
    // The cases use forward slashes and pin exact results, including a relative a///b shrinking
    // only to a//b.
    for (const auto& [in, out] : cases) EXPECT_EQ(CollapseBackslashes(in), out) << in;
}

TEST(FileRoutines, FolderAndPresenceTests) {
    test::TempDir dir;
    test::WriteFileBytes(dir.File("f"), {1});
    EXPECT_TRUE(IsFolder("/"));
    EXPECT_TRUE(IsFolder(dir.Path().string()));
    EXPECT_FALSE(IsFolder(dir.File("f")));
    EXPECT_FALSE(IsFolder(dir.File("missing")));
    EXPECT_FALSE(IsFolder(""));
    EXPECT_TRUE(FileIsPresent(dir.File("f")));
    EXPECT_FALSE(FileIsPresent(dir.File("missing")));
}

TEST(FileRoutines, DeleteTempFileForcesAndIgnoresFailures) {
    test::TempDir dir;
    const std::string locked = dir.File("locked");
    test::WriteFileBytes(locked, {1});
    chmod(locked.c_str(), 0444);
    int pumps = 0;
    // The file is read-only yet still removed, and the pump is called once.
    DeleteTempFile(locked, [&] { ++pumps; });
    EXPECT_FALSE(std::filesystem::exists(locked));
    EXPECT_EQ(pumps, 1);
    DeleteTempFile(dir.File("missing"));  // nothing happens, nothing is reported
    std::filesystem::create_directory(dir.File("sub"));
    // A folder is left in place.
    DeleteTempFile(dir.File("sub"));
    EXPECT_TRUE(std::filesystem::exists(dir.File("sub")));
}

}  // namespace
}  // namespace velmora
