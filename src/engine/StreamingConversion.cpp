#include "engine/StreamingConversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "engine/FrameOptimizer.h"
#include "gif/FrameCompressor.h"
#include "gif/GifLzwEncoder.h"
#include "gif/GifStreamWriter.h"
#include "imaging/ClipPalette.h"
#include "imaging/Dither.h"
#include "imaging/MemoryBudget.h"
#include "imaging/VbError.h"
#include "imaging/cDIB.h"
#include "imaging/cPal8bpp.h"

namespace velmora {

namespace {

// A frame whose picture could not be drawn, found on a worker.
struct DrawFailed {};

// Pixels within this much of the frame before, in every channel, count as
// still when a dithered picture is kept from flickering.
constexpr int kStillTolerance = 2;

// The size frames are made at: the source's, or at most maxWidth wide with
// the height following.
void OutputSize(const FrameSource& source, const ConversionOptions& options, int32_t& width, int32_t& height) {
    width = source.Width();
    height = source.Height();
    if (options.maxWidth > 0 && width > options.maxWidth) {
        height = std::max<int32_t>(1, static_cast<int32_t>(std::lround(double(height) * options.maxWidth / width)));
        width = options.maxWidth;
    }
}

// Draws a source frame at the output's size: a picture by the drawer, given
// pixels as they are or scaled smoothly.
bool DrawFrame(const SourceFrame& frame, PictureDrawer& drawer, cDIB& canvas, const cDIB*& drawn) {
    if (frame.pixels) {
        if (frame.pixels->Width() == canvas.Width() && frame.pixels->Height() == canvas.Height()) {
            drawn = frame.pixels.get();
            return true;
        }
        drawn = &canvas;
        return drawer.Scale(*frame.pixels, canvas);
    }
    drawn = &canvas;
    return drawer.Draw(frame.picture.get(), canvas);
}

// At most `rate` frames a second: frames start on the grid of 100 / rate
// hundredths or later; those in between are dropped and their time goes to
// the frame before, so the whole lasts as long as before.
class RateLimit : public FrameSource {
public:
    RateLimit(FrameSource& inner, double rate) : m_inner(inner), m_step(100.0 / rate) {}

    int32_t Width() const override { return m_inner.Width(); }
    int32_t Height() const override { return m_inner.Height(); }
    DrawStyle Style() const override { return m_inner.Style(); }
    int16_t LoopCount() const override { return m_inner.LoopCount(); }
    bool Failed() const override { return m_inner.Failed(); }
    std::string Problem() const override { return m_inner.Problem(); }
    int64_t ProgressValue() const override { return m_inner.ProgressValue(); }
    bool Unsteady() const override { return m_inner.Unsteady(); }
    bool RestartSteadily() override {
        m_held = false;
        m_at = 0;
        m_kept = 0;
        return m_inner.RestartSteadily();
    }

