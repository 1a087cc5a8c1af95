/*
 * Reads the compound records of the SWF bit stream on top of BitReader's field readers:
 * rectangles, transform matrices, colours and colour transforms. The bit-packed records begin and
 * end with Align, so each starts on a byte boundary and the read after it starts on a fresh byte.
 */
#include "swf/SwfBits.h"

namespace velmora::swf {

Rect BitReader::ReadRect() {
    Align();
    // A single 5-bit width, 0 to 31, is shared by all four signed coordinates.
    const int bits = static_cast<int>(UB(5));
    Rect r;
    r.xMin = SB(bits);
    r.xMax = SB(bits);
    r.yMin = SB(bits);
    r.yMax = SB(bits);
    Align();
    return r;
}

Matrix BitReader::ReadMatrix() {
    Align();
    Matrix m;
    // The scale and rotate-skew pairs each sit behind a 1-bit flag, and pairs not read keep the
    // values Matrix starts with. The translation is always read.
    if (UB(1)) {
        const int bits = static_cast<int>(UB(5));
        m.a = FB(bits);
        m.d = FB(bits);
    }
    if (UB(1)) {
        const int bits = static_cast<int>(UB(5));
        m.b = FB(bits);
        m.c = FB(bits);
    }
    const int bits = static_cast<int>(UB(5));
    m.tx = SB(bits);
    m.ty = SB(bits);
    Align();
    return m;
}

Rgba BitReader::ReadRgb() {
    Rgba c;
    c.r = U8();
    c.g = U8();
    c.b = U8();
    return c;
}

Rgba BitReader::ReadRgba() {
    Rgba c = ReadRgb();
    c.a = U8();
    return c;
}

ColourTransform BitReader::ReadColourTransform(bool withAlpha) {
    Align();
    ColourTransform t;
    // The add flag comes before the multiply flag, although the multiply terms are read first.
    const bool add = UB(1) != 0, multiply = UB(1) != 0;
    const int bits = static_cast<int>(UB(4));
    if (multiply) {
        // Dividing by 256 makes a raw 256 a factor of 1.0 and 128 a factor of 0.5.
        t.mr = SB(bits) / 256.0;
        t.mg = SB(bits) / 256.0;
        t.mb = SB(bits) / 256.0;
        if (withAlpha) t.ma = SB(bits) / 256.0;
    }
    if (add) {
        t.ar = SB(bits);
        t.ag = SB(bits);
        t.ab = SB(bits);
        if (withAlpha) t.aa = SB(bits);
    }
    Align();
    return t;
}

}  // namespace velmora::swf
