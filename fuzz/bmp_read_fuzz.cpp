// The bitmap file reader, through a surface and through a packed-DIB image.
#include <cstdint>
#include <span>

#include "FuzzSupport.h"
#include "imaging/BmpFile.h"
#include "imaging/VbError.h"
#include "imaging/cDIB.h"
#include "video/cDIBAVI.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Inputs over 1 MiB are skipped to keep each run short.
    if (size > (1 << 20)) return 0;
    velmora::fuzz::TempInputFile file(data, size, ".bmp");
    if (!file.Ok()) return 0;
    velmora::BitmapFile bitmap;
    // This reader is called without a try block, unlike the two readers below.
    velmora::ReadBitmapFile(file.Path(), bitmap);
    velmora::cDIB dib;
    try {
        dib.CreateFromBitmapFile(file.Path());
    } catch (const velmora::VbError&) {
    }
    velmora::cDIBAVI packed;
    try {
        packed.CreateFromFile(file.Path());
    } catch (const velmora::VbError&) {
    }
    // The same bytes also go in as an in-memory packed DIB, reaching that parser without the file
    // layer.
    packed.CreateFromPackedDIBPointer(std::span<const uint8_t>(data, size));
    return 0;
}
