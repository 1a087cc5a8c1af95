// GIF LZW decoder: variable-width codes, least-significant bit first, into
// the palette indices of an 8-bit surface, in plain or interlaced row order.
// Whatever the data, nothing is read or written outside the data and the
// surface; damaged data ends decoding, keeping the pixels written so far.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace velmora {

class cDIB;

class GifLzwDecoder {
public:
    // Decodes `data` (the image's sub-blocks joined) with LZW minimum code
    // size k into image, which must be 8 bits per pixel (anything else is
    // left alone). Decoding ends at the end code, at the end of the data,
    // when the image is full, or at the first invalid code. Returns the
    // number of pixels written, in the order they are stored.
    int64_t DecodeFrame(cDIB& image, bool interlaced, int k, std::span<const uint8_t> data);

private:
    std::array<int32_t, 4097> m_prefix{};
    std::array<uint8_t, 4097> m_suffix{};
    // The longest string a 4096-entry table can hold, plus one byte.
    std::array<uint8_t, 4097> m_stack{};
};

}  // namespace velmora
