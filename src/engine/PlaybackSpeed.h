// The playback speed stage: a source played faster or slower.
#pragma once

#include "engine/FrameSource.h"

namespace velmora {

// Every time is divided by `speed`, where the frames start, so that rounding
// never adds up: the whole lasts the source's length over the speed, within
// a hundredth. A frame that would start less than two hundredths after the
// one before (viewers show shorter delays slower) is dropped, its time going
// to the frame before.
class PlaybackSpeed : public FrameSource {
public:
    PlaybackSpeed(FrameSource& inner, double speed) : m_inner(inner), m_speed(speed) {}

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
    int64_t Scaled(int64_t hundredths) const;

    FrameSource& m_inner;
    const double m_speed;
    SourceFrame m_held;     // the frame given out next, once its end is known
    bool m_holding = false;
    int64_t m_sourceAt = 0;  // where the next inner frame starts, in the source's hundredths
    int64_t m_heldStart = 0;  // where the held frame starts, scaled
};

}  // namespace velmora
