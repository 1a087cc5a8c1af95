// Drawing frames with transparency: each frame's XOR image shows black where
// it is transparent and its AND mask white there, so an AND of the mask and
// an OR of the image leave the background visible exactly at those pixels.
#include <algorithm>

#include "gif/cGIF.h"
#include "imaging/VbError.h"

namespace velmora {

void cGIF::FrameMask(int16_t nFrame, uint8_t TransparentColorIndex) {
    GIFFrame& frame = Frame(nFrame);
    if (!frame.XOR || !frame.AND) return;
    PaletteStore shown = frame.LocalPalette;
    frame.AND->Cls(0);
    if (frame.UseTransparentColor && !frame.XOR->IsEmpty() && !frame.AND->IsEmpty()) {
        RGBQuad& t = shown[TransparentColorIndex];
        t.Red = t.Green = t.Blue = 0;
        // The mask is 1 exactly where the image holds the transparent index
        // (what copying the image, shown white at that index and black
        // elsewhere, into the 1-bit mask gives), built row by row.
        const int32_t width = std::min(frame.XOR->Width(), frame.AND->Width());
        const int32_t height = std::min(frame.XOR->Height(), frame.AND->Height());
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* pixels = frame.XOR->lpBits() + static_cast<size_t>(y) * frame.XOR->BytesPerScanline();
            uint8_t* bits = frame.AND->lpBits() + static_cast<size_t>(y) * frame.AND->BytesPerScanline();
            for (int32_t x = 0; x < width; ++x)
                if (pixels[x] == TransparentColorIndex) bits[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        }
    }
    frame.XOR->SetPalette(std::span<const RGBQuad>(shown));
}

void cGIF::FrameDraw(cDIB& hDC, int16_t nFrame, int16_t Left, int16_t Top, float ScaleFactor, bool ScreenCrop) {
    const GIFFrame& frame = Frame(nFrame);
    if (!frame.XOR) return;
    int64_t w = frame.XOR->Width(), h = frame.XOR->Height();
    if (ScreenCrop) {
        if (frame.Left + w > m_screen.Width) w = int64_t{m_screen.Width} - frame.Left;
        if (frame.Top + h > m_screen.Height) h = int64_t{m_screen.Height} - frame.Top;
    }
    w = std::max<int64_t>(w, 0);
    h = std::max<int64_t>(h, 0);
    const double scale = ScaleFactor;
    const int32_t x = CheckedInt32(RoundHalfEven(Left + scale * frame.Left));
    const int32_t y = CheckedInt32(RoundHalfEven(Top + scale * frame.Top));
    const int32_t width = CheckedInt32(RoundHalfEven(scale * static_cast<double>(w)));
    const int32_t height = CheckedInt32(RoundHalfEven(scale * static_cast<double>(h)));
    if (w == 0 || h == 0) return;
    const auto sw = static_cast<int32_t>(w), sh = static_cast<int32_t>(h);
    if (frame.UseTransparentColor && frame.AND) {
        frame.AND->Stretch(hDC, x, y, width, height, 0, 0, sw, sh, SRCAND);
        frame.XOR->Stretch(hDC, x, y, width, height, 0, 0, sw, sh, SRCPAINT);
    } else {
        frame.XOR->Stretch(hDC, x, y, width, height, 0, 0, sw, sh, SRCCOPY);
    }
}

}  // namespace velmora
