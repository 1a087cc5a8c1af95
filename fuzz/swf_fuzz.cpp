// The SWF reader: body decompression, the tag walker and JPEG extraction.
#include <cstdint>
#include <span>
#include <string>

#include "SwfReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 20)) return 0;
    swf::Movie movie;
    std::string error;
    swf::ReadMovie(std::span<const uint8_t>(data, size), movie, error);
    // The tag walker and the JPEG repairs on the raw bytes as a body too.
    swf::Movie raw;
    swf::CollectJpegImages(std::span<const uint8_t>(data, size), raw);
    swf::CleanJpeg(std::span<const uint8_t>(data, size));
    return 0;
}
