#include "gif/mGIFLZWEnc.h"

#include <algorithm>

#include "imaging/cDIB.h"

namespace velmora {

namespace {

// Rows in the order the encoder reads them: top to bottom, or the four GIF
// interlace passes (every 8th row from 0, every 8th from 4, every 4th from 2,
// every 2nd from 1).
void RowOrder(std::vector<int32_t>& rows, int32_t height, bool interlaced) {
    rows.clear();
    if (!interlaced) {
        for (int32_t y = 0; y < height; ++y) rows.push_back(y);
        return;
    }
    static constexpr int32_t kStart[4] = {0, 4, 2, 1};
    static constexpr int32_t kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int32_t y = kStart[pass]; y < height; y += kStep[pass]) rows.push_back(y);
}

// Packs codes into bytes and bytes into sub-blocks of at most 254 bytes.
class CodeWriter {
public:
    CodeWriter(std::vector<uint8_t>& out, int initBits) : m_out(out), m_initBits(initBits) {
        m_nBits = initBits;
        m_maxCode = (1 << m_nBits) - 1;
    }

    // Writes code at the current width, then widens the code (or returns to the
    // initial width after a clear) for the codes that follow.
    inline void Emit(int32_t code, int32_t nextFreeCode) {
        m_accumulator &= (1u << m_accumulatedBits) - 1;
        m_accumulator |= static_cast<uint32_t>(code) << m_accumulatedBits;
        m_accumulatedBits += m_nBits;
        while (m_accumulatedBits >= 8) {
            PutByte(static_cast<uint8_t>(m_accumulator));
            m_accumulator >>= 8;
            m_accumulatedBits -= 8;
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

    // Writes the remaining bits and the last sub-block.
    void Finish() {
        while (m_accumulatedBits > 0) {
            PutByte(static_cast<uint8_t>(m_accumulator));
            m_accumulator >>= 8;
            m_accumulatedBits -= 8;
        }
        m_accumulator = 0;
        m_accumulatedBits = 0;
        Flush();
    }

private:
    inline void PutByte(uint8_t byte) {
        m_block[++m_count] = byte;
        if (m_count == 254) Flush();
    }

    void Flush() {
        if (m_count == 0) return;
        m_block[0] = static_cast<uint8_t>(m_count);
        m_out.insert(m_out.end(), m_block, m_block + m_count + 1);
        m_count = 0;
    }

    std::vector<uint8_t>& m_out;
    const int m_initBits;
    int m_nBits;
    int32_t m_maxCode;
    bool m_clearPending = false;
    uint32_t m_accumulator = 0;  // bits not yet written, in its low m_accumulatedBits bits
    int m_accumulatedBits = 0;
    int m_count = 0;
    uint8_t m_block[256];
};

}  // namespace

// The classic hashed LZW compressor. A string is known by its prefix code and
// its last pixel, combined into one key (pixel << 12 | prefix). The key's
// home slot is (pixel << 4) XOR prefix in a 5003-slot open-addressed table;
// collisions probe backwards with the secondary step 5003 - slot. A probe
// ends at the first slot holding a key of 0 or less: an empty slot (-1), or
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
    CodeWriter writer(out, initBits);
    m_hash.fill(-1);
    writer.Emit(clearCode, nextFreeCode);

    int32_t ent = bits[static_cast<size_t>(m_rowOrder[0]) * stride];
    int32_t x = 1;
    for (const int32_t y : m_rowOrder) {
        const uint8_t* row = bits + static_cast<size_t>(y) * stride;
        for (; x < width; ++x) {
            const int32_t p = row[x];
            const int32_t key = (p << 12) + ent;
            int32_t slot = (p << 4) ^ ent;
            if (m_hash[slot] == key) {
                ent = m_code[slot];
                continue;
            }
            if (m_hash[slot] >= 0) {
                const int32_t step = slot == 0 ? 1 : kHashSize - slot;
                bool found = false;
                do {
                    slot -= step;
                    if (slot < 0) slot += kHashSize;
                    if (m_hash[slot] == key) {
                        found = true;
                        break;
                    }
                } while (m_hash[slot] > 0);
                if (found) {
                    ent = m_code[slot];
                    continue;
                }
            }
            writer.Emit(ent, nextFreeCode);
            ent = p;
            if (nextFreeCode < 4096) {
                m_code[slot] = static_cast<uint16_t>(nextFreeCode++);
                m_hash[slot] = key;
            } else {
                m_hash.fill(-1);
                nextFreeCode = clearCode + 2;
                writer.ClearPending();
                writer.Emit(clearCode, nextFreeCode);
            }
        }
        x = 0;
    }
    writer.Emit(ent, nextFreeCode);
    writer.Emit(endCode, nextFreeCode);
    writer.Finish();
}

}  // namespace velmora
