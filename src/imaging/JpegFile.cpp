/*
 * Converts JPEG files to 24-bit bitmap files and reads their declared size, holding
 * libjpeg-turbo's handle in a unique_ptr so that every exit path, raising or not, destroys it. The
 * whole file is read into memory once. For a conversion, the header is checked, then the pixel
 * count, the memory and the disk space are weighed against the decoded size before any pixel is
 * decoded into a packed BGR buffer, which WriteBitmap24 writes out.
 */
#include "imaging/JpegFile.h"

#include <turbojpeg.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "imaging/BmpFile.h"
#include "imaging/MemoryBudget.h"
#include "imaging/PathText.h"
#include "imaging/VbError.h"

namespace velmora {

namespace {

// Pictures beyond this many pixels are refused rather than risking memory.
constexpr int64_t kMaxPixels = int64_t{1} << 28;

// unique_ptr calls this only for a handle that is not null.
struct TurboDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};

using Decoder = std::unique_ptr<void, TurboDeleter>;

// A file that cannot be opened raises file-not-found. An empty file gives an empty vector, which
// ReadHeader rejects.
std::vector<unsigned char> ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Raise(VbErr::FileNotFound);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// False for empty data, a header libjpeg-turbo cannot read, or a width or height below 1.
bool ReadHeader(void* decoder, const std::vector<unsigned char>& data, int& width, int& height) {
    int subsampling = 0, colorspace = 0;
    return !data.empty() &&
           tjDecompressHeader3(decoder, data.data(), data.size(), &width, &height, &subsampling, &colorspace) == 0 &&
           width >= 1 && height >= 1;
}

}  // namespace

bool JpegDimensions(const std::string& jpegPath, int& width, int& height) {
    try {
        const std::vector<unsigned char> data = ReadWhole(jpegPath);
        const Decoder decoder(tjInitDecompress());
        return decoder && ReadHeader(decoder.get(), data, width, height);
    } catch (const VbError&) {
        return false;
    }
}

void JpegFileToBitmapFile(const std::string& jpegPath, const std::string& bitmapPath) {
    const std::vector<unsigned char> data = ReadWhole(jpegPath);
    const Decoder decoder(tjInitDecompress());
    if (!decoder) Raise(VbErr::OutOfMemory);
    int width = 0, height = 0;
    // The limit is 2^28, about 268 million pixels. The product is taken in 64 bits, so it cannot
    // wrap.
    if (!ReadHeader(decoder.get(), data, width, height) || int64_t{width} * height > kMaxPixels)
        Raise(VbErr::InvalidPicture);
    // The pixels and the bitmap file each take three bytes a pixel.
    const uint64_t bytes = uint64_t{3} * static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    const uint64_t memory = AvailableMemory();
    // A result of 0 from AvailableMemory skips this check. A 1000 x 1000 picture is 3,000,000
    // bytes and needs 6,000,000 available.
    if (memory != 0 && 2 * bytes > memory) Raise(VbErr::OutOfMemory);
    const std::string folder = FolderOf(bitmapPath);
    // A bare file name has no folder, so the working directory's file system is measured.
    if (bytes > FreeDiskSpace(folder.empty() ? "." : folder)) Raise(VbErr::DiskFull);

    // Rows are packed at three bytes a pixel with no padding, and WriteBitmap24 is given this
    // stride.
    const size_t stride = static_cast<size_t>(width) * 3;
    std::vector<unsigned char> pixels(stride * static_cast<size_t>(height));
    // A warning (slightly damaged data) still leaves a usable picture.
    if (tjDecompress2(decoder.get(), data.data(), data.size(), pixels.data(), width, static_cast<int>(stride), height,
                      TJPF_BGR, 0) != 0 &&
        tjGetErrorCode(decoder.get()) != TJERR_WARNING)
        Raise(VbErr::InvalidPicture);
    // A failed write raises the path/file access error.
    if (!WriteBitmap24(bitmapPath, width, height, pixels.data(), stride)) Raise(VbErr::PathFileAccessError);
}

}  // namespace velmora
