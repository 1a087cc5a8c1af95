// A 4-byte colour entry in blue, green, red, reserved order: the layout of a
// colour-table entry, a palette store entry and a 32-bit pixel alike.
#pragma once

#include <bit>
#include <cstdint>
#include <span>

namespace velmora {

struct RGBQuad {
    uint8_t Blue = 0;
    uint8_t Green = 0;
    uint8_t Red = 0;
    uint8_t Reserved = 0;

    // The colour as red << 16 | green << 8 | blue.
    constexpr uint32_t Rgb() const { return uint32_t{Red} << 16 | uint32_t{Green} << 8 | Blue; }

    friend bool operator==(const RGBQuad&, const RGBQuad&) = default;
};
static_assert(sizeof(RGBQuad) == 4);

// A pixel as one word (blue in the low byte), for loops over rows that the
// compiler takes many pixels at once in, which it does not do with the
// structures themselves.
using PixelWord = uint32_t __attribute__((may_alias));
inline PixelWord* Words(RGBQuad* pixels) { return reinterpret_cast<PixelWord*>(pixels); }
inline const PixelWord* Words(const RGBQuad* pixels) { return reinterpret_cast<const PixelWord*>(pixels); }

// Packed colour value as in a colour reference: red + 256 x green + 65536 x blue.
constexpr uint32_t ColorRef(uint8_t red, uint8_t green, uint8_t blue) {
    return red | (uint32_t{green} << 8) | (uint32_t{blue} << 16);
}

// Index of the entry nearest to (red, green, blue) by squared distance; the
// lowest index wins a tie. Returns 0 for an empty set of entries.
int NearestEntry(std::span<const RGBQuad> entries, uint8_t red, uint8_t green, uint8_t blue);

}  // namespace velmora
