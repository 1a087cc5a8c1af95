// LoadFromStream on arbitrary bytes, then every frame read drawn, scaled and
// cut, onto a small screen (small, so that inputs of thousands of frames
// stay quick), frames of at most a megapixel.
#include <cstdint>
#include <span>

#include "gif/cGIF.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 20)) return 0;
    velmora::cGIF gif;
    // Frames up to a megapixel, as image fuzzers commonly cap them: larger
    // ones take the same code, only longer (masking millions of pixels).
    gif.SetFramePixelLimit(int64_t{1} << 20);
    if (gif.LoadFromStream(std::span<const uint8_t>(data, size)) && gif.FramesCount() > 0) {
        for (int16_t n = 1; n <= gif.FramesCount(); ++n) {
            velmora::cDIB screen;
            if (screen.Create(16, 16, 32)) gif.FrameDraw(screen, n, 0, 0, 0.5f, true);
        }
    }
    return 0;
}
