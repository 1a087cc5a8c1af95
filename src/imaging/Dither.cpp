/*
 * Reduces 32-bit surfaces to 8-bit indices of either the 6 x 6 x 6 cube or a palette fitted to a
 * thumbnail of the first frame, using one set of read-only tables that T() builds on first call. A
 * Ditherer makes or keeps the palette, copies its colour table into the target, and RunMethod
 * sends the rows through the nearest, ordered or diffusion routine. CubeLookup and MapLookup
 * supply the per-channel tables and the final index lookup, so each routine is written once for
 * both palettes. Cube rows go through the vector routine first, and the tables finish each row.
 * The module-wide functions forward to one static Ditherer, so its settings are shared by every
 * caller of them.
 */
#include "imaging/Dither.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "imaging/CubeIndices.h"
#include "imaging/VbError.h"
#include "imaging/cDIB.h"
#include "imaging/cPal8bpp.h"

namespace velmora {

namespace {

// Per-channel lookups of one threshold position: a channel value goes straight
// to its level already multiplied by the channel's weight in the index, so a
// pixel costs three reads and two additions.
template <typename T>
struct ChannelTables {
    std::array<T, 256> red, green, blue;
};

// The level tables are offset so that a channel shifted by any ordered-dither offset stays inside
// them: the cube's offsets run from -25 to 23 and the map's from -8 to 7, on channels 0..255.
struct Tables {
    int32_t threshold1[4][4];
    int32_t threshold51[4][4];
    // The identity, r + 6 g + 36 b to the same number, so a cube lookup returns the summed channel
    // tables as they are.
    std::array<uint8_t, 216> cubeIndex;
    std::array<int32_t, 332> level6;        // index v + 51, v in -51 .. 280
    std::array<int32_t, 271> level16;       // index v + 8, v in -8 .. 262
    // AddClamped keeps every working channel in 0..255, so an error (channel minus palette
    // channel) always falls in -255..255.
    std::array<int32_t, 511> errorShare[4]; // shares 1, 3, 5, 7; index e + 255

    // The cube tables fit in bytes because the largest sum is 5 + 30 + 180 = 215; the map sums
    // reach 15 + 240 + 3840 = 4095 and index the 4096-entry inverse colour map.
    ChannelTables<uint8_t> cubeNearest;
    ChannelTables<uint8_t> cubeOrdered[4][4];
    ChannelTables<uint16_t> mapNearest;
    ChannelTables<uint16_t> mapOrdered[4][4];

