// The LZW encoder's insides, shared by its files: the code writer, the fast
// road's table and its layout in the encoder's memory, and the lane that
// holds one frame's encoding.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "gif/GifLzwEncoder.h"

namespace velmora {
namespace lzw {

// The fast road's dictionary: each slot holds the table's generation, a flag
// for a key that lies away from its home slot, the key's pixel and its code:
//
//   generation << 21 | away << 20 | pixel << 12 | code
//
// A key at its home needs no more: the home slot and the pixel give the
// prefix (see FastHome). So a slot XOR (generation << 21 | pixel << 12) is the
// code, below 4096, exactly when the key looked up is at its home; it is
// 2^21 or more exactly when the slot belongs to an older generation, which is
// what an empty slot is. Clearing the table is starting a new generation; only
// when the generations run out is the memory cleared. The key of a code
// that lies away from its home is kept beside the table.
//
// Generations count down, from 2046 to 0, and cleared memory holds all ones
// (generation 2047): an empty slot then always reads more than any slot of
// the current generation, so a slot below (look + 4096) is either the key
// looked up or one of the current generation with a smaller pixel, which
// the loop tells apart off the path from one lookup to the next.
constexpr uint32_t kGenerationShift = 21;
constexpr uint32_t kNoGeneration = (1u << (32 - kGenerationShift)) - 1;  // the memory must be cleared
constexpr uint32_t kClearedSlot = 0xFFFFFFFF;  // also the empty slot of the encoding with choices
constexpr uint32_t kChoiceBits = 14;
constexpr uint32_t kChoiceSlots = 1u << kChoiceBits;  // the encoding with choices' table
constexpr uint32_t kAway = 1u << 20;

// Packs codes least-significant bit first into a byte stream. Whole bytes go
// out after every code, written eight at a time without a branch; the
// buffer has room for that (see Lane::MakeRoom).
class CodeWriter {
public:
    explicit CodeWriter(uint8_t* out, int initBits) : m_out(out), m_initBits(initBits) { SetWidth(initBits); }

    // Writes code at the current width when `put` is 1, nothing when it is 0.
    inline void PutIf(uint32_t put, int32_t code) {
        const uint32_t mask = m_mask & (0u - put);
        m_accumulator |= static_cast<uint64_t>(static_cast<uint32_t>(code) & mask) << m_accumulatedBits;
        m_accumulatedBits += m_nBits & static_cast<int>(0u - put);
        std::memcpy(m_out, &m_accumulator, 8);  // little-endian: the oldest bits first
        const int bytes = m_accumulatedBits >> 3;
        m_out += bytes;
        m_accumulator >>= 8 * bytes;
        m_accumulatedBits &= 7;
    }

    // Whether a code written now with nextFreeCode next to be defined makes
    // the width change for the codes after it.
    inline bool WidthChangesAfter(int32_t nextFreeCode) const { return nextFreeCode > m_maxCode || m_clearPending; }

    // Writes code at the current width (bits above the width are dropped),
    // then widens the code, or returns to the initial width after a clear, for
    // the codes that follow.
    inline void Emit(int32_t code, int32_t nextFreeCode) {
        PutIf(1, code);
        if (!WidthChangesAfter(nextFreeCode)) return;
        if (m_clearPending) {
            SetWidth(m_initBits);
            m_clearPending = false;
        } else {
            SetWidth(m_nBits + 1);
        }
    }

    void ClearPending() { m_clearPending = true; }

    // The lowest nextFreeCode at which defining a string changes the width;
    // at 12 bits the width stays, and only a full table matters.
    int32_t WidthThreshold() const { return m_nBits == 12 ? 4096 : m_maxCode + 1; }

