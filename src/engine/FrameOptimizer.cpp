#include "engine/FrameOptimizer.h"

#include <cstring>

#include "imaging/cDIB.h"

namespace velmora {

ChangedArea CutChangedArea(const cDIB& screen, const cDIB& frame, uint8_t transparent) {
    ChangedArea area;
    const int32_t width = frame.Width(), height = frame.Height();
    const auto row = [](const cDIB& d, int32_t y) { return d.lpBits() + static_cast<size_t>(y) * d.BytesPerScanline(); };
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
        uint8_t* out = area.image->lpBits() + static_cast<size_t>(y - top) * area.image->BytesPerScanline();
        uint8_t* own = area.colours->lpBits() + static_cast<size_t>(y - top) * area.colours->BytesPerScanline();
        for (int32_t x = 0; x <= right - left; ++x) {
            out[x] = a[x] == b[x] ? transparent : b[x];
            own[x] = b[x];
        }
    }
    return area;
}

}  // namespace velmora
