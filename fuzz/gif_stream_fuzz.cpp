// The frame-at-a-time GIF reader of the video road on arbitrary bytes: every
// image read, as a conversion of a GIF input reads them.
#include <cstdint>

#include "FuzzSupport.h"
#include "gif/GifFrameReader.h"
#include "imaging/VbError.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 20)) return 0;
    velmora::fuzz::TempInputFile file(data, size, ".gif");
    if (!file.Ok()) return 0;
    velmora::GifFrameReader reader;
    if (!reader.Open(file.Path())) return 0;
    velmora::GifImage image;
    try {
        while (reader.Next(image)) {
        }
    } catch (const velmora::VbError&) {
        // an image too large for the memory left: a run-time error for the caller
    }
    return 0;
}
