// cPal8bpp: an 8-bit palette. A table of 256 blue, green, red, reserved entries
// of which the first Entries are in use, and a "logical palette" snapshot of
// those entries that the nearest-colour queries search. The creating methods
// build the snapshot; after changing the table or Entries directly, call
// BuildLogicalPalette before querying.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "imaging/RGBQuad.h"

namespace velmora {

class cDIB;

class cPal8bpp {
public:
    using Table = std::array<RGBQuad, 256>;

    cPal8bpp() = default;
    ~cPal8bpp() { Destroy(); }
    cPal8bpp(const cPal8bpp&) = delete;
    cPal8bpp& operator=(const cPal8bpp&) = delete;

    // Destroy, then a new all-black table with InitialEntries in use and no
    // logical palette.
    void Initialize(int16_t InitialEntries);
    void Destroy();
    // Rebuilds the logical palette from the first Entries entries of the table.
    void BuildLogicalPalette();

    int16_t Entries() const { return m_entries; }
    // Changes only the count; the logical palette is not rebuilt.
    void SetEntries(int16_t New_Entries) { m_entries = New_Entries; }

    // Channels of table entry PalEntry; raise the subscript error when there is
    // no table.
    uint8_t rgbR(uint8_t PalEntry) const { return Entry(PalEntry).Red; }
    uint8_t rgbG(uint8_t PalEntry) const { return Entry(PalEntry).Green; }
    uint8_t rgbB(uint8_t PalEntry) const { return Entry(PalEntry).Blue; }
    void SetRgbR(uint8_t PalEntry, uint8_t value) { Entry(PalEntry).Red = value; }
    void SetRgbG(uint8_t PalEntry, uint8_t value) { Entry(PalEntry).Green = value; }
    void SetRgbB(uint8_t PalEntry, uint8_t value) { Entry(PalEntry).Blue = value; }

    // The 256-entry table (1024 bytes, readable and writable); null when there
    // is none.
    Table* lpPalette() { return m_table.get(); }
    const Table* lpPalette() const { return m_table.get(); }
    bool HasLogicalPalette() const { return m_logical.has_value(); }

    // Grey ramp: 0 -> 2 greys, 1 -> 16, 2 -> 256. Other values raise the invalid
    // procedure call error.
    void CreateGreyScale(int32_t GreyLevels);
    // The 16 standard colours.
    void CreateEGA();
    // Uniform colour cube of 2..6 levels per channel (HalftoneLevels 0..4), blue
    // outermost, red innermost: cube colour (r, g, b) has index r + n g + n^2 b.
    void CreateHalftone(int32_t HalftoneLevels);
    // 256-entry web-safe palette: standard colours, the 6-level cube without its
    // corners, a grey ramp.
    void CreateWebsafe();

    // A palette of at most nColors entries fitted to a 32-bit surface by a
    // colour octree of nLevels levels (1..8), the weights applied when a pixel
    // chooses its octant. Entries come in the order of the tree's node slots,
    // so the same image always gives the same palette. Nothing happens when
    // the surface is not 32-bit.
    void CreateOptimal(const cDIB& oDIB32, int32_t nColors, int32_t nLevels, float RWeight, float GWeight,
                       float BWeight);

    // Index of the logical palette's entry nearest to the colour (0 when there
    // is no logical palette).
    uint8_t ClosestIndex(uint8_t R, uint8_t G, uint8_t B) const;
    void ClosestColor(uint8_t R, uint8_t G, uint8_t B, uint8_t& cR, uint8_t& cG, uint8_t& cb) const;
    // True when Entries > 0 and every used entry is grey.
    bool IsGreyScale() const;

private:
    RGBQuad& Entry(uint8_t index) const;
    void PutColor(int index, uint8_t r, uint8_t g, uint8_t b);
    // Eight of the sixteen standard colours, from `from`, at entries first ...
    void PutStandardColors(int first, int from);
    void PutLowStandardColors(int first);
    void PutHighStandardColors(int first);

    // The colour octree of CreateOptimal: records addressed by number from 1
    // in one growable array, freed records chained for re-use.
    struct OctreeNode {
        bool IsLeaf = false;
        bool Linked = false;
        int32_t SumR = 0, SumG = 0, SumB = 0;
        int32_t Count = 0;  // pixels of a leaf; children created under an inner node
        int32_t Child[8] = {};
        int32_t Next = 0;
    };
    void AddColor(int32_t node, int level, uint8_t rMin, uint8_t rMax, uint8_t gMin, uint8_t gMax, uint8_t bMin,
                  uint8_t bMax, uint8_t red, uint8_t green, uint8_t blue);
    bool ReduceTree();
    int32_t NewNode();
    void FreeNode(int32_t n);

    int16_t m_entries = 0;
    std::unique_ptr<Table> m_table;
    std::optional<std::vector<RGBQuad>> m_logical;

    std::vector<OctreeNode> m_nodes;  // m_nodes[0] unused
    int32_t m_nodeCount = 0;
    uint8_t m_treeLevels = 0;
    int32_t m_freeHead = 0;
    int32_t m_leafCount = 0;
    int32_t m_levelHeads[9] = {};  // levels 1..8
    float m_rWeight = 1, m_gWeight = 1, m_bWeight = 1;
};

}  // namespace velmora