    // Writes count codes at the current width, which none of them changes.
    void PutRun(const uint16_t* codes, int32_t count) {
        switch (m_nBits) {
            case 3: return PutRunAt<3>(codes, count);
            case 4: return PutRunAt<4>(codes, count);
            case 5: return PutRunAt<5>(codes, count);
            case 6: return PutRunAt<6>(codes, count);
            case 7: return PutRunAt<7>(codes, count);
            case 8: return PutRunAt<8>(codes, count);
            case 9: return PutRunAt<9>(codes, count);
            case 10: return PutRunAt<10>(codes, count);
            case 11: return PutRunAt<11>(codes, count);
            default: return PutRunAt<12>(codes, count);
        }
    }

    // Writes the remaining bits, the last byte padded with zero bits, and
    // returns the end of the stream.
    uint8_t* Finish() {
        if (m_accumulatedBits > 0) *m_out++ = static_cast<uint8_t>(m_accumulator);
        return m_out;
    }

private:
    // PutRun at a width known here: four codes (48 bits at most) join the
    // at most 7 bits waiting and go out with one store. The state is kept in
    // locals: stores through m_out could alias the members, which would then
    // be written and read again for every code.
    template <int kWidth>
    void PutRunAt(const uint16_t* codes, int32_t count) {
        constexpr uint64_t kMask = (uint64_t{1} << kWidth) - 1;
        uint64_t accumulator = m_accumulator;
        int bits = m_accumulatedBits;
        uint8_t* out = m_out;
        int32_t i = 0;
        for (; i + 4 <= count; i += 4) {
            const uint64_t four = (codes[i] & kMask) | (codes[i + 1] & kMask) << kWidth |
                                  (codes[i + 2] & kMask) << (2 * kWidth) | (codes[i + 3] & kMask) << (3 * kWidth);
            accumulator |= four << bits;
            bits += 4 * kWidth;
            std::memcpy(out, &accumulator, 8);
            out += bits >> 3;
            accumulator >>= 8 * (bits >> 3);
            bits &= 7;
        }
        for (; i < count; ++i) {
            accumulator |= (codes[i] & kMask) << bits;
            bits += kWidth;
            std::memcpy(out, &accumulator, 8);
            out += bits >> 3;
            accumulator >>= 8 * (bits >> 3);
            bits &= 7;
        }
        m_accumulator = accumulator;
        m_accumulatedBits = bits;
        m_out = out;
    }

    void SetWidth(int bits) {
        m_nBits = bits;
        m_mask = (1u << bits) - 1;
        m_maxCode = bits == 12 ? 4096 : static_cast<int32_t>(m_mask);
    }

