/*
 * The optimise stage, fed frame by frame through Add and emptied by one Flush at the end. Each
 * frame is compared with the previous one, which is what the screen shows. Within one palette the
 * comparison is by index; after a scene change it is by colour. Unchanged pixels become the
 * transparent index inside the smallest changed rectangle. Each cut frame waits in m_pending until
 * the next Add shows whether that next frame repeats it. A repeat only adds its delay to the
 * waiting frame.
 */
#include "engine/FrameOptimizer.h"

#include <cstring>

#include "imaging/ClipPalette.h"
#include "imaging/cDIB.h"

namespace velmora {

namespace {

// An 8-bit surface for a rectangle's indices.
std::shared_ptr<cDIB> IndexSurface(int32_t width, int32_t height) {
    auto surface = std::make_shared<cDIB>();
    CreateOrRaise(*surface, width, height, 8);
    return surface;
}

// The area's rectangle, with its image made at its size.
void StartArea(ChangedArea& area, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    area.left = left;
    area.top = top;
    // Bounds are inclusive, so left 3 and right 7 make a surface 5 columns wide.
    area.image = IndexSurface(right - left + 1, bottom - top + 1);
}

}  // namespace

// Finds the first differing row from the top and the last from the bottom. Each row between them
// then narrows the changed columns from both ends.
ChangedArea CutChangedArea(const cDIB& screen, const std::shared_ptr<const cDIB>& changed, uint8_t transparent) {
    ChangedArea area;
    const cDIB& frame = *changed;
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
    StartArea(area, left, top, right, bottom);
    // The rectangle is the whole frame, so the frame itself is shared instead of copied.
    if (left == 0 && top == 0 && right == width - 1 && bottom == height - 1) {
        // The whole frame (grain, a pan): its colours are the frame as it
        // is, which saves a frame's copy for each frame on its way.
        area.colours = changed;
    } else {
        const std::shared_ptr<cDIB> colours = IndexSurface(right - left + 1, bottom - top + 1);
        for (int32_t y = top; y <= bottom; ++y)
            std::memcpy(MapByteView(*colours).Row(y - top), row(frame, y) + left, static_cast<size_t>(right - left + 1));
        area.colours = colours;
    }
    for (int32_t y = top; y <= bottom; ++y) {
        const uint8_t* a = row(screen, y) + left;
        const uint8_t* b = row(frame, y) + left;
        uint8_t* out = MapByteView(*area.image).Row(y - top);
        // A changed pixel keeps the frame's index. That index must never equal `transparent`, or
        // the pixel would vanish.
        for (int32_t x = 0; x <= right - left; ++x) out[x] = a[x] == b[x] ? transparent : b[x];
    }
    return area;
}

ChangedArea CutChangedColours(const cDIB& screen, std::span<const RGBQuad> screenColours, const cDIB& frame,
                              std::span<const RGBQuad> frameColours, const std::vector<uint8_t>* still,
                              uint8_t transparent) {
    ChangedArea area;
    const int32_t width = frame.Width(), height = frame.Height();
    const ConstByteView before = MapByteView(screen), now = MapByteView(frame);
    const auto colour = [](std::span<const RGBQuad> colours, uint8_t index) {
        // An index past the end of its palette compares as a default RGBQuad colour.
        return (index < colours.size() ? colours[index] : RGBQuad{}).Rgb();
    };
    // 2: the same colour as on the screen; 1: still; 0: changed.
    std::vector<uint8_t> kept(static_cast<size_t>(width) * static_cast<size_t>(height));
    int32_t left = width, right = -1, top = height, bottom = -1;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* a = before.Row(y);
        const uint8_t* b = now.Row(y);
        uint8_t* k = kept.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
        const uint8_t* s = still ? still->data() + static_cast<size_t>(y) * static_cast<size_t>(width) : nullptr;
        for (int32_t x = 0; x < width; ++x) {
            // The code is 2 when both colours match. Otherwise it is 1 if the mask marks the
            // pixel, and 0 if not. Only code 0 widens the rectangle.
            k[x] = colour(screenColours, a[x]) == colour(frameColours, b[x]) ? 2 : s && s[x] ? 1 : 0;
            if (k[x]) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            // Rows are visited in order, so the latest changed row is the bottom.
            bottom = y;
        }
    }
    // No pixel has code 0, so nothing needs drawing.
    if (right < 0) {
        area.unchanged = true;
        return area;
    }
    StartArea(area, left, top, right, bottom);
    const std::shared_ptr<cDIB> colours = IndexSurface(right - left + 1, bottom - top + 1);
    area.colours = colours;
    for (int32_t y = top; y <= bottom; ++y) {
        const uint8_t* b = now.Row(y) + left;
        const uint8_t* k = kept.data() + static_cast<size_t>(y) * static_cast<size_t>(width) + left;
        uint8_t* out = MapByteView(*area.image).Row(y - top);
        uint8_t* own = MapByteView(*colours).Row(y - top);
        for (int32_t x = 0; x <= right - left; ++x) {
            // Codes 1 and 2 are both transparent in the image. In `colours`, a code 2 pixel keeps
            // its own index, because that index already shows the screen's colour.
            out[x] = k[x] ? transparent : b[x];
            own[x] = k[x] == 1 ? transparent : b[x];  // a still pixel shows the screen's colour, not its own
        }
    }
    return area;
}

FrameOptimizer::FrameOptimizer(bool optimize, bool keepStill, uint8_t transparent, int stillTolerance,
                               std::vector<std::vector<RGBQuad>> scenes)
    : m_optimize(optimize),
      m_keepStill(keepStill),
      m_transparent(transparent),
      m_stillTolerance(stillTolerance),
      m_scenes(std::move(scenes)) {}

std::optional<PlannedFrame> FrameOptimizer::Add(ReducedFrame frame) {
    // A frame of a new scene has indices of another palette: it is compared
    // with the screen by colour.
    const bool newScene = m_previous.indices && frame.scene != m_previous.scene && frame.scene < m_scenes.size() &&
                          m_previous.scene < m_scenes.size();
    std::vector<uint8_t> still;
    if (m_keepStill && m_previous.pixels) {
        // On the same palette, KeepStillPixels works on the indices directly and `still` stays
        // empty. CutChangedColours then gets a null mask.
        if (newScene) still = StillPixels(*frame.pixels, *m_previous.pixels, m_stillTolerance);
        else KeepStillPixels(*frame.pixels, *m_previous.pixels, *m_previous.indices, *frame.indices, m_stillTolerance);
    }
    PlannedFrame planned;
    planned.scene = frame.scene;
    planned.header.delay = GifDelay(frame.delay);
    // Without optimising, nothing is held back, so repeats are never merged and Flush returns
    // nothing.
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
        ChangedArea area =
            newScene ? CutChangedColours(*m_previous.indices, m_scenes[m_previous.scene], *frame.indices,
                                         m_scenes[frame.scene], still.empty() ? nullptr : &still, m_transparent)
                     : CutChangedArea(*m_previous.indices, frame.indices, m_transparent);
        // m_previous is left as it was, because the screen still shows the earlier frame and its
        // scene. The delays are summed in 64 bits before GifDelay gets them.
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
    // Moving from an optional leaves it engaged, so it is reset. Otherwise a second Flush would
    // return an emptied frame.
    m_pending.reset();
    return last;
}

}  // namespace velmora
