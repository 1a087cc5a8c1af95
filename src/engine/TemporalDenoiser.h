// Grain held still: a pixel whose colour only flickers about the colour its
// index was chosen for (film grain, sensor noise) keeps its index from the
// frame before, so that the GIF need not store it again in every frame. A
// few frames ahead tell grain from change: a pixel is held when its colour
// now is near its kept colour and its average over the coming frames is
// nearer still, so that a change that lasts shows at once.
//
// Holding costs a little likeness to every frame's own grain, and pays only
// where grain changes many indices: a frame in which it would spare fewer
// than kLeastShare of the pixels a change of index is handed on as it is
// (flat colours with a little compression noise).
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

#include "engine/FrameReducer.h"

namespace velmora {

class TemporalDenoiser {
public:
    static constexpr double kLeastShare = 0.05;
    static constexpr int kLookAhead = 4;  // the frames after a frame that tell its grain from change

    // lookAhead: how many frames after a frame judge it (1 to 8); grain:
    // how far (levels, each channel) a held pixel may be from its kept
    // colour now; drift: how far its average over the frames ahead may be.
    explicit TemporalDenoiser(int lookAhead = kLookAhead, int grain = 24, int drift = 3);

    // The frame ready for the next stage after this one, if any: a frame
    // waits for the frames that judge it. Frames carry their pixels; a held
    // pixel takes the kept colour there too, so that the next frame is
    // measured from it.
    std::optional<ReducedFrame> Add(ReducedFrame frame);
    // The frames still waiting, at the end, in order.
    std::vector<ReducedFrame> Flush();

private:
    ReducedFrame Settle();

    const size_t m_lookAhead;
    const int m_grain, m_drift;
    std::deque<ReducedFrame> m_waiting;
    ReducedFrame m_previous;  // the last frame handed on: its indices and the colours they stand for
    std::vector<uint8_t> m_hold;  // the pixels held in the frame being settled, kept between frames
};

}  // namespace velmora
