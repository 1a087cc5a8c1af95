// Synthetic frames for the benchmarks.
#pragma once

#include "imaging/cDIB.h"

namespace velmora::bench {

// A 32-bit frame of natural-looking content: smooth gradients, soft shapes and
// mild texture, shifted by `phase` so successive frames differ.
void NaturalFrame(cDIB& dib, int width, int height, int phase = 0);
// An 8-bit frame of uniform noise over 216 indices.
void NoiseIndices(cDIB& dib, int width, int height, uint32_t seed);

}  // namespace velmora::bench
