// Reading an SWF movie's tag data: bytes, bit fields, and the records built
// of them (rectangles, matrices, colour transforms). Reading past the end
// gives zeros and marks the reader as overrun, so a tag cut short never
// reads outside its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "swf/SwfTypes.h"

namespace velmora::swf {

class BitReader {
public:
    explicit BitReader(std::span<const uint8_t> data) : m_data(data) {}

    bool Overrun() const { return m_overrun; }
    bool AtEnd() const { return m_pos >= m_data.size(); }
    size_t Position() const { return m_pos; }
    std::span<const uint8_t> Rest() const { return m_pos < m_data.size() ? m_data.subspan(m_pos) : std::span<const uint8_t>{}; }
    void Skip(size_t bytes) {
        Align();
        if (bytes > m_data.size() - std::min(m_pos, m_data.size())) m_overrun = true;
        m_pos = std::min(m_data.size(), m_pos + bytes);
    }

    // Bit fields start at a byte; a byte read ends a run of bits.
    void Align() {
        if (m_bit == 0) return;
        m_bit = 0;
        ++m_pos;
    }
    uint8_t U8() {
        Align();
        if (m_pos >= m_data.size()) {
            m_overrun = true;
            return 0;
        }
        return m_data[m_pos++];
    }
    uint16_t U16() {
        const uint16_t low = U8();
        return static_cast<uint16_t>(low | U8() << 8);
    }
    uint32_t U32() {
        const uint32_t low = U16();
        return low | uint32_t{U16()} << 16;
    }
    int16_t S16() { return static_cast<int16_t>(U16()); }
    // An 8.8 fixed-point number.
    double Fixed8() { return S16() / 256.0; }
    // A count of one byte, or of two when the first is 0xFF and `extended`.
    uint16_t Count(bool extended) {
        const uint8_t first = U8();
        return first == 0xFF && extended ? U16() : first;
    }

    uint32_t UB(int bits) {
        uint32_t value = 0;
        for (int i = 0; i < bits; ++i) {
            if (m_pos >= m_data.size()) {
                m_overrun = true;
                return value;
            }
            value = value << 1 | ((m_data[m_pos] >> (7 - m_bit)) & 1u);
            if (++m_bit == 8) {
                m_bit = 0;
                ++m_pos;
            }
        }
        return value;
    }
    int32_t SB(int bits) {
        if (bits <= 0) return 0;
        if (bits > 32) {
            UB(bits - 32);  // a field wider than any number: its high bits are dropped
            bits = 32;
        }
        const uint32_t value = UB(bits);
        const uint32_t sign = uint32_t{1} << (bits - 1);
        return static_cast<int32_t>((value ^ sign) - sign);
    }
    // A 16.16 fixed-point number of `bits` bits.
    double FB(int bits) { return SB(bits) / 65536.0; }

    Rect ReadRect();
    Matrix ReadMatrix();
    Rgba ReadRgb();
    Rgba ReadRgba();
    ColourTransform ReadColourTransform(bool withAlpha);

private:
    std::span<const uint8_t> m_data;
    size_t m_pos = 0;
    int m_bit = 0;
    bool m_overrun = false;
};

}  // namespace velmora::swf
