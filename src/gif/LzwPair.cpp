// Two frames encoded side by side: the pair loop and its driver.
#include <algorithm>

#include "gif/LzwLane.h"
#include "imaging/cDIB.h"

namespace velmora {

using namespace lzw;

#if defined(__x86_64__)
// The fast loop for two frames at once, one pixel of each in turn at the same
// place: each lookup waits for the one before it in its own frame, so the
// two frames' lookups overlap. Written by hand so that both frames' state
// stays in registers, as a compiler's allocation of it does not. Each half
// is the fast loop's step (see RunFast), except that it stops at any pixel
// with the width about to change, not only at a miss, and it fetches the
// next pixel's miss slot as that loop does.
//
// Runs from both lanes' position (the same) up to the row's last pixel
// (whose next pixel lies outside the row). Returns 0 there, 1 when the first
// lane stopped (neither lane took the pixel), 2 when the second did (the
// first took it). The codes are listed by their nextFreeCode in the encoder's
// pair list and written after.
int GifLzwEncoder::RunPair(Lane& a, Lane& b, uint32_t* memory) {
    const int32_t width = a.width;
    if (a.x >= width - 1) return 0;
    const uint8_t* pa = a.Row() + (width - 1);
    const uint8_t* pb = b.Row() + (width - 1);
    int64_t i = static_cast<int64_t>(a.x) - (width - 1);
    uint32_t ea = static_cast<uint32_t>(a.ent), eb = static_cast<uint32_t>(b.ent);
    uint32_t na = static_cast<uint32_t>(a.nextFreeCode), nb = static_cast<uint32_t>(b.nextFreeCode);
    const uint32_t ga = a.generation << kGenerationShift, gb = b.generation << kGenerationShift;
    const uint32_t tha = static_cast<uint32_t>(a.writer->WidthThreshold());
    const uint32_t thb = static_cast<uint32_t>(b.writer->WidthThreshold());
    int which = 0;
    uint32_t x, e, f, t;
    uintptr_t h;  // the home slot's address less twice the prefix's slots
    // The table of b lies kFastSlots slots after a's; the codes, keys by code
    // and looks of each lane lie at their offsets (kPairCodesOffset,
    // kDefinedOffset, kLooksOffset), b's 4096 codes, 4096 keys and 512 looks
    // after a's, each lane's looks plus 4096 256 slots after its looks.
    //
    // A lane's step: the pixel, its home slot and the entry there. Found at
    // home, or an empty home: as the fast loop. Any other entry: PROBE (out
    // of the loop's way) walks on from the home slot as Step does: a key
    // away from its home is found by its code's key; an empty slot takes the
    // new string, marked away, with its key. Either way the step goes on at
    // GO_ON. A width about to change or a home-0 key stops the loop at STOP.
    // The pixel's part of the home's address is made as soon as the pixel is
    // read, and the load adds the prefix itself; whether the key was found
    // is one comparison of the entry with the look plus 4096 (see
    // kGenerationShift), which a key found at home alone passes among the
    // entries that get this far: between one lookup and the next lie the
    // load, that comparison and the choice of the next prefix.
#define VELMORA_LANE(PIXELS, ENT, NEXT, LOOKS, THRESHOLD, TABLE, CODES, STOP, PROBE, GO_ON)                    \
    "movzbl (%[" PIXELS "],%[i]), %[x]\n\t"                                                                     \
    "mov %c[spread](%[mem],%q[x],4), %k[h]\n\t"                                                                 \
    "lea (%[mem],%[h],4), %[h]\n\t"                                                                             \
    "mov " TABLE "(%[h],%q[" ENT "],8), %[e]\n\t"                                                                \
    "mov " LOOKS "(%[mem],%q[x],4), %[f]\n\t"                                                                    \
    "xor %[e], %[f]\n\t"                                                                                        \
    "cmp %[" THRESHOLD "], %[" NEXT "]\n\t"                                                                     \
    "jae " STOP "f\n\t"                                                                                         \
    "mov %[x], %[t]\n\t"                                                                                        \
    "shl $4, %[t]\n\t"                                                                                          \
    "cmp %[" ENT "], %[t]\n\t"                                                                                  \
    "je " STOP "f\n\t"                                                                                          \
    "lea -4096(%q[f]), %[t]\n\t"                                                                                \
    "cmp $0x1FF000, %[t]\n\t"                                                                                   \
    "jb " PROBE "f\n\t"                                                                                         \
    "movw %w[" ENT "], " CODES "(%[mem],%q[" NEXT "],2)\n\t"                                                    \
    "mov %[f], %[t]\n\t"                                                                                        \
    "xor %[e], %[t]\n\t"                                                                                        \
    "or %[" NEXT "], %[t]\n\t"                                                                                  \
    "cmp $0x200000, %[f]\n\t"                                                                                   \
    "cmovb %[e], %[t]\n\t"                                                                                      \
    "mov %[t], " TABLE "(%[h],%q[" ENT "],8)\n\t"                                                                \
    "sbb $-1, %[" NEXT "]\n\t"                                                                                  \
    "movzbl 1(%[" PIXELS "],%[i]), %[t]\n\t"                                                                    \
    "mov %c[spread](%[mem],%q[t],4), %[t]\n\t"                                                                  \
    "lea (%q[t],%q[x],2), %[t]\n\t"                                                                             \
    "prefetcht0 " TABLE "(%[mem],%q[t],4)\n\t"                                                                   \
    "mov %[x], %[" ENT "]\n\t"                                                                                  \
    "cmp " LOOKS "+1024(%[mem],%q[x],4), %[e]\n\t"                                                               \
    "cmovb %[f], %[" ENT "]\n"                                                                                  \
    GO_ON ":\n\t"
#define VELMORA_PROBE(ENT, NEXT, GEN, LOOKS, TABLE, CODES, DEFINED, PROBE, GO_ON, NEXT_SLOT, EMPTY)            \
    PROBE ":\n\t"                                                                                               \
    "mov %[x], %[t]\n\t"                                                                                        \
    "shl $12, %[t]\n\t"                                                                                         \
    "or %[" ENT "], %[t]\n\t"                                                                                  \
    "lea (%[h],%q[" ENT "],8), %[h]\n"                                                                          \
    NEXT_SLOT ":\n\t"                                                                                           \
    "add $4, %[h]\n\t"                                                                                          \
    "mov " TABLE "(%[h]), %[e]\n\t"                                                                              \
    "mov %[e], %[f]\n\t"                                                                                        \
    "xor %[" GEN "], %[f]\n\t"                                                                                  \
    "cmp $0x1FFFFF, %[f]\n\t"                                                                                   \
    "ja " EMPTY "f\n\t"                                                                                         \
    "bt $20, %[e]\n\t"                                                                                          \
    "jnc " NEXT_SLOT "b\n\t"                                                                                    \
    "and $0xFFF, %[f]\n\t"                                                                                      \
    "cmp " DEFINED "(%[mem],%q[f],4), %[t]\n\t"                                                                  \
    "jne " NEXT_SLOT "b\n\t"                                                                                    \
    "mov %[f], %[" ENT "]\n\t"                                                                                  \
    "jmp " GO_ON "b\n"                                                                                          \
    EMPTY ":\n\t"                                                                                               \
    "movw %w[" ENT "], " CODES "(%[mem],%q[" NEXT "],2)\n\t"                                                    \
    "mov %[t], " DEFINED "(%[mem],%q[" NEXT "],4)\n\t"                                                           \
    "mov " LOOKS "(%[mem],%q[x],4), %[f]\n\t"                                                                    \
    "or %[" NEXT "], %[f]\n\t"                                                                                  \
    "or $0x100000, %[f]\n\t"                                                                                    \
    "mov %[f], " TABLE "(%[h])\n\t"                                                                              \
    "inc %[" NEXT "]\n\t"                                                                                       \
    "mov %[x], %[" ENT "]\n\t"                                                                                  \
    "jmp " GO_ON "b\n\t"
    asm volatile("1:\n\t"
                 VELMORA_LANE("pa", "ea", "na", "%c[looksA]", "tha", "0", "%c[codesA]", "8", "3", "4")
                 VELMORA_LANE("pb", "eb", "nb", "%c[looksA]+2048", "thb", "%c[tableB]", "%c[codesA]+8192", "7", "5", "6")
                 "inc %[i]\n\t"
                 "jnz 1b\n\t"
                 "jmp 9f\n"
                 VELMORA_PROBE("ea", "na", "ga", "%c[looksA]", "0", "%c[codesA]", "%c[definedA]", "3", "4", "2", "10")
                 VELMORA_PROBE("eb", "nb", "gb", "%c[looksA]+2048", "%c[tableB]", "%c[codesA]+8192", "%c[definedA]+16384", "5", "6", "2", "11")
                 "8:\n\t"
                 "movl $1, %[which]\n\t"
                 "jmp 9f\n"
                 "7:\n\t"
                 "movl $2, %[which]\n"
                 "9:\n"
                 : [i] "+r"(i), [ea] "+r"(ea), [eb] "+r"(eb), [na] "+r"(na), [nb] "+r"(nb), [x] "=&r"(x),
                   [h] "=&r"(h), [e] "=&r"(e), [f] "=&r"(f), [t] "=&r"(t), [which] "+m"(which)
                 : [pa] "r"(pa), [pb] "r"(pb), [mem] "r"(memory), [ga] "m"(ga), [gb] "m"(gb), [tha] "m"(tha),
                   [thb] "m"(thb), [tableB] "i"(kFastSlots * 4), [spread] "i"(kSpreadOffset * 4),
                   [looksA] "i"(kLooksOffset * 4),
                   [codesA] "i"(kPairCodesOffset * 4),
                   [definedA] "i"(kDefinedOffset * 4)
                 : "cc", "memory");
#undef VELMORA_PROBE
#undef VELMORA_LANE
    const auto* codes = reinterpret_cast<const uint16_t*>(memory + kPairCodesOffset);
    a.writer->PutRun(codes + a.nextFreeCode, static_cast<int32_t>(na) - a.nextFreeCode);
    b.writer->PutRun(codes + 4096 + b.nextFreeCode, static_cast<int32_t>(nb) - b.nextFreeCode);
    a.ent = static_cast<int32_t>(ea);
    b.ent = static_cast<int32_t>(eb);
    a.nextFreeCode = static_cast<int32_t>(na);
    b.nextFreeCode = static_cast<int32_t>(nb);
    const int32_t at = static_cast<int32_t>(i + (width - 1));
    a.x = at + (which == 2 ? 1 : 0);
    b.x = at;
    return which;
}
#else
int GifLzwEncoder::RunPair(Lane&, Lane&, uint32_t*) { return 0; }
#endif

void GifLzwEncoder::EncodeFramePair(std::vector<uint8_t>& outA, const cDIB& a, std::vector<uint8_t>& outB,
                                    const cDIB& b, int initBits) {
#if defined(__x86_64__)
    constexpr bool kPairLoop = true;
#else
    constexpr bool kPairLoop = false;
#endif
    if (!kPairLoop || a.BPP() != 8 || b.BPP() != 8 || a.IsEmpty() || b.IsEmpty() || a.Width() != b.Width() ||
        a.Height() != b.Height()) {
        EncodeFrame(outA, a, initBits, false);
        EncodeFrame(outB, b, initBits, false);
        return;
    }
    Lane& first = LaneOf(0);
    Lane& second = LaneOf(1);
    first.Start(a, initBits, false, false);
    second.Start(b, initBits, false, false);
    // Both lanes stand at the same place here; a pixel the pair loop leaves
    // goes by Step, in the lane that has not taken it.
    while (!first.Done() && !first.exact && !second.exact) {
        if (RunPair(first, second, m_fast.get()) != 2) first.Step();
        second.Step();
    }
    first.EncodeRest();
    second.EncodeRest();
    first.Finish(outA);
    second.Finish(outB);
}

}  // namespace velmora