    uint8_t* m_out;
    int m_initBits;
    int m_nBits = 0;
    uint32_t m_mask = 0;
    int32_t m_maxCode = 0;
    bool m_clearPending = false;
    uint64_t m_accumulator = 0;  // bits not yet written, in its low m_accumulatedBits bits
    int m_accumulatedBits = 0;
};

// Appends the stream as data sub-blocks: a length byte and that many bytes,
// `block` bytes (254 unless asked otherwise) in every block but the last.
void PutSubBlocks(std::vector<uint8_t>& out, const uint8_t* stream, size_t size, size_t block = 254);

// The fast road's table: a key's home slot is below kFastHomes, and a probe
// goes on slot by slot without wrapping. At most 4096 keys are held, so a
// probe from the last home stays within the table. A large table keeps
// probes short (a key found away from its home costs a branch mispredicted),
// a small one keeps more of itself in the cache beside the decoder's data:
// 65536 homes make a whole conversion faster than 32768 or 131072, though
// an encoder alone runs fastest with 131072.
constexpr uint32_t kFastHomes = 1u << 16;
constexpr uint32_t kFastSlots = kFastHomes + 8192;

// The home slot of (pixel, prefix) in the fast road's table: twice the
// prefix plus a spread of the pixel. The pixel's part is ready before the
// prefix is, so the slot costs one address calculation on the path from one
// lookup to the next. Twice the prefix: the codes defined one after another
// for one pixel (a flat area) then leave gaps between them instead of a run
// that other keys must probe across.
struct PixelSpread {
    uint32_t value[256];
    constexpr PixelSpread() : value() {
        for (uint32_t p = 0; p < 256; ++p) value[p] = (p * 0x2F1Bu) & (kFastHomes - 8192 - 1);  // odd: distinct for every p
    }
};
constexpr PixelSpread kSpread;
inline uint32_t FastHome(uint32_t pixel, uint32_t prefix) { return 2 * prefix + kSpread.value[pixel]; }

// The fast tables of both lanes lie one after the other, then the list the
// pair loop writes both lanes' codes to (4096 each), each lane's keys by
// code, a copy of kSpread and each lane's looks (what a slot holding pixel p
// at its home reads before its code: generation << 21 | p << 12), followed
// by the same plus 4096: the loop reaches all of it from one address.
constexpr size_t kPairCodesOffset = 2 * size_t{kFastSlots};  // in table slots
constexpr size_t kDefinedOffset = kPairCodesOffset + 4096;   // after 8192 codes of 16 bits
constexpr size_t kSpreadOffset = kDefinedOffset + 2 * 4096;
constexpr size_t kLooksOffset = kSpreadOffset + 256;
constexpr size_t kFastMemory = kLooksOffset + 2 * 512;

}  // namespace lzw

// One frame's encoding: its buffers, kept from frame to frame, and where
// the frame stands between pixels. An encoder has two, so that it can
// encode two frames side by side.
struct GifLzwEncoder::Lane {
    // Each slot of the literal table packs the string's key (pixel << 12 +
    // prefix code, 20 bits) with its code (bits 20-31); an empty slot holds
    // all ones.
    std::array<uint32_t, kHashSize> slots;
    uint32_t* defined = nullptr;   // keys by code (see the fast table), in the encoder's memory
    std::vector<uint16_t> codes;   // the codes of one run of the fast loop
    std::vector<int32_t> rowOrder;
    // The code stream before it is cut into sub-blocks: written, never zeroed.
    std::unique_ptr<uint8_t[]> packed;
    size_t packedSize = 0;
    uint32_t* fast = nullptr;  // this lane's part of the encoder's fast table
    uint32_t generation = lzw::kNoGeneration;  // of the fast table
    uint32_t* looks = nullptr;  // by pixel, for the generation, then each plus 4096 (see kLooksOffset)
    // The encoding with choices' table: key | code << 20 as in the literal
    // table, all ones where empty.
    std::array<uint32_t, lzw::kChoiceSlots> choiceSlots;

    const uint8_t* bits = nullptr;
    int32_t width = 0, stride = 0;
    bool literal = false;  // the literal table alone, throughout
    bool exact = false;    // the literal table decides until the next clear
    bool keepFull = false;  // a full table stays to the end, defining nothing more
    int32_t clearCode = 0, nextFreeCode = 0, ent = 0;
    int64_t slot0Key = -1;  // the key that took literal slot 0, or -1
    std::optional<lzw::CodeWriter> writer;
    size_t row = 0;  // the position: an index into rowOrder, and x in that row
    int32_t x = 0;

    void MakeRoom(size_t count);
    uint32_t NewGeneration();
    int32_t LiteralFind(uint32_t key, bool& found) const;
    void LiteralInsert(uint32_t key, int32_t code);
    void Start(const cDIB& image, int initBits, bool interlaced, bool literalOnly);
    bool Done() const { return row >= rowOrder.size(); }
    const uint8_t* Row() const { return bits + static_cast<size_t>(rowOrder[row]) * static_cast<size_t>(stride); }
    void Advance() {
        if (++x == width) {
            x = 0;
            ++row;
        }
    }
    bool RunFastLoop();
    void Step();
    void EncodeRest();
    void ClearTables();
    void Finish(std::vector<uint8_t>& out);
};

}  // namespace velmora
