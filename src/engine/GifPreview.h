// A preview of a video's GIF before it is converted: a few seconds made with
// the options, and an estimate of the whole GIF's size.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/ConversionOptions.h"
#include "imaging/Progress.h"

namespace velmora {

struct GifPreview {
    bool made = false;
    std::string problem;          // why there is no preview
    uint64_t estimatedBytes = 0;  // the size the whole GIF will have, about
    double seconds = 0;           // the length of the preview
    // Most stretches started from nothing: their first frames after the
    // first came far smaller than the rest and grew to them (colours that
    // drift slowly stay still for a while after all are painted at once),
    // so that their rate misjudges the whole GIF's, where pixels were
    // painted at different times; a lead before each stretch sets that right.
    bool startedFromNothing = false;
};

// Converts up to `previewSeconds` from options.start of the input into
// previewPath (by the road the input's conversion takes: a part of an AVI
// file's frames as its whole GIF would have them), and estimates the size of the GIF of the whole part asked for
// (options.start for options.duration, or to the end of `clipSeconds`).
//
// The estimate: the GIF's head, its first frame, and for the rest a rate of
// bytes a second measured on three stretches spread over the part (the
// preview the first), each stretch's own first frame left out of the rate,
// since in the whole GIF only one frame starts from nothing (and where
// grain is held still, its last few frames, held more than anywhere in the
// whole GIF for want of frames ahead); each stretch's
// rate counts for all the seconds it covers (a still stretch, one frame,
// adds nothing to the rate but its seconds). A part no
// longer than the stretches is converted whole, and its size is exact.
// `previewDone`, when given, is called as soon as previewPath is complete,
// before the other stretches are measured, so that it can be shown.
struct Sampling {
    // The first stretch too lies in the middle of its third of the part, not
    // at its start: for an estimate alone, which a start busier than the
    // rest (a screen recording's first clicks) would sway.
    bool spread = false;
    // The stretches are made at once, on a worker each (for small pictures,
    // whose three conversions fit in memory together); the pump is then
    // called on their threads too.
    bool together = false;
    // Seconds of the clip converted before each spread stretch (at most the
    // stretch's length) and left out of its rate, so that its pixels have
    // been painted at different times, as in the whole GIF.
    double lead = 0;
};
GifPreview MakeGifPreview(const std::string& input, const std::string& previewPath, const ConversionOptions& options,
                          double clipSeconds, double previewSeconds, const EventPump& pump = {},
                          const std::function<void()>& previewDone = {}, Sampling sampling = {});

}  // namespace velmora
