#include "engine/GifPreview.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "engine/AviToGif.h"
#include "engine/VideoToGif.h"
#include "gif/GifFrameReader.h"
#include "imaging/PathText.h"

namespace velmora {

namespace {

// What a stretch's GIF is made of: its head (the bytes before the first
// frame), its first frame, the rest, and how long the rest lasts.
struct StretchSize {
    uint64_t head = 0, first = 0, rest = 0;
    double restSeconds = 0;
};

bool Measure(const std::string& gif, StretchSize& size) {
    GifFrameReader reader;
    if (!reader.Open(gif)) return false;
    GifImage image;
    int64_t before = -1;
    bool first = true;
    // A frame's bytes run from the end of the one before to its own end;
    // the head is what comes before the first frame's control block.
    const int64_t start = reader.Position();
    int64_t at = start;
    while (reader.Next(image)) {
        const int64_t end = reader.Position();
        if (first) {
            before = at;
            size.first = static_cast<uint64_t>(end - at);
            first = false;
        } else {
            size.rest += static_cast<uint64_t>(end - at);
            size.restSeconds += image.delay / 100.0;
        }
        at = end;
    }
    size.head = static_cast<uint64_t>(std::max<int64_t>(before, start));
    return !first;
}

}  // namespace

GifPreview MakeGifPreview(const std::string& input, const std::string& previewPath, const ConversionOptions& options,
                          double clipSeconds, double previewSeconds, const EventPump& pump) {
    GifPreview preview;
    const double from = std::max(options.start, 0.0);
    const double length = options.duration >= 0 ? options.duration : clipSeconds - from;
    if (!(length > 0)) {
        preview.problem = "the part to convert is empty";
        return preview;
    }
    // AVI files take the road their conversion takes, so that the preview
    // shows what the GIF will hold.
    const bool aviRoad = ExtensionOf(input) == "AVI" && !IsOtherVideoThanAvi(input);
    // The preview first, then two more stretches of its length further on.
    const double stretch = std::min(previewSeconds, length);
    const int stretches = length > 3 * stretch ? 3 : 1;
    StretchSize total;
    StretchSize first;
    for (int k = 0; k < stretches; ++k) {
        ConversionOptions part = options;
        part.start = k == 0 ? from : from + length * (2 * k + 1) / (2.0 * stretches) - stretch / 2;
        part.duration = stretches == 1 ? length : stretch;
        const std::string gif = k == 0 ? previewPath : previewPath + ".sample.gif";
        std::string problem;
        const StreamResult made = aviRoad ? AviSpanToGif(input, gif, part, pump)
                                          : VideoFileToGif(input, gif, part, nullptr, pump, &problem);
        if (made != StreamResult::Converted) {
            if (k == 0) {
                preview.problem = problem.empty() ? "the video cannot be converted" : problem;
                return preview;
            }
            continue;
        }
        StretchSize size;
        const bool measured = Measure(gif, size);
        if (k > 0) {
            std::error_code ec;
            std::filesystem::remove(gif, ec);
        }
        if (!measured) continue;
        if (k == 0) first = size;
        total.rest += size.rest;
        total.restSeconds += size.restSeconds;
    }
    preview.made = true;
    preview.seconds = stretches == 1 ? length : stretch;
    if (stretches == 1) {
        std::error_code ec;
        preview.estimatedBytes = std::filesystem::file_size(previewPath, ec);
        return preview;
    }
    const double rate = total.restSeconds > 0 ? total.rest / total.restSeconds : 0;
    const double firstSeconds = std::max(0.0, stretch - first.restSeconds);
    preview.estimatedBytes = first.head + first.first +
                             static_cast<uint64_t>(std::llround(rate * std::max(0.0, length - firstSeconds))) + 1;
    return preview;
}

}  // namespace velmora
