#include "gif/GifLzwEncoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "gif/GifLzwDecoder.h"
#include "gif/Interlace.h"
#include "gif/LzwLane.h"
#include "imaging/cDIB.h"

namespace velmora {

using namespace lzw;

namespace {

// Rows in the order the encoder reads them: top to bottom, or the four GIF
// interlace passes.
void RowOrder(std::vector<int32_t>& rows, int32_t height, bool interlaced) {
    rows.clear();
    if (!interlaced) {
        for (int32_t y = 0; y < height; ++y) rows.push_back(y);
        return;
    }
    for (int pass = 0; pass < 4; ++pass)
        for (int32_t y = kInterlaceStart[pass]; y < height; y += kInterlaceStep[pass]) rows.push_back(y);
}

// The fast road's state that its loop keeps in registers.
struct FastRun {
    uint32_t* table;
    uint16_t* codes;  // the codes the loop writes, in order, all at one width
    int32_t nextFreeCode;
    int32_t threshold;  // a miss with nextFreeCode here or above is a rare event
    int32_t ent;
    uint32_t generation;  // shifted into place
};

// Encodes row[x..width) on the fast road until a pixel needs the careful
// code: a long probe, a width change, a full table, or a key whose home
// slot in the 5003-slot table is 0. Returns the position of that pixel, or
// width; the codes written are in r.codes, count of them.
__attribute__((noinline)) int32_t RunFast(FastRun& r, const uint8_t* row, int32_t x, int32_t width, int32_t& count) {
    uint32_t* const table = r.table;
    uint16_t* codes = r.codes;
    uint32_t nextFreeCode = static_cast<uint32_t>(r.nextFreeCode);
    uint32_t ent = static_cast<uint32_t>(r.ent);
    const uint32_t threshold = static_cast<uint32_t>(r.threshold);
    const uint32_t generation = r.generation;
    const uint8_t* pixel = row + x;
    const uint8_t* const end = row + width;
    const uint8_t* const last = end - 1;
    for (; pixel != end; ++pixel) {
        const uint32_t p = *pixel;
        // Where the next pixel's string is looked up if this one ends a
        // string: fetched now, before this lookup says whether it does.
        __builtin_prefetch(table + kSpread.value[*std::min(pixel + 1, last)] + 2 * static_cast<size_t>(p));
        const uint32_t look = generation | p << 12;
        uint32_t* home = table + kSpread.value[p];
        // Kept as one pointer, so that the prefix is added by the load itself.
        asm("" : "+r"(home));
        const uint32_t entry = home[2 * static_cast<size_t>(ent)];
        const uint32_t found = entry ^ look;  // the code when below 4096
        // Bitwise, not short-circuit: whether the string goes on must not
        // become a branch, which would mispredict at every string's end.
        const uint32_t hit = found < 4096;
        const uint32_t miss = found >> kGenerationShift != 0;
        const uint32_t rare = miss & (static_cast<uint32_t>(nextFreeCode >= threshold) | static_cast<uint32_t>((p << 4) == ent));
        if ((hit | miss) == 0 || rare != 0) [[unlikely]]
            break;
        // Missed: the prefix is written and the string defined. Found: the
        // table keeps its entry and nothing is written.
        const uint32_t missMask = 0u - miss;
        *codes = static_cast<uint16_t>(ent);
        codes += miss;
        home[2 * static_cast<size_t>(ent)] = ((look | nextFreeCode) & missMask) | (entry & ~missMask);
        nextFreeCode += miss;
        ent = __builtin_expect_with_probability(hit, 1, 0.5) ? found : p;
    }
    r.nextFreeCode = static_cast<int32_t>(nextFreeCode);
    r.ent = static_cast<int32_t>(ent);
    count = static_cast<int32_t>(codes - r.codes);
    return static_cast<int32_t>(pixel - row);
}

}  // namespace

namespace lzw {

void PutSubBlocks(std::vector<uint8_t>& out, const uint8_t* stream, size_t size, size_t block) {
    out.reserve(out.size() + size + size / block + 1);
    for (size_t at = 0; at < size; at += block) {
        const size_t n = std::min(block, size - at);
        out.push_back(static_cast<uint8_t>(n));
        out.insert(out.end(), stream + at, stream + at + n);
    }
}

}  // namespace lzw

void GifLzwEncoder::UseFullSubBlocks(std::vector<uint8_t>& data) {
    const std::vector<uint8_t> stream = JoinSubBlocks(data);
    data.clear();
    PutSubBlocks(data, stream.data(), stream.size(), 255);
}

// The classic hashed LZW compressor. A string is known by its prefix code and
// its last pixel, combined into one key (pixel << 12 | prefix). The key's
// home slot is (pixel << 4) XOR prefix in a 5003-slot open-addressed table;
// collisions probe backwards with the secondary step 5003 - slot. A probe
// ends at the first slot holding a key of 0 or less: an empty slot, or
// the string "pixel 0 after code 0", whose key is 0 and which is then
// overwritten like an empty slot. That detail, like the probe order, fixes the
// output bytes. The table is cleared at the start and when all 4096 codes are
// taken, after a clear code written at 12 bits.
//
// The output depends only on which strings a lookup finds and the codes it
// finds for them; codes are handed out in order whatever the slots. So the
// hashed table behaves like a plain dictionary, except in one case: key 0
// stops every probe that reaches it, and it can lie on another key's probe
// path only when it did not get its home slot 0. Every probe path visits
// (k + 1) x home mod 5003 and so reaches slot 0 only after 5002 probes, more
// than the table can ever need; the keys whose home slot is 0 are key 0 and
// pixel p after code 16 p. Key 0 is therefore displaced only when it is
// defined after one of those took slot 0.
//
// The fast road keeps the dictionary in a sparse table (65536 homes, short
// linear probes) and notes which home-0 key took slot 0. Its loop has no
// branch on whether a string goes on: a found code or the pixel becomes the
// prefix by selection, the new definition is written or not by masks, and the
// codes go to a list that is packed into bits after the loop, at the width
// the loop never changes. Only rare events branch: a long probe, a
// change of code width, a full table, a home-0 key. When key 0 is about to
// be displaced, the 5003-slot table is rebuilt by replaying the definitions
// since the last clear, and the literal algorithm takes over until the next.
// Two frames can take the fast road side by side (LzwPair.cpp), each in a
// lane of its own.

// Room for the codes of `count` pixels: every pixel ends at most one code,
// plus a clear code per 3838 codes, the first clear and the end code, 12
// bits each at most; and the eight-byte stores of the writer run up to seven
// bytes past the end.
void GifLzwEncoder::Lane::MakeRoom(size_t count) {
    const size_t maxCodes = count + count / 3838 + 4;
    if (packedSize < maxCodes * 3 / 2 + 16) {
        // The size is taken only once the buffer is there: an allocation
        // that fails leaves the encoder as it was.
        packed.reset();
        packedSize = 0;
        packed.reset(new uint8_t[maxCodes * 3 / 2 + 16]);
        packedSize = maxCodes * 3 / 2 + 16;
    }
}

// Empties the lane's fast table by starting a new generation, clearing the
// memory first when it holds something else or the generations have run out.
uint32_t GifLzwEncoder::Lane::NewGeneration() {
    if (generation == kNoGeneration || generation == 0) {
        std::fill_n(fast, kFastSlots, kClearedSlot);
        generation = kNoGeneration;
    }
    --generation;
    for (uint32_t p = 0; p < 256; ++p) {
        looks[p] = generation << kGenerationShift | p << 12;
        looks[256 + p] = looks[p] + 4096;
    }
    return generation;
}

GifLzwEncoder::GifLzwEncoder() = default;
GifLzwEncoder::~GifLzwEncoder() = default;

GifLzwEncoder::Lane& GifLzwEncoder::LaneOf(int k) {
    if (!m_fast) {  // before any lane, which points into it
        m_fast.reset(new uint32_t[kFastMemory]);
        std::copy_n(kSpread.value, 256, m_fast.get() + kSpreadOffset);
    }
    if (!m_lanes[k]) {
        m_lanes[k] = std::make_unique<Lane>();
        m_lanes[k]->fast = m_fast.get() + static_cast<size_t>(k) * kFastSlots;
        m_lanes[k]->defined = m_fast.get() + kDefinedOffset + static_cast<size_t>(k) * 4096;
        m_lanes[k]->looks = m_fast.get() + kLooksOffset + static_cast<size_t>(k) * 512;
    }
    return *m_lanes[k];
}

void GifLzwEncoder::EncodeFrame(std::vector<uint8_t>& out, const cDIB& image, int initBits, bool interlaced) {
    Encode(out, image, initBits, interlaced, false);
}

void GifLzwEncoder::EncodeFrameLiterally(std::vector<uint8_t>& out, const cDIB& image, int initBits, bool interlaced) {
    Encode(out, image, initBits, interlaced, true);
}

// Where key lies in the literal table (found), or where its probe stops: an
// empty slot, or one holding key 0, which is overwritten like an empty one.
int32_t GifLzwEncoder::Lane::LiteralFind(uint32_t key, bool& found) const {
    int32_t slot = static_cast<int32_t>(((key >> 12) << 4) ^ (key & 0xFFF));
    uint32_t entry = slots[slot];
    found = (entry & kKeyMask) == key && entry != kEmpty;
    if (found || entry == kEmpty) return slot;
    const int32_t step = slot == 0 ? 1 : kHashSize - slot;
    do {
        slot -= step;
        if (slot < 0) slot += kHashSize;
        entry = slots[slot];
        found = (entry & kKeyMask) == key && entry != kEmpty;
        if (found) return slot;
    } while (entry != kEmpty && (entry & kKeyMask) != 0);
    return slot;
}

void GifLzwEncoder::Lane::LiteralInsert(uint32_t key, int32_t code) {
    bool found = false;
    slots[LiteralFind(key, found)] = key | static_cast<uint32_t>(code) << 20;
}

void GifLzwEncoder::Lane::Start(const cDIB& image, int initBits, bool interlaced, bool literalOnly) {
    bits = image.lpBits();
    width = image.Width();
    stride = image.BytesPerScanline();
    RowOrder(rowOrder, image.Height(), interlaced);
    clearCode = 1 << (initBits - 1);
    nextFreeCode = clearCode + 2;
    MakeRoom(static_cast<size_t>(width) * static_cast<size_t>(image.Height()));
    writer.emplace(packed.get(), initBits);
    // In the literal mode the 5003-slot table decides; in the fast mode the
    // sparse table does.
    literal = exact = literalOnly;
    keepFull = false;
    slot0Key = -1;
    if (codes.size() < static_cast<size_t>(width)) codes.resize(static_cast<size_t>(width));
    NewGeneration();
    slots.fill(kEmpty);
    writer->Emit(clearCode, nextFreeCode);
    row = 0;
    x = 0;
    ent = Row()[0];
    Advance();
}

void GifLzwEncoder::Lane::ClearTables() {
    if (exact) slots.fill(kEmpty);
    NewGeneration();
    exact = literal;
    slot0Key = -1;
    nextFreeCode = clearCode + 2;
    writer->ClearPending();
    writer->Emit(clearCode, nextFreeCode);
}

// The fast loop from the position on: false when it ran to the row's end
// (the position is then the next row's start), true when it stopped on a
// pixel that needs Step.
bool GifLzwEncoder::Lane::RunFastLoop() {
    FastRun run{fast, codes.data(), nextFreeCode, writer->WidthThreshold(), ent, generation << kGenerationShift};
    int32_t count = 0;
    const int32_t stop = RunFast(run, Row(), x, width, count);
    writer->PutRun(codes.data(), count);
    nextFreeCode = run.nextFreeCode;
    ent = run.ent;
    if (stop < width) {
        x = stop;
        return true;
    }
    x = 0;
    ++row;
    return false;
}

// The pixel at the position, by the careful code of the fast table or by
// the literal table; then the next position.
void GifLzwEncoder::Lane::Step() {
    const int32_t p = Row()[x];
    Advance();
    const uint32_t key = static_cast<uint32_t>((p << 12) + ent);
    if (!exact) {
        // Probe on from the home slot, or handle the event. Past the home
        // slot only a key lying away from its home can be the one looked
        // up; its key is kept by code.
        const uint32_t home = FastHome(static_cast<uint32_t>(p), static_cast<uint32_t>(ent));
        const uint32_t look = generation << kGenerationShift | static_cast<uint32_t>(p) << 12;
        uint32_t slot = home;
        uint32_t entry = fast[slot];
        if ((entry ^ look) >= 4096) {
            while (entry >> kGenerationShift == generation && ((entry & kAway) == 0 || defined[entry & 0xFFF] != key)) {
                ++slot;
                entry = fast[slot];
            }
        }
        const uint32_t miss = entry >> kGenerationShift != generation;
        const uint32_t definition = look | (slot == home ? 0 : kAway) | static_cast<uint32_t>(nextFreeCode);
        if (miss && slot != home) defined[static_cast<size_t>(nextFreeCode & 0xFFF)] = key;
        const bool homeZero = ((p << 4) ^ ent) == 0;
        if (miss && (writer->WidthChangesAfter(nextFreeCode) || nextFreeCode >= 4096 || homeZero)) {
            writer->Emit(ent, nextFreeCode);
            ent = p;
            if (nextFreeCode >= 4096) {
                if (!keepFull) ClearTables();
                return;
            }
            fast[slot] = definition;
            ++nextFreeCode;
            if (!homeZero) return;
            if (slot0Key < 0) {
                slot0Key = key;
            } else if (key == 0) {
                // Key 0 is displaced: from here on the literal table decides.
                // It is rebuilt by defining the strings since the clear again,
                // in code order. A key at its home is known by its pixel and slot.
                for (uint32_t i = 0; i < kFastSlots; ++i) {
                    const uint32_t e = fast[i];
                    if (e >> kGenerationShift != generation || (e & kAway) != 0) continue;
                    const uint32_t pixel = (e >> 12) & 0xFF;
                    defined[e & 0xFFF] = pixel << 12 | (i - kSpread.value[pixel]) / 2;
                }
                slots.fill(kEmpty);
                for (int32_t code = clearCode + 2; code < nextFreeCode; ++code)
                    LiteralInsert(defined[static_cast<size_t>(code)], code);
                exact = true;
            }
            return;
        }
        // Found: the string goes on with its code. Missed: its prefix is
        // written, the string is defined, and the pixel starts the next.
        writer->PutIf(miss, ent);
        fast[slot] = miss ? definition : entry;
        nextFreeCode += static_cast<int32_t>(miss);
        ent = miss ? p : static_cast<int32_t>(entry & 0xFFF);
        return;
    }
    // The literal table.
    bool found = false;
    const int32_t slot = LiteralFind(key, found);
    if (found) {
        ent = static_cast<int32_t>(slots[slot] >> 20);
        return;
    }
    writer->Emit(ent, nextFreeCode);
    ent = p;
    if (nextFreeCode >= 4096) {
        if (!keepFull) ClearTables();
        return;
    }
    slots[slot] = key | static_cast<uint32_t>(nextFreeCode++) << 20;
}

// The frame's pixels from the position on, by the fast loop and Step.
void GifLzwEncoder::Lane::EncodeRest() {
    while (!Done()) {
        if (!exact && !RunFastLoop()) continue;
        Step();
    }
}

void GifLzwEncoder::Lane::Finish(std::vector<uint8_t>& out) {
    writer->Emit(ent, nextFreeCode);
    writer->Emit(clearCode + 1, nextFreeCode);  // the end code
    const uint8_t* end = writer->Finish();
    PutSubBlocks(out, packed.get(), static_cast<size_t>(end - packed.get()));
}

void GifLzwEncoder::EncodeFrameKeepingFullTable(std::vector<uint8_t>& out, const cDIB& image, int initBits) {
    Encode(out, image, initBits, false, false, true);
}

void GifLzwEncoder::Encode(std::vector<uint8_t>& out, const cDIB& image, int initBits, bool interlaced, bool literal,
                           bool keepFull) {
    if (image.BPP() != 8 || image.IsEmpty()) return;
    Lane& lane = LaneOf(0);
    lane.Start(image, initBits, interlaced, literal);
    lane.keepFull = keepFull;
    lane.EncodeRest();
    lane.Finish(out);
}

// LZW over pixels that may each be one of two values (a pixel of a cut frame
// that does not change may be transparent or its own colour): at each pixel
// the string goes on with whichever value the table knows, and a new string
// starts with the value the pixel before took when that is one of the two,
// so runs grow long. A plain dictionary serves: these frames are not the
// classic ones, whose bytes the hashed table fixes.
void GifLzwEncoder::EncodeFrameWithChoices(std::vector<uint8_t>& out, const cDIB& image, const cDIB& alternative,
                                           int initBits, Clears clears) {
    if (image.BPP() != 8 || image.IsEmpty() || alternative.BPP() != 8 || alternative.Width() != image.Width() ||
        alternative.Height() != image.Height())
        return;
    const int32_t width = image.Width(), height = image.Height();
    const int32_t clearCode = 1 << (initBits - 1);
    const int32_t endCode = clearCode + 1;
    int32_t nextFreeCode = clearCode + 2;
    Lane& lane = LaneOf(0);
    lane.MakeRoom(static_cast<size_t>(width) * static_cast<size_t>(height));
    // A table of its own, small enough to clear often (at most 4096 keys
    // over 16384 slots keep probes short), and the fast road's stays as it is.
    uint32_t* const table = lane.choiceSlots.data();
    CodeWriter writer(lane.packed.get(), initBits);
    // A clear code, and the table empty again.
    const auto clear = [&] {
        std::fill_n(table, kChoiceSlots, kClearedSlot);
        nextFreeCode = clearCode + 2;
        writer.ClearPending();
        writer.Emit(clearCode, nextFreeCode);
    };
    std::fill_n(table, kChoiceSlots, kClearedSlot);
    writer.Emit(clearCode, nextFreeCode);

    // The code of the string (pixel after prefix), or -1; slot is left at
    // the key's slot or at the empty slot where it would go.
    const auto find = [table](int32_t pixel, int32_t prefix, uint32_t& slot) -> int32_t {
        const uint32_t key = static_cast<uint32_t>((pixel << 12) | prefix);
        slot = (key * 2654435761u) >> (32 - kChoiceBits);
        for (;;) {
            const uint32_t entry = table[slot];
            if (entry == kClearedSlot) return -1;
            if ((entry & kKeyMask) == key) return static_cast<int32_t>(entry >> 20);
            slot = (slot + 1) & (kChoiceSlots - 1);
        }
    };
    const ConstByteView rows = MapByteView(image), otherRows = MapByteView(alternative);
    const int64_t total = static_cast<int64_t>(width) * height;

    // With deferred clears a full table is kept while its strings stay
    // long; once they turn short (the picture has moved on from what the
    // table holds) the table is cleared, and the encoding goes back to where
    // the short strings began, so that the fresh table takes them all.
    // Where few pixels are left for their length, the full table is kept to
    // the end: a fresh one would not pay for itself.
    CodeWriter resumeWriter = writer;  // the writer before the first short string's code
    int64_t resumeAt = -1;             // the pixel that string begins at, or -1
    int32_t resumeStart = 0;           // the value it began with
    constexpr int32_t kAverageShift = 4;  // the average string length follows about 16 strings
    int32_t average = 0;                  // pixels per string, times 2^kAverageShift
    int64_t stringAt = 0;                 // where the current string began
    int32_t stringValue = image.lpBits()[0];  // and the value it began with

    int32_t ent = image.lpBits()[0];
    int32_t taken = ent;  // the value the pixel before took
    int64_t pos = 1;
    while (pos < total) {
        const int32_t y = static_cast<int32_t>(pos / width);
        const uint8_t* row = rows.Row(y);
        const uint8_t* otherRow = otherRows.Row(y);
        for (int32_t x = static_cast<int32_t>(pos - static_cast<int64_t>(y) * width); x < width; ++x, ++pos) {
            const int32_t first = row[x], second = otherRow[x];
            uint32_t slot;
            int32_t code = find(first, ent, slot);
            if (code >= 0) {
                // Both values known: the one whose string the next pixel
                // goes on with.
                if (second != first && x + 1 < width) {
                    uint32_t probe;
                    const int32_t next = row[x + 1], nextOther = otherRow[x + 1];
                    const auto goesOn = [&](int32_t c) {
                        return find(next, c, probe) >= 0 || (nextOther != next && find(nextOther, c, probe) >= 0);
                    };
                    if (!goesOn(code)) {
                        const int32_t other = find(second, ent, probe);
                        if (other >= 0 && goesOn(other)) {
                            ent = other;
                            taken = second;
                            continue;
                        }
                    }
                }
                ent = code;
                taken = first;
                continue;
            }
            if (second != first) {
                uint32_t otherSlot;
                code = find(second, ent, otherSlot);
                if (code >= 0) {
                    ent = code;
                    taken = second;
                    continue;
                }
            }
            const int32_t start = second == taken ? second : first;
            const int64_t length = pos - stringAt;
            average += static_cast<int32_t>(((std::min<int64_t>(length, 4096) << kAverageShift) - average) >>
                                            kAverageShift);
            if (nextFreeCode < 4096) {
                writer.Emit(ent, nextFreeCode);
                if (start != first) find(start, ent, slot);
                table[slot] = static_cast<uint32_t>((start << 12) | ent) | static_cast<uint32_t>(nextFreeCode++) << 20;
                ent = start;
                taken = start;
                stringAt = pos;
                stringValue = start;
                continue;
            }
            bool clearNow = true;
            if (clears == Clears::deferred) {
                if (length < 7 && resumeAt < 0) {
                    resumeWriter = writer;
                    resumeAt = stringAt;
                    resumeStart = stringValue;
                }
                if (length > 50) resumeAt = -1;
                // Cleared, the table would fill again within the pixels left
                // only where they are many for the strings' length.
                clearNow = average < (36 << kAverageShift) / (initBits - 1) ||
                           (total - pos) << kAverageShift > int64_t{8000} * average;
                if (clearNow && resumeAt >= 0) {
                    writer = resumeWriter;
                    pos = resumeAt;
                    clear();
                    ent = resumeStart;
                    taken = ent;
                    resumeAt = -1;
                    stringAt = pos;
                    stringValue = ent;
                    ++pos;
                    break;  // the row is read again from there
                }
            }
            writer.Emit(ent, nextFreeCode);
            if (clearNow) {
                clear();
                resumeAt = -1;
            }
            ent = start;
            taken = start;
            stringAt = pos;
            stringValue = start;
        }
    }
    writer.Emit(ent, nextFreeCode);
    writer.Emit(endCode, nextFreeCode);
    const uint8_t* end = writer.Finish();
    PutSubBlocks(out, lane.packed.get(), static_cast<size_t>(end - lane.packed.get()));
}

namespace {

// How far apart two colours look: squared differences, green weighing most.
inline int32_t ColourDistance(int32_t r, int32_t g, int32_t b, const RGBQuad& c) {
    const int32_t dr = r - c.Red, dg = g - c.Green, db = b - c.Blue;
    return 2 * dr * dr + 4 * dg * dg + 3 * db * db;
}

}  // namespace

void GifLzwEncoder::EncodeFrameLossy(std::vector<uint8_t>& out, const cDIB& image, const cDIB* alternative,
                                     int initBits, const Lossy& lossy) {
    if (image.BPP() != 8 || image.IsEmpty()) return;
    if (alternative && (alternative->BPP() != 8 || alternative->Width() != image.Width() ||
                        alternative->Height() != image.Height()))
        return;
    const int32_t width = image.Width(), height = image.Height();
    const size_t total = static_cast<size_t>(width) * static_cast<size_t>(height);
    // Each index's colour, those past the table's end black.
    std::array<RGBQuad, 256> shownColours{};
    std::copy_n(lossy.colours.begin(), std::min<size_t>(lossy.colours.size(), 256), shownColours.begin());
    // The pixels in code order: the image's values and the alternative's
    // (whose colours the pixels show), read in place where the rows follow
    // one another without padding, else copied so that they do.
    const auto inCodeOrder = [&](const cDIB& from, std::vector<uint8_t>& copy) -> const uint8_t* {
        if (from.BytesPerScanline() == width) return from.lpBits();
        copy.resize(total);
        const ConstByteView rows = MapByteView(from);
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(copy.data() + static_cast<size_t>(y) * static_cast<size_t>(width), rows.Row(y),
                        static_cast<size_t>(width));
        return copy.data();
    };
    const uint8_t* const own = inCodeOrder(image, m_lossyOwn);
    const uint8_t* const shown = alternative ? inCodeOrder(*alternative, m_lossyShown) : own;
    // The weighted distance a colour may go: amount / 5 levels on each
    // channel, as finely as the amount is given (so that sizes fall evenly
    // with it); what is carried on is held to whole levels of that.
    const int32_t step = lossy.amount / 5;
    const int32_t tolerance = 9 * lossy.amount * lossy.amount / 25;
    struct Carry {
        int32_t r = 0, g = 0, b = 0;
    };
    // Which indices may ever stand for a pixel of each colour: with the
    // carry at most `step` a channel, those within twice the tolerance's
    // reach of it. A quick test that spares most distances.
    const size_t entries = std::min<size_t>(lossy.colours.size(), 256);
    m_lossyNear.assign(256, {});
    for (size_t a = 0; a < entries; ++a) {
        const RGBQuad& c = lossy.colours[a];
        for (size_t b = 0; b < entries; ++b)
            if (ColourDistance(c.Red, c.Green, c.Blue, lossy.colours[b]) <= 4 * tolerance) m_lossyNear[a].set(b);
    }
    // Whether `pixel` may show index p, with `in` what the pixels before it
    // on its row fell short of; and what it falls short of in turn (half of
    // it carried on past a pixel shown exactly, so that it fades). The
    // pixel's own value (or alternative) always may; the transparent index
    // only where it is the pixel's own; a pixel whose colour is not known
    // (transparent with no alternative) only its own values.
    const auto accepts = [&](size_t pixel, int32_t p, Carry in, Carry& outCarry) {
        const int32_t value = own[pixel], alternativeValue = shown[pixel];
        const bool itsOwn = p == value || p == alternativeValue;
        if (alternativeValue == lossy.transparent) {
            outCarry = Carry{};
            return itsOwn;
        }
        if (itsOwn) {
            outCarry = Carry{in.r / 2, in.g / 2, in.b / 2};
            return true;
        }
        if (p == lossy.transparent) return false;  // it would show another pixel of the screen
        if (!m_lossyNear[static_cast<size_t>(alternativeValue)].test(static_cast<size_t>(p))) return false;
        const RGBQuad& colour = shownColours[static_cast<size_t>(alternativeValue)];
        const int32_t r = colour.Red + in.r, g = colour.Green + in.g, b = colour.Blue + in.b;
        const RGBQuad& as = shownColours[static_cast<size_t>(p)];
        if (ColourDistance(r, g, b, as) > tolerance) return false;
        outCarry = Carry{std::clamp(r - as.Red, -step, step), std::clamp(g - as.Green, -step, step),
                         std::clamp(b - as.Blue, -step, step)};
        return true;
    };
    // What the pixels before `pixel` carry on to it: nothing at a row's start.
    const auto rowWidth = static_cast<uint32_t>(width);  // a frame holds fewer than 2^32 pixels
    const auto carriedTo = [&](size_t pixel, Carry carry) {
        return static_cast<uint32_t>(pixel) % rowWidth == 0 ? Carry{} : carry;
    };

    const int32_t clearCode = 1 << (initBits - 1);
    const int32_t endCode = clearCode + 1;
    int32_t nextFreeCode = clearCode + 2;
    Lane& lane = LaneOf(0);
    lane.MakeRoom(total);
    CodeWriter writer(lane.packed.get(), initBits);
    writer.Emit(clearCode, nextFreeCode);
    m_firstChild.fill(-1);
    // Each code stands for the longest string of the dictionary the pixels
    // from `start` on may show, found depth first (the pixel's own value
    // tried first), the search bounded so that no frame takes long.
    struct Step {
        int32_t code;
        Carry carry;
        size_t pos;  // the pixels before it are matched
        int64_t cost = 0;  // the differences carried on the way: of two strings as long, the closer wins
    };
    constexpr int kMostVisits = 400;
    std::vector<Step> stack;
    size_t start = 0;
    Carry carry;
    while (start < total) {
        Step best{own[start], {}, start + 1};
        accepts(start, best.code, carriedTo(start, carry), best.carry);
        stack.clear();
        // The step visited: the pixel's own child goes straight on to the
        // next visit (it would be the last pushed and first taken), the
        // others wait on the stack.
        Step at = best;
        for (int visits = 0; visits < kMostVisits; ++visits) {
            if (at.pos > best.pos || (at.pos == best.pos && at.cost < best.cost)) best = at;
            if (at.pos == total) break;
            const size_t pixel = at.pos;
            const Carry in = carriedTo(pixel, at.carry);
            const int32_t ownValue = own[pixel];
            int32_t ownChild = -1;
            // Children are written in place on the stack, and taken off
            // again where the pixel may not show them.
            for (int32_t c = m_firstChild[static_cast<size_t>(at.code)]; c >= 0; c = m_nextSibling[static_cast<size_t>(c)]) {
                const int32_t p = m_lastPixel[static_cast<size_t>(c)];
                if (p == ownValue) {
                    ownChild = c;
                    continue;
                }
                Step& next = stack.emplace_back();
                if (accepts(pixel, p, in, next.carry)) {
                    next.code = c;
                    next.pos = at.pos + 1;
                    next.cost = at.cost + std::abs(next.carry.r) + std::abs(next.carry.g) + std::abs(next.carry.b);
                } else {
                    stack.pop_back();
                }
            }
            if (ownChild >= 0) {
                Carry ownCarry;
                accepts(pixel, ownValue, in, ownCarry);
                at = Step{ownChild, ownCarry, at.pos + 1, at.cost};
            } else if (!stack.empty()) {
                at = stack.back();
                stack.pop_back();
            } else {
                break;
            }
        }
        writer.Emit(best.code, nextFreeCode);
        start = best.pos;
        carry = best.carry;
        if (start == total) break;
        if (nextFreeCode < 4096) {
            const auto code = static_cast<size_t>(nextFreeCode++);
            m_lastPixel[code] = own[start];
            m_firstChild[code] = -1;
            m_nextSibling[code] = m_firstChild[static_cast<size_t>(best.code)];
            m_firstChild[static_cast<size_t>(best.code)] = static_cast<int16_t>(code);
        } else {
            for (int32_t k = 0; k < clearCode; ++k) m_firstChild[static_cast<size_t>(k)] = -1;
            nextFreeCode = clearCode + 2;
            writer.ClearPending();
            writer.Emit(clearCode, nextFreeCode);
        }
    }
    writer.Emit(endCode, nextFreeCode);
    const uint8_t* end = writer.Finish();
    PutSubBlocks(out, lane.packed.get(), static_cast<size_t>(end - lane.packed.get()));
}

}  // namespace velmora
