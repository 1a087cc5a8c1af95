#include "engine/StreamingConversion.h"

#include <deque>
#include <memory>
#include <vector>

#include "gif/FrameCompressor.h"
#include "gif/GifLzwEncoder.h"
#include "gif/GifStreamWriter.h"
#include "imaging/Dither.h"
#include "imaging/VbError.h"
#include "imaging/cDIB.h"
#include "imaging/cPal8bpp.h"

namespace velmora {

namespace {

// A frame whose picture could not be drawn, found on a worker.
struct DrawFailed {};

// One pass over the source. The calling thread reads (a video decoder works
// on threads of its own meanwhile) and writes; each frame's drawing,
// dithering and compression run on a worker, a few frames ahead, with the
// worker's own scaler, surface and ditherer. Frame 1 is reduced here first:
// its palette (made from its pixels for the optimal palette) serves all the
// others.
class Conversion {
public:
    Conversion(FrameSource& source, const std::string& output, const ConversionOptions& options, ProgressSink* progress,
               const EventPump& pump)
        : m_source(source), m_width(source.Width()), m_height(source.Height()), m_writer(output),
          m_ditherer(options.paletteType, options.ditherMethod), m_progress(progress), m_pump(pump) {
        m_writable = m_writer.IsOpen();
        // Every frame is whole and shown until the next one.
        m_frame.DisposalMethod = 3;
        m_screen.Width = static_cast<uint16_t>(m_width);
        m_screen.Height = static_cast<uint16_t>(m_height);
        m_screen.PixelAspect = 49;  // an aspect ratio of 1.0
    }

    StreamResult Run() {
        bool read = true;
        const bool fitted = CompletesWithinMemory([&] {
            try {
                SourceFrame frame;
                for (int32_t i = 1; read; ++i) {
                    if (!m_source.Next(frame)) break;
                    if (m_progress) m_progress->SetValue(i);
                    Pump(m_pump);
                    read = i == 1 ? ReduceFirst(frame) : Queue(frame);
                }
                read = read && !m_source.Failed() && m_started;
                while (m_writable && m_compressor.Pending() > 0) WriteOldest();
            } catch (const DrawFailed&) {
                read = false;
            }
        });
        if (!read || !fitted) return StreamResult::ReadFailed;
        return m_writable && m_writer.Finish() ? StreamResult::Converted : StreamResult::WriteFailed;
    }

private:
    // The tools of one worker.
    struct WorkerTools {
        WorkerTools(const DrawStyle& style, const Ditherer& frameOne) : drawer(style), ditherer(frameOne) {}
        PictureDrawer drawer;
        cDIB surface;
        Ditherer ditherer;  // a copy of the one that made the palette (its inverse map)
    };

    // Frame 1: drawn and dithered here, making the palette; then the head.
    bool ReduceFirst(const SourceFrame& frame) {
        m_started = true;
        cDIB drawn;
        const cDIB* surface = frame.pixels.get();
        if (!surface) {
            drawn.Create(m_width, m_height, 32);
            PictureDrawer drawer(m_source.Style());
            if (!drawer.Draw(frame.picture.get(), drawn)) return false;
            surface = &drawn;
        }
        auto indices = std::make_shared<cDIB>();
        m_ditherer.DitherTo8bpp(*surface, *indices, m_palette, false);
        for (unsigned w = 0; w < m_compressor.Workers(); ++w) {
            m_tools.push_back(std::make_unique<WorkerTools>(m_source.Style(), m_ditherer));
            m_tools.back()->surface.Create(m_width, m_height, 32);
        }
        if (!m_writable) return true;
        WriteHead();
        if (!m_writable) return true;
        m_delays.push_back(frame.delay);
        m_compressor.Submit(std::move(indices), GifStreamWriter::CodeSize(m_tableBits) + 1, false);
        return true;
    }

    // A later frame goes to a worker.
    bool Queue(const SourceFrame& frame) {
        if (!m_writable) return frame.pixels || m_tools[0]->drawer.Draw(frame.picture.get(), m_tools[0]->surface);
        m_delays.push_back(frame.delay);
        m_compressor.Submit([this, frame](unsigned worker, GifLzwEncoder& encoder) {
            WorkerTools& tools = *m_tools[worker];
            const cDIB* surface = frame.pixels.get();
            if (!surface) {
                if (!tools.drawer.Draw(frame.picture.get(), tools.surface)) throw DrawFailed{};
                surface = &tools.surface;
            }
            cDIB indices;
            tools.ditherer.DitherTo8bpp(*surface, indices, m_palette, true);
            std::vector<uint8_t> data;
            encoder.EncodeFrame(data, indices, GifStreamWriter::CodeSize(m_tableBits) + 1, false);
            return data;
        });
        while (m_writable && m_compressor.Pending() > 2 * m_compressor.Workers()) WriteOldest();
        return true;
    }

    void WriteHead() {
        GifStreamWriter::Head head;
        head.screen = &m_screen;
        head.globalTable = true;
        if (const auto* table = m_palette.lpPalette()) head.globalPalette = *table;
        head.globalEntries = m_palette.Entries();
        head.loops = m_source.LoopCount();
        m_tableBits = m_writer.WriteHead(head);
        m_writable = m_tableBits > 0;
    }

    void WriteOldest() {
        const std::vector<uint8_t> data = m_compressor.TakeOldest();
        m_frame.Delay = static_cast<int16_t>(m_delays.front());
        m_delays.pop_front();
        m_writable = m_writer.WriteFrame(m_frame, m_width, m_height, m_tableBits, data);
    }

    FrameSource& m_source;
    const int32_t m_width, m_height;
    GifStreamWriter m_writer;
    Ditherer m_ditherer;
    cPal8bpp m_palette;  // read by the workers once frame 1 has made it
    std::vector<std::unique_ptr<WorkerTools>> m_tools;
    std::deque<int32_t> m_delays;  // of the frames submitted and not yet written
    ProgressSink* m_progress;
    const EventPump& m_pump;
    GIFFrame m_frame;
    GIFScreenDescriptor m_screen;
    bool m_writable = false;
    bool m_started = false;
    int m_tableBits = 0;
    // Last, so that its workers stop before the tools they use go.
    FrameCompressor m_compressor;
};

}  // namespace

StreamResult ConvertFrames(FrameSource& source, const std::string& output, const ConversionOptions& options,
                           ProgressSink* progress, const EventPump& pump) {
    if (source.Width() < 1 || source.Height() < 1 || source.Width() > 65535 || source.Height() > 65535) {
        return StreamResult::ReadFailed;
    }
    StreamResult result = Conversion(source, output, options, progress, pump).Run();
    // Frames that may differ from run to run (damaged data decoded on several
    // threads) are read again steadily, so that the same file always gives
    // the same GIF.
    if (source.Unsteady() && source.RestartSteadily()) result = Conversion(source, output, options, progress, pump).Run();
    return result;
}

}  // namespace velmora
