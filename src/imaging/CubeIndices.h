// Rows of 32-bit pixels to indices of the 6 x 6 x 6 colour cube with vector
// instructions, used where the processor has them (checked once at run time,
// so one binary runs on any x86-64 machine and elsewhere).
#pragma once

#include <array>
#include <cstdint>

#include "imaging/RGBQuad.h"

namespace velmora {

// Each channel v of the pixel at x goes to the level min((v + add[x % 4]) / 51, 5),
// and the pixel to the index red + 6 green + 36 blue. Does whole blocks of 32
// pixels from the row's start and returns how many pixels it did: 0 where the
// processor lacks the instructions or they are switched off. The caller does
// the rest of the row.
int32_t CubeIndicesVector(const RGBQuad* source, uint8_t* target, int32_t count, const std::array<uint8_t, 4>& add);

// On by default; off keeps every row on the caller's scalar road, so tests
// can compare the two.
void UseVectorInstructions(bool on);

}  // namespace velmora
