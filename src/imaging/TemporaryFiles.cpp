#include "imaging/TemporaryFiles.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>

namespace velmora {

namespace {

// A slot is free, being filled or emptied, or holds a path.
enum SlotState : int { kFree, kBusy, kHeld };

struct Slot {
    std::atomic<int> state{kFree};
    char path[4096];
};

// One slot per file being written at once: a few per conversion.
constexpr size_t kSlots = 256;
std::array<Slot, kSlots> g_slots;

static_assert(std::atomic<int>::is_always_lock_free, "the table is read in signal handlers");

}  // namespace

TemporaryFileRecord::TemporaryFileRecord(const std::string& path) {
    if (path.size() >= sizeof(Slot::path)) return;
    for (size_t i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (!g_slots[i].state.compare_exchange_strong(expected, kBusy)) continue;
        std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
        g_slots[i].state.store(kHeld);
        m_slot = static_cast<int>(i);
        return;
    }
}

TemporaryFileRecord::~TemporaryFileRecord() {
    if (m_slot < 0) return;
    // A handler that took the slot has removed the file; the slot stays
    // taken, as the process is ending.
    int expected = kHeld;
    if (g_slots[static_cast<size_t>(m_slot)].state.compare_exchange_strong(expected, kBusy))
        g_slots[static_cast<size_t>(m_slot)].state.store(kFree);
}

void RemoveTemporaryFilesNow() noexcept {
    for (Slot& slot : g_slots) {
        int expected = kHeld;
        if (slot.state.compare_exchange_strong(expected, kBusy)) ::unlink(slot.path);
    }
}

}  // namespace velmora
