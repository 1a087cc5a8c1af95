// A palette for a whole clip: colours sampled from many frames, chosen in
// sRGB (the space the pictures are stored and compared in, whose steps
// follow lightness as the eye sees it), and the reduction of frames to it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/Dither.h"
#include "imaging/RGBQuad.h"

namespace velmora {

class cDIB;

// Collects the colours of frames: a histogram of 32768 cells (five bits a
// channel), each with its count and the sum of its colours.
class ColourSampler {
public:
    ColourSampler();
    // Adds the pixels of a 32-bit surface: every one, or every step-th of
    // every step-th row.
    void Add(const cDIB& surface, int32_t step = 1);
    bool Empty() const { return m_total == 0; }
    // At most `colours` colours for all that was added: the histogram is cut
    // in sRGB by the box of the largest weighted spread until there are
    // enough boxes, then refined by a few rounds of k-means; pure black and
    // white, where at least one pixel in 200 is, are kept as they are. The
    // same input always gives the same palette; entries are sorted by
    // lightness (Oklab).
    std::vector<RGBQuad> Palette(int colours) const;

private:
    struct Cell {
        uint64_t count = 0;
        uint64_t red = 0, green = 0, blue = 0;
    };
    std::vector<Cell> m_cells;
    uint64_t m_total = 0;
    uint64_t m_black = 0, m_white = 0;  // pixels exactly black or white
};

// How much of a pixel's error error diffusion passes on, in sixteenths.
constexpr int kDiffusionStrength = 12;

// Reduces 32-bit frames to the indices of a palette of up to 256 colours:
// the nearest colour (by distance in RGB, looked up in a map of 64 levels a
// channel filled as cells are asked for), an 8 x 8 ordered pattern, or
// Floyd-Steinberg error diffusion in serpentine order. Reduce is const:
// several threads may share a mapper.
class PaletteMapper {
public:
    explicit PaletteMapper(std::vector<RGBQuad> palette);
    ~PaletteMapper();
    const std::vector<RGBQuad>& Colours() const { return m_palette; }
    // target becomes an 8-bit surface of the source's size. Error diffusion
    // passes on `strength` sixteenths of each pixel's error (12: three
    // quarters, enough to hide the palette's steps without much noise).
    void Reduce(const cDIB& source, cDIB& target, DitherMethod method, int strength = kDiffusionStrength) const;

private:
    std::vector<RGBQuad> m_palette;
    uint8_t NearestOfCell(size_t cell) const;
    // The nearest colour where the map does not tell it: a colour of the
    // palette itself in a cell holding several (each shown as itself), or
    // the cell's nearest, then mapped.
    uint8_t Unmapped(uint8_t red, uint8_t green, uint8_t blue, size_t cell) const;

    // The nearest colour of each cell of 64 x 64 x 64, plus one; 0 until
    // first asked for, so that a mapper costs only the cells a clip uses.
    // A byte a cell keeps the map in the caches; the 256th colour of a full
    // palette (which a clip's palette, keeping an index free, never has) is
    // not kept, but found each time.
    std::unique_ptr<std::atomic<uint8_t>[]> m_map;
    // The palette's colours (red << 16 | green << 8 | blue), hashed into
    // kExactSlots slots (kNoColour where empty), and the index of each.
    static constexpr size_t kExactSlots = 1024;
    static constexpr uint32_t kNoColour = 0xffffffff;
    std::array<uint32_t, kExactSlots> m_exactColour{};
    std::array<uint8_t, kExactSlots> m_exactIndex{};
    static size_t ExactSlot(uint32_t rgb) { return (rgb * 0x9E3779B1u) >> 22; }
    std::vector<uint64_t> m_hasExact;  // a bit for each cell holding one of them
    // A bit for each cell holding two or more: only there may a colour the
    // palette holds not be its cell's nearest (a cell's only colour is).
    std::vector<uint64_t> m_sharedCell;
    // The palette's channels apart (doubled, so that a cell's middle is a
    // whole number too), for a search the compiler can run many at once;
    // padded to 256 with entries nothing is nearer to than a real one.
    std::array<int32_t, 256> m_red2{}, m_green2{}, m_blue2{};
    // For each block of 8 x 8 x 8 cells, the colours that can be nearest to
    // a point in it (by index): those no farther at their nearest than the
    // colour that is nearest at its farthest. A cell's nearest colour is
    // looked for among its block's alone.
    std::vector<uint8_t> m_candidates;
    std::vector<int32_t> m_candidateRed2, m_candidateGreen2, m_candidateBlue2;  // their channels, doubled
    std::array<uint32_t, 8 * 8 * 8 + 1> m_blockStart{};  // where each block's candidates begin in m_candidates
};

// Keeps a still picture still: where a pixel's colour is still within
// `tolerance` (each channel) of the colour its index was chosen for, it
// keeps the index it had, so that dithering does not make unchanged areas
// flicker. `previousSource` holds the colours the previous indices were
// chosen for; a kept pixel's colour in `source` becomes that colour, so
// that a slow drift (a fade, a gradient moving a level a frame) is measured
// from where its index was chosen and shows once it is past the tolerance.
void KeepStillPixels(cDIB& source, const cDIB& previousSource, const cDIB& previousIndices, cDIB& indices,
                     int tolerance);
// The still pixels of the same test, marked 1 (row after row), each given
// its previous colour in `source` as KeepStillPixels does.
std::vector<uint8_t> StillPixels(cDIB& source, const cDIB& previousSource, int tolerance);

}  // namespace velmora