    bool Next(SourceFrame& frame) override {
        SourceFrame next;
        if (!m_held) {
            if (!m_inner.Next(m_frame)) return false;
            m_held = true;
            m_at = 0;
            m_kept = 1;
        }
        int64_t end = m_at + m_frame.delay;
        while (m_inner.Next(next)) {
            if (end >= std::llround(m_kept * m_step)) {
                frame = m_frame;
                frame.delay = static_cast<int32_t>(std::min<int64_t>(end - m_at, 65535));
                m_frame = std::move(next);
                m_at = end;
                ++m_kept;
                return true;
            }
            end += next.delay;  // dropped: its time goes to the held frame
        }
        if (m_inner.Failed()) return false;
        frame = m_frame;
        frame.delay = static_cast<int32_t>(std::min<int64_t>(end - m_at, 65535));
        m_held = false;  // the inner source is at its end: the next call says so
        return true;
    }

private:
    FrameSource& m_inner;
    const double m_step;
    SourceFrame m_frame;
    bool m_held = false;
    int64_t m_at = 0;    // where the held frame starts, in hundredths
    int64_t m_kept = 0;  // frames given out or held
};

// The palette for the whole clip: the colours of every frame, drawn small.
std::vector<RGBQuad> ClipColours(FrameSource& source, int colours, const EventPump& pump) {
    ColourSampler sampler;
    // About 4,000 pixels a frame are enough to weigh its colours.
    int32_t width = source.Width(), height = source.Height();
    const double shrink = std::sqrt(4096.0 / (double(width) * height));
    if (shrink < 1) {
        width = std::max(1, static_cast<int32_t>(width * shrink));
        height = std::max(1, static_cast<int32_t>(height * shrink));
    }
    // Pixels picked, not averaged: averaging would smooth away the spread
    // of colours that dithering has to reach.
    DrawStyle style = source.Style();
    style.smooth = false;
    PictureDrawer drawer(style);
    cDIB canvas;
    CreateOrRaise(canvas, width, height, 32);
    SourceFrame frame;
    while (source.Next(frame)) {
        Pump(pump);
        const cDIB* drawn = nullptr;
        if (DrawFrame(frame, drawer, canvas, drawn)) sampler.Add(*drawn);
    }
    return sampler.Palette(colours);
}

// A frame reduced to palette indices, with its pixels when they are needed
// to keep still areas still.
struct Reduced {
    std::shared_ptr<cDIB> indices;
    std::shared_ptr<cDIB> pixels;
    int32_t delay = 0;
};

// A frame to write: its image, where it goes, and how it is shown.
struct Planned {
    std::shared_ptr<const cDIB> image;
    std::shared_ptr<const cDIB> colours;  // of a cut frame: what its transparent pixels may also be
    GIFFrame fields;
    int tableBits = 0;  // of the colour table its codes refer to
};

// The colour tables a frame of an optimised GIF may refer to. The global
// table holds just the colours of frame 1 (and the transparent entry), slot[i]
// giving the global entry of palette index i, or -1. A frame may also have a
// local table of just its colours, in palette order, transparency too.
struct GlobalTable {
    std::vector<RGBQuad> colours;  // every palette index's colour
    std::array<int, 256> slot;
    int bits = 0;
    bool identity = false;  // every slot is its palette index
};

struct LocalTable {
    std::array<int, 256> slot;  // the local entry of each palette index the frame uses, or -1
    int entries = 0;
    bool inGlobal = true;  // every colour of the frame is in the global table
};

LocalTable TableOfFrame(const Planned& frame, const GlobalTable& global) {
    LocalTable table;
    table.slot.fill(-1);
    const auto mark = [&](const cDIB& image) {
        for (int32_t y = 0; y < image.Height(); ++y) {
            const uint8_t* row = image.lpBits() + static_cast<size_t>(y) * image.BytesPerScanline();
            for (int32_t x = 0; x < image.Width(); ++x) table.slot[row[x]] = 0;
        }
    };
    mark(*frame.image);
    if (frame.colours) mark(*frame.colours);
    for (size_t i = 0; i < 256; ++i) {
        if (table.slot[i] < 0) continue;
        table.slot[i] = table.entries++;
        table.inGlobal = table.inGlobal && global.slot[i] >= 0;
    }
    return table;
}

// Renumbers the frame's palette indices to the global table's entries, or to
// a local table of its own.
void UseTable(Planned& frame, const GlobalTable& global, const LocalTable* local) {
    if (!local && global.identity) {
        frame.tableBits = global.bits;
        return;
    }
    const std::array<int, 256>& to = local ? local->slot : global.slot;
    const auto renumber = [&](const cDIB& image) {
        auto out = std::make_shared<cDIB>();
        CreateOrRaise(*out, image.Width(), image.Height(), 8);
        for (int32_t y = 0; y < image.Height(); ++y) {
            const uint8_t* row = image.lpBits() + static_cast<size_t>(y) * image.BytesPerScanline();
            uint8_t* into = out->lpBits() + static_cast<size_t>(y) * out->BytesPerScanline();
            for (int32_t x = 0; x < image.Width(); ++x) into[x] = static_cast<uint8_t>(to[row[x]]);
        }
        return out;
    };
    if (frame.fields.UseTransparentColor) {
        frame.fields.TransparentColorIndex = static_cast<uint8_t>(to[frame.fields.TransparentColorIndex]);
    }
    frame.image = renumber(*frame.image);
    if (frame.colours) frame.colours = renumber(*frame.colours);
    if (!local) {
        frame.tableBits = global.bits;
        return;
    }
    for (size_t i = 0; i < 256; ++i)
        if (local->slot[i] >= 0)
            frame.fields.LocalPalette[static_cast<size_t>(local->slot[i])] =
                i < global.colours.size() ? global.colours[i] : RGBQuad{};
    frame.fields.LocalPaletteUsed = true;
    frame.fields.LocalPaletteEntries = static_cast<int16_t>(local->entries);
    frame.tableBits = GifTableBits(local->entries);
}

// Rows [top, top + count) of an 8-bit surface, as a surface of their own.
void CopyRows(const cDIB& image, int32_t top, int32_t count, cDIB& band) {
    CreateOrRaise(band, image.Width(), count, 8);
    for (int32_t y = 0; y < count; ++y)
        std::memcpy(band.lpBits() + static_cast<size_t>(y) * band.BytesPerScanline(),
                    image.lpBits() + static_cast<size_t>(top + y) * image.BytesPerScanline(),
                    static_cast<size_t>(image.Width()));
}

// A frame's image data. A cut frame may show its unchanged pixels as
// transparent or as their own colours: transparency makes long runs where
// still areas are whole, but where the still pixels are scattered (grain)
// or the picture has fine detail (text, a screen's pattern) the colours
// themselves often compress better, and no simple count tells which. A
// small frame is encoded both ways and the smaller kept; a large one is
// judged by a band of rows across its middle, encoded both ways.
std::vector<uint8_t> EncodePlanned(const Planned& frame, GifLzwEncoder& encoder) {
    std::vector<uint8_t> data;
    const int initBits = GifStreamWriter::CodeSize(frame.tableBits) + 1;
    if (!frame.colours) {
        encoder.EncodeFrame(data, *frame.image, initBits, false);
        return data;
    }
    const cDIB& image = *frame.image;
    const cDIB& colours = *frame.colours;
    constexpr int64_t kSmall = 128 * 1024;  // pixels
    const int32_t bandRows = std::max<int32_t>(16, image.Height() / 8);
    if (static_cast<int64_t>(image.Width()) * image.Height() > kSmall && bandRows < image.Height()) {
        const int32_t top = (image.Height() - bandRows) / 2;
        cDIB imageBand, coloursBand;
        CopyRows(image, top, bandRows, imageBand);
        CopyRows(colours, top, bandRows, coloursBand);
        std::vector<uint8_t> withChoices, opaque;
        encoder.EncodeFrameWithChoices(withChoices, imageBand, coloursBand, initBits);
        encoder.EncodeFrame(opaque, coloursBand, initBits, false);
        // Transparency must win clearly: where the two are close the colours
        // alone are as good and quicker to encode.
        if (withChoices.size() * 33 < opaque.size() * 32) encoder.EncodeFrameWithChoices(data, image, colours, initBits);
        else encoder.EncodeFrame(data, colours, initBits, false);
        return data;
    }
    encoder.EncodeFrameWithChoices(data, image, colours, initBits);
    std::vector<uint8_t> opaque;
    encoder.EncodeFrame(opaque, colours, initBits, false);
    if (opaque.size() < data.size()) data.swap(opaque);
    return data;
}

// Encodes a frame of an optimised GIF with the colour table that makes it
// smallest: a frame whose colours need fewer bits than the global table's
// may have narrower codes with a local table, which costs its own bytes.
std::vector<uint8_t> EncodeWithBestTable(Planned& frame, const GlobalTable& global, GifLzwEncoder& encoder) {
    const LocalTable local = TableOfFrame(frame, global);
    if (!local.inGlobal || GifTableBits(local.entries) >= global.bits) {
        UseTable(frame, global, local.inGlobal ? nullptr : &local);
        return EncodePlanned(frame, encoder);
    }
    Planned withLocal = frame;
    UseTable(withLocal, global, &local);
    std::vector<uint8_t> localData = EncodePlanned(withLocal, encoder);
    UseTable(frame, global, nullptr);
    std::vector<uint8_t> globalData = EncodePlanned(frame, encoder);
    if (localData.size() + 3 * (size_t{1} << withLocal.tableBits) >= globalData.size()) return globalData;
    frame = std::move(withLocal);
    return localData;
}

// How many workers a conversion has and how many frames each of its pools
// may hold: two per worker, fewer when frames are so large that they would
// take more memory than kFramesBudget.
struct InFlight {
    unsigned workers = 1;
    size_t depth = 2;
};
constexpr uint64_t kFramesBudget = uint64_t{512} << 20;

InFlight PlanInFlight(uint64_t frameBytes, int threads) {
    InFlight plan;
    plan.workers = threads > 0 ? static_cast<unsigned>(threads) : std::max(1u, std::thread::hardware_concurrency());
    const uint64_t frames = std::max<uint64_t>(1, kFramesBudget / std::max<uint64_t>(frameBytes, 1));
    plan.workers = static_cast<unsigned>(std::min<uint64_t>(plan.workers, frames));
    plan.depth = static_cast<size_t>(std::min<uint64_t>(2 * plan.workers, frames));
    return plan;
}

class Conversion {
public:
    Conversion(FrameSource& source, const std::string& output, const ConversionOptions& options,
               const std::vector<RGBQuad>& clipPalette, ProgressSink* progress, const EventPump& pump,
               const InFlight& inFlight)
        : m_source(source), m_options(options), m_writer(output), m_ditherer(options.palette, options.dither),
          m_progress(progress), m_pump(pump), m_depth(inFlight.depth), m_compressor(inFlight.workers),
          m_reducer(inFlight.workers) {
        OutputSize(source, options, m_width, m_height);
        m_writable = m_writer.IsOpen();
        m_style = source.Style();
        if (m_width != source.Width()) m_style.smooth = true;  // a high-quality downscale
        if (!clipPalette.empty()) m_mapper = std::make_unique<PaletteMapper>(clipPalette);
        // Dithered pictures are kept from flickering where they stand still
        // when the frames are cut to what changes, and for the clip's palette.
        m_keepStill = options.dither == DitherMethod::Diffusion && (options.optimize || m_mapper);
        // A cut frame needs an index no colour uses: the palette fitted to
        // frame 1 then has 255 colours at most.
        if (options.optimize) m_ditherer.SetMostColours(255);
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
                    if (m_progress) {
                        const int64_t read = m_source.ProgressValue();
                        m_progress->SetValue(read >= 0 ? static_cast<int32_t>(std::min<int64_t>(read, INT32_MAX)) : i);
                    }
                    Pump(m_pump);
                    read = i == 1 ? ReduceFirst(frame) : QueueReduce(frame);
                }
                read = read && !m_source.Failed() && m_started;
                while (m_reducer.Pending() > 0) TakeReduced();
                if (m_pending) Compress(std::move(*m_pending));
                while (m_writable && m_compressor.Pending() > 0) WriteOldest();
            } catch (const DrawFailed&) {
                read = false;
            }
        });
        if (!read || !fitted) return StreamResult::ReadFailed;
        return m_writable && m_writer.Finish() ? StreamResult::Converted : StreamResult::WriteFailed;
    }

