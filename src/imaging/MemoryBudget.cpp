#include "imaging/MemoryBudget.h"

#include <malloc.h>
#include <sys/resource.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace velmora {

namespace {

// The number in a control-group file; nullopt-like UINT64_MAX for "max" or
// a missing file.
uint64_t ReadNumber(const std::string& path) {
    std::ifstream in(path);
    std::string text;
    if (!(in >> text) || text == "max") return UINT64_MAX;
    try {
        return std::stoull(text);
    } catch (const std::exception&) {
        return UINT64_MAX;
    }
}

// The headroom of one group folder and every group above it: the tightest
// limit minus that group's usage.
uint64_t Headroom(const std::string& root, std::string group, const char* limitFile, const char* usageFile) {
    uint64_t headroom = UINT64_MAX;
    for (;;) {
        const std::string folder = root + group;
        const uint64_t limit = ReadNumber(folder + "/" + limitFile);
        const uint64_t usage = ReadNumber(folder + "/" + usageFile);
        // cgroup v1 writes a huge page-aligned number for "no limit".
        if (limit < (uint64_t{1} << 60) && usage != UINT64_MAX) headroom = std::min(headroom, limit > usage ? limit - usage : 0);
        if (group.empty() || group == "/") break;
        group = group.substr(0, group.find_last_of('/'));
    }
    return headroom;
}

// What an address-space limit (ulimit -v) leaves: the limit less the address
// space taken so far; UINT64_MAX without a limit.
uint64_t AddressSpaceHeadroom() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
    std::ifstream status("/proc/self/status");
    std::string key;
    uint64_t used = 0;
    while (status >> key) {
        if (key == "VmSize:") {
            status >> used;
            used *= 1024;
            break;
        }
        status.ignore(4096, '\n');
    }
    return limit.rlim_cur > used ? limit.rlim_cur - used : 0;
}

}  // namespace

uint64_t CgroupMemoryHeadroom(const std::string& procSelfCgroup, const std::string& cgroupRoot) {
    std::ifstream in(procSelfCgroup);
    uint64_t headroom = UINT64_MAX;
    for (std::string line; std::getline(in, line);) {
        // "hierarchy:controllers:path": "0::/path" for v2, "N:memory:/path" for v1.
        const auto first = line.find(':');
        const auto second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string group = line.substr(second + 1);
        if (controllers.empty()) {
            headroom = std::min(headroom, Headroom(cgroupRoot, group, "memory.max", "memory.current"));
        } else if (("," + controllers + ",").find(",memory,") != std::string::npos) {
            headroom = std::min(headroom,
                                Headroom(cgroupRoot + "/memory", group, "memory.limit_in_bytes", "memory.usage_in_bytes"));
        }
    }
    return headroom;
}

void ShareOneHeapArena() { ::mallopt(M_ARENA_MAX, 1); }

uint64_t AvailableMemory() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    uint64_t kib = 0, available = 0;
    while (meminfo >> key >> kib) {
        if (key == "MemAvailable:") {
            available = kib * 1024;
            break;
        }
        meminfo.ignore(256, '\n');
    }
    const uint64_t headroom =
        std::min(CgroupMemoryHeadroom("/proc/self/cgroup", "/sys/fs/cgroup"), AddressSpaceHeadroom());
    if (available == 0) return headroom == UINT64_MAX ? 0 : headroom;
    return std::min(available, headroom);
}

uint64_t FreeDiskSpace(const std::string& folder) {
    struct statvfs fs {};
    if (::statvfs(folder.c_str(), &fs) != 0) return UINT64_MAX;
    return static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
}

}  // namespace velmora
