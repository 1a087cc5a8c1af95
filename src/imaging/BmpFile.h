// Windows bitmap (.bmp) files: the one reader and writer of the program.
// All numbers are little-endian; rows are bottom-up when the height is
// positive, each padded to 4 bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace velmora {

struct BitmapFileHeader {
    uint16_t Type = 0;  // 19778, the letters "BM"
    uint32_t Size = 0;
    uint16_t Reserved1 = 0;
    uint16_t Reserved2 = 0;
    uint32_t OffBits = 0;  // offset of the pixel data from the start of the file
};

struct BitmapInfoHeader {
    uint32_t Size = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    uint16_t Planes = 0;
    uint16_t BitCount = 0;
    uint32_t Compression = 0;
    uint32_t SizeImage = 0;
    int32_t XPelsPerMeter = 0;
    int32_t YPelsPerMeter = 0;
    uint32_t ClrUsed = 0;
    uint32_t ClrImportant = 0;
};

inline constexpr uint16_t kBitmapFileType = 19778;
inline constexpr size_t kFileHeaderSize = 14;
inline constexpr size_t kInfoHeaderSize = 40;

// The information header of an uncompressed bitmap: size 40, one plane.
BitmapInfoHeader UncompressedInfoHeader(int32_t width, int32_t height, uint16_t bitCount, uint32_t sizeImage);

BitmapInfoHeader ParseInfoHeader(std::span<const uint8_t, kInfoHeaderSize> bytes);
std::vector<uint8_t> SerializeInfoHeader(const BitmapInfoHeader& header);
std::vector<uint8_t> SerializeFileHeader(const BitmapFileHeader& header);

// Bytes of one uncompressed row of `width` pixels, padded to 4 bytes.
int64_t BitmapRowBytes(int64_t width, int bitCount);

struct BitmapFile {
    BitmapFileHeader fileHeader;
    BitmapInfoHeader infoHeader;
    std::vector<uint8_t> infoBlock;  // the bytes between the file header and the pixels
    std::vector<uint8_t> pixels;     // the pixel block as stored
};

enum class BitmapReadResult {
    Ok,
    Missing,     // no such file
    Locked,      // no permission to read it
    OpenFailed,  // any other failure to open; see the error text
    NotBitmap,   // does not start with "BM"
    Damaged,     // headers or pixels reach past the end of the file
};

// Reads a bitmap file. The pixel block is SizeImage bytes from the pixel
// offset; an uncompressed bitmap whose SizeImage is 0 gets the size its
// width, height and depth need. Nothing is read past the end of the file.
BitmapReadResult ReadBitmapFile(const std::string& path, BitmapFile& out, std::string* openError = nullptr);

// Writes the file header, the information block and the pixels. False when
// the file cannot be written.
bool WriteBitmapFile(const std::string& path, const BitmapFileHeader& fileHeader, std::span<const uint8_t> infoBlock,
                     std::span<const uint8_t> pixels);

// Writes an uncompressed 24-bit bottom-up bitmap from top-down rows of blue,
// green, red pixels `stride` bytes apart.
bool WriteBitmap24(const std::string& path, int32_t width, int32_t height, const uint8_t* topDownBgr, size_t stride);

}  // namespace velmora
