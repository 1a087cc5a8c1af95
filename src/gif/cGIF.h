// cGIF: the in-memory GIF document. A logical screen, an optional global
// palette, a loop count and a 1-based list of frames. Each frame owns an 8-bit
// surface of palette indices (the XOR image), a 1-bit transparency mask (the
// AND mask: 1 where transparent), a 256-entry local palette store and the
// display properties of a graphic control extension and image descriptor.
//
// Frame indices (nFrame) are 1-based and 16-bit. A new document has no frame
// records; after Destroy, or when FrameRemove takes the last frame, the store
// holds one blank record at index 1 while FramesCount is 0. A per-frame
// operation accepts any index inside the store and raises the subscript error
// for any other, leaving the document unchanged. Counters and byte fields that
// would overflow raise the overflow error and keep their old value.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "imaging/Progress.h"
#include "imaging/RGBQuad.h"
#include "imaging/cDIB.h"

namespace velmora {

using PaletteStore = std::array<RGBQuad, 256>;

// The two-entry palette of every AND mask: 0 black (opaque), 1 white (transparent).
inline constexpr RGBQuad kMaskPalette[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};

struct GIFScreenDescriptor {
    uint16_t Width = 0;
    uint16_t Height = 0;
    uint8_t Packed = 0;  // computed by the writer on every save, set by the reader
    uint8_t BackgroundColorIndex = 0;
    uint8_t PixelAspect = 0;  // (aspect ratio x 64) - 15
};

struct GIFFrame {
    std::shared_ptr<cDIB> XOR;  // 8-bit palette indices
    std::shared_ptr<cDIB> AND;  // 1-bit mask, 1 = transparent
    int16_t Left = 0;
    int16_t Top = 0;
    bool Interlaced = false;
    bool UseTransparentColor = false;
    uint8_t TransparentColorIndex = 0;
    int16_t Delay = 0;  // hundredths of a second
    uint8_t DisposalMethod = 0;
    bool UserInput = false;
    bool LocalPaletteUsed = false;
    bool LocalPaletteSorted = false;
    int16_t LocalPaletteEntries = 0;
    PaletteStore LocalPalette{};
};

class cGIF {
public:
    cGIF();
    ~cGIF() { Destroy(); }
    cGIF(const cGIF&) = delete;
    cGIF& operator=(const cGIF&) = delete;

    // Writes the document as a GIF file. The file appears under filename only
    // when it is complete; on failure an existing file of that name is left as
    // it was and the result is false. Sets the progress maximum to FramesCount
    // and the value to each frame's number, and runs the event pump once
    // before writing and once per frame.
    bool Save(const std::string& filename, ProgressSink* oProgress = nullptr, const EventPump& pump = {});

    // Fill the document from a GIF87a or GIF89a file. False (and an emptied
    // document) for a missing or empty file, or a wrong signature or version;
    // after the header, damage never makes the result false: the frames that
    // could be read are kept.
    bool LoadFromFile(const std::string& filename);
    bool LoadFromStream(std::span<const uint8_t> Stream);
    // Frames of more pixels than this get no surfaces when a file is read:
    // 64 Mpx unless lowered, as no real GIF comes near it and a damaged
    // descriptor must not claim gigabytes.
    void SetFramePixelLimit(int64_t pixels) { m_framePixelLimit = pixels; }

    // Builds the frame's AND mask (1 where its XOR image holds the
    // transparent index) and gives the XOR image its palette with that entry
    // black; without transparency the mask is cleared.
    void FrameMask(int16_t nFrame, uint8_t TransparentColorIndex);
    // Draws the frame onto hDC at (Left, Top) plus its position, both scaled
    // by ScaleFactor, with its transparency; ScreenCrop cuts it to the
    // logical screen.
    void FrameDraw(cDIB& hDC, int16_t nFrame, int16_t Left, int16_t Top, float ScaleFactor, bool ScreenCrop);

    void Destroy();

    void FrameInsert(int16_t nFrame, int16_t Width, int16_t Height);
    void FrameRemove(int16_t nFrame);
    void FrameMoveUp(int16_t nFrame);
    void FrameMoveDown(int16_t nFrame);

    int16_t AnimationLoops() const { return m_animationLoops; }
    void SetAnimationLoops(int16_t value) { m_animationLoops = value; }
    int16_t ScreenWidth() const { return static_cast<int16_t>(m_screen.Width); }
    void SetScreenWidth(int16_t value) { m_screen.Width = static_cast<uint16_t>(value); }
    int16_t ScreenHeight() const { return static_cast<int16_t>(m_screen.Height); }
    void SetScreenHeight(int16_t value) { m_screen.Height = static_cast<uint16_t>(value); }
    uint8_t ScreenBackgroundColorIndex() const { return m_screen.BackgroundColorIndex; }
    void SetScreenBackgroundColorIndex(uint8_t value) { m_screen.BackgroundColorIndex = value; }
    // (aspect byte + 15) / 64; setting stores value x 64 - 15 rounded, halves
    // to even, raising the overflow error outside 0..255 (1.0 stores 49).
    float ScreenPixelAspectRatio() const;
    void SetScreenPixelAspectRatio(float value);
    const GIFScreenDescriptor& ScreenDescriptor() const { return m_screen; }
    GIFScreenDescriptor& ScreenDescriptor() { return m_screen; }

