#include "engine/AviToGif.h"

#include "video/AviImport.h"
#include "video/AviStream.h"

#include <memory>

namespace velmora {

namespace {

// The frames of an AVI stream by sample: frame k is the picture on screen at
// sample k, each shown for the same time.
class AviFrameSource : public FrameSource {
public:
    AviFrameSource(std::unique_ptr<AviStream> stream, const AviFramePlan& plan)
        : m_owned(std::move(stream)), m_stream(*m_owned), m_plan(plan) {}

    int32_t Width() const override { return m_plan.width; }
    int32_t Height() const override { return m_plan.height; }
    DrawStyle Style() const override { return {}; }

    bool Next(SourceFrame& frame) override {
        if (m_next >= m_plan.count || m_failed) return false;
        if (!m_stream.AVIStreamGetFrame(m_next)) {
            m_failed = true;
            return false;
        }
        ++m_next;
        frame.picture = m_stream.CurrentPicture();
        frame.pixels.reset();
        frame.delay = m_plan.delay;
        return true;
    }
    bool Failed() const override { return m_failed; }

    bool Unsteady() const override { return m_stream.Damaged() && m_stream.DecodesOnSeveralThreads(); }
    bool RestartSteadily() override {
        m_next = 0;
        m_failed = false;
        return m_stream.RestartOnOneThread();
    }

private:
    std::unique_ptr<AviStream> m_owned;
    AviStream& m_stream;
    const AviFramePlan m_plan;
    int32_t m_next = 0;
    bool m_failed = false;
};

}  // namespace

StreamResult ConvertAviToGif(const std::string& input, const std::string& output, const ConversionOptions& options,
                             ProgressSink* progress, const EventPump& pump) {
    auto stream = AviStream::AVIStreamOpenFromFile(input);
    if (stream) stream->ShowAtMostWide(options.maxWidth);
    if (!stream || !stream->AVIStreamGetFrameOpen()) return StreamResult::ReadFailed;
    const AviFramePlan plan = PlanAviFrames(*stream, progress);
    AviFrameSource source(std::move(stream), plan);
    // The same frames again, for the whole clip's palette.
    const SourceFactory again = [&]() -> std::unique_ptr<FrameSource> {
        auto second = AviStream::AVIStreamOpenFromFile(input);
        if (second) second->ShowAtMostWide(options.maxWidth);
        if (!second || !second->AVIStreamGetFrameOpen()) return nullptr;
        return std::make_unique<AviFrameSource>(std::move(second), plan);
    };
    // A frame size of 0 fails as a frame that cannot be drawn does.
    const StreamResult result = plan.width > 0 && plan.height > 0
                                    ? ConvertFrames(source, output, options, progress, pump, again)
                                    : StreamResult::ReadFailed;
    if (progress) progress->SetValue(0);
    return result;
}

}  // namespace velmora
