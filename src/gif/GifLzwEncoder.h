// GIF LZW encoder: turns one frame's 8-bit index image into GIF image data,
// variable-width codes packed least-significant bit first into data
// sub-blocks of at most 254 bytes. The output is fully determined by the
// pixels and the initial code width (see the .cpp for the algorithm).
//
// An encoder object holds all of its state, so several frames can be encoded
// at once with one encoder each. Re-using one object across frames avoids
// re-allocating its tables.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "imaging/RGBQuad.h"

namespace velmora {

class cDIB;

class GifLzwEncoder {
public:
    // Appends the sub-blocks for image to out (the caller adds the 0x00 block
    // terminator). initBits is the LZW minimum code size plus one (3..9); every
    // pixel must be below 2^(initBits - 1). Rows are read in GIF interlaced
    // order when interlaced is set, whatever the height, so that a decoder
    // puts every row back in its place. An image that is not 8 bits per pixel
    // produces no data.
    void EncodeFrame(std::vector<uint8_t>& out, const cDIB& image, int initBits, bool interlaced);
    // The same bytes by the literal 5003-slot table alone: the reference the
    // fast road is checked against.
    void EncodeFrameLiterally(std::vector<uint8_t>& out, const cDIB& image, int initBits, bool interlaced);

    // Image data for pixels that may each take one of two values, image's or
    // alternative's (the same size): the encoder picks per pixel what keeps
    // its strings long. Not interlaced. The result decodes to a mix of both.
    void EncodeFrameWithChoices(std::vector<uint8_t>& out, const cDIB& image, const cDIB& alternative, int initBits);

    // Lossy image data: each code stands for the longest string of the
    // dictionary whose colours are close to the pixels' (within about
    // amount / 5 levels a channel), the difference carried along the row so
    // that the row keeps its colour on average. The image's own index (or,
    // with an alternative as in EncodeFrameWithChoices, either value) is
    // always allowed; the transparent index only where it is the pixel's
    // own. Not interlaced.
    struct Lossy {
        std::span<const RGBQuad> colours;  // each index's colour
        int transparent = -1;              // the index that shows what lies below, or -1
        int amount = 0;                    // 1 to 200
    };
    void EncodeFrameLossy(std::vector<uint8_t>& out, const cDIB& image, const cDIB* alternative, int initBits,
                          const Lossy& lossy);

private:
    static constexpr int kHashSize = 5003;
    static constexpr uint32_t kKeyMask = 0xFFFFF;
    static constexpr uint32_t kEmpty = 0xFFFFFFFF;

    void Encode(std::vector<uint8_t>& out, const cDIB& image, int initBits, bool interlaced, bool literal);
    int32_t LiteralInsert(uint32_t key, int32_t code);
    uint32_t* MakeRoom(size_t count);
    uint32_t NewFastGeneration();

    // Each slot packs the string's key (pixel << 12 + prefix code, 20 bits)
    // with the code assigned to it (bits 20-31), so a probe is one load; an
    // empty slot holds all ones.
    std::array<uint32_t, kHashSize> m_slots;
    std::vector<int32_t> m_rowOrder;
    // The fast road's dictionary (packed as the .cpp says) and its
    // generation (0: its memory must be cleared before use), the keys by code
    // (of keys away from their home slots, and of all while the literal
    // table is rebuilt), and the codes of one run of the fast loop.
    std::unique_ptr<uint32_t[]> m_fast;
    uint32_t m_fastGeneration = 0;
    std::array<uint32_t, 4096> m_defined;
    std::vector<uint16_t> m_codes;
    // The code stream before it is cut into sub-blocks: written, never zeroed.
    std::unique_ptr<uint8_t[]> m_packed;
    size_t m_packedSize = 0;
    // The lossy road's dictionary as a tree: each code's first child, next
    // sibling and last pixel.
    std::array<int16_t, 4096> m_firstChild;
    std::array<int16_t, 4096> m_nextSibling;
    std::array<uint8_t, 4096> m_lastPixel;
    struct LossyPixel {
        uint8_t first, second;
        int16_t r, g, b;
    };
    std::vector<LossyPixel> m_lossyPixels;  // the frame's pixels in code order
    std::vector<std::bitset<256>> m_lossyNear;  // the indices that may stand for each index's colour
};

}  // namespace velmora