    int32_t Level6(int v) const { return level6[v + 51]; }
    int32_t Level16(int v) const { return level16[v + 8]; }
    // n / 2 sends the shares 1, 3, 5 and 7 to rows 0, 1, 2 and 3.
    const std::array<int32_t, 511>& Share(int n) const { return errorShare[n / 2]; }
};

int32_t RoundToInt(double v) { return static_cast<int32_t>(RoundHalfEven(v)); }

// Entry v holds the level of v + offset times 1, weight or weight squared, so the three reads add
// up to the index: with weight 6, a blue level of 2 reads as 72.
template <typename T>
void FillChannelTables(const Tables& t, ChannelTables<T>& out, int offset, int32_t (Tables::*level)(int) const,
                       int weight) {
    for (int v = 0; v < 256; ++v) {
        const int32_t l = (t.*level)(v + offset);
        out.red[v] = static_cast<T>(l);
        out.green[v] = static_cast<T>(l * weight);
        out.blue[v] = static_cast<T>(l * weight * weight);
    }
}

Tables BuildTables() {
    Tables t;
    // Thresholds run 1..16 rather than 0..15.
    static constexpr int32_t kBayer[4][4] = {{1, 9, 3, 11}, {13, 5, 15, 7}, {4, 12, 2, 10}, {16, 8, 14, 6}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            t.threshold1[y][x] = kBayer[y][x];
            // Scaled to the cube's step of 51: 1 gives 3.1875, stored as 3, and 16 gives 51.
            t.threshold51[y][x] = RoundToInt(kBayer[y][x] * 51.0 / 16.0);
        }
    for (int b = 0; b < 6; ++b)
        for (int g = 0; g < 6; ++g)
            for (int r = 0; r < 6; ++r) t.cubeIndex[r + 6 * g + 36 * b] = static_cast<uint8_t>(r + 6 * g + 36 * b);
    // Because 51 is odd, v / 51 never lands on a half, so this equals floor((v + 25) / 51), the
    // quotient the vector code computes: 25 gives 0 and 26 gives 1.
    for (int v = -51; v <= 280; ++v) t.level6[v + 51] = std::clamp(RoundToInt(v / 51.0), 0, 5);
    t.level16[0] = 0;
    // Entry 0 (v = -8) is set above, and clamping would make it 0 anyway. For example, 8 / 17 =
    // 0.47 gives 0, 9 gives 1, and 200 gives 11.76, so 12.
    for (int v = -7; v <= 262; ++v) t.level16[v + 8] = std::clamp(RoundToInt(v / 17.0), 0, 15);
    static constexpr int kShares[4] = {1, 3, 5, 7};
    for (int k = 0; k < 4; ++k)
        for (int e = -255; e <= 255; ++e) t.errorShare[k][e + 255] = RoundToInt(kShares[k] * e / 16.0);

    FillChannelTables(t, t.cubeNearest, 0, &Tables::Level6, 6);
    FillChannelTables(t, t.mapNearest, 0, &Tables::Level16, 16);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // round((v + 26 - t) / 51) equals floor((v + 51 - t) / 51), the vector code's add of
            // 51 - t. For v = 100 and t = 3, Level6(123) = 2 and 148 / 51 = 2.
            FillChannelTables(t, t.cubeOrdered[y][x], 26 - t.threshold51[y][x], &Tables::Level6, 6);
            // 8 minus thresholds 1..16 gives offsets -8..7, so v + offset stays inside level16's
            // range of -8..262.
            FillChannelTables(t, t.mapOrdered[y][x], 8 - t.threshold1[y][x], &Tables::Level16, 16);
        }
    return t;
}

// The read-only tables, built on first use; a function-local static is
// initialised once even when several threads get there together.
const Tables& T() {
    static const Tables tables = BuildTables();
    return tables;
}

// The ditherer behind the module-wide setters, for callers that use them.
Ditherer& DefaultDitherer() {
    // The shared ditherer starts on the cube with the nearest colour, and a module setter changes
    // it for every later caller.
    static Ditherer ditherer(PaletteKind::Cube, DitherMethod::Nearest);
    return ditherer;
}

// Cube and map routines differ only in their tables and the final lookup.
struct CubeLookup {
    const Tables& t;
    const ChannelTables<uint8_t>& nearest() const { return t.cubeNearest; }
    const ChannelTables<uint8_t>& ordered(int y, int x) const { return t.cubeOrdered[y][x]; }
    uint8_t operator()(unsigned i) const { return t.cubeIndex[i]; }
};

struct MapLookup {
    const Tables& t;
    // A reference to the Ditherer's own inverse map, which is read as it stands when the lookup
    // runs.
    const std::array<uint8_t, 4096>& map;
    const ChannelTables<uint16_t>& nearest() const { return t.mapNearest; }
    const ChannelTables<uint16_t>& ordered(int y, int x) const { return t.mapOrdered[y][x]; }
    uint8_t operator()(unsigned i) const { return map[i]; }
};

template <typename Lookup, typename C>
inline uint8_t MapPixel(const Lookup& lookup, const ChannelTables<C>& c, const RGBQuad& p) {
    // For the cube the sum is the cube index; for the map it is the cell of the inverse colour
    // map.
    return lookup(static_cast<unsigned>(c.red[p.Red] + c.green[p.Green] + c.blue[p.Blue]));
}

// The cube's levels are plain quotients, so most of a row can go through
// vector instructions: the nearest level is (v + 25) / 51, the ordered one
// (v + 51 - threshold) / 51, both at most 5. Returns where the tables take over.
template <typename Lookup>
int32_t VectorPart(const Lookup&, const RGBQuad* s, uint8_t* d, int32_t width, const std::array<uint8_t, 4>& add) {
    // Only the cube has a vector routine, which does whole blocks of 32 pixels. The map returns 0,
    // so its table loop does the whole row.
    if constexpr (std::is_same_v<Lookup, CubeLookup>) return CubeIndicesVector(s, d, width, add);
    else return 0;
}

template <typename Lookup>
void Nearest(const Lookup& lookup, ConstPixelView src, ByteView dst) {
    const auto& c = lookup.nearest();
    for (int32_t y = 0; y < src.YCount(); ++y) {
        const RGBQuad* s = src.Row(y);
        uint8_t* d = dst.Row(y);
        // An add of 25 in every column gives (v + 25) / 51, which is Level6's nearest level.
        for (int32_t x = VectorPart(lookup, s, d, src.XCount(), {25, 25, 25, 25}); x < src.XCount(); ++x)
            d[x] = MapPixel(lookup, c, s[x]);
    }
}

template <typename Lookup>
void Ordered(const Lookup& lookup, ConstPixelView src, ByteView dst) {
    const int32_t width = src.XCount();
    for (int32_t y = 0; y < src.YCount(); ++y) {
        const RGBQuad* s = src.Row(y);
        uint8_t* d = dst.Row(y);
        // The four column tables of threshold row y & 3 are fetched once for the row.
        const auto& c0 = lookup.ordered(y & 3, 0);
        const auto& c1 = lookup.ordered(y & 3, 1);
        const auto& c2 = lookup.ordered(y & 3, 2);
        const auto& c3 = lookup.ordered(y & 3, 3);
        const Tables& t = lookup.t;
        // For row 0, column 0: 51 - 3 = 48.
        const auto add = [&](int x) { return static_cast<uint8_t>(51 - t.threshold51[y & 3][x]); };
        // The vector part ends on a multiple of 4, so the tables below keep their columns.
        int32_t x = VectorPart(lookup, s, d, width, {add(0), add(1), add(2), add(3)});
        for (; x + 4 <= width; x += 4) {
            d[x] = MapPixel(lookup, c0, s[x]);
            d[x + 1] = MapPixel(lookup, c1, s[x + 1]);
            d[x + 2] = MapPixel(lookup, c2, s[x + 2]);
            d[x + 3] = MapPixel(lookup, c3, s[x + 3]);
        }
        // This tail handles the last 0 to 3 pixels, each with its own column's table.
        for (; x < width; ++x) d[x] = MapPixel(lookup, lookup.ordered(y & 3, x & 3), s[x]);
    }
}

inline uint8_t AddClamped(uint8_t value, int32_t share) {
    // Clamping keeps each channel in 0..255, which keeps later errors within errorShare's range.
    return static_cast<uint8_t>(std::clamp(value + share, 0, 255));
}

inline void Spread(RGBQuad& p, const std::array<int32_t, 511>& share, int eB, int eG, int eR) {
    p.Blue = AddClamped(p.Blue, share[eB + 255]);
    p.Green = AddClamped(p.Green, share[eG + 255]);
    p.Red = AddClamped(p.Red, share[eR + 255]);
}

// Floyd-Steinberg in a plain left-to-right scan over the working copy; every
// share is rounded by itself and error falling outside the image is dropped.
template <typename Lookup>
void Diffusion(const Lookup& lookup, const std::array<RGBQuad, 256>& palette, PixelView work, ByteView dst) {
    const Tables& t = T();
    const auto& c = lookup.nearest();
    const auto& share7 = t.Share(7);
    const auto& share5 = t.Share(5);
    const auto& share3 = t.Share(3);
    const auto& share1 = t.Share(1);
    const int32_t width = work.XCount(), height = work.YCount();
    for (int32_t y = 0; y < height; ++y) {
        RGBQuad* row = work.Row(y);
        // On the last row below is null, so the downward shares are dropped.
        RGBQuad* below = y < height - 1 ? work.Row(y + 1) : nullptr;
        uint8_t* d = dst.Row(y);
        for (int32_t x = 0; x < width; ++x) {
            const RGBQuad p = row[x];
            const uint8_t i = MapPixel(lookup, c, p);
            d[x] = i;
            const int eB = p.Blue - palette[i].Blue;
            const int eG = p.Green - palette[i].Green;
            const int eR = p.Red - palette[i].Red;
            // An error whose channel sizes add up to 3 or less, such as (1, -1, 1), is dropped
            // rather than passed on.
            if (std::abs(eB) + std::abs(eG) + std::abs(eR) <= 3) continue;
            // Shares: 7/16 to the right, 5/16 below, 1/16 below right and 3/16 below left.
            if (x < width - 1) Spread(row[x + 1], share7, eB, eG, eR);
            if (below) {
                Spread(below[x], share5, eB, eG, eR);
                if (x < width - 1) Spread(below[x + 1], share1, eB, eG, eR);
                if (x > 0) Spread(below[x - 1], share3, eB, eG, eR);
            }
        }
    }
}

template <typename Lookup>
void RunMethod(const Lookup& lookup, DitherMethod method, const std::array<RGBQuad, 256>& palette, ConstPixelView src,
               PixelView work, ByteView dst) {
    switch (method) {
        case DitherMethod::Nearest: Nearest(lookup, src, dst); break;
        case DitherMethod::Ordered: Ordered(lookup, src, dst); break;
        case DitherMethod::Diffusion: Diffusion(lookup, palette, work, dst); break;
        // A method outside the three leaves dst unwritten.
        default: break;
    }
}

}  // namespace

