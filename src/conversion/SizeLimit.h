// A video's GIF made to fit within a number of bytes.
#pragma once

#include <cstdint>
#include <string>

#include "engine/StreamingConversion.h"

namespace velmora {

struct FittedGif {
    StreamResult result = StreamResult::ReadFailed;
    bool fits = false;    // with Converted: the GIF at the output fits the limit
    uint64_t bytes = 0;   // the GIF's size; when none fits, the smallest made
    // What was given up to fit, or room spent on, in plain words ("lossy
    // 120, 12.5 frames a second"); "" for nothing.
    std::string chosen;
    std::string problem;  // why reading failed, where known
};

// Converts the video to a GIF of at most options.maxBytes bytes, as good as
// fits. Where still areas are kept still and the limit holds the GIF with
// each frame mapped afresh (each frame's own grain and drift shown), by its
// own estimate, that GIF is made. Else as the options make it, or smaller:
// with the clip's own palette fewer colours (down to a quarter) and, from
// a third of the way (with another palette at once), lossier compression
// too (up to 200), then fewer frames a second (down to 5), then a narrower
// picture (down to a quarter of the width, not below 32 pixels); a rate or
// width the options fix stays as it is. Sizes are estimated from a sample
// of the video (see MakeGifPreview) to choose the settings, then at most
// three whole GIFs are made, each estimate corrected by the sizes found,
// aiming at 90 to 100% of the limit. The
// candidates are made beside the output under temporary names, and only
// one that fits takes the output's name; when none fits, nothing is left,
// the output's old file (if any) stays as it was and `bytes` says the
// smallest size reached. The progress sink follows each whole GIF.
FittedGif VideoFileToGifWithin(const std::string& input, const std::string& output, const ConversionOptions& options,
                               ProgressSink* progress, const EventPump& pump = {});

}  // namespace velmora
