/*
 * Fills a cDIBAVI from a bitmap file or from a packed bitmap in memory, and writes it back as a
 * file. A successful fill sets the file header, the decoded information header and both byte
 * blocks, and WriteToFile writes those same four.
 */
#include "video/cDIBAVI.h"

#include <cstring>

#include "imaging/VbError.h"

namespace velmora {

// Each failing read result is reported through the message sink before false is returned, except a
// damaged file, which raises an error instead.
bool cDIBAVI::CreateFromFile(const std::string& filename) {
    BitmapFile bitmap;
    std::string openError;
    switch (ReadBitmapFile(filename, bitmap, &openError)) {
        case BitmapReadResult::Missing:
            Tell("File does not exist:\r\n" + filename, MessageIcon::Error);
            return false;
        case BitmapReadResult::Locked:
            Tell("File is locked - cannot access:\r\n" + filename, MessageIcon::Error);
            return false;
        case BitmapReadResult::OpenFailed:
            Tell(openError, MessageIcon::Information);
            return false;
        case BitmapReadResult::NotBitmap:
            Tell("File is not a supported bitmap format:\r\n" + filename, MessageIcon::Information);
            return false;
        case BitmapReadResult::Damaged: Raise(VbErr::InputPastEndOfFile);
        case BitmapReadResult::Ok: break;
    }
    m_file = bitmap.fileHeader;
    m_info = bitmap.infoHeader;
    m_pixels = std::move(bitmap.pixels);
    m_infoBlock = std::move(bitmap.infoBlock);
    return true;
}

bool cDIBAVI::CreateFromPackedDIBPointer(std::span<const uint8_t> pDIB) {
    if (pDIB.size() < kInfoHeaderSize) return false;
    m_info = ParseInfoHeader(pDIB.first<kInfoHeaderSize>());
    // The cast makes an image size of 2^31 or more negative, so it is refused along with 0.
    if (m_info.BitCount < 16 || static_cast<int32_t>(m_info.SizeImage) <= 0) return false;
    // The size check above keeps this subtraction from wrapping.
    if (pDIB.size() - kInfoHeaderSize < m_info.SizeImage) return false;
    m_pixels.assign(pDIB.begin() + kInfoHeaderSize, pDIB.begin() + kInfoHeaderSize + m_info.SizeImage);
    m_infoBlock.assign(pDIB.begin(), pDIB.begin() + kInfoHeaderSize);
    // 54 is the 14-byte file header plus the 40-byte information header, so the pixels follow
    // right after them.
    m_file = BitmapFileHeader{kBitmapFileType, 54 + m_info.SizeImage, 0, 0, 54};
    return true;
}

bool cDIBAVI::WriteToFile(const std::string& filename) const {
    WriteBitmapFile(filename, m_file, m_infoBlock, m_pixels);
    return true;
}

}  // namespace velmora
