/*
 * Reads and writes bitmap files, with header fields parsed and serialized little-endian one by
 * one. ReadBitmapFile checks every offset and length against the file size before reading. It
 * returns the file header, the parsed info header, the raw bytes between the two headers and the
 * pixels, and the pixel bytes. Failures are classified as missing, locked, open failure, not a
 * bitmap or damaged. WriteBitmap24 builds a bottom-up 24-bit image from top-down BGR rows and
 * writes it through WriteBitmapFile.
 */
#include "imaging/BmpFile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "imaging/ByteOrder.h"

namespace velmora {

namespace {

// The compression codes whose pixel size can be computed from the dimensions when SizeImage is 0:
// plain rows and bit-field masks.
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;

}  // namespace

// Compression and the fields not set here keep the struct's defaults.
BitmapInfoHeader UncompressedInfoHeader(int32_t width, int32_t height, uint16_t bitCount, uint32_t sizeImage) {
    BitmapInfoHeader h;
    h.Size = kInfoHeaderSize;
    h.Width = width;
    h.Height = height;
    h.Planes = 1;
    h.BitCount = bitCount;
    h.SizeImage = sizeImage;
    return h;
}

// Fields sit little-endian at fixed offsets 0 to 39, and SerializeInfoHeader writes them in the
// same order, so a parse and a serialize give back the same 40 bytes.
BitmapInfoHeader ParseInfoHeader(std::span<const uint8_t, kInfoHeaderSize> b) {
    BitmapInfoHeader h;
    h.Size = ReadLe32(&b[0]);
    h.Width = static_cast<int32_t>(ReadLe32(&b[4]));
    h.Height = static_cast<int32_t>(ReadLe32(&b[8]));
    h.Planes = ReadLe16(&b[12]);
    h.BitCount = ReadLe16(&b[14]);
    h.Compression = ReadLe32(&b[16]);
    h.SizeImage = ReadLe32(&b[20]);
    h.XPelsPerMeter = static_cast<int32_t>(ReadLe32(&b[24]));
    h.YPelsPerMeter = static_cast<int32_t>(ReadLe32(&b[28]));
    h.ClrUsed = ReadLe32(&b[32]);
    h.ClrImportant = ReadLe32(&b[36]);
    return h;
}

std::vector<uint8_t> SerializeInfoHeader(const BitmapInfoHeader& h) {
    std::vector<uint8_t> out;
    PutLe32(out, h.Size);
    PutLe32(out, static_cast<uint32_t>(h.Width));
    PutLe32(out, static_cast<uint32_t>(h.Height));
    PutLe16(out, h.Planes);
    PutLe16(out, h.BitCount);
    PutLe32(out, h.Compression);
    PutLe32(out, h.SizeImage);
    PutLe32(out, static_cast<uint32_t>(h.XPelsPerMeter));
    PutLe32(out, static_cast<uint32_t>(h.YPelsPerMeter));
    PutLe32(out, h.ClrUsed);
    PutLe32(out, h.ClrImportant);
    return out;
}

std::vector<uint8_t> SerializeFileHeader(const BitmapFileHeader& h) {
    std::vector<uint8_t> out;
    PutLe16(out, h.Type);
    PutLe32(out, h.Size);
    PutLe16(out, h.Reserved1);
    PutLe16(out, h.Reserved2);
    PutLe32(out, h.OffBits);
    return out;
}

// Rows are padded to a multiple of 4 bytes. For example, width 5 at 24 bits gives (120 + 31) / 32
// * 4 = 16: 15 bytes of pixels and 1 of padding.
int64_t BitmapRowBytes(int64_t width, int bitCount) { return (width * bitCount + 31) / 32 * 4; }

BitmapReadResult ReadBitmapFile(const std::string& path, BitmapFile& out, std::string* openError) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // errno is read right after the failed open. Missing and permission errors get their own
        // results, and any other error is passed back as text when openError is given.
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) return BitmapReadResult::Missing;
        if (error == EACCES || error == EPERM) return BitmapReadResult::Locked;
        if (openError) *openError = std::strerror(error);
        return BitmapReadResult::OpenFailed;
    }
    in.seekg(0, std::ios::end);
    const auto fileSize = static_cast<uint64_t>(std::max<std::streamoff>(in.tellg(), 0));
    in.seekg(0);
    // Reads only ranges wholly inside the file. Comparing by subtraction cannot overflow, even for
    // offsets near 2^64.
    const auto readAt = [&](uint64_t offset, uint8_t* dst, uint64_t size) {
        if (offset > fileSize || size > fileSize - offset) return false;
        in.seekg(static_cast<std::streamoff>(offset));
        return static_cast<bool>(in.read(reinterpret_cast<char*>(dst), static_cast<std::streamsize>(size)));
    };

    uint8_t fileHeader[kFileHeaderSize];
    if (!readAt(0, fileHeader, kFileHeaderSize)) return BitmapReadResult::NotBitmap;
    out.fileHeader = {ReadLe16(fileHeader), ReadLe32(fileHeader + 2), ReadLe16(fileHeader + 6), ReadLe16(fileHeader + 8),
                      ReadLe32(fileHeader + 10)};
    if (out.fileHeader.Type != kBitmapFileType) return BitmapReadResult::NotBitmap;

    std::array<uint8_t, kInfoHeaderSize> info{};
    if (!readAt(kFileHeaderSize, info.data(), kInfoHeaderSize)) return BitmapReadResult::Damaged;
    out.infoHeader = ParseInfoHeader(info);
    const BitmapInfoHeader& h = out.infoHeader;
    // A nonzero SizeImage is taken as given, for any compression, and is only checked against the
    // file size below.
    uint64_t pixelBytes = h.SizeImage;
    if (pixelBytes == 0 && (h.Compression == kBiRgb || h.Compression == kBiBitfields)) {
        // A negative height marks a top-down image, so its magnitude counts the rows. A negative
        // width counts as 0.
        const int64_t rows = h.Height < 0 ? -int64_t{h.Height} : h.Height;
        const int64_t row = BitmapRowBytes(h.Width < 0 ? 0 : h.Width, h.BitCount);
        // More than the file holds is damage, whatever the exact product.
        if (rows != 0 && static_cast<uint64_t>(row) > fileSize / static_cast<uint64_t>(rows))
            return BitmapReadResult::Damaged;
        // The division check keeps row * rows within fileSize, so this product cannot overflow.
        // For example, a 1000-byte file with 10 rows rejects a 101-byte row.
        pixelBytes = static_cast<uint64_t>(row * rows);
    }
    const uint64_t offBits = out.fileHeader.OffBits;
    if (offBits < kFileHeaderSize) return BitmapReadResult::Damaged;
    if (offBits > fileSize || pixelBytes > fileSize - offBits) return BitmapReadResult::Damaged;
    out.pixels.resize(pixelBytes);
    if (!readAt(offBits, out.pixels.data(), pixelBytes)) return BitmapReadResult::Damaged;
    // Holds every byte from the end of the file header up to the pixels: the info header and any
    // palette or masks after it.
    out.infoBlock.resize(offBits - kFileHeaderSize);
    if (!readAt(kFileHeaderSize, out.infoBlock.data(), out.infoBlock.size())) return BitmapReadResult::Damaged;
    return BitmapReadResult::Ok;
}

