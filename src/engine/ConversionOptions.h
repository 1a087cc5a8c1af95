// The choices of one conversion, passed to the engine whole: nothing about a
// conversion is kept anywhere else, so several can run at once.
#pragma once

#include <cstdint>

namespace velmora {

struct ConversionOptions {
    int32_t paletteType = 0;   // 0: the 6 x 6 x 6 colour cube; 1: an optimal palette fitted to the first frame
    int32_t ditherMethod = 1;  // 0: nearest colour; 1: ordered; 2: error diffusion
    // The part of a video to convert, in seconds: from start, for duration
    // (negative: to the end). Not for AVI files and SWF movies.
    double start = 0;
    double duration = -1;
};

}  // namespace velmora
