// The small records of an SWF movie: colours, rectangles, matrices and
// colour transforms. Coordinates are in twips (a twentieth of a pixel).
#pragma once

#include <algorithm>
#include <cstdint>

namespace velmora::swf {

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Rgba&) const = default;
};

struct Rect {
    int32_t xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    int32_t Width() const { return xMax - xMin; }
    int32_t Height() const { return yMax - yMin; }
};

// x' = a x + c y + tx, y' = b x + d y + ty.
struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    // This matrix applied after `inner`.
    Matrix operator*(const Matrix& inner) const {
        return {a * inner.a + c * inner.b,       b * inner.a + d * inner.b,       a * inner.c + c * inner.d,
                b * inner.c + d * inner.d,       a * inner.tx + c * inner.ty + tx, b * inner.tx + d * inner.ty + ty};
    }
    // The inverse; false (and the matrix as it is) when it has none.
    bool Invert(Matrix& out) const {
        const double det = a * d - b * c;
        if (det == 0 || !(det == det)) return false;
        out = {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
        return true;
    }
    void Apply(double x, double y, double& outX, double& outY) const {
        outX = a * x + c * y + tx;
        outY = b * x + d * y + ty;
    }
};

// Each channel times its multiplier (1: as it is), plus its addition
// (-255..255), clamped.
struct ColourTransform {
    double mr = 1, mg = 1, mb = 1, ma = 1;
    int32_t ar = 0, ag = 0, ab = 0, aa = 0;

    static uint8_t Channel(uint8_t v, double m, int32_t add) {
        const double value = std::clamp(v * m, -512.0, 512.0) + add;  // NaN-free: m is always finite
        return static_cast<uint8_t>(std::clamp(value, 0.0, 255.0));
    }
    Rgba Apply(Rgba c) const {
        return {Channel(c.r, mr, ar), Channel(c.g, mg, ag), Channel(c.b, mb, ab), Channel(c.a, ma, aa)};
    }
    // This transform applied after `inner`.
    // Multipliers and additions are held within bounds that change no
    // colour (a chain of nested transforms could otherwise overflow them).
    ColourTransform operator*(const ColourTransform& inner) const {
        const auto multiply = [](double a, double b) { return std::clamp(a * b, -1024.0, 1024.0); };
        const auto add = [](int32_t innerAdd, double m, int32_t outerAdd) {
            return static_cast<int32_t>(std::clamp(innerAdd * m + outerAdd, -65536.0, 65536.0));
        };
        return {multiply(mr, inner.mr), multiply(mg, inner.mg), multiply(mb, inner.mb), multiply(ma, inner.ma),
                add(inner.ar, mr, ar),  add(inner.ag, mg, ag),  add(inner.ab, mb, ab),  add(inner.aa, ma, aa)};
    }
    bool Identity() const { return mr == 1 && mg == 1 && mb == 1 && ma == 1 && !ar && !ag && !ab && !aa; }
};

}  // namespace velmora::swf