bool WriteBitmapFile(const std::string& path, const BitmapFileHeader& fileHeader, std::span<const uint8_t> infoBlock,
                     std::span<const uint8_t> pixels) {
    // Any existing file is truncated. A failed write or close leaves the stream failed, so the
    // single check after close covers every step.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const auto header = SerializeFileHeader(fileHeader);
    out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    out.write(reinterpret_cast<const char*>(infoBlock.data()), static_cast<std::streamsize>(infoBlock.size()));
    out.write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    out.close();
    return static_cast<bool>(out);
}

bool WriteBitmap24(const std::string& path, int32_t width, int32_t height, const uint8_t* topDownBgr, size_t stride) {
    const auto row = static_cast<size_t>(BitmapRowBytes(width, 24));
    // Input row y goes to stored row height - 1 - y, and the padding bytes stay 0 from the
    // vector's initialisation.
    std::vector<uint8_t> pixels(row * static_cast<size_t>(height), 0);
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(&pixels[row * static_cast<size_t>(height - 1 - y)], topDownBgr + stride * static_cast<size_t>(y),
                    static_cast<size_t>(width) * 3);
    const auto infoBlock = SerializeInfoHeader(UncompressedInfoHeader(width, height, 24, static_cast<uint32_t>(pixels.size())));
    BitmapFileHeader file;
    file.Type = kBitmapFileType;
    // No palette follows the headers, so the pixels start right after them.
    file.OffBits = kFileHeaderSize + kInfoHeaderSize;
    file.Size = static_cast<uint32_t>(file.OffBits + pixels.size());
    return WriteBitmapFile(path, file, infoBlock, pixels);
}

}  // namespace velmora
