#include "engine/TemporalDenoiser.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "imaging/VectorClones.h"
#include "imaging/cDIB.h"

namespace velmora {

TemporalDenoiser::TemporalDenoiser(int lookAhead, int grain, int drift)
    : m_lookAhead(static_cast<size_t>(std::clamp(lookAhead, 1, 8))), m_grain(grain), m_drift(drift) {}

// Holds the oldest waiting frame's grain to the frame before, judged by the
// frames waiting after it, and hands it on. Frames of another scene (another
// palette) or size are handed on as they are.
VELMORA_VECTOR_CLONES ReducedFrame TemporalDenoiser::Settle() {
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
        // The average is compared as a sum, against the kept colour times
        // the frames judged. Near the end, where fewer frames are ahead, the
        // missing ones count as the kept colour (nothing after contradicts
        // it): the kept row stands in for them.
        const auto judged = static_cast<int>(m_lookAhead) + 1;
        const int driftSum = m_drift * judged;
        // Channel by channel over a row's bytes (blue, green, red, unused),
        // without branches, so that the compiler can take many at once.
        const size_t bytes = static_cast<size_t>(width) * 4;
        std::vector<int16_t> sum(bytes);
        std::vector<uint8_t> near(bytes);
        m_hold.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
        int64_t spared = 0;  // held pixels whose index would change
        for (int32_t y = 0; y < height; ++y) {
            const auto* a = reinterpret_cast<const uint8_t*>(now.Row(y));
            const auto* k = reinterpret_cast<const uint8_t*>(kept.Row(y));
            for (size_t j = 0; j < bytes; ++j) sum[j] = static_cast<int16_t>(a[j]);
            for (size_t i = 0; i < m_lookAhead; ++i) {
                const auto* row = i < ahead.size() ? reinterpret_cast<const uint8_t*>(ahead[i].Row(y)) : k;
                for (size_t j = 0; j < bytes; ++j) sum[j] = static_cast<int16_t>(sum[j] + row[j]);
            }
            for (size_t j = 0; j < bytes; ++j) {
                const int off = a[j] - k[j], drift = sum[j] - judged * k[j];
                near[j] = static_cast<uint8_t>((off <= m_grain) & (-off <= m_grain) & (drift <= driftSum) &
                                               (-drift <= driftSum));
            }
            const uint8_t* index = indices.Row(y);
            const uint8_t* keptIndex = keptIndices.Row(y);
            uint8_t* mark = m_hold.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
            int32_t rowSpared = 0;
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t* n = &near[static_cast<size_t>(x) * 4];
                const auto held = static_cast<uint8_t>(n[0] & n[1] & n[2]);
                mark[x] = held;
                rowSpared += held & (index[x] != keptIndex[x]);
            }
            spared += rowSpared;
        }
        if (static_cast<double>(spared) >= kLeastShare * static_cast<double>(width) * static_cast<double>(height)) {
            // Chosen by masks, not branches: held and changed pixels
            // alternate unforeseeably in grain.
            for (int32_t y = 0; y < height; ++y) {
                RGBQuad* a = now.Row(y);
                const RGBQuad* k = kept.Row(y);
                uint8_t* index = indices.Row(y);
                const uint8_t* keptIndex = keptIndices.Row(y);
                const uint8_t* mark = m_hold.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
                for (int32_t x = 0; x < width; ++x) {
                    const uint32_t keep = 0u - mark[x];
                    a[x] = ChooseByMask(keep, k[x], a[x]);
                    index[x] = static_cast<uint8_t>((keptIndex[x] & keep) | (index[x] & ~keep));
                }
            }
        }
    }
    m_previous = frame;
    return frame;
}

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

}  // namespace velmora
