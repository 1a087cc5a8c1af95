#include "engine/TemporalDenoiser.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "imaging/cDIB.h"

namespace velmora {

TemporalDenoiser::TemporalDenoiser(int lookAhead, int grain, int drift)
    : m_lookAhead(static_cast<size_t>(std::clamp(lookAhead, 1, 8))), m_grain(grain), m_drift(drift) {}

std::optional<ReducedFrame> TemporalDenoiser::Add(ReducedFrame frame) {
    m_waiting.push_back(std::move(frame));
    if (m_waiting.size() <= m_lookAhead) return std::nullopt;
    return Settle();
}

std::vector<ReducedFrame> TemporalDenoiser::Flush() {
    std::vector<ReducedFrame> rest;
    while (!m_waiting.empty()) rest.push_back(Settle());
    return rest;
}

// Holds the oldest waiting frame's grain to the frame before, judged by the
// frames waiting after it, and hands it on. Frames of another scene (another
// palette) or size are handed on as they are.
ReducedFrame TemporalDenoiser::Settle() {
    ReducedFrame frame = std::move(m_waiting.front());
    m_waiting.pop_front();
    const bool comparable = m_previous.indices && m_previous.pixels && frame.pixels && frame.indices &&
                            frame.scene == m_previous.scene && frame.pixels->Width() == m_previous.pixels->Width() &&
                            frame.pixels->Height() == m_previous.pixels->Height() &&
                            frame.indices->Width() == frame.pixels->Width() &&
                            frame.indices->Height() == frame.pixels->Height();
    if (comparable) {
        const int32_t width = frame.pixels->Width(), height = frame.pixels->Height();
        const PixelView now = MapPixelView(*frame.pixels);
        const ConstPixelView kept = MapPixelView(std::as_const(*m_previous.pixels));
        const ByteView indices = MapByteView(*frame.indices);
        const ConstByteView keptIndices = MapByteView(std::as_const(*m_previous.indices));
        std::vector<ConstPixelView> ahead;
        for (const ReducedFrame& next : m_waiting)
            if (next.pixels && next.pixels->Width() == width && next.pixels->Height() == height)
                ahead.push_back(MapPixelView(std::as_const(*next.pixels)));
        std::vector<const RGBQuad*> aheadRows(ahead.size());
        // The average is compared as a sum, against the kept colour times
        // the count. Near the end, where fewer frames are ahead, the missing
        // ones count as the kept colour: nothing after contradicts it.
        const int count = 1 + static_cast<int>(ahead.size());
        const int driftSum = m_drift * (1 + static_cast<int>(m_lookAhead));
        const auto near = [](int a, int b, int within) { return std::abs(a - b) <= within; };
        std::vector<uint8_t> hold(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
        int64_t spared = 0;  // held pixels whose index would change
        for (int32_t y = 0; y < height; ++y) {
            const RGBQuad* a = now.Row(y);
            const RGBQuad* k = kept.Row(y);
            const uint8_t* index = indices.Row(y);
            const uint8_t* keptIndex = keptIndices.Row(y);
            uint8_t* mark = hold.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
            for (size_t i = 0; i < ahead.size(); ++i) aheadRows[i] = ahead[i].Row(y);
            for (int32_t x = 0; x < width; ++x) {
                if (!WithinLevels(a[x], k[x], m_grain)) continue;
                int red = a[x].Red, green = a[x].Green, blue = a[x].Blue;
                for (const RGBQuad* row : aheadRows) {
                    red += row[x].Red;
                    green += row[x].Green;
                    blue += row[x].Blue;
                }
                if (!near(red, count * k[x].Red, driftSum) || !near(green, count * k[x].Green, driftSum) ||
                    !near(blue, count * k[x].Blue, driftSum))
                    continue;
                mark[x] = 1;
                spared += index[x] != keptIndex[x];
            }
        }
        if (static_cast<double>(spared) >= kLeastShare * static_cast<double>(width) * static_cast<double>(height)) {
            for (int32_t y = 0; y < height; ++y) {
                RGBQuad* a = now.Row(y);
                const RGBQuad* k = kept.Row(y);
                uint8_t* index = indices.Row(y);
                const uint8_t* keptIndex = keptIndices.Row(y);
                const uint8_t* mark = hold.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
                for (int32_t x = 0; x < width; ++x)
                    if (mark[x]) {
                        a[x] = k[x];
                        index[x] = keptIndex[x];
                    }
            }
        }
    }
    m_previous = frame;
    return frame;
}

}  // namespace velmora
