// The LZW decoder on arbitrary data: the first bytes choose the image size,
// the code size and interlacing.
#include <cstdint>
#include <span>

#include "gif/GifLzwDecoder.h"
#include "imaging/cDIB.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > (1 << 16)) return 0;
    const int width = 1 + data[0] % 128, height = 1 + data[1] % 128;
    const int k = data[2] % 12;  // beyond the valid 1..8 too
    const bool interlaced = data[3] & 1;
    velmora::cDIB image;
    if (!image.Create(width, height, 8)) return 0;
    velmora::GifLzwDecoder decoder;
    decoder.DecodeFrame(image, interlaced, k, std::span<const uint8_t>(data + 4, size - 4));
    return 0;
}
