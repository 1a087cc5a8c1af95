// The rate limit stage: at most `rate` frames a second from a source.
#pragma once

#include "engine/FrameSource.h"

namespace velmora {

// Frames start on the grid of 100 / rate hundredths or later; those in
// between are dropped and their time goes to the frame before, so the whole
// lasts as long as before. Everything else is the inner source's.
class RateLimit : public FrameStage {
public:
    RateLimit(FrameSource& inner, double rate) : FrameStage(inner), m_step(100.0 / rate) {}

    bool RestartSteadily() override;

    bool Next(SourceFrame& frame) override;

private:
    const double m_step;
    SourceFrame m_frame;
    bool m_held = false;
    int64_t m_at = 0;    // where the held frame starts, in hundredths
    int64_t m_kept = 0;  // frames given out or held
};

}  // namespace velmora