// A palette fitted to the first frame: to a thumbnail of at most 50 x 50 pixels.
void Ditherer::MakeOptimalPalette(const cDIB& source, cPal8bpp& palette) {
    // The thumbnail bounds the work of CreateOptimal. Only the size GetBestFitInfo reports within
    // 50 x 50 is used; its offsets are not.
    cDIB thumbnail;
    source.CloneTo(thumbnail);
    int32_t bfx = 0, bfy = 0, bfW = 0, bfH = 0;
    thumbnail.GetBestFitInfo(50, 50, bfx, bfy, bfW, bfH, false);
    thumbnail.Resize(bfW, bfH, true);
    palette.CreateOptimal(thumbnail, m_mostColours, 6, 1.0f, 1.0f, 1.0f);
    // The unqualified name finds the member first, so this rebuilds this Ditherer's map (not the
    // shared one) for the new palette.
    BuildInverseColorMap(palette);
}

// This only forces T() to build the tables.
void InitDitherTables() { T(); }
void SetPaletteType(int32_t value) { DefaultDitherer().SetPaletteType(value); }
void SetDitherMethod(int32_t value) { DefaultDitherer().SetDitherMethod(value); }
void BuildInverseColorMap(const cPal8bpp& palette) { DefaultDitherer().BuildInverseColorMap(palette); }
void DitherTo8bpp(const cDIB& source, cDIB& target, cPal8bpp& palette, bool KeepPalette) {
    DefaultDitherer().DitherTo8bpp(source, target, palette, KeepPalette);
}

