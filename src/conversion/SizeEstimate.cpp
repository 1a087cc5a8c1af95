/*
 * Estimates the size of the GIF an input would make by writing a short preview into a temporary
 * work folder, and fills in either a byte count or a problem text.
 */
#include "conversion/SizeEstimate.h"

#include "conversion/ClipDetails.h"
#include "conversion/WorkFolder.h"
#include "engine/GifPreview.h"
#include "imaging/PathText.h"

namespace velmora {

SizeEstimate EstimateGifSize(const std::string& input, const ConversionOptions& options, const EventPump& pump) {
    SizeEstimate estimate;
    if (ExtensionOf(input) == "SWF") {
        estimate.problem = "SWF movies are not estimated";
        return estimate;
    }
    const ClipDetails details = DescribeClip(input, {}, 5, 0);
    if (!details.problem.empty()) {
        estimate.problem = details.problem;
        return estimate;
    }
    // !(seconds > 0) turns away a NaN length as well as zero and negative ones.
    if (!(details.seconds > 0)) {
        estimate.problem = "its length is not known";
        return estimate;
    }
    const WorkFolder work("estimate");
    if (!work.Ok()) {
        estimate.problem = "no temporary folder to work in";
        return estimate;
    }
    // Every failure above returns early, so the preview runs only for a non-SWF clip with a known
    // positive length and a usable work folder.
    const GifPreview preview = MakeGifPreview(input, work.File("preview.gif"), options, details.seconds, 3, pump);
    if (!preview.made) estimate.problem = preview.problem;
    else estimate.bytes = preview.estimatedBytes;
    return estimate;
}

}  // namespace velmora
