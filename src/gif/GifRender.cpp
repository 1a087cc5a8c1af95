// Drawing frames with transparency: each frame's XOR image shows black where
// it is transparent and its AND mask white there, so an AND of the mask and
// an OR of the image leave the background visible exactly at those pixels.
#include "gif/cGIF.h"
#include "imaging/VbError.h"

namespace velmora {

void cGIF::FrameMask(int16_t nFrame, uint8_t TransparentColorIndex) {
    GIFFrame& frame = Frame(nFrame);
    PaletteStore shown = frame.LocalPalette;
    if (!frame.XOR || !frame.AND) return;
    if (frame.UseTransparentColor) {
        RGBQuad& t = shown[TransparentColorIndex];
        t.Red = t.Green = t.Blue = 0;
        // The image shown white at the transparent index and black elsewhere,
        // copied into the 1-bit mask, is the mask.
        PaletteStore select{};
        select[TransparentColorIndex] = RGBQuad{255, 255, 255, 0};
        frame.XOR->SetPalette(std::span<const RGBQuad>(select));
        frame.AND->LoadBlt(*frame.XOR, 0, 0);
    } else {
        frame.AND->Cls(0);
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
