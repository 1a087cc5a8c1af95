#include "engine/AviToGif.h"

#include "video/AviImport.h"
#include "video/AviStream.h"

namespace velmora {

namespace {

// The frames of an AVI stream by sample: frame k is the picture on screen at
// sample k, each shown for the same time.
class AviFrameSource : public FrameSource {
public:
    AviFrameSource(AviStream& stream, const AviFramePlan& plan) : m_stream(stream), m_plan(plan) {}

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
    AviStream& m_stream;
    const AviFramePlan m_plan;
    int32_t m_next = 0;
    bool m_failed = false;
};

}  // namespace

StreamResult ConvertAviToGif(const std::string& input, const std::string& output, const ConversionOptions& options,
                             ProgressSink* progress, const EventPump& pump) {
    const auto stream = AviStream::AVIStreamOpenFromFile(input);
    if (!stream || !stream->AVIStreamGetFrameOpen()) return StreamResult::ReadFailed;
    const AviFramePlan plan = PlanAviFrames(*stream, progress);
    AviFrameSource source(*stream, plan);
    // A frame size of 0 fails as a frame that cannot be drawn does.
    const StreamResult result = plan.width > 0 && plan.height > 0
                                    ? ConvertFrames(source, output, options, progress, pump)
                                    : StreamResult::ReadFailed;
    if (progress) progress->SetValue(0);
    return result;
}

}  // namespace velmora
