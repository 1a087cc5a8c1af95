// About how big a video's GIF will be, before converting it.
#pragma once

#include <cstdint>
#include <string>

#include "engine/ConversionOptions.h"
#include "imaging/Progress.h"

namespace velmora {

struct SizeEstimate {
    uint64_t bytes = 0;   // 0 with a problem
    std::string problem;  // why there is no estimate
};

// Estimates the GIF of the part of the input that options ask for from a few
// seconds of it converted in a private folder (see MakeGifPreview). SWF
// movies are not estimated. The pump runs between frames and may throw to
// end the work.
SizeEstimate EstimateGifSize(const std::string& input, const ConversionOptions& options, const EventPump& pump = {});

}  // namespace velmora
