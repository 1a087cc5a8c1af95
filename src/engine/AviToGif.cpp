#include "engine/AviToGif.h"

#include <memory>
#include <optional>

#include "gif/FrameCompressor.h"
#include "gif/GifLzwEncoder.h"
#include "gif/GifStreamWriter.h"
#include "imaging/Dither.h"
#include "imaging/VbError.h"
#include "imaging/cDIB.h"
#include "imaging/cPal8bpp.h"
#include "video/AviImport.h"
#include "video/AviStream.h"
#include "video/PictureDrawer.h"

namespace velmora {

namespace {

// A frame whose picture could not be drawn, found on a worker.
struct DrawFailed {};

// One pass over the stream. The calling thread decodes (FFmpeg decodes on
// its own threads meanwhile) and writes; each frame's drawing, dithering and
// compression run on a worker, a few frames ahead, with the worker's own
// scaler, surface and ditherer. Frame 1 is reduced here first: its palette
// (made from its pixels for the optimal palette) serves all the others.
// When the output cannot be written the frames are still read, so that an
// unreadable input is told first, as an import before a save would tell it.
class Conversion {
public:
    Conversion(AviStream& stream, const AviFramePlan& plan, const std::string& output, const ConversionOptions& options,
               ProgressSink* progress, const EventPump& pump)
        : m_stream(stream), m_plan(plan), m_writer(output), m_ditherer(options.paletteType, options.ditherMethod),
          m_progress(progress), m_pump(pump) {
        m_writable = m_writer.IsOpen();
        // Every frame is whole, shown until the next, at the stream's rate.
        m_frame.DisposalMethod = 3;
        m_frame.Delay = plan.delay;
        m_screen.Width = static_cast<uint16_t>(plan.width);
        m_screen.Height = static_cast<uint16_t>(plan.height);
        m_screen.PixelAspect = 49;  // an aspect ratio of 1.0
    }

    StreamResult Run() {
        bool read = true;
        const bool fitted = CompletesWithinMemory([&] {
            try {
                for (int32_t i = 1; i <= m_plan.count && read; ++i) {
                    read = m_stream.AVIStreamGetFrame(i - 1);
                    if (!read) break;
                    if (m_progress) m_progress->SetValue(i);
                    Pump(m_pump);
                    read = i == 1 ? ReduceFirst() : Queue();
                }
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
        explicit WorkerTools(const Ditherer& frameOne) : ditherer(frameOne) {}
        PictureDrawer drawer;
        cDIB surface;
        Ditherer ditherer;  // a copy of the one that made the palette (its inverse map)
    };

    // Frame 1: drawn and dithered here, making the palette; then the head.
    bool ReduceFirst() {
        cDIB surface;
        surface.Create(m_plan.width, m_plan.height, 32);
        if (!m_stream.DrawDibDraw(surface)) return false;
        auto indices = std::make_shared<cDIB>();
        m_ditherer.DitherTo8bpp(surface, *indices, m_palette, false);
        for (unsigned w = 0; w < m_compressor.Workers(); ++w) {
            m_tools.push_back(std::make_unique<WorkerTools>(m_ditherer));
            m_tools.back()->surface.Create(m_plan.width, m_plan.height, 32);
        }
        if (!m_writable) return true;
        WriteHead();
        if (m_writable) m_compressor.Submit(std::move(indices), GifStreamWriter::CodeSize(m_tableBits) + 1, false);
        return true;
    }

    // A later frame: its picture goes to a worker.
    bool Queue() {
        if (!m_writable) return m_stream.DrawDibDraw(m_tools[0]->surface);
        m_compressor.Submit([this, picture = m_stream.CurrentPicture()](unsigned worker, GifLzwEncoder& encoder) {
            WorkerTools& tools = *m_tools[worker];
            if (!tools.drawer.Draw(picture.get(), tools.surface)) throw DrawFailed{};
            cDIB indices;
            tools.ditherer.DitherTo8bpp(tools.surface, indices, m_palette, true);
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
        m_tableBits = m_writer.WriteHead(head);
        m_writable = m_tableBits > 0;
    }

    void WriteOldest() {
        const std::vector<uint8_t> data = m_compressor.TakeOldest();
        m_writable = m_writer.WriteFrame(m_frame, m_plan.width, m_plan.height, m_tableBits, data);
    }

    AviStream& m_stream;
    const AviFramePlan m_plan;
    GifStreamWriter m_writer;
    Ditherer m_ditherer;
    cPal8bpp m_palette;  // read by the workers once frame 1 has made it
    std::vector<std::unique_ptr<WorkerTools>> m_tools;
    ProgressSink* m_progress;
    const EventPump& m_pump;
    GIFFrame m_frame;
    GIFScreenDescriptor m_screen;
    bool m_writable = false;
    int m_tableBits = 0;
    // Last, so that its workers stop before the tools they use go.
    FrameCompressor m_compressor;
};

}  // namespace

StreamResult ConvertAviToGif(const std::string& input, const std::string& output, const ConversionOptions& options,
                             ProgressSink* progress, const EventPump& pump) {
    const auto stream = AviStream::AVIStreamOpenFromFile(input);
    if (!stream || !stream->AVIStreamGetFrameOpen()) return StreamResult::ReadFailed;
    const AviFramePlan plan = PlanAviFrames(*stream, progress);
    StreamResult result = Conversion(*stream, plan, output, options, progress, pump).Run();
    // Damaged data decoded on several threads may look different on every
    // run: then the conversion is made again on one thread, so that the same
    // file always gives the same GIF.
    if (stream->Damaged() && stream->DecodesOnSeveralThreads() && stream->RestartOnOneThread()) {
        result = Conversion(*stream, plan, output, options, progress, pump).Run();
    }
    if (progress) progress->SetValue(0);
    return result;
}

}  // namespace velmora
