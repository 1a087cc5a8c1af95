// cGIF::Save: the whole document through the stream writer, frames
// compressed ahead on the other cores.
#include <algorithm>

#include "gif/FrameCompressor.h"
#include "gif/GifStreamWriter.h"
#include "gif/cGIF.h"
#include "imaging/VbError.h"

namespace velmora {

bool cGIF::Save(const std::string& filename, ProgressSink* oProgress, const EventPump& pump) {
    Pump(pump);
    // A document that was never emptied or filled has no record to describe.
    if (m_frames.empty()) return false;
    if (m_globalPaletteEntries > 256) return false;

    bool saved = false;
    const bool completed = CompletesWithoutRuntimeError([&] {
        GifStreamWriter writer(filename);
        if (!writer.IsOpen()) return;
        GifStreamWriter::Head head;
        head.gif89a = m_framesCount > 0 || m_frames[0].UseTransparentColor;
        head.screen = &m_screen;
        head.globalTable = m_globalPaletteExists;
        head.globalPalette = m_globalPalette;
        head.globalEntries = m_globalPaletteEntries;
        head.globalSorted = m_globalPaletteSorted;
        head.loopBlock = m_framesCount > 0;
        head.loops = m_animationLoops;
        const int g = writer.WriteHead(head);
        if (g < 0) return;

        if (oProgress) oProgress->SetMax(m_framesCount);
        // Each frame's colour table size s, or 0 when the frame cannot be
        // written (no image, a local table beyond the store, or no table).
        std::vector<int> tableBits(static_cast<size_t>(m_framesCount), 0);
        for (size_t i = 0; i < tableBits.size(); ++i) {
            const GIFFrame& frame = m_frames[i];
            if (!frame.XOR || (frame.LocalPaletteUsed && frame.LocalPaletteEntries > 256)) break;
            tableBits[i] = frame.LocalPaletteUsed ? GifTableBits(frame.LocalPaletteEntries) : g;
            if (tableBits[i] < 1) break;
        }
        // The image data is compressed ahead on the other cores while this
        // thread writes the blocks in order, reports progress and lets events
        // run. The compressor stops its workers before Save returns.
        FrameCompressor compressor;
        const size_t ahead = 2 * compressor.Workers();
        size_t submitted = 0;
        for (int32_t i = 1; i <= m_framesCount; ++i) {
            const size_t index = static_cast<size_t>(i) - 1;
            for (; submitted < std::min(index + ahead, tableBits.size()) && tableBits[submitted] > 0; ++submitted) {
                const GIFFrame& frame = m_frames[submitted];
                compressor.Submit(frame.XOR, GifStreamWriter::CodeSize(tableBits[submitted]) + 1, frame.Interlaced);
            }
            if (oProgress) oProgress->SetValue(i);
            Pump(pump);
            const int s = tableBits[index];
            if (s < 1) return;
            const GIFFrame& frame = m_frames[index];
            const std::vector<uint8_t> data = compressor.TakeOldest();
            if (!writer.WriteFrame(frame, frame.XOR->Width(), frame.XOR->Height(), s, data)) return;
        }
        saved = writer.Finish();
    });
    return completed && saved;
}

}  // namespace velmora
