// Drawing frames with transparency: each frame's XOR image shows black where
// it is transparent and its AND mask white there, so an AND of the mask and
// an OR of the image leave the background visible exactly at those pixels.
#include <algorithm>
#include <cstring>
#include <vector>

#include "gif/Interlace.h"
#include "gif/cGIF.h"
#include "imaging/VbError.h"

namespace velmora {

namespace {

// The mask byte of eight pixels: bit 7 for the first, set where the pixel
// holds `index`. Eight at a time, without a comparison per pixel: frames of
// millions of pixels are masked as they are read.
uint8_t MaskOfEight(const uint8_t* pixels, uint8_t index) {
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    uint64_t eight = 0;
    std::memcpy(&eight, pixels, 8);
    const uint64_t differs = eight ^ (0x0101010101010101ull * index);
    // 0x80 in each byte that is zero, exactly: no carry crosses a byte.
    const uint64_t zero = ~(((differs & kLow7) + kLow7) | differs | kLow7);
    // Byte k's flag (bit 8k after the shift) goes to bit 63 - k; no two
    // products meet, so no carry either.
    return static_cast<uint8_t>(((zero >> 7) * 0x8040201008040201ull) >> 56);
}

}  // namespace

namespace {

// Marks in a row of a 1-bit mask the pixels of a row of indices that hold `index`.
void MaskRow(const uint8_t* pixels, uint8_t* bits, int32_t width, uint8_t index) {
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) bits[x >> 3] = MaskOfEight(pixels + x, index);
    for (; x < width; ++x)
        if (pixels[x] == index) bits[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
}

// Which rows of an image of `height` rows hold the first `count` rows
// stored, plainly or in the four interlace passes.
std::vector<bool> StoredRows(int32_t height, int64_t count, bool interlaced) {
    std::vector<bool> rows(static_cast<size_t>(height), false);
    for (int pass = 0; pass < (interlaced ? 4 : 1) && count > 0; ++pass)
        for (int32_t y = interlaced ? kInterlaceStart[pass] : 0; y < height && count > 0;
             y += interlaced ? kInterlaceStep[pass] : 1, --count)
            rows[static_cast<size_t>(y)] = true;
    return rows;
}

// The image's palette with its transparent entry black, and its mask: 1
// exactly where the image holds the transparent index (what copying the
// image, shown white at that index and black elsewhere, into the 1-bit mask
// gives). With `decoded` >= 0 the surfaces are fresh and only the first
// `decoded` pixels stored were written: the other rows hold index 0 and
// their mask rows need work only when 0 is the transparent index.
void MaskFrame(GIFFrame& frame, uint8_t TransparentColorIndex, int64_t decoded) {
    if (!frame.XOR || !frame.AND) return;
    PaletteStore shown = frame.LocalPalette;
    if (decoded < 0) frame.AND->Cls(0);
    if (frame.UseTransparentColor && !frame.XOR->IsEmpty() && !frame.AND->IsEmpty()) {
        RGBQuad& t = shown[TransparentColorIndex];
        t.Red = t.Green = t.Blue = 0;
        const int32_t width = std::min(frame.XOR->Width(), frame.AND->Width());
        const int32_t height = std::min(frame.XOR->Height(), frame.AND->Height());
        const int64_t storedRows = (decoded + frame.XOR->Width() - 1) / frame.XOR->Width();
        const std::vector<bool> written =
            decoded < 0 ? std::vector<bool>(static_cast<size_t>(height), true)
                        : StoredRows(height, storedRows, frame.Interlaced);
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* pixels = MapByteView(std::as_const(*frame.XOR)).Row(y);
            uint8_t* bits = MapByteView(*frame.AND).Row(y);
            if (written[static_cast<size_t>(y)]) {
                MaskRow(pixels, bits, width, TransparentColorIndex);
            } else if (TransparentColorIndex == 0) {
                std::memset(bits, 0xFF, static_cast<size_t>(width >> 3));
                if (width & 7) bits[width >> 3] = static_cast<uint8_t>(0xFF00 >> (width & 7));
            }
        }
    }
    frame.XOR->SetPalette(std::span<const RGBQuad>(shown));
}

}  // namespace

void cGIF::FrameMask(int16_t nFrame, uint8_t TransparentColorIndex) { MaskFrame(Frame(nFrame), TransparentColorIndex, -1); }

void cGIF::MaskDecodedFrame(int16_t nFrame, uint8_t TransparentColorIndex, int64_t decoded) {
    MaskFrame(Frame(nFrame), TransparentColorIndex, decoded);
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
