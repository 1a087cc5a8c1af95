#include "gif/GifLzwDecoder.h"

#include <algorithm>

#include "gif/Interlace.h"
#include "imaging/cDIB.h"

namespace velmora {

namespace {

// Reads codes least-significant bit first; false once the data runs out.
class CodeReader {
public:
    explicit CodeReader(std::span<const uint8_t> data) : m_data(data) {}
    bool Read(int width, int32_t& code) {
        while (m_bits < width) {
            if (m_pos >= m_data.size()) return false;
            m_buffer |= uint32_t{m_data[m_pos++]} << m_bits;
            m_bits += 8;
        }
        code = static_cast<int32_t>(m_buffer & ((1u << width) - 1));
        m_buffer >>= width;
        m_bits -= width;
        return true;
    }

private:
    std::span<const uint8_t> m_data;
    size_t m_pos = 0;
    uint32_t m_buffer = 0;
    int m_bits = 0;
};

// Writes pixels row by row in plain or interlaced order; false once full.
class PixelWriter {
public:
    PixelWriter(cDIB& image, bool interlaced)
        : m_bits(image.lpBits()), m_stride(image.BytesPerScanline()), m_width(image.Width()),
          m_lastRow(image.Height() - 1), m_interlaced(interlaced) {
        m_row = m_bits;
    }
    bool Full() const { return m_full; }
    int64_t Written() const { return m_written; }
    void Put(uint8_t value) {
        m_row[m_x] = value;
        ++m_written;
        if (++m_x < m_width) return;
        m_x = 0;
        m_y += m_interlaced ? kInterlaceStep[m_pass] : 1;
        while (m_y > m_lastRow) {
            if (!m_interlaced || ++m_pass > 3) {
                m_full = true;
                return;
            }
            m_y = kInterlaceStart[m_pass];
        }
        m_row = m_bits + static_cast<ptrdiff_t>(m_y) * m_stride;
    }

private:
    uint8_t* m_bits;
    uint8_t* m_row;
    int32_t m_stride, m_width, m_lastRow;
    bool m_interlaced;
    int32_t m_x = 0, m_y = 0;
    int m_pass = 0;
    bool m_full = false;
    int64_t m_written = 0;
};

}  // namespace

size_t ReadSubBlocks(std::span<const uint8_t> data, size_t p, std::vector<uint8_t>& out) {
    out.clear();
    while (p < data.size() && data[p] != 0) {
        const size_t n = data[p];
        const size_t available = p + 1 < data.size() ? std::min(n, data.size() - p - 1) : 0;
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(p + 1),
                   data.begin() + static_cast<std::ptrdiff_t>(p + 1 + available));
        p += n + 1;
    }
    return p;
}

std::vector<uint8_t> JoinSubBlocks(std::span<const uint8_t> blocks) {
    std::vector<uint8_t> joined;
    ReadSubBlocks(blocks, 0, joined);
    return joined;
}

// The table starts as after a clear code, so a stream need not begin with
// one; the first code after a clear is a literal, and a second clear just
// resets again. Once all 4096 codes are defined, an encoder may go on with
// 12-bit codes without clearing (a deferred clear): no entries are added
// then, and decoding goes on.
int64_t GifLzwDecoder::DecodeFrame(cDIB& image, bool interlaced, int k, std::span<const uint8_t> data) {
    if (image.BPP() != 8 || image.IsEmpty() || k < 1 || k > 8) return 0;
    constexpr int32_t kCodeLimit = 4096;
    const int initialWidth = k + 1;
    const int32_t clearCode = 1 << k;
    const int32_t endCode = clearCode + 1;
    int width = initialWidth;
    int32_t maxCode = (1 << width) - 1;
    int32_t nextCode = clearCode + 2;
    bool afterClear = true;
    uint8_t firstByte = 0;
    int32_t oldCode = 0;

    CodeReader reader(data);
    PixelWriter out(image, interlaced);
    int32_t t = 0;
    while (!out.Full() && reader.Read(width, t)) {
        if (t == clearCode) {
            afterClear = true;
            width = initialWidth;
            maxCode = (1 << width) - 1;
            nextCode = clearCode + 2;
            continue;
        }
        if (t == endCode) return out.Written();
        if (afterClear) {
            if (t > clearCode) return out.Written();  // only a literal can follow a clear
            afterClear = false;
            oldCode = t;
            firstByte = static_cast<uint8_t>(t);
            out.Put(firstByte);
            continue;
        }
        if (t > nextCode || (t == nextCode && nextCode == kCodeLimit)) return out.Written();  // invalid data
        // Expand the string of t (or, for the code being defined, of the
        // previous code plus its first byte) onto the stack, last byte first.
        size_t top = 0;
        int32_t code = t;
        if (t == nextCode) {
            m_stack[0] = firstByte;
            top = 1;
            code = oldCode;
        }
        while (code >= clearCode) {
            if (top >= m_stack.size() - 1) return out.Written();
            m_stack[top++] = m_suffix[static_cast<size_t>(code)];
            code = m_prefix[static_cast<size_t>(code)];
        }
        m_stack[top] = static_cast<uint8_t>(code);
        firstByte = m_stack[top];
        for (size_t i = top + 1; i-- > 0 && !out.Full();) out.Put(m_stack[i]);
        if (nextCode < kCodeLimit) {
            m_prefix[static_cast<size_t>(nextCode)] = oldCode;
            m_suffix[static_cast<size_t>(nextCode)] = firstByte;
            ++nextCode;
            if (nextCode > maxCode && width < 12) {
                ++width;
                maxCode = (1 << width) - 1;
            }
        }
        oldCode = t;
    }
    return out.Written();
}

}  // namespace velmora
