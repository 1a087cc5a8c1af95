// ImportAVI on arbitrary bytes: the AVI stream layer and the importer.
#include <cstdint>

#include "FuzzSupport.h"
#include "gif/cGIF.h"
#include "imaging/VbError.h"
#include "imaging/Dither.h"
#include "video/AviImport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 18)) return 0;
    velmora::fuzz::TempInputFile file(data, size, ".avi");
    if (!file.Ok()) return 0;
    velmora::SetDitherMethod(1);
    velmora::cGIF gif;
    gif.Destroy();
    try {
        velmora::ImportAVI(file.Path(), gif, nullptr);
    } catch (const velmora::VbError&) {
        // a zero-frame or oversized stream: a run-time error for the caller
    }
    return 0;
}
