// The rate limit stage: at most `rate` frames a second from a source.
#pragma once

#include "engine/FrameSource.h"

namespace velmora {

// Frames start on the grid of 100 / rate hundredths or later; those in
// between are dropped and their time goes to the frame before, so the whole
// lasts as long as before. Everything else is the inner source's.
class RateLimit : public FrameSource {
public:
    RateLimit(FrameSource& inner, double rate) : m_inner(inner), m_step(100.0 / rate) {}

    int32_t Width() const override { return m_inner.Width(); }
    int32_t Height() const override { return m_inner.Height(); }
    DrawStyle Style() const override { return m_inner.Style(); }
    int16_t LoopCount() const override { return m_inner.LoopCount(); }
    bool Failed() const override { return m_inner.Failed(); }
    std::string Problem() const override { return m_inner.Problem(); }
    int64_t ProgressValue() const override { return m_inner.ProgressValue(); }
    bool Unsteady() const override { return m_inner.Unsteady(); }
    bool RestartSteadily() override;

    bool Next(SourceFrame& frame) override;

private:
    FrameSource& m_inner;
    const double m_step;
    SourceFrame m_frame;
    bool m_held = false;
    int64_t m_at = 0;    // where the held frame starts, in hundredths
    int64_t m_kept = 0;  // frames given out or held
};

}  // namespace velmora
