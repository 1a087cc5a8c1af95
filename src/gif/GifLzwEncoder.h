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
    GifLzwEncoder();
    ~GifLzwEncoder();

    // Appends the sub-blocks for image to out (the caller adds the 0x00 block
    // terminator). initBits is the LZW minimum code size plus one (3..9); every
    // pixel must be below 2^(initBits - 1). Rows are read in GIF interlaced
    // order when interlaced is set, whatever the height, so that a decoder
    // puts every row back in its place. An image that is not 8 bits per pixel
    // produces no data.
    void EncodeFrame(std::vector<uint8_t>& out, const cDIB& image, int initBits, bool interlaced);
    // Image data for the same pixels, but a full table is kept to the end of
    // the frame rather than cleared (a decoder then defines no more
    // strings): smaller where the picture repeats itself (a screen, flat
    // colours), larger where it changes. Not interlaced.
    void EncodeFrameKeepingFullTable(std::vector<uint8_t>& out, const cDIB& image, int initBits);
    // The same bytes as EncodeFrame by the literal 5003-slot table alone: the
    // reference the fast road is checked against.
    void EncodeFrameLiterally(std::vector<uint8_t>& out, const cDIB& image, int initBits, bool interlaced);

    // The same bytes as EncodeFrame for two frames, not interlaced, encoded
    // side by side, which takes less time than one after the other where the
    // processor allows it (x86-64); frames of different sizes are encoded
    // one after the other.
    void EncodeFramePair(std::vector<uint8_t>& outA, const cDIB& a, std::vector<uint8_t>& outB, const cDIB& b,
                         int initBits);

    // Image data for pixels that may each take one of two values, image's or
    // alternative's (the same size): the encoder picks per pixel what keeps
    // its strings long. Not interlaced. The result decodes to a mix of both.
    //
    // Clears: eager clears a full table at once; deferred keeps it while
    // its strings stay long and near the frame's end (see the .cpp).
    enum class Clears { eager, deferred };
    void EncodeFrameWithChoices(std::vector<uint8_t>& out, const cDIB& image, const cDIB& alternative, int initBits,
                                Clears clears = Clears::eager);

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

    // Image data as the encoder writes it (sub-blocks of 254 bytes but the
    // last) rewritten in sub-blocks of 255 bytes, the most a block holds:
    // one length byte fewer every 64 KB, and on a small frame often one.
    static void UseFullSubBlocks(std::vector<uint8_t>& data);

private:
    static constexpr int kHashSize = 5003;
    static constexpr uint32_t kKeyMask = 0xFFFFF;
    static constexpr uint32_t kEmpty = 0xFFFFFFFF;

    // One frame's encoding state and buffers (see the .cpp); two, for pairs.
    struct Lane;

    void Encode(std::vector<uint8_t>& out, const cDIB& image, int initBits, bool interlaced, bool literal,
                bool keepFull = false);
    Lane& LaneOf(int k);
    static int RunPair(Lane& a, Lane& b, uint32_t* memory);

    std::unique_ptr<Lane> m_lanes[2];
    // The fast road's dictionaries of both lanes and the pair loop's codes,
    // laid out as the .cpp says.
    std::unique_ptr<uint32_t[]> m_fast;
    // The lossy road's dictionary as a tree: each code's first child, next
    // sibling and last pixel.
    std::array<int16_t, 4096> m_firstChild;
    std::array<int16_t, 4096> m_nextSibling;
    std::array<uint8_t, 4096> m_lastPixel;
    // A frame's values and their alternatives in code order, where its rows
    // are padded.
    std::vector<uint8_t> m_lossyOwn, m_lossyShown;
    std::vector<std::bitset<256>> m_lossyNear;  // the indices that may stand for each index's colour
};

}  // namespace velmora
