// cGIF::Save: the whole document through the stream writer, frames
// compressed ahead on the other cores.
#include <algorithm>

#include "gif/GifLzwEncoder.h"
#include "gif/GifStreamWriter.h"
#include "gif/cGIF.h"
#include "imaging/OrderedPool.h"
#include "imaging/VbError.h"

namespace velmora {

namespace {

// The writer's header of a document frame whose codes refer to a table of
// 2^tableBits entries.
GifFrameHeader HeaderOf(const GIFFrame& frame, int tableBits) {
    GifFrameHeader header;
    header.left = static_cast<uint16_t>(frame.Left);
    header.top = static_cast<uint16_t>(frame.Top);
    header.width = Checked<uint16_t>(frame.XOR->Width());
    header.height = Checked<uint16_t>(frame.XOR->Height());
    header.delay = static_cast<uint16_t>(frame.Delay);
    header.disposal = static_cast<GifDisposal>(frame.DisposalMethod);
    header.waitForInput = frame.UserInput;
    if (frame.UseTransparentColor) header.transparentIndex = frame.TransparentColorIndex;
    if (frame.LocalPaletteUsed) {
        // The entries the frame names; a table is never empty (the rest of
        // its 2^tableBits entries are black either way).
        const auto entries = static_cast<std::ptrdiff_t>(std::clamp<int>(frame.LocalPaletteEntries, 0, 256));
        header.localTable.assign(frame.LocalPalette.begin(), frame.LocalPalette.begin() + entries);
        if (header.localTable.empty()) header.localTable.push_back(RGBQuad{});
        header.localTableSorted = frame.LocalPaletteSorted;
    }
    header.interlaced = frame.Interlaced;
    header.tableBits = tableBits;
    return header;
}

}  // namespace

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
        OrderedPool<std::vector<uint8_t>, GifLzwEncoder> compressor(0, [] { return std::make_unique<GifLzwEncoder>(); });
        const size_t ahead = 2 * compressor.Workers();
        size_t submitted = 0;
        for (int32_t i = 1; i <= m_framesCount; ++i) {
            const size_t index = static_cast<size_t>(i) - 1;
            for (; submitted < std::min(index + ahead, tableBits.size()) && tableBits[submitted] > 0; ++submitted) {
                const GIFFrame& frame = m_frames[submitted];
                const int initBits = GifStreamWriter::CodeSize(tableBits[submitted]) + 1;
                compressor.Submit([image = frame.XOR, initBits, interlaced = frame.Interlaced](GifLzwEncoder& encoder) {
                    std::vector<uint8_t> data;
                    encoder.EncodeFrame(data, *image, initBits, interlaced);
                    return data;
                });
            }
            if (oProgress) oProgress->SetValue(i);
            Pump(pump);
            const int s = tableBits[index];
            if (s < 1) return;
            const GIFFrame& frame = m_frames[index];
            const std::vector<uint8_t> data = compressor.TakeOldest();
            if (!writer.WriteFrame(HeaderOf(frame, s), data)) return;
        }
        saved = writer.Finish();
    });
    return completed && saved;
}

}  // namespace velmora
