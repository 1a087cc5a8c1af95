// Storing only what changes: a frame after the first keeps the smallest
// rectangle that differs from the screen, with the pixels inside it that do
// not change made transparent, drawn over what is there (disposal "leave in
// place"). The decoded animation is the same picture for picture.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/FrameReducer.h"
#include "gif/GifStreamWriter.h"

namespace velmora {

class cDIB;

struct ChangedArea {
    bool unchanged = false;  // the frame is the screen: no frame needed
    int32_t left = 0, top = 0;
    std::shared_ptr<cDIB> image;          // the rectangle's indices, `transparent` where nothing changes
    std::shared_ptr<const cDIB> colours;  // the rectangle's indices as they are: what each pixel may also be
};

// Compares frame with screen (8-bit index surfaces of one size) and cuts the
// changed rectangle from frame. transparent must be an index no pixel uses.
// Where the whole frame changes, its colours are the frame itself, shared
// rather than copied: frame must not change afterwards.
ChangedArea CutChangedArea(const cDIB& screen, const std::shared_ptr<const cDIB>& frame, uint8_t transparent);

// The same for a frame whose indices refer to another palette than the
// screen's: a pixel is unchanged when it shows the very colour the screen
// does, or, with `still`, when it is one of those the mask marks.
ChangedArea CutChangedColours(const cDIB& screen, std::span<const RGBQuad> screenColours, const cDIB& frame,
                              std::span<const RGBQuad> frameColours, const std::vector<uint8_t>* still,
                              uint8_t transparent);

// A frame as it will be written: its image, what a cut frame's transparent
// pixels may also show, and its header (all but its size and colour table,
// which the image and the colour tables give).
struct PlannedFrame {
    std::shared_ptr<const cDIB> image;
    std::shared_ptr<const cDIB> colours;
    GifFrameHeader header;
    size_t scene = 0;  // whose palette the indices refer to
};

// The optimise stage, in frame order: keeps still areas still, and when
// storing only what changes cuts each frame after the first to what differs
// from the screen and merges a repeat into the frame before.
class FrameOptimizer {
public:
    // optimize: store only what changes, `transparent` being an index no
    // colour uses; keepStill: frames carry their pixels to keep still areas
    // still; stillTolerance: how far a pixel may move, in levels a channel,
    // and still be kept as it was (StillToleranceFor); scenes: each scene's
    // palette, when the palette changes from scene to scene.
    FrameOptimizer(bool optimize, bool keepStill, uint8_t transparent,
                   int stillTolerance = ConversionOptions{}.stillTolerance, std::vector<std::vector<RGBQuad>> scenes = {});

    // The frame ready to be compressed after this one, if any: a cut frame
    // waits for the next to say whether it repeats it.
    std::optional<PlannedFrame> Add(ReducedFrame frame);
    // The frame still waiting, at the end.
    std::optional<PlannedFrame> Flush();

private:
    const bool m_optimize, m_keepStill;
    const uint8_t m_transparent;
    const int m_stillTolerance;  // levels a channel within which a pixel counts as still
    const std::vector<std::vector<RGBQuad>> m_scenes;
    ReducedFrame m_previous;                // the last frame added: what the screen shows
    std::optional<PlannedFrame> m_pending;  // a cut frame waiting to learn its whole delay
};

}  // namespace velmora