Ditherer::Ditherer(PaletteKind palette, DitherMethod method) : m_palette(palette), m_method(method) {
    // Building the tables here keeps the first conversion from paying for them.
    T();
}

void Ditherer::BuildInverseColorMap(const cPal8bpp& palette) {
    // This takes 4096 ClosestIndex calls. The grid points 0, 17, ..., 255 are what Level16 rounds
    // to: (200, 100, 50) gives levels 12, 6 and 3, so entry 876, which holds the closest index to
    // (204, 102, 51).
    for (int b = 0; b < 16; ++b)
        for (int g = 0; g < 16; ++g)
            for (int r = 0; r < 16; ++r)
                m_inverseColorMap[r + 16 * g + 256 * b] = palette.ClosestIndex(
                    static_cast<uint8_t>(17 * r), static_cast<uint8_t>(17 * g), static_cast<uint8_t>(17 * b));
}

void Ditherer::DitherTo8bpp(const cDIB& source, cDIB& target, cPal8bpp& palette, bool KeepPalette) {
    const Tables& tables = T();
    if (!KeepPalette) {
        // With KeepPalette the caller's palette is used as it is, and the inverse map stays as
        // last built.
        if (m_palette == PaletteKind::Cube) palette.CreateHalftone(4);
        else if (m_palette == PaletteKind::FirstFrame) MakeOptimalPalette(source, palette);
    }
    // Without a colour table, every entry is zero.
    if (const auto* table = palette.lpPalette()) m_ditherPalette = *table;
    else m_ditherPalette.fill(RGBQuad{});

    const ConstPixelView src = MapPixelView(source);  // raises unless 32-bit
    cDIB work;
    // Diffusion writes its shares into pixels, so it works on a clone and leaves source untouched.
    if (m_method == DitherMethod::Diffusion) source.CloneTo(work);

    // Where a palette and a method below write every pixel, the target need
    // not be cleared first.
    const bool overwritten = (m_palette == PaletteKind::Cube || m_palette == PaletteKind::FirstFrame) &&
                             (m_method == DitherMethod::Nearest || m_method == DitherMethod::Ordered ||
                              m_method == DitherMethod::Diffusion);
    if (overwritten) target.CreateForOverwrite(source.Width(), source.Height(), 8);
    else target.Create(source.Width(), source.Height(), 8);
    target.SetPalette(std::span<const RGBQuad>(m_ditherPalette));
    // An empty source still gets a target with its colour table.
    if (src.Empty()) return;
    // A non-empty source with an empty target or work copy is taken as a failed allocation.
    if (target.IsEmpty() || (m_method == DitherMethod::Diffusion && work.IsEmpty())) Raise(VbErr::OutOfMemory);

    const ByteView dst = MapByteView(target);
    // This view is empty unless the method is diffusion, the only routine that reads it.
    const PixelView workView = m_method == DitherMethod::Diffusion ? MapPixelView(work) : PixelView{};
    if (m_palette == PaletteKind::Cube) {
        RunMethod(CubeLookup{tables}, m_method, m_ditherPalette, src, workView, dst);
    } else if (m_palette == PaletteKind::FirstFrame) {
        RunMethod(MapLookup{tables, m_inverseColorMap}, m_method, m_ditherPalette, src, workView, dst);
    }
}

namespace dither_tables {
// These read the same tables that T() builds, with the ranges given in the header.
int32_t ThresholdMatrix1(int y, int x) { return T().threshold1[y][x]; }
int32_t ThresholdMatrix51(int y, int x) { return T().threshold51[y][x]; }
int32_t Level6(int v) { return T().Level6(v); }
int32_t Level16(int v) { return T().Level16(v); }
int32_t ErrorShare(int n, int e) { return T().Share(n)[e + 255]; }
const std::array<uint8_t, 4096>& InverseColorMap() { return DefaultDitherer().InverseColorMap(); }
}  // namespace dither_tables

}  // namespace velmora
