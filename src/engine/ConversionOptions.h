// The choices of one conversion, passed to the engine whole: nothing about a
// conversion is kept anywhere else, so several can run at once.
#pragma once

#include <cstdint>

#include "imaging/Dither.h"

namespace velmora {

struct ConversionOptions {
    PaletteKind palette = PaletteKind::Cube;
    DitherMethod dither = DitherMethod::Ordered;
    // Store only what changes: each frame after the first keeps the rectangle
    // that differs from the screen, the rest transparent; repeats merge.
    bool optimize = false;
    // At most this wide, the height following (0: as the source), scaled
    // smoothly; and at most this many frames a second (0: as the source).
    int32_t maxWidth = 0;
    double rate = 0;
    // The part of a video to convert, in seconds: from start, for duration
    // (negative: to the end). Not for AVI files and SWF movies.
    double start = 0;
    double duration = -1;
    // Played this many times faster (0.25 to 4; 1: as the source).
    double speed = 1;
    // How often the GIF plays: 0 for ever, 1 once, n times; -1: as the source
    // says (for ever, but for an animated GIF with a count of its own).
    int32_t plays = -1;
    // Lossy compression, 0 to 200: how far a pixel's colour may go where
    // that makes the image data's strings longer (0: exact).
    int32_t lossy = 0;
    // Threads the conversion's workers and its decoder may each use (0: one
    // per core); several conversions at once share the cores.
    int threads = 0;
};

}  // namespace velmora
