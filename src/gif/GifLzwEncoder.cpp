#include "gif/GifLzwEncoder.h"

#include <algorithm>

#include "gif/Interlace.h"
#include "imaging/cDIB.h"

namespace velmora {

namespace {

constexpr uint32_t kKeyMask = 0xFFFFF;
constexpr uint32_t kEmpty = 0xFFFFFFFF;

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

// Packs codes least-significant bit first into a byte stream.
class CodeWriter {
public:
    // out must have room for the whole stream: 12 bits per code at most.
    CodeWriter(uint8_t* out, int initBits) : m_out(out), m_initBits(initBits) {
        m_nBits = initBits;
        m_maxCode = (1 << m_nBits) - 1;
    }

    // Writes code at the current width (bits above the width are dropped),
    // then widens the code, or returns to the initial width after a clear, for
    // the codes that follow.
    inline void Emit(int32_t code, int32_t nextFreeCode) {
        m_accumulator |= static_cast<uint64_t>(static_cast<uint32_t>(code) & ((1u << m_nBits) - 1)) << m_accumulatedBits;
        m_accumulatedBits += m_nBits;
        if (m_accumulatedBits >= 32) {
            const uint32_t word = static_cast<uint32_t>(m_accumulator);
            m_out[0] = static_cast<uint8_t>(word);
            m_out[1] = static_cast<uint8_t>(word >> 8);
            m_out[2] = static_cast<uint8_t>(word >> 16);
            m_out[3] = static_cast<uint8_t>(word >> 24);
            m_out += 4;
            m_accumulator >>= 32;
            m_accumulatedBits -= 32;
        }
        if (nextFreeCode > m_maxCode || m_clearPending) {
            if (m_clearPending) {
                m_nBits = m_initBits;
                m_maxCode = (1 << m_nBits) - 1;
                m_clearPending = false;
            } else {
                ++m_nBits;
                m_maxCode = m_nBits == 12 ? 4096 : (1 << m_nBits) - 1;
            }
        }
    }

    void ClearPending() { m_clearPending = true; }

    // Writes the remaining bits, the last byte padded with zero bits, and
    // returns the end of the stream.
    uint8_t* Finish() {
        while (m_accumulatedBits > 0) {
            *m_out++ = static_cast<uint8_t>(m_accumulator);
            m_accumulator >>= 8;
            m_accumulatedBits -= 8;
        }
        return m_out;
    }

private:
    uint8_t* m_out;
    const int m_initBits;
    int m_nBits;
    int32_t m_maxCode;
    bool m_clearPending = false;
    uint64_t m_accumulator = 0;  // bits not yet written, in its low m_accumulatedBits bits
    int m_accumulatedBits = 0;
};

// Appends the stream as data sub-blocks: a length byte and that many bytes,
// 254 bytes in every block but the last.
void PutSubBlocks(std::vector<uint8_t>& out, const uint8_t* stream, size_t size) {
    out.reserve(out.size() + size + size / 254 + 1);
    for (size_t at = 0; at < size; at += 254) {
        const size_t n = std::min<size_t>(254, size - at);
        out.push_back(static_cast<uint8_t>(n));
        out.insert(out.end(), stream + at, stream + at + n);
    }
}

}  // namespace

// The classic hashed LZW compressor. A string is known by its prefix code and
// its last pixel, combined into one key (pixel << 12 | prefix). The key's
// home slot is (pixel << 4) XOR prefix in a 5003-slot open-addressed table;
// collisions probe backwards with the secondary step 5003 - slot. A probe
// ends at the first slot holding a key of 0 or less: an empty slot, or
// the string "pixel 0 after code 0", whose key is 0 and which is then
// overwritten like an empty slot. That detail, like the probe order, fixes the
// output bytes, so the table is kept exactly this way rather than as a generic
// dictionary. The table is cleared at the start and when all 4096 codes are
// taken, after a clear code written at 12 bits.
void GifLzwEncoder::EncodeFrame(std::vector<uint8_t>& out, const cDIB& image, int initBits, bool interlaced) {
    if (image.BPP() != 8 || image.IsEmpty()) return;
    const int32_t width = image.Width();
    const int32_t height = image.Height();
    const int32_t stride = image.BytesPerScanline();
    const uint8_t* bits = image.lpBits();
    RowOrder(m_rowOrder, height, interlaced);

    const int32_t clearCode = 1 << (initBits - 1);
    const int32_t endCode = clearCode + 1;
    int32_t nextFreeCode = clearCode + 2;
    // Every pixel ends at most one code, plus a clear code per 3838 codes, the
    // first clear and the end code: 12 bits each at most.
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    const size_t maxCodes = pixels + pixels / 3838 + 4;
    if (m_packedSize < maxCodes * 3 / 2 + 8) {
        m_packedSize = maxCodes * 3 / 2 + 8;
        m_packed.reset(new uint8_t[m_packedSize]);
    }
    CodeWriter writer(m_packed.get(), initBits);
    m_slots.fill(kEmpty);
    writer.Emit(clearCode, nextFreeCode);

    int32_t ent = bits[static_cast<size_t>(m_rowOrder[0]) * stride];
    int32_t x = 1;
    for (const int32_t y : m_rowOrder) {
        const uint8_t* row = bits + static_cast<size_t>(y) * stride;
        for (; x < width; ++x) {
            const int32_t p = row[x];
            const uint32_t key = static_cast<uint32_t>((p << 12) + ent);
            int32_t slot = (p << 4) ^ ent;
            uint32_t entry = m_slots[slot];
            if ((entry & kKeyMask) == key && entry != kEmpty) {
                ent = static_cast<int32_t>(entry >> 20);
                continue;
            }
            if (entry != kEmpty) {
                const int32_t step = slot == 0 ? 1 : kHashSize - slot;
                bool found = false;
                do {
                    slot -= step;
                    if (slot < 0) slot += kHashSize;
                    entry = m_slots[slot];
                    if ((entry & kKeyMask) == key && entry != kEmpty) {
                        found = true;
                        break;
                    }
                } while (entry != kEmpty && (entry & kKeyMask) != 0);
                if (found) {
                    ent = static_cast<int32_t>(entry >> 20);
                    continue;
                }
            }
            writer.Emit(ent, nextFreeCode);
            ent = p;
            if (nextFreeCode < 4096) {
                m_slots[slot] = key | static_cast<uint32_t>(nextFreeCode++) << 20;
            } else {
                m_slots.fill(kEmpty);
                nextFreeCode = clearCode + 2;
                writer.ClearPending();
                writer.Emit(clearCode, nextFreeCode);
            }
        }
        x = 0;
    }
    writer.Emit(ent, nextFreeCode);
    writer.Emit(endCode, nextFreeCode);
    const uint8_t* end = writer.Finish();
    PutSubBlocks(out, m_packed.get(), static_cast<size_t>(end - m_packed.get()));
}

}  // namespace velmora
