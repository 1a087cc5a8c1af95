// GIF LZW decoder: variable-width codes, least-significant bit first, into
// the palette indices of an 8-bit surface, in plain or interlaced row order.
// Whatever the data, nothing is read or written outside the data and the
// surface; damaged data ends decoding, keeping the pixels written so far.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velmora {

class cDIB;

// The data of the sub-blocks (a length byte, then that many bytes) from the
// length byte at p up to a zero length or the end of `data`, joined into
// `out` (what DecodeFrame reads); returns where reading stopped: the zero
// length, or past the end of the data.
size_t ReadSubBlocks(std::span<const uint8_t> data, size_t p, std::vector<uint8_t>& out);
// The same for sub-blocks that start at the beginning of `blocks`.
std::vector<uint8_t> JoinSubBlocks(std::span<const uint8_t> blocks);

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