private:
    // The tools of one reducing worker.
    struct WorkerTools {
        WorkerTools(const DrawStyle& style, const Ditherer& frameOne) : drawer(style), ditherer(frameOne) {}
        PictureDrawer drawer;
        cDIB canvas;
        Ditherer ditherer;  // a copy of the one that made the palette (its inverse map)
    };

    // Frame 1 is drawn and reduced here, making the palette; then the head.
    bool ReduceFirst(const SourceFrame& frame) {
        m_started = true;
        PictureDrawer drawer(m_style);
        cDIB canvas;
        CreateOrRaise(canvas, m_width, m_height, 32);
        const cDIB* drawn = nullptr;
        if (!DrawFrame(frame, drawer, canvas, drawn)) return false;
        Reduced first;
        first.indices = std::make_shared<cDIB>();
        first.delay = frame.delay;
        if (m_mapper) {
            m_mapper->Reduce(*drawn, *first.indices, m_options.dither);
        } else {
            m_ditherer.DitherTo8bpp(*drawn, *first.indices, m_palette, false);
        }
        if (m_keepStill) {
            first.pixels = std::make_shared<cDIB>();
            CloneOrRaise(*drawn, *first.pixels);
        }
        for (unsigned w = 0; w < m_reducer.Workers(); ++w) {
            m_tools.push_back(std::make_unique<WorkerTools>(m_style, m_ditherer));
            CreateOrRaise(m_tools.back()->canvas, m_width, m_height, 32);
        }
        if (m_writable) WriteHead(*first.indices);
        Stage(std::move(first));
        return true;
    }

    // A later frame goes to a reducing worker.
    bool QueueReduce(const SourceFrame& frame) {
        auto reduced = std::make_shared<Reduced>();
        reduced->delay = frame.delay;
        m_reduced.push_back(reduced);
        m_reducer.Submit([this, frame, reduced](unsigned worker, GifLzwEncoder&) {
            WorkerTools& tools = *m_tools[worker];
            const cDIB* drawn = nullptr;
            if (!DrawFrame(frame, tools.drawer, tools.canvas, drawn)) throw DrawFailed{};
            reduced->indices = std::make_shared<cDIB>();
            if (m_mapper) m_mapper->Reduce(*drawn, *reduced->indices, m_options.dither);
            else tools.ditherer.DitherTo8bpp(*drawn, *reduced->indices, m_palette, true);
            if (m_keepStill) {
                reduced->pixels = std::make_shared<cDIB>();
                CloneOrRaise(*drawn, *reduced->pixels);
            }
            return std::vector<uint8_t>();
        });
        while (m_reducer.Pending() > m_depth) TakeReduced();
        return true;
    }

    void TakeReduced() {
        m_reducer.TakeOldest();  // rethrows what went wrong
        std::shared_ptr<Reduced> reduced = std::move(m_reduced.front());
        m_reduced.pop_front();
        Stage(std::move(*reduced));
    }

    // In frame order: keep still areas still, cut what changed, and pass the
    // frame on to be compressed.
    void Stage(Reduced frame) {
        if (m_keepStill && m_previous.pixels) {
            KeepStillPixels(*frame.pixels, *m_previous.pixels, *m_previous.indices, *frame.indices, kStillTolerance);
        }
        Planned planned;
        planned.fields.Delay = static_cast<int16_t>(static_cast<uint16_t>(std::min<int32_t>(frame.delay, 65535)));
        if (!m_options.optimize) {
            planned.fields.DisposalMethod = 3;  // every frame whole, shown until the next
            planned.image = frame.indices;
        } else if (!m_previous.indices) {
            planned.fields.DisposalMethod = 1;  // the first whole, each later one drawn over it
            planned.image = frame.indices;
        } else {
            ChangedArea area = CutChangedArea(*m_previous.indices, *frame.indices, m_transparent);
            if (area.unchanged) {
                // A repeat: the frame before stays up for both.
                const int32_t delay = static_cast<uint16_t>(m_pending->fields.Delay) + frame.delay;
                m_pending->fields.Delay = static_cast<int16_t>(static_cast<uint16_t>(std::min(delay, 65535)));
                return;
            }
            planned.fields.DisposalMethod = 1;
            planned.fields.Left = static_cast<int16_t>(area.left);
            planned.fields.Top = static_cast<int16_t>(area.top);
            planned.fields.UseTransparentColor = true;
            planned.fields.TransparentColorIndex = m_transparent;
            planned.image = std::move(area.image);
            planned.colours = std::move(area.colours);
        }
        m_previous = std::move(frame);
        if (!m_options.optimize) {
            Compress(std::move(planned));
            return;
        }
        // Held until the next frame says whether it repeats this one.
        if (m_pending) Compress(std::move(*m_pending));
        m_pending = std::move(planned);
    }

    void Compress(Planned frame) {
        if (!m_writable) return;
        auto planned = std::make_shared<Planned>(std::move(frame));
        planned->tableBits = m_tableBits;
        m_planned.push_back(planned);
        m_compressor.Submit([this, planned](unsigned, GifLzwEncoder& encoder) {
            // Frames cut to what changes use few colours as a rule.
            std::vector<uint8_t> data = m_options.optimize ? EncodeWithBestTable(*planned, m_global, encoder)
                                                           : EncodePlanned(*planned, encoder);
            planned->colours.reset();
            return data;
        });
        while (m_writable && m_compressor.Pending() > m_depth) WriteOldest();
    }

    void WriteHead(const cDIB& first) {
        GifStreamWriter::Head head;
        head.screen = &m_screen;
        head.globalTable = true;
        std::vector<RGBQuad> colours;
        if (m_mapper) {
            colours = m_mapper->Colours();
        } else if (const auto* table = m_palette.lpPalette()) {
            colours.assign(table->begin(), table->begin() + std::clamp<int>(m_palette.Entries(), 0, 256));
        }
        // The transparent index of cut frames: the first entry no colour uses.
        m_transparent = static_cast<uint8_t>(std::min<size_t>(colours.size(), 255));
        std::vector<RGBQuad> global;
        if (m_options.optimize) {
            if (colours.size() <= 255) colours.resize(colours.size() + 1);
            // Just the colours of frame 1, and the transparent entry, when
            // that makes the table smaller.
            std::array<bool, 256> used{};
            for (int32_t y = 0; y < first.Height(); ++y) {
                const uint8_t* row = first.lpBits() + static_cast<size_t>(y) * first.BytesPerScanline();
                for (int32_t x = 0; x < first.Width(); ++x) used[row[x]] = true;
            }
            used[m_transparent] = true;
            const auto count = static_cast<int>(std::count(used.begin(), used.end(), true));
            m_global.identity = GifTableBits(count) >= GifTableBits(static_cast<int>(colours.size()));
            m_global.slot.fill(-1);
            for (size_t i = 0; i < colours.size(); ++i) {
                if (!used[i] && !m_global.identity) continue;
                m_global.slot[i] = static_cast<int>(global.size());
                global.push_back(colours[i]);
            }
        } else {
            global = colours;
        }
        m_global.colours = colours;
        head.globalPalette = global;
        head.globalEntries = static_cast<int>(global.size());
        head.loops = m_source.LoopCount();
        m_tableBits = m_writer.WriteHead(head);
        m_global.bits = m_tableBits;
        m_writable = m_tableBits > 0;
    }

    void WriteOldest() {
        const std::vector<uint8_t> data = m_compressor.TakeOldest();
        const std::shared_ptr<Planned> frame = std::move(m_planned.front());
        m_planned.pop_front();
        m_writable =
            m_writer.WriteFrame(frame->fields, frame->image->Width(), frame->image->Height(), frame->tableBits, data);
    }

    FrameSource& m_source;
    const ConversionOptions m_options;
    int32_t m_width = 0, m_height = 0;
    DrawStyle m_style;
    GifStreamWriter m_writer;
    Ditherer m_ditherer;
    cPal8bpp m_palette;                       // read by the workers once frame 1 has made it
    std::unique_ptr<PaletteMapper> m_mapper;  // the clip's palette, when there is one
    bool m_keepStill = false;
    std::vector<std::unique_ptr<WorkerTools>> m_tools;
    std::deque<std::shared_ptr<Reduced>> m_reduced;  // submitted to the reducer, in order
    Reduced m_previous;                              // the last frame staged: what the screen shows
    std::optional<Planned> m_pending;                // a cut frame waiting to learn its whole delay
    std::deque<std::shared_ptr<Planned>> m_planned;  // submitted to the compressor, in order
    GlobalTable m_global;
    uint8_t m_transparent = 255;
    ProgressSink* m_progress;
    const EventPump& m_pump;
    GIFScreenDescriptor m_screen;
    bool m_writable = false;
    bool m_started = false;
    int m_tableBits = 0;
    const size_t m_depth;  // frames queued at each pool
    // Last, so that their workers stop before what they use goes.
    FrameCompressor m_compressor;
    FrameCompressor m_reducer;
};

}  // namespace

