/*
 * Speeds a source up or slows it down by holding one inner frame until the next frame's scaled
 * start is known, then giving it out with that gap as its delay.
 */
#include "engine/PlaybackSpeed.h"

#include <cmath>

#include "gif/GifStreamWriter.h"

namespace velmora {

int64_t PlaybackSpeed::Scaled(int64_t hundredths) const {
    return std::llround(static_cast<double>(hundredths) / m_speed);
}

bool PlaybackSpeed::RestartSteadily() {
    m_holding = false;
    m_sourceAt = 0;
    m_heldStart = 0;
    return m_inner.RestartSteadily();
}

bool PlaybackSpeed::Next(SourceFrame& frame) {
    SourceFrame next;
    if (!m_holding) {
        if (!m_inner.Next(m_held)) return false;
        m_holding = true;
        m_heldStart = 0;
        m_sourceAt = m_held.delay;
    }
    while (m_inner.Next(next)) {
        // Scaled from the running source total rather than summed frame by frame: at speed 2,
        // starts 0, 25, 50 become 0, 13, 25.
        const int64_t start = Scaled(m_sourceAt);
        m_sourceAt += next.delay;
        if (start < m_heldStart + 2) continue;  // too soon after the held frame: dropped
        frame = std::move(m_held);
        frame.delay = GifDelay(start - m_heldStart);
        m_held = std::move(next);
        m_heldStart = start;
        return true;
    }
    // A failed read gives out nothing, not even the held frame.
    if (m_inner.Failed()) return false;
    // The last frame lasts to the end of the whole.
    frame = std::move(m_held);
    frame.delay = GifDelay(std::max<int64_t>(Scaled(m_sourceAt) - m_heldStart, 0));
    m_holding = false;
    m_sourceAt = 0;
    return true;
}

}  // namespace velmora
