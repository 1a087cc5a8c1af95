#include "engine/GifPreview.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "engine/AviToGif.h"
#include "engine/FrameReducer.h"
#include "engine/TemporalDenoiser.h"
#include "engine/VideoToGif.h"
#include "gif/GifFrameReader.h"

namespace velmora {

namespace {

// What a stretch's GIF is made of: its head (the bytes before the first
// frame), its first frame, the rest, and how long the first frame and the
// rest play; and the bytes of the frames of the rest that tell its rate,
// and how long they play.
struct StretchSize {
    uint64_t head = 0, first = 0, rated = 0;
    double firstSeconds = 0, restSeconds = 0, ratedSeconds = 0;
    bool fromNothing = false;  // its rate's first frames rise from far under the rest
};

// Whether the frames that tell a stretch's rate start from nothing: the
// first three rise, the first from under 0.7 of the mean of those after
// them and the third to no more than a quarter above it (rising to the
// rest, not alternating small and large as footage that changes every
// other frame does). Camera footage, screen recordings and cellular
// automata do not; drifting gradients mostly do (their first frames at a
// half to two thirds of the rest).
bool RisesFromNothing(const std::vector<uint64_t>& frames) {
    if (frames.size() < 4) return false;
    double later = 0;
    for (size_t i = 3; i < frames.size(); ++i) later += static_cast<double>(frames[i]);
    later /= static_cast<double>(frames.size() - 3);
    const auto at = [&](size_t i) { return static_cast<double>(frames[i]); };
    return at(0) < at(1) && at(1) < at(2) && at(0) < 0.7 * later && at(2) <= 1.25 * later;
}

// Measures a stretch's GIF, its last `unrated` frames left out of the rate
// where enough are left: grain held still is held more at a stretch's end,
// where no frames ahead contradict it, than anywhere in the whole GIF. The
// frames that start within its first `leadShare` of the time it plays are
// its lead, left out of the rate too.
bool Measure(const std::string& gif, size_t unrated, double leadShare, StretchSize& size) {
    GifFrameReader reader;
    if (!reader.Open(gif)) return false;
    GifImage image;
    int64_t before = -1;
    bool first = true;
    // A frame's bytes run from the end of the one before to its own end;
    // the head is what comes before the first frame's control block.
    const int64_t start = reader.Position();
    int64_t at = start;
    std::vector<std::pair<uint64_t, double>> rest;  // each frame's bytes and seconds
    while (reader.Next(image, false)) {
        const int64_t end = reader.Position();
        if (first) {
            before = at;
            size.first = static_cast<uint64_t>(end - at);
            size.firstSeconds = image.delay / 100.0;
            first = false;
        } else {
            rest.emplace_back(static_cast<uint64_t>(end - at), image.delay / 100.0);
        }
        at = end;
    }
    size.head = static_cast<uint64_t>(std::max<int64_t>(before, start));
    const size_t rated = rest.size() >= 2 * unrated ? rest.size() - unrated : rest.size();
    double playing = size.firstSeconds;
    for (const auto& frame : rest) playing += frame.second;
    const double leadEnd = leadShare * playing - 0.005;  // delays are whole hundredths
    double played = size.firstSeconds;  // before the frame
    std::vector<uint64_t> counted;
    for (size_t i = 0; i < rest.size(); ++i) {
        const bool lead = played < leadEnd;
        played += rest[i].second;
        size.restSeconds += rest[i].second;
        if (i < rated && !lead) {
            size.rated += rest[i].first;
            size.ratedSeconds += rest[i].second;
            counted.push_back(rest[i].first);
        }
    }
    size.fromNothing = RisesFromNothing(counted);
    return !first;
}

}  // namespace

GifPreview MakeGifPreview(const std::string& input, const std::string& previewPath, const ConversionOptions& options,
                          double clipSeconds, double previewSeconds, const EventPump& pump,
                          const std::function<void()>& previewDone, Sampling sampling) {
    GifPreview preview;
    const double from = std::max(options.start, 0.0);
    const double length = options.duration >= 0 ? options.duration : clipSeconds - from;
    if (!(length > 0)) {
        preview.problem = "the part to convert is empty";
        return preview;
    }
    // AVI files take the road their conversion takes, so that the preview
    // shows what the GIF will hold.
    const bool aviRoad = TakesAviRoad(input, options);
    // The preview first, then two more stretches of its length further on
    // (spread: all three in the middles of the part's thirds).
    const double stretch = std::min(previewSeconds, length);
    const int stretches = length > 3 * stretch ? 3 : 1;
    // The GIF plays for a time of its own: the speed scales it, and a file
    // whose frames all take one delay (an AVI file's) rounds it. Each
    // stretch's bytes are counted against the seconds of the clip it covers.
    // A stretch made and measured; the preview stays, the others go.
    struct Stretch {
        ConversionOptions part;
        StreamResult made = StreamResult::ReadFailed;
        std::string problem;
        StretchSize size;
        bool measured = false;
    };
    const auto make = [&](int k, int threads) {
        Stretch s;
        s.part = options;
        s.part.start = k == 0 && !(sampling.spread && stretches > 1)
                           ? from
                           : from + length * (2 * k + 1) / (2.0 * stretches) - stretch / 2;
        s.part.duration = stretches == 1 ? length : stretch;
        double leadShare = 0;
        if (sampling.spread && stretches > 1 && sampling.lead > 0) {
            const double lead = std::min({sampling.lead, stretch, s.part.start - from});
            s.part.start -= lead;
            s.part.duration += lead;
            leadShare = lead / s.part.duration;
        }
        if (threads > 0) s.part.threads = threads;
        const std::string gif = k == 0 ? previewPath : previewPath + ".sample" + std::to_string(k) + ".gif";
        s.made = aviRoad ? AviSpanToGif(input, gif, s.part, pump)
                         : VideoFileToGif(input, gif, s.part, nullptr, pump, &s.problem);
        if (s.made != StreamResult::Converted) return s;
        s.measured = Measure(gif, HoldsGrain(options) ? TemporalDenoiser::kLookAhead : 0, leadShare, s.size);
        if (k > 0) {
            std::error_code ec;
            std::filesystem::remove(gif, ec);
        }
        return s;
    };
    std::vector<Stretch> made;
    if (sampling.together && stretches > 1) {
        // All at once, a worker each: short stretches leave a conversion's
        // workers idle while it starts and ends.
        std::vector<std::future<Stretch>> others;
        for (int k = 1; k < stretches; ++k) others.push_back(std::async(std::launch::async, make, k, 1));
        made.push_back(make(0, 1));
        if (made.front().made == StreamResult::Converted && previewDone) previewDone();
        for (auto& other : others) made.push_back(other.get());
    } else {
        for (int k = 0; k < stretches; ++k) {
            made.push_back(make(k, 0));
            if (k == 0 && made.back().made == StreamResult::Converted && stretches > 1 && previewDone) previewDone();
            if (made.front().made != StreamResult::Converted) break;
        }
    }
    if (made.front().made != StreamResult::Converted) {
        preview.problem = made.front().problem.empty() ? "the video cannot be converted" : made.front().problem;
        return preview;
    }
    // Each stretch's rate counts for all the seconds it covers: a still
    // stretch is one frame, left out of the rate, and its seconds cost
    // nothing more.
    double weightedRates = 0, stretchClipSeconds = 0;
    size_t measured = 0, fromNothing = 0;
    StretchSize first;
    double firstClipSeconds = 0;
    for (size_t k = 0; k < made.size(); ++k) {
        const Stretch& s = made[k];
        if (!s.measured) continue;
        const StretchSize& size = s.size;
        ++measured;
        if (size.fromNothing) ++fromNothing;
        const double gifSeconds = size.firstSeconds + size.restSeconds;
        const double covered = std::min(s.part.duration, clipSeconds - s.part.start);
        const double clipPerGif = gifSeconds > 0 && covered > 0 ? covered / gifSeconds : 1;
        if (k == 0) {
            first = size;
            firstClipSeconds = size.firstSeconds * clipPerGif;
        }
        const double ratedClipSeconds = size.ratedSeconds * clipPerGif;
        const double seconds = gifSeconds * clipPerGif;
        if (ratedClipSeconds > 0) weightedRates += static_cast<double>(size.rated) / ratedClipSeconds * seconds;
        stretchClipSeconds += seconds;
    }
    preview.made = true;
    preview.seconds = stretches == 1 ? length : stretch;
    if (stretches == 1) {
        std::error_code ec;
        preview.estimatedBytes = std::filesystem::file_size(previewPath, ec);
        return preview;
    }
    preview.startedFromNothing = 2 * fromNothing > measured;
    const double rate = stretchClipSeconds > 0 ? weightedRates / stretchClipSeconds : 0;
    preview.estimatedBytes = first.head + first.first +
                             static_cast<uint64_t>(std::llround(rate * std::max(0.0, length - firstClipSeconds))) + 1;
    return preview;
}

}  // namespace velmora
