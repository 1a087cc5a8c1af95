#include "imaging/JpegFile.h"

#include <turbojpeg.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "imaging/BmpFile.h"
#include "imaging/VbError.h"

namespace velmora {

namespace {

// Pictures beyond this many pixels are refused rather than risking memory.
constexpr int64_t kMaxPixels = int64_t{1} << 28;

struct TurboDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};

}  // namespace

void JpegFileToBitmapFile(const std::string& jpegPath, const std::string& bitmapPath) {
    std::ifstream in(jpegPath, std::ios::binary);
    if (!in) Raise(VbErr::FileNotFound);
    const std::vector<unsigned char> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

    std::unique_ptr<void, TurboDeleter> decoder(tjInitDecompress());
    if (!decoder) Raise(VbErr::OutOfMemory);
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (data.empty() || tjDecompressHeader3(decoder.get(), data.data(), data.size(), &width, &height, &subsampling,
                                            &colorspace) != 0)
        Raise(VbErr::InvalidPicture);
    if (width < 1 || height < 1 || int64_t{width} * height > kMaxPixels) Raise(VbErr::InvalidPicture);

    const size_t stride = static_cast<size_t>(width) * 3;
    std::vector<unsigned char> pixels(stride * static_cast<size_t>(height));
    // A warning (slightly damaged data) still leaves a usable picture.
    if (tjDecompress2(decoder.get(), data.data(), data.size(), pixels.data(), width, static_cast<int>(stride), height,
                      TJPF_BGR, 0) != 0 &&
        tjGetErrorCode(decoder.get()) != TJERR_WARNING)
        Raise(VbErr::InvalidPicture);
    if (!WriteBitmap24(bitmapPath, width, height, pixels.data(), stride)) Raise(VbErr::PathFileAccessError);
}

}  // namespace velmora
