/*
 * Builds repeatable synthetic frames. NaturalFrame fills a 32-bit image from linear gradients, a
 * soft blob and a sine texture. NoiseIndices fills an 8-bit image from a linear congruential
 * generator. Each calls Create before mapping a view and writing every pixel.
 */
#include "BenchImages.h"

#include <algorithm>
#include <cmath>

namespace velmora::bench {

void NaturalFrame(cDIB& dib, int width, int height, int phase) {
    dib.Create(width, height, 32);
    PixelView v = MapPixelView(dib);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double fx = (x + phase) / static_cast<double>(width), fy = y / static_cast<double>(height);
            // The blob is 1 at (0.6, 0.4) of the frame and falls off as exp(-12 d²). At distance
            // 0.3 it is exp(-1.08), about 0.34.
            const double blob = std::exp(-((fx - 0.6) * (fx - 0.6) + (fy - 0.4) * (fy - 0.4)) * 12.0);
            const double texture = 0.08 * std::sin(x * 0.21 + phase) * std::sin(y * 0.17);
            // Clamping before scaling makes sums above 1 or below 0 saturate at 255 or 0 instead
            // of wrapping.
            const auto channel = [](double c) { return static_cast<uint8_t>(std::clamp(c, 0.0, 1.0) * 255.0); };
            v(x, y) = RGBQuad{channel(0.25 + 0.5 * fy + texture), channel(0.2 + 0.6 * blob + texture),
                              channel(0.3 + 0.6 * fx * (1 - blob) + texture), 0};
        }
}

void NoiseIndices(cDIB& dib, int width, int height, uint32_t seed) {
    dib.Create(width, height, 8);
    ByteView v = MapByteView(dib);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            // This takes the generator's top byte, whose bits vary most in a power-of-two-modulus
            // generator. Because 256 = 216 + 40, indices 0..39 come up slightly more often than
            // 40..215.
            v(x, y) = static_cast<uint8_t>((seed >> 24) % 216);
        }
}

}  // namespace velmora::bench