StreamResult ConvertFrames(FrameSource& original, const std::string& output, const ConversionOptions& options,
                           ProgressSink* progress, const EventPump& pump, const SourceFactory& again,
                           std::string* problem) {
    const auto fail = [&](const std::string& why) {
        if (problem) *problem = why;
        return StreamResult::ReadFailed;
    };
    if (original.Width() < 1 || original.Height() < 1 || original.Width() > 65535 || original.Height() > 65535) {
        return fail(original.Problem());
    }
    // What a frame takes on its way: its picture as drawn, its indices, and
    // its pixels when still areas are kept still. A conversion that could not
    // hold a few of them is refused before it starts.
    int32_t width = 0, height = 0;
    OutputSize(original, options, width, height);
    const uint64_t pixels = uint64_t(width) * uint64_t(height);
    const uint64_t frameBytes = pixels * (options.dither == DitherMethod::Diffusion ? 9 : 5);
    const InFlight inFlight = PlanInFlight(frameBytes, options.threads);
    const uint64_t available = AvailableMemory();
    if (available > 0 && frameBytes * (inFlight.workers + inFlight.depth + 2) > available) {
        return fail("pictures of " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels need more memory than is available");
    }
    std::unique_ptr<RateLimit> limited;
    if (options.rate > 0) limited = std::make_unique<RateLimit>(original, options.rate);
    FrameSource& source = limited ? static_cast<FrameSource&>(*limited) : original;
    // The whole clip's palette comes from a first pass over all its frames;
    // one entry stays free, for the transparency of frames cut to what
    // changes (so that cutting frames changes no picture). Frames that may
    // differ from run to run are read again steadily, as below.
    std::vector<RGBQuad> clipPalette;
    if (options.palette == PaletteKind::WholeClip) {
        const std::unique_ptr<FrameSource> first = again ? again() : nullptr;
        if (!first) return fail({});
        clipPalette = ClipColours(*first, 255, pump);
        if (first->Unsteady() && first->RestartSteadily()) clipPalette = ClipColours(*first, 255, pump);
        if (clipPalette.empty() || first->Failed()) return fail(first->Problem());
    }
    StreamResult result = Conversion(source, output, options, clipPalette, progress, pump, inFlight).Run();
    // Frames that may differ from one run to the next (damaged data decoded
    // on several threads) are read again steadily, so that the same file
    // always gives the same GIF.
    if (source.Unsteady() && source.RestartSteadily())
        result = Conversion(source, output, options, clipPalette, progress, pump, inFlight).Run();
    if (result == StreamResult::ReadFailed) return fail(source.Problem());
    return result;
}

}  // namespace velmora
