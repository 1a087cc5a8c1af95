// cDIBAVI: one uncompressed bitmap held as the pieces an AVI stream wants:
// the information block (header and colour table) and the pixel block, each
// contiguous, with the decoded header fields. Filled from a bitmap file or a
// packed bitmap in memory, and writable as a bitmap file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "imaging/BmpFile.h"
#include "imaging/Progress.h"

namespace velmora {

class cDIBAVI {
public:
    // messages shows the user why a file could not be read.
    explicit cDIBAVI(MessageSink messages = {}) : m_messages(std::move(messages)) {}

    // Reads a bitmap file. False, after telling the user why, when the file is
    // missing, cannot be opened or is not a bitmap; a file whose pixels reach
    // past its end raises the input-past-end-of-file error.
    bool CreateFromFile(const std::string& filename);
    // Takes over a packed bitmap: a 40-byte information header followed by the
    // pixels, of 16 bits per pixel or more. False (the header fields already
    // taken) when the depth is below 16, the image size is 0, or the bytes
    // end before the pixels do.
    bool CreateFromPackedDIBPointer(std::span<const uint8_t> pDIB);
    // Writes the bitmap file; true whatever happened.
    bool WriteToFile(const std::string& filename) const;

    int32_t BitCount() const { return m_info.BitCount; }
    int32_t Height() const { return m_info.Height; }
    int32_t Width() const { return m_info.Width; }
    int32_t Compression() const { return static_cast<int32_t>(m_info.Compression); }
    int32_t SizeInfoHeader() const { return static_cast<int32_t>(m_info.Size); }
    int32_t SizeImage() const { return static_cast<int32_t>(m_info.SizeImage); }
    int32_t Planes() const { return m_info.Planes; }
    int32_t ClrImportant() const { return static_cast<int32_t>(m_info.ClrImportant); }
    int32_t ClrUsed() const { return static_cast<int32_t>(m_info.ClrUsed); }
    int32_t XPPM() const { return m_info.XPelsPerMeter; }
    int32_t YPPM() const { return m_info.YPelsPerMeter; }
    int32_t FileType() const { return m_file.Type; }
    int32_t SizeFileHeader() const { return static_cast<int32_t>(m_file.Size); }
    int32_t BitOffset() const { return static_cast<int32_t>(m_file.OffBits); }
    // The blocks exist only after a successful fill (empty spans before).
    std::span<const uint8_t> PointerToBits() const { return m_pixels; }
    std::span<const uint8_t> PointerToBitmapInfo() const { return m_infoBlock; }
    int32_t SizeBitmapInfo() const { return static_cast<int32_t>(m_infoBlock.size()); }

private:
    void Tell(const std::string& text, MessageIcon icon) const {
        if (m_messages) m_messages(text, icon);
    }

    MessageSink m_messages;
    std::vector<uint8_t> m_pixels;
    std::vector<uint8_t> m_infoBlock;
    BitmapInfoHeader m_info;
    BitmapFileHeader m_file;
};

}  // namespace velmora