    std::span<RGBQuad, 256> lpGlobalPalette() { return m_globalPalette; }
    std::span<const RGBQuad, 256> lpGlobalPalette() const { return m_globalPalette; }
    // red + 256 green + 65536 blue of entry nEntry; 0 without a global palette.
    uint32_t GlobalPaletteRGBEntry(uint8_t nEntry) const;
    bool GlobalPaletteExists() const { return m_globalPaletteExists; }
    void SetGlobalPaletteExists(bool value) { m_globalPaletteExists = value; }
    bool GlobalPaletteSorted() const { return m_globalPaletteSorted; }
    void SetGlobalPaletteSorted(bool value) { m_globalPaletteSorted = value; }
    int16_t GlobalPaletteEntries() const { return m_globalPaletteEntries; }
    void SetGlobalPaletteEntries(int16_t value) { m_globalPaletteEntries = value; }

    int16_t FramesCount() const { return m_framesCount; }
    std::shared_ptr<cDIB> FrameDIBXOR(int16_t nFrame) const { return Frame(nFrame).XOR; }
    std::shared_ptr<cDIB> FrameDIBAND(int16_t nFrame) const { return Frame(nFrame).AND; }

    int16_t FrameDelay(int16_t nFrame) const { return Frame(nFrame).Delay; }
    void SetFrameDelay(int16_t nFrame, int16_t New_Delay) { Frame(nFrame).Delay = New_Delay; }
    bool FrameInterlaced(int16_t nFrame) const { return Frame(nFrame).Interlaced; }
    void SetFrameInterlaced(int16_t nFrame, bool value) { Frame(nFrame).Interlaced = value; }
    int16_t FrameLeft(int16_t nFrame) const { return Frame(nFrame).Left; }
    void SetFrameLeft(int16_t nFrame, int16_t value) { Frame(nFrame).Left = value; }
    int16_t FrameTop(int16_t nFrame) const { return Frame(nFrame).Top; }
    void SetFrameTop(int16_t nFrame, int16_t value) { Frame(nFrame).Top = value; }
    uint8_t FrameDisposalMethod(int16_t nFrame) const { return Frame(nFrame).DisposalMethod; }
    void SetFrameDisposalMethod(int16_t nFrame, int32_t value);
    bool FrameUseTransparentColor(int16_t nFrame) const { return Frame(nFrame).UseTransparentColor; }
    void SetFrameUseTransparentColor(int16_t nFrame, bool value) { Frame(nFrame).UseTransparentColor = value; }
    uint8_t FrameTransparentColorIndex(int16_t nFrame) const { return Frame(nFrame).TransparentColorIndex; }
    void SetFrameTransparentColorIndex(int16_t nFrame, uint8_t value) { Frame(nFrame).TransparentColorIndex = value; }
    bool FrameUserInput(int16_t nFrame) const { return Frame(nFrame).UserInput; }
    void SetFrameUserInput(int16_t nFrame, bool value) { Frame(nFrame).UserInput = value; }

    std::span<RGBQuad, 256> lpLocalPalette(int16_t nFrame) { return Frame(nFrame).LocalPalette; }
    std::span<const RGBQuad, 256> lpLocalPalette(int16_t nFrame) const { return Frame(nFrame).LocalPalette; }
    // As GlobalPaletteRGBEntry, from the frame's store whatever LocalPaletteUsed says.
    uint32_t LocalPaletteRGBEntry(int16_t nFrame, uint8_t nEntry) const;
    bool LocalPaletteUsed(int16_t nFrame) const { return Frame(nFrame).LocalPaletteUsed; }
    void SetLocalPaletteUsed(int16_t nFrame, bool value) { Frame(nFrame).LocalPaletteUsed = value; }
    bool LocalPaletteSorted(int16_t nFrame) const { return Frame(nFrame).LocalPaletteSorted; }
    void SetLocalPaletteSorted(int16_t nFrame, bool value) { Frame(nFrame).LocalPaletteSorted = value; }
    int16_t LocalPaletteEntries(int16_t nFrame) const { return Frame(nFrame).LocalPaletteEntries; }
    void SetLocalPaletteEntries(int16_t nFrame, int16_t value) { Frame(nFrame).LocalPaletteEntries = value; }

    // Signature and version of the last file read.
    const std::string& Signature() const { return m_signature; }
    const std::string& Version() const { return m_version; }

    // The frame record at nFrame (raising the subscript error outside the store).
    const GIFFrame& Frame(int16_t nFrame) const;
    GIFFrame& Frame(int16_t nFrame);
    // Number of records in the frame store (FramesCount, or 1 for the blank
    // record of an emptied document, or 0 for a new one).
    size_t StoreSize() const { return m_frames.size(); }

private:
    // The block reader of LoadFromStream fills the document's fields.
    friend class GifBlockReader;

    // FrameMask of a frame just decoded into fresh, zeroed surfaces, of
    // whose pixels only the first `decoded` (in stored order) were written:
    // rows beyond them need no scan.
    void MaskDecodedFrame(int16_t nFrame, uint8_t TransparentColorIndex, int64_t decoded);

    std::string m_signature;
    std::string m_version;
    GIFScreenDescriptor m_screen;
    int16_t m_animationLoops = 0;
    int64_t m_framePixelLimit = int64_t{1} << 26;
    bool m_globalPaletteExists = false;
    bool m_globalPaletteSorted = false;
    int16_t m_globalPaletteEntries = 0;
    PaletteStore m_globalPalette{};
    std::vector<GIFFrame> m_frames;  // record nFrame at m_frames[nFrame - 1]
    int16_t m_framesCount = 0;
};

}  // namespace velmora
