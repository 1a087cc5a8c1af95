#include "engine/FrameOptimizer.h"

#include <cstring>

#include "imaging/ClipPalette.h"
#include "imaging/cDIB.h"

namespace velmora {

namespace {

// Pixels within this much of the frame before, in every channel, count as
// still when a dithered picture is kept from flickering.
constexpr int kStillTolerance = 2;

// How much further a lossy GIF lets a still pixel drift: grain that comes
// and goes from frame to frame costs bytes in every frame it changes.
int StillLeeway(int lossy) { return lossy / 40; }

}  // namespace

ChangedArea CutChangedArea(const cDIB& screen, const cDIB& frame, uint8_t transparent) {
    ChangedArea area;
    const int32_t width = frame.Width(), height = frame.Height();
    const auto row = [](const cDIB& d, int32_t y) { return MapByteView(d).Row(y); };
    // The rows that differ, then the columns within them.
    int32_t top = 0, bottom = height - 1;
    while (top < height && std::memcmp(row(screen, top), row(frame, top), static_cast<size_t>(width)) == 0) ++top;
    if (top == height) {
        area.unchanged = true;
        return area;
    }
    while (bottom > top && std::memcmp(row(screen, bottom), row(frame, bottom), static_cast<size_t>(width)) == 0) --bottom;
    int32_t left = width, right = -1;
    for (int32_t y = top; y <= bottom; ++y) {
        const uint8_t* a = row(screen, y);
        const uint8_t* b = row(frame, y);
        int32_t x = 0;
        while (x < left && a[x] == b[x]) ++x;
        left = std::min(left, x);
        int32_t r = width - 1;
        while (r > right && a[r] == b[r]) --r;
        right = std::max(right, r);
    }
    area.left = left;
    area.top = top;
    area.image = std::make_shared<cDIB>();
    CreateOrRaise(*area.image, right - left + 1, bottom - top + 1, 8);
    area.colours = std::make_shared<cDIB>();
    CreateOrRaise(*area.colours, right - left + 1, bottom - top + 1, 8);
    for (int32_t y = top; y <= bottom; ++y) {
        const uint8_t* a = row(screen, y) + left;
        const uint8_t* b = row(frame, y) + left;
        uint8_t* out = MapByteView(*area.image).Row(y - top);
        uint8_t* own = MapByteView(*area.colours).Row(y - top);
        for (int32_t x = 0; x <= right - left; ++x) {
            out[x] = a[x] == b[x] ? transparent : b[x];
            own[x] = b[x];
        }
    }
    return area;
}

FrameOptimizer::FrameOptimizer(bool optimize, bool keepStill, uint8_t transparent, int lossy)
    : m_optimize(optimize),
      m_keepStill(keepStill),
      m_transparent(transparent),
      m_stillTolerance(kStillTolerance + StillLeeway(lossy)) {}

std::optional<PlannedFrame> FrameOptimizer::Add(ReducedFrame frame) {
    if (m_keepStill && m_previous.pixels) {
        KeepStillPixels(*frame.pixels, *m_previous.pixels, *m_previous.indices, *frame.indices, m_stillTolerance);
    }
    PlannedFrame planned;
    planned.header.delay = GifDelay(frame.delay);
    if (!m_optimize) {
        planned.header.disposal = GifDisposal::RestorePrevious;  // every frame whole, shown until the next
        planned.image = frame.indices;
        m_previous = std::move(frame);
        return planned;
    }
    if (!m_previous.indices) {
        planned.header.disposal = GifDisposal::Keep;  // the first whole, each later one drawn over it
        planned.image = frame.indices;
    } else {
        ChangedArea area = CutChangedArea(*m_previous.indices, *frame.indices, m_transparent);
        if (area.unchanged) {
            // A repeat: the frame before stays up for both.
            m_pending->header.delay = GifDelay(int64_t{m_pending->header.delay} + frame.delay);
            return std::nullopt;
        }
        planned.header.disposal = GifDisposal::Keep;
        planned.header.left = static_cast<uint16_t>(area.left);
        planned.header.top = static_cast<uint16_t>(area.top);
        planned.header.transparentIndex = m_transparent;
        planned.image = std::move(area.image);
        planned.colours = std::move(area.colours);
    }
    m_previous = std::move(frame);
    // Held until the next frame says whether it repeats this one.
    std::optional<PlannedFrame> ready = std::move(m_pending);
    m_pending = std::move(planned);
    return ready;
}

std::optional<PlannedFrame> FrameOptimizer::Flush() {
    std::optional<PlannedFrame> last = std::move(m_pending);
    m_pending.reset();
    return last;
}

}  // namespace velmora
