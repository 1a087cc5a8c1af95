// Reduction of 32-bit surfaces to 8-bit palette indices. Two palette types
// (0: the 6 x 6 x 6 halftone cube, 1: an optimal palette fitted to the image)
// and three methods (0: nearest colour, 1: 4 x 4 ordered dithering, 2: error
// diffusion), all driven by lookup tables computed by InitDitherTables.
//
// The tables are read-only and built once. The settings and the optimal
// palette's inverse colour map belong to a Ditherer: each conversion has its
// own, so several can run at once. The module-wide functions below work on
// one default Ditherer, for callers that use one setting at a time.
#pragma once

#include <array>
#include <cstdint>

#include "imaging/RGBQuad.h"

namespace velmora {

class cDIB;
class cPal8bpp;

// Which palette frames are reduced to: the 6 x 6 x 6 colour cube, one fitted
// to the first frame, or one chosen from the colours of the whole clip. The
// numbers are the palette types of the settings and the module functions.
enum class PaletteKind : int32_t { Cube = 0, FirstFrame = 1, WholeClip = 2 };
// How: the nearest colour, an ordered pattern, or error diffusion (the
// dither methods 0, 1 and 2).
enum class DitherMethod : int32_t { Nearest = 0, Ordered = 1, Diffusion = 2 };

class Ditherer {
public:
    // A Ditherer makes the cube or a palette fitted to the first frame; the
    // whole clip's palette is a PaletteMapper's.
    explicit Ditherer(PaletteKind palette = PaletteKind::Cube, DitherMethod method = DitherMethod::Ordered);

    // The module functions' integer settings (values outside the kinds do nothing).
    void SetPaletteType(int32_t value) { m_palette = static_cast<PaletteKind>(value); }
    void SetDitherMethod(int32_t value) { m_method = static_cast<velmora::DitherMethod>(value); }
    PaletteKind Palette() const { return m_palette; }
    velmora::DitherMethod Method() const { return m_method; }
    // The most colours an optimal palette gets (256 unless told fewer).
    void SetMostColours(int32_t colours) { m_mostColours = colours; }

    // As the module-wide DitherTo8bpp below, with this object's settings.
    void DitherTo8bpp(const cDIB& source, cDIB& target, cPal8bpp& palette, bool KeepPalette);
    void BuildInverseColorMap(const cPal8bpp& palette);
    const std::array<uint8_t, 4096>& InverseColorMap() const { return m_inverseColorMap; }

private:
    void MakeOptimalPalette(const cDIB& source, cPal8bpp& palette);

    PaletteKind m_palette;
    velmora::DitherMethod m_method;
    int32_t m_mostColours = 256;
    std::array<RGBQuad, 256> m_ditherPalette{};
    std::array<uint8_t, 4096> m_inverseColorMap{};
};

// Computes the threshold matrices, the level and error-share tables. Safe to
// call more than once; DitherTo8bpp calls it itself when nobody has.
void InitDitherTables();
void SetPaletteType(int32_t value);
void SetDitherMethod(int32_t value);

// Re-creates target as an 8-bit surface of source's size whose colour table is
// the palette's 256 entries, and fills it with palette indices. Unless
// KeepPalette, first makes the palette (the halftone cube, or an optimal
// palette fitted to a thumbnail of the source). source must be a 32-bit surface
// (the invalid procedure call error otherwise); it is never changed.
void DitherTo8bpp(const cDIB& source, cDIB& target, cPal8bpp& palette, bool KeepPalette);

// Fills the 4096-entry inverse colour map: entry r + 16 g + 256 b holds the
// palette's closest index to (17 r, 17 g, 17 b).
void BuildInverseColorMap(const cPal8bpp& palette);

// Read-only access to the tables, for tests and diagnostics.
namespace dither_tables {
int32_t ThresholdMatrix1(int y, int x);
int32_t ThresholdMatrix51(int y, int x);
int32_t Level6(int v);    // v in -51 .. 280
int32_t Level16(int v);   // v in -8 .. 262
int32_t ErrorShare(int n, int e);  // n in 1, 3, 5, 7; e in -255 .. 255
const std::array<uint8_t, 4096>& InverseColorMap();
}  // namespace dither_tables

}  // namespace velmora
