// The playback speed stage: a source played faster or slower.
#pragma once

#include "engine/FrameSource.h"

namespace velmora {

// Every time is divided by `speed`, where the frames start, so that rounding
// never adds up: the whole lasts the source's length over the speed, within
// a hundredth. A frame that would start less than two hundredths after the
// one before (viewers show shorter delays slower) is dropped, its time going
// to the frame before.
class PlaybackSpeed : public FrameStage {
public:
    PlaybackSpeed(FrameSource& inner, double speed) : FrameStage(inner), m_speed(speed) {}

    bool RestartSteadily() override;

    bool Next(SourceFrame& frame) override;

private:
    int64_t Scaled(int64_t hundredths) const;

    const double m_speed;
    SourceFrame m_held;     // the frame given out next, once its end is known
    bool m_holding = false;
    int64_t m_sourceAt = 0;  // where the next inner frame starts, in the source's hundredths
    int64_t m_heldStart = 0;  // where the held frame starts, scaled
};

}  // namespace velmora
