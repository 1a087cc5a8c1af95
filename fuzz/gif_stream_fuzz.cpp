// The frame-at-a-time GIF reader of the video road on arbitrary bytes: every
// image read, as a conversion of a GIF input reads them, and stepped over,
// as the preview measures its GIFs.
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
    int64_t images = 0;
    try {
        while (reader.Next(image)) ++images;
    } catch (const velmora::VbError&) {
        // an image too large for the memory left: a run-time error for the caller
        return 0;
    }
    // Stepped over rather than decoded (as the preview measures its GIFs),
    // the same images, ending where reading them did.
    velmora::GifFrameReader skipping;
    if (!skipping.Open(file.Path())) __builtin_trap();
    int64_t skipped = 0, lastEnd = skipping.Position();
    while (skipping.Next(image, false)) {
        ++skipped;
        if (!image.indices.IsEmpty() || skipping.Position() < lastEnd) __builtin_trap();
        lastEnd = skipping.Position();
    }
    if (skipped != images || skipping.Position() != reader.Position()) __builtin_trap();
    return 0;
}
