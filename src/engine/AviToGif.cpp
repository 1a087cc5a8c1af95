#include "engine/AviToGif.h"

#include "video/AviHeader.h"
#include "video/AviImport.h"
#include "video/AviStream.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace velmora {

namespace {

// The frames of an AVI stream by sample: frame k is the picture on screen at
// sample k, each shown for the same time; those from `first` to before `end`.
class AviFrameSource : public FrameSource {
public:
    AviFrameSource(std::unique_ptr<AviStream> stream, const AviFramePlan& plan, int32_t first, int32_t end)
        : m_owned(std::move(stream)), m_stream(*m_owned), m_plan(plan), m_first(first), m_end(end), m_next(first) {
        m_stream.FramesFrom(first);
    }

    int32_t Width() const override { return m_plan.width; }
    int32_t Height() const override { return m_plan.height; }
    DrawStyle Style() const override { return {}; }

    bool Next(SourceFrame& frame) override {
        if (m_next >= m_end || m_failed) return false;
        if (!m_stream.AVIStreamGetFrame(m_next)) {
            m_failed = true;
            return false;
        }
        ++m_next;
        frame.picture = m_stream.CurrentPicture();
        frame.painter.reset();
        frame.pixels.reset();
        frame.delay = m_plan.delay;
        return true;
    }
    bool Failed() const override { return m_failed; }
    int64_t ProgressValue() const override { return m_next; }

    bool Unsteady() const override { return m_stream.Damaged() && m_stream.DecodesOnSeveralThreads(); }
    bool RestartSteadily() override {
        m_next = m_first;
        m_failed = false;
        return m_stream.RestartOnOneThread();
    }

private:
    std::unique_ptr<AviStream> m_owned;
    AviStream& m_stream;
    const AviFramePlan m_plan;
    const int32_t m_first, m_end;
    int32_t m_next;
    bool m_failed = false;
};

// The frames shown in the span of seconds from `start` for `duration`
// (negative: to the end); every frame when the span is not given.
StreamResult AviFramesToGif(const std::string& input, const std::string& output, const ConversionOptions& options,
                            ProgressSink* progress, const EventPump& pump, double start, double duration) {
    const auto open = [&] {
        auto stream = AviStream::AVIStreamOpenFromFile(input);
        if (stream) {
            stream->ShowAtMostWide(options.maxWidth);
            stream->UseThreads(options.threads);
        }
        return stream && stream->AVIStreamGetFrameOpen() ? std::move(stream) : nullptr;
    };
    auto stream = open();
    if (!stream) return StreamResult::ReadFailed;
    const AviFramePlan plan = PlanAviFrames(*stream, progress);
    // Frame k is on screen from k frame times on, in the clip's own time (the
    // GIF's delays are those times rounded to hundredths).
    const double frameSeconds =
        static_cast<double>(stream->AVIStreamSampleToTime(int64_t{stream->AVIStreamStart()} + plan.count)) / 1000.0 /
        std::max(plan.count, 1);
    const auto frameAt = [&](double seconds) {
        if (frameSeconds <= 0) return seconds > 0 ? plan.count : 0;
        return static_cast<int32_t>(std::clamp(std::ceil(seconds / frameSeconds - 1e-9), 0.0, double(plan.count)));
    };
    const int32_t first = frameAt(start);
    const int32_t end = duration < 0 ? plan.count : frameAt(start + duration);
    AviFrameSource source(std::move(stream), plan, first, end);
    // The same frames again, for the whole clip's palette.
    const SourceFactory again = [&]() -> std::unique_ptr<FrameSource> {
        auto second = open();
        return second ? std::make_unique<AviFrameSource>(std::move(second), plan, first, end) : nullptr;
    };
    // A frame size of 0 fails as a frame that cannot be drawn does.
    const StreamResult result = plan.width > 0 && plan.height > 0
                                    ? FramesToGif(source, output, options, progress, pump, again)
                                    : StreamResult::ReadFailed;
    if (progress) progress->SetValue(0);
    return result;
}

}  // namespace

StreamResult AviFileToGif(const std::string& input, const std::string& output, const ConversionOptions& options,
                             ProgressSink* progress, const EventPump& pump) {
    return AviFramesToGif(input, output, options, progress, pump, 0, -1);
}

StreamResult AviSpanToGif(const std::string& input, const std::string& output, const ConversionOptions& options,
                          const EventPump& pump) {
    return AviFramesToGif(input, output, options, nullptr, pump, options.start, options.duration);
}

std::string AviInputProblem(const std::string& path) {
    const auto header = ReadAviHeader(path);
    if (!header) return "not an AVI file";
    const auto& streams = header->streams;
    const auto video = std::find_if(streams.begin(), streams.end(), [](const auto& s) { return s.type == "vids"; });
    if (video == streams.end()) return "no video frames";
    const auto chunks = CountFrameChunks(path, static_cast<int>(video - streams.begin()));
    return chunks && *chunks == 0 ? "no video frames" : std::string();
}

}  // namespace velmora
