// How much memory and disk this process can still use: the machine's
// available memory, bounded by the memory limit of the control group the
// process runs in (a container's limit), and a file system's free space.
#pragma once

#include <cstdint>
#include <string>

namespace velmora {

// Bytes of memory the process can still take without swapping, being killed
// by its control group's limit or meeting its address-space limit; 0 when
// nothing can be read.
uint64_t AvailableMemory();

// Makes all threads share one heap arena, called once by each program at
// its start. A conversion's frames are made on one thread and freed on
// another; with an arena for each thread, the memory of freed frames waits
// in the arena of the thread that made them while the others take more (at
// 720p about 8 MB more at the peak).
void ShareOneHeapArena();

// The free space of the file system holding `folder` for an unprivileged
// writer; UINT64_MAX when it cannot be read.
uint64_t FreeDiskSpace(const std::string& folder);

// The memory left under a control group's limit, from the /proc/self/cgroup
// and the limit and usage files below `cgroupRoot` (normally /sys/fs/cgroup);
// UINT64_MAX without a limit. Exposed for tests.
uint64_t CgroupMemoryHeadroom(const std::string& procSelfCgroup, const std::string& cgroupRoot);

}  // namespace velmora
