// The colour tables stage: which table each frame's codes refer to. A plain
// GIF has one global table of every palette colour. The global table of a
// GIF that stores only what changes holds, when every frame is known before
// the head is written, the colours the frames use, those most frames use
// first, so that frames of few colours refer to it with narrow codes; when
// frames must go out as they come, just the colours of frame 1 and the
// transparent entry, when that makes it smaller. A frame then refers to the
// global table when all its colours are there (with codes as narrow as its
// highest entry allows), or has a local table of just its colours, whichever
// comes out smaller.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/FrameOptimizer.h"

namespace velmora {

class cDIB;

// The index no colour uses, for the transparent pixels of cut frames.
inline uint8_t TransparentIndexFor(size_t colours) { return static_cast<uint8_t>(std::min<size_t>(colours, 255)); }

class ColourTables {
public:
    // colours: every palette index's colour; firstFrame: frame 1's indices.
    ColourTables(std::vector<RGBQuad> colours, const cDIB& firstFrame, bool optimize);
    // For a GIF that stores only what changes, all of whose frames are known.
    ColourTables(std::vector<RGBQuad> colours, const std::vector<PlannedFrame>& frames);
    // For the frames of a later scene, whose palette is its own: each has a
    // local table of its colours.
    static ColourTables OfScene(const std::vector<RGBQuad>& colours);

    uint8_t Transparent() const { return m_transparent; }
    // The global table as it is written.
    const std::vector<RGBQuad>& GlobalTable() const { return m_global; }
    // The size bits the writer gave the global table.
    void SetGlobalBits(int bits) { m_bits = bits; }
    int GlobalBits() const { return m_bits; }

    // Whether the frame's colours are all in the global table, and how many
    // entries a local table of just its colours would have.
    struct FrameColours {
        std::array<int, 256> slot;  // the local entry of each palette index the frame uses, or -1
        int entries = 0;
        bool inGlobal = true;
        int globalBits = 1;  // the table bits the frame's highest global entry needs
        int ownGlobalBits = 1;  // the same for its image alone (without its still pixels' colours)
        int coloursGlobalBits = 1;  // the same for its colours alone (every pixel shown, none transparent)
        // The global entry its transparent pixels take, or -1; and the one
        // they take with codes as narrow as its image alone needs.
        int transparentEntry = -1;
        int narrowTransparentEntry = -1;
    };
    FrameColours ColoursOf(const PlannedFrame& frame) const;
    // A frame's codes as they refer to the global table (palette indices
    // renumbered to its entries where it holds a subset), with the header's
    // table fields set: the global table's bits, or with `colours` of a GIF
    // that stores only what changes, as few as the frame's entries need.
    void UseGlobal(PlannedFrame& frame, const FrameColours* colours = nullptr) const;
    // The frame's codes as they refer to a local table of just its colours.
    void UseLocal(PlannedFrame& frame, const FrameColours& local) const;

private:
    ColourTables() = default;
    void Renumber(PlannedFrame& frame, const std::array<int, 256>& to) const;
    void PutInGlobal(size_t index);  // palette index `index` takes the global table's next entry

    std::vector<RGBQuad> m_colours;  // every palette index's colour
    std::vector<RGBQuad> m_global;
    std::array<int, 256> m_slot{};   // the global entry of palette index i, or -1
    bool m_identity = false;         // every slot is its palette index
    uint8_t m_transparent = 255;
    int m_bits = 0;
};

}  // namespace velmora
