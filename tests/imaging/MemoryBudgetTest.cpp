// The memory a process may still take under its control group's limit, read
// from a made-up cgroup tree.
#include <gtest/gtest.h>

#include <filesystem>

#include "imaging/MemoryBudget.h"
#include "support/TestSupport.h"

namespace velmora {
namespace {

// Creates the parent folders first, because the cases name files several levels deep under the
// temporary root.
void WriteText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    test::WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

TEST(CgroupMemoryHeadroom, TheTightestLimitOfTheGroupAndItsParents) {
    struct Case {
        const char* name;
        const char* selfCgroup;
        std::vector<std::pair<const char*, const char*>> files;  // under the cgroup root
        uint64_t headroom;
    };
    // Headroom is limit minus usage: 4294967296 - 1073741824 = 3221225472. With "max" at the
    // group, the parent's 1000 - 400 = 600 is used. Usage above the limit gives 0 rather than
    // wrapping. The v1 group path comes from the memory line, under memory/. The huge v1 limit and
    // missing files both give UINT64_MAX.
    const Case cases[] = {
        {"v2 limit", "0::/box/job\n", {{"box/job/memory.max", "4294967296\n"}, {"box/job/memory.current", "1073741824\n"}},
         3221225472},
        {"v2 no limit here, one above",
         "0::/box/job\n",
         {{"box/job/memory.max", "max\n"}, {"box/job/memory.current", "100\n"}, {"box/memory.max", "1000\n"},
          {"box/memory.current", "400\n"}},
         600},
        {"v2 over the limit", "0::/a\n", {{"a/memory.max", "100\n"}, {"a/memory.current", "150\n"}}, 0},
        {"v1 memory controller",
         "5:cpu:/x\n4:memory:/box\n",
         {{"memory/box/memory.limit_in_bytes", "2000\n"}, {"memory/box/memory.usage_in_bytes", "500\n"}},
         1500},
        {"v1 unlimited", "4:memory:/box\n",
         {{"memory/box/memory.limit_in_bytes", "9223372036854771712\n"}, {"memory/box/memory.usage_in_bytes", "5\n"}},
         UINT64_MAX},
        {"no group files", "0::/nowhere\n", {}, UINT64_MAX},
    };
    for (const Case& c : cases) {
        // Each case gets its own directory, so files from one case cannot reach the next.
        test::TempDir dir;
        WriteText(dir.File("self"), c.selfCgroup);
        for (const auto& [file, text] : c.files) WriteText(dir.File("root/" + std::string(file)), text);
        // The first path stands for the process's own cgroup listing and the second for the cgroup
        // root.
        EXPECT_EQ(CgroupMemoryHeadroom(dir.File("self"), dir.File("root")), c.headroom) << c.name;
    }
    // This reads the real machine, so only a positive result can be checked.
    EXPECT_GT(AvailableMemory(), 0u);
}

}  // namespace
}  // namespace velmora
