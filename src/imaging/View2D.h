// Non-owning two-dimensional views over a surface's pixel memory, addressed as
// (x, y) with both lower bounds 0. A view must not outlive the surface's pixel
// memory: the surface's Destroy or a re-Create invalidates it.
#pragma once

#include <cassert>
#include <cstdint>

#include "imaging/RGBQuad.h"

namespace velmora {

template <typename T>
class View2D {
public:
    View2D() = default;
    View2D(T* data, int32_t xCount, int32_t yCount, int32_t stride)
        : m_data(data), m_xCount(xCount), m_yCount(yCount), m_stride(stride) {}

    T& operator()(int32_t x, int32_t y) const {
        assert(x >= 0 && x < m_xCount && y >= 0 && y < m_yCount);
        return m_data[static_cast<std::ptrdiff_t>(y) * m_stride + x];
    }
    T* Row(int32_t y) const {
        assert(y >= 0 && y < m_yCount);
        return m_data + static_cast<std::ptrdiff_t>(y) * m_stride;
    }
    int32_t XCount() const { return m_xCount; }
    int32_t YCount() const { return m_yCount; }
    int32_t Stride() const { return m_stride; }
    bool Empty() const { return m_data == nullptr; }

private:
    T* m_data = nullptr;
    int32_t m_xCount = 0;
    int32_t m_yCount = 0;
    int32_t m_stride = 0;  // in elements
};

// Byte view: element (x, y) is byte x of row y, x in 0 .. BytesPerScanline - 1.
using ByteView = View2D<uint8_t>;
using ConstByteView = View2D<const uint8_t>;
// Pixel view of a 32-bit surface: element (x, y) is the pixel in column x of row y.
using PixelView = View2D<RGBQuad>;
using ConstPixelView = View2D<const RGBQuad>;

}  // namespace velmora
