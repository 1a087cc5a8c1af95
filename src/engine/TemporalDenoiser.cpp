#include "engine/TemporalDenoiser.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <utility>

#include "imaging/VectorClones.h"
#include "imaging/cDIB.h"

namespace velmora {

namespace {

// Marks the held pixels of a row 1: those whose blue, green and red are
// near (four bytes a pixel, 1 where near, the fourth left out). Returns how
// many held pixels have another index than they had.
[[gnu::always_inline]] inline int32_t MarkRow(const uint8_t* __restrict near, const uint8_t* __restrict indices,
                                              const uint8_t* __restrict keptIndices, uint8_t* __restrict marks,
                                              int32_t width) {
    // A pixel's four bytes read as one word.
    const PixelWord* const words = reinterpret_cast<const PixelWord*>(near);
    constexpr auto kColour = std::bit_cast<uint32_t>(std::array<uint8_t, 4>{1, 1, 1, 0});
    int32_t spared = 0;
    for (int32_t x = 0; x < width; ++x) {
        const auto held = static_cast<uint8_t>((words[x] & kColour) == kColour);
        marks[x] = held;
        spared += held & (indices[x] != keptIndices[x]);
    }
    return spared;
}

// The held pixels of a row (marked 1) take the kept colours and indices.
[[gnu::always_inline]] inline void HoldRow(PixelWord* __restrict colours, const PixelWord* __restrict keptColours,
                                           uint8_t* __restrict indices, const uint8_t* __restrict keptIndices,
                                           const uint8_t* __restrict marks, int32_t width) {
    for (int32_t x = 0; x < width; ++x) {
        const uint32_t keep = 0u - marks[x];
        colours[x] = (keptColours[x] & keep) | (colours[x] & ~keep);
        indices[x] = static_cast<uint8_t>((keptIndices[x] & keep) | (indices[x] & ~keep));
    }
}

}  // namespace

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
        // Judged in 16 bits, which hold every sum and difference: twice as
        // many bytes at once.
        const auto grain = static_cast<int16_t>(m_grain), drifted = static_cast<int16_t>(driftSum);
        const auto times = static_cast<int16_t>(judged);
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
            const auto rowAhead = [&](size_t i) {
                return i < ahead.size() ? reinterpret_cast<const uint8_t*>(ahead[i].Row(y)) : k;
            };
            const auto judge = [&](size_t j, int16_t sum) {
                const auto off = static_cast<int16_t>(a[j] - k[j]);
                const auto drift = static_cast<int16_t>(sum - times * k[j]);
                near[j] = static_cast<uint8_t>((off <= grain) & (-off <= grain) & (drift <= drifted) & (-drift <= drifted));
            };
            if (m_lookAhead == kLookAhead) {
                // The usual look-ahead in one pass over the bytes.
                const uint8_t *r0 = rowAhead(0), *r1 = rowAhead(1), *r2 = rowAhead(2), *r3 = rowAhead(3);
                for (size_t j = 0; j < bytes; ++j) judge(j, static_cast<int16_t>(a[j] + r0[j] + r1[j] + r2[j] + r3[j]));
            } else {
                for (size_t j = 0; j < bytes; ++j) sum[j] = static_cast<int16_t>(a[j]);
                for (size_t i = 0; i < m_lookAhead; ++i) {
                    const uint8_t* row = rowAhead(i);
                    for (size_t j = 0; j < bytes; ++j) sum[j] = static_cast<int16_t>(sum[j] + row[j]);
                }
                for (size_t j = 0; j < bytes; ++j) judge(j, sum[j]);
            }
            spared += MarkRow(near.data(), indices.Row(y), keptIndices.Row(y),
                              m_hold.data() + static_cast<size_t>(y) * static_cast<size_t>(width), width);
        }
        if (static_cast<double>(spared) >= kLeastShare * static_cast<double>(width) * static_cast<double>(height)) {
            // Chosen by masks, not branches: held and changed pixels
            // alternate unforeseeably in grain.
            for (int32_t y = 0; y < height; ++y)
                HoldRow(Words(now.Row(y)), Words(kept.Row(y)), indices.Row(y), keptIndices.Row(y),
                        m_hold.data() + static_cast<size_t>(y) * static_cast<size_t>(width), width);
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
