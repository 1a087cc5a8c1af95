#include "video/AviImport.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "gif/cGIF.h"
#include "imaging/BmpFile.h"
#include "imaging/MemoryBudget.h"
#include "imaging/VbError.h"
#include "imaging/cDIB.h"
#include "imaging/cPal8bpp.h"
#include "imaging/Dither.h"
#include "video/AviStream.h"

namespace velmora {

namespace {

// Whether n frames of W x H (an 8-bit image and a 1-bit mask each, plus the
// frame record and its palette store) fit in the memory available now.
bool FramesFitInMemory(int64_t n, int64_t width, int64_t height) {
    const uint64_t available = AvailableMemory();
    if (available == 0) return true;
    const int64_t indexRow = BitmapRowBytes(width, 8);
    const int64_t maskRow = BitmapRowBytes(width, 1);
    const int64_t perFrame = (indexRow + maskRow) * height + 1200;
    const double need = static_cast<double>(n) * static_cast<double>(perFrame) + 8.0 * width * height;
    return need < 0.9 * static_cast<double>(available);
}

void CopyPalette(const cPal8bpp& palette, std::span<RGBQuad, 256> store) {
    const auto* table = palette.lpPalette();
    if (!table) return;
    const size_t entries = static_cast<size_t>(std::clamp<int>(palette.Entries(), 0, 256));
    std::copy_n(table->begin(), entries, store.begin());
}

}  // namespace

AviFramePlan PlanAviFrames(AviStream& stream, ProgressSink* oProgress) {
    AviFramePlan plan;
    plan.count = stream.AVIStreamLength();
    if (oProgress) oProgress->SetMax(plan.count);
    if (plan.count == 0) Raise(VbErr::DivisionByZero);
    if (plan.count > INT16_MAX) Raise(VbErr::Overflow);
    // The end time counts from time 0, so a stream that starts late has a longer frame time.
    const int64_t endTime = stream.AVIStreamSampleToTime(int64_t{stream.AVIStreamStart()} + plan.count);
    const int64_t frameTime = RoundHalfEven(static_cast<double>(endTime) / plan.count);
    plan.delay = CheckedInt16(RoundHalfEven(static_cast<double>(frameTime) / 10.0));
    const AviFrameRect rect = stream.AVIStreamInfo();
    plan.width = CheckedInt16(rect.Width);
    plan.height = CheckedInt16(rect.Height);
    return plan;
}

bool ImportAVI(const std::string& filename, cGIF& document, ProgressSink* oProgress, const EventPump& pump,
               Ditherer* ditherer) {
    const auto stream = AviStream::AVIStreamOpenFromFile(filename);
    if (!stream || !stream->AVIStreamGetFrameOpen()) return false;

    // Plain names, not a structured binding: the lambdas below capture them.
    const AviFramePlan plan = PlanAviFrames(*stream, oProgress);
    const int32_t n = plan.count;
    const int16_t width = plan.width, height = plan.height, delay = plan.delay;
    if (!FramesFitInMemory(n, width, height)) return false;

    cDIB surface;
    cPal8bpp palette;
    bool failed = false;
    const auto importFrames = [&] {
        failed = false;
        return CompletesWithinMemory([&] {
            surface.Create(width, height, 32);
            for (int32_t frame = 1; frame <= n; ++frame) {
                const auto i = static_cast<int16_t>(frame);
                document.FrameInsert(i, width, height);
                if (!stream->AVIStreamGetFrame(i - 1)) {
                    failed = true;
                    break;
                }
                if (oProgress) oProgress->SetValue(i);
                Pump(pump);
                if (!stream->DrawDibDraw(surface)) {
                    failed = true;
                    break;
                }
                if (ditherer) ditherer->DitherTo8bpp(surface, *document.FrameDIBXOR(i), palette, i > 1);
                else DitherTo8bpp(surface, *document.FrameDIBXOR(i), palette, i > 1);
                CopyPalette(palette, document.lpLocalPalette(i));
                document.SetFrameDisposalMethod(i, 3);
                document.SetFrameDelay(i, delay);
            }
        });
    };
    bool fitted = importFrames();
    // Damaged data decoded on several threads may look different on every
    // run: then the import is made again on one thread, so that the same
    // file always gives the same GIF.
    if (stream->Damaged() && stream->DecodesOnSeveralThreads() && stream->RestartOnOneThread()) {
        document.Destroy();
        fitted = importFrames();
    }
    if (!fitted) failed = true;

    document.SetScreenWidth(width);
    document.SetScreenHeight(height);
    document.SetScreenPixelAspectRatio(1.0f);
    document.SetGlobalPaletteExists(true);
    document.SetGlobalPaletteEntries(palette.Entries());
    CopyPalette(palette, document.lpGlobalPalette());
    if (oProgress) oProgress->SetValue(0);
    return !failed;
}

}  // namespace velmora
