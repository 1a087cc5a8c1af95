/*
 * Keeps a GIF document's frame list and screen settings and answers the property calls on them.
 * Frames are numbered from 1. After Destroy, or after removing the last frame, the store holds one
 * empty record while m_framesCount is 0. FrameInsert drops that record before inserting, and the
 * first frame inserted sets the screen size.
 */
#include "gif/cGIF.h"

#include <utility>

#include "imaging/VbError.h"

namespace velmora {

namespace {

uint32_t RGBEntry(const PaletteStore& store, uint8_t nEntry) {
    const RGBQuad& e = store[nEntry];
    return ColorRef(e.Red, e.Green, e.Blue);
}

}  // namespace

cGIF::cGIF() = default;

const GIFFrame& cGIF::Frame(int16_t nFrame) const {
    // Checks against the store's size, not m_framesCount, so frame 1 stays reachable while the
    // count is 0 and only the empty record stands.
    if (nFrame < 1 || static_cast<size_t>(nFrame) > m_frames.size()) Raise(VbErr::SubscriptOutOfRange);
    return m_frames[static_cast<size_t>(nFrame) - 1];
}

// Reuses the const lookup and its range check; the const_cast only strips the const that
// std::as_const added.
GIFFrame& cGIF::Frame(int16_t nFrame) { return const_cast<GIFFrame&>(std::as_const(*this).Frame(nFrame)); }

void cGIF::Destroy() {
    m_signature = "0  ";
    m_version = "0  ";
    m_screen = GIFScreenDescriptor{};
    m_globalPalette.fill(RGBQuad{});
    m_globalPaletteSorted = false;
    m_globalPaletteEntries = 0;
    m_animationLoops = 0;
    m_frames.assign(1, GIFFrame{});
    m_framesCount = 0;
}

void cGIF::FrameInsert(int16_t nFrame, int16_t Width, int16_t Height) {
    const int16_t n = m_framesCount;
    if (n == INT16_MAX) Raise(VbErr::Overflow);
    // An index past the end, or any index when there are no frames, appends. With 3 frames, nFrame
    // 2 inserts at store position 1, ahead of the old frame 2.
    const bool append = nFrame > n || n == 0;
    if (!append && nFrame < 1) Raise(VbErr::SubscriptOutOfRange);

    GIFFrame frame;
    frame.XOR = std::make_shared<cDIB>();
    frame.XOR->Create(Width, Height, 8);
    frame.XOR->Cls(0);
    frame.AND = std::make_shared<cDIB>();
    frame.AND->Create(Width, Height, 1);
    frame.AND->SetPalette(std::span<const RGBQuad>(kMaskPalette));
    frame.AND->Cls(0);

    // With a count of 0 this drops the empty placeholder record.
    m_frames.resize(static_cast<size_t>(n));
    const size_t position = append ? static_cast<size_t>(n) : static_cast<size_t>(nFrame) - 1;
    m_frames.insert(m_frames.begin() + static_cast<std::ptrdiff_t>(position), std::move(frame));
    m_framesCount = static_cast<int16_t>(n + 1);
    if (m_framesCount == 1) {
        m_screen.Width = static_cast<uint16_t>(Width);
        m_screen.Height = static_cast<uint16_t>(Height);
    }
}

void cGIF::FrameRemove(int16_t nFrame) {
    if (nFrame < 1 || nFrame > m_framesCount) Raise(VbErr::SubscriptOutOfRange);
    m_frames.erase(m_frames.begin() + (nFrame - 1));
    --m_framesCount;
    // Leaves one empty record as Destroy does, so removal never empties the store.
    if (m_framesCount == 0) m_frames.assign(1, GIFFrame{});
}

void cGIF::FrameMoveUp(int16_t nFrame) {
    // Both records nFrame - 1 and nFrame must be in the store.
    if (nFrame < 2 || static_cast<size_t>(nFrame) > m_frames.size()) Raise(VbErr::SubscriptOutOfRange);
    std::swap(m_frames[static_cast<size_t>(nFrame) - 2], m_frames[static_cast<size_t>(nFrame) - 1]);
}

void cGIF::FrameMoveDown(int16_t nFrame) {
    // Swaps nFrame with nFrame + 1; INT16_MAX is refused so the sum cannot overflow int16_t.
    if (nFrame < 1 || nFrame == INT16_MAX) Raise(VbErr::SubscriptOutOfRange);
    FrameMoveUp(static_cast<int16_t>(nFrame + 1));
}

// The stored byte p stands for the ratio (p + 15) / 64.
float cGIF::ScreenPixelAspectRatio() const { return static_cast<float>(m_screen.PixelAspect + 15) / 64.0f; }

void cGIF::SetScreenPixelAspectRatio(float value) {
    // Inverse of the getter: 1.0 gives 64 - 15 = 49, which reads back as (49 + 15) / 64 = 1.0.
    m_screen.PixelAspect = CheckedByte(RoundHalfEven(static_cast<double>(value) * 64.0 - 15.0));
}

uint32_t cGIF::GlobalPaletteRGBEntry(uint8_t nEntry) const {
    // Returns 0 when there is no global table, whatever the stored entries hold.
    return m_globalPaletteExists ? RGBEntry(m_globalPalette, nEntry) : 0;
}

uint32_t cGIF::LocalPaletteRGBEntry(int16_t nFrame, uint8_t nEntry) const {
    return RGBEntry(Frame(nFrame).LocalPalette, nEntry);
}

void cGIF::SetFrameDisposalMethod(int16_t nFrame, int32_t value) {
    GIFFrame& frame = Frame(nFrame);
    frame.DisposalMethod = CheckedByte(value);
}

}  // namespace velmora
