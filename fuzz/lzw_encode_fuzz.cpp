// The LZW encoder's fast road against the literal 5003-slot table on
// arbitrary images: the first bytes choose the width, the colour count and
// interlacing; the rest are the pixels, row by row. Any difference aborts.
// Two frames side by side are checked the same way. The encoding with
// choices, clears deferred, must decode to one of each pixel's two values.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "gif/GifLzwDecoder.h"
#include "gif/GifLzwEncoder.h"
#include "imaging/cDIB.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > (1 << 18)) return 0;
    const int width = 1 + data[0] % 64 + (data[1] & 0x80 ? 200 : 0);
    const int colours = 2 + data[1] % 255;  // 2..256
    const bool interlaced = data[2] & 1;
    const size_t pixels = size - 3;
    const int height = static_cast<int>((pixels + static_cast<size_t>(width) - 1) / static_cast<size_t>(width));
    velmora::cDIB image;
    if (!image.Create(width, height, 8)) return 0;
    for (int i = 0; i < width * height; ++i)
        image.lpBits()[(i / width) * image.BytesPerScanline() + i % width] =
            static_cast<uint8_t>(data[3 + static_cast<size_t>(i) % pixels] % colours);
    int bits = 1;
    while ((1 << bits) < colours) ++bits;
    const int initBits = (bits < 2 ? 2 : bits) + 1;
    std::vector<uint8_t> fast, literal;
    velmora::GifLzwEncoder().EncodeFrame(fast, image, initBits, interlaced);
    velmora::GifLzwEncoder().EncodeFrameLiterally(literal, image, initBits, interlaced);
    if (fast != literal) std::abort();
    // Side by side with the same pixels read backwards: each gets its own bytes.
    velmora::cDIB backwards;
    if (!backwards.Create(width, height, 8)) return 0;
    for (int i = 0; i < width * height; ++i)
        backwards.lpBits()[(i / width) * backwards.BytesPerScanline() + i % width] =
            static_cast<uint8_t>(data[3 + (pixels - 1 - static_cast<size_t>(i) % pixels)] % colours);
    std::vector<uint8_t> pairA, pairB, backwardsAlone;
    velmora::GifLzwEncoder().EncodeFramePair(pairA, image, pairB, backwards, initBits);
    velmora::GifLzwEncoder().EncodeFrameLiterally(backwardsAlone, backwards, initBits, false);
    if (!interlaced && pairA != literal) std::abort();
    if (pairB != backwardsAlone) std::abort();
    std::vector<uint8_t> choices;
    velmora::GifLzwEncoder().EncodeFrameWithChoices(choices, image, backwards, initBits,
                                                    velmora::GifLzwEncoder::Clears::deferred);
    velmora::cDIB decoded;
    if (!decoded.Create(width, height, 8)) return 0;
    if (velmora::GifLzwDecoder().DecodeFrame(decoded, false, initBits - 1, velmora::JoinSubBlocks(choices)) !=
        int64_t{width} * height)
        std::abort();
    for (int i = 0; i < width * height; ++i) {
        const size_t at = static_cast<size_t>(i / width) * static_cast<size_t>(image.BytesPerScanline()) + static_cast<size_t>(i % width);
        const uint8_t v = decoded.lpBits()[at];
        if (v != image.lpBits()[at] && v != backwards.lpBits()[at]) std::abort();
    }
    return 0;
}
