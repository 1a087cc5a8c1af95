#include "engine/RateLimit.h"

#include <cmath>

#include "gif/GifStreamWriter.h"

namespace velmora {

bool RateLimit::RestartSteadily() {
    m_held = false;
    m_at = 0;
    m_kept = 0;
    return m_inner.RestartSteadily();
}

bool RateLimit::Next(SourceFrame& frame) {
    SourceFrame next;
    if (!m_held) {
        if (!m_inner.Next(m_frame)) return false;
        m_held = true;
        m_at = 0;
        m_kept = 1;
    }
    int64_t end = m_at + m_frame.delay;
    while (m_inner.Next(next)) {
        if (end >= std::llround(static_cast<double>(m_kept) * m_step)) {
            frame = m_frame;
            frame.delay = GifDelay(end - m_at);
            m_frame = std::move(next);
            m_at = end;
            ++m_kept;
            return true;
        }
        end += next.delay;  // dropped: its time goes to the held frame
    }
    if (m_inner.Failed()) return false;
    frame = m_frame;
    frame.delay = GifDelay(end - m_at);
    m_held = false;  // the inner source is at its end: the next call says so
    return true;
}

}  // namespace velmora
