#include "engine/StreamingConversion.h"

#include <algorithm>
#include <optional>
#include <thread>
#include <vector>

#include "engine/ColourTables.h"
#include "engine/FrameCompression.h"
#include "engine/FrameOptimizer.h"
#include "engine/FrameReducer.h"
#include "engine/PlaybackSpeed.h"
#include "engine/RateLimit.h"
#include "engine/TemporalDenoiser.h"
#include "gif/GifLzwEncoder.h"
#include "gif/GifStreamWriter.h"
#include "imaging/MemoryBudget.h"
#include "imaging/OrderedPool.h"
#include "imaging/VbError.h"
#include "imaging/cDIB.h"

namespace velmora {

namespace {

// How many workers each pool of a conversion has and how many frames it may
// hold: two per worker, fewer when frames are so large that they would take
// more memory than kFramesBudget; and whether the compressor may take whole
// frames two at a time, which holds up to twice as many of their indices.
struct InFlight {
    unsigned workers = 1;
    size_t depth = 2;
    bool pairs = true;
};
constexpr uint64_t kFramesBudget = uint64_t{512} << 20;
// The frames a GIF that stores only what changes may hold back for its
// colour tables.
constexpr uint64_t kHeldBudget = uint64_t{16} << 20;

InFlight PlanInFlight(uint64_t frameBytes, int threads) {
    InFlight plan;
    plan.workers = threads > 0 ? static_cast<unsigned>(threads) : std::max(1u, std::thread::hardware_concurrency());
    const uint64_t frames = std::max<uint64_t>(1, kFramesBudget / std::max<uint64_t>(frameBytes, 1));
    plan.workers = static_cast<unsigned>(std::min<uint64_t>(plan.workers, frames));
    plan.depth = static_cast<size_t>(std::min<uint64_t>(2 * plan.workers, frames));
    plan.pairs = 2 * plan.depth <= frames;
    return plan;
}

// A frame held back for the colour tables. A cut frame's image is its
// colours with some pixels transparent: while held, it is kept as a bit for
// each pixel that is (an eighth of its bytes), and unfolded when it goes on.
struct HeldFrame {
    PlannedFrame frame;
    std::vector<uint8_t> transparent;  // row by row; empty when the image is kept as it is
};

HeldFrame Fold(PlannedFrame frame) {
    HeldFrame held;
    const cDIB* image = frame.image.get();
    const cDIB* colours = frame.colours.get();
    if (!image || !colours || !frame.header.transparentIndex || image->Width() != colours->Width() ||
        image->Height() != colours->Height()) {
        held.frame = std::move(frame);
        return held;
    }
    const uint8_t clear = *frame.header.transparentIndex;
    const ConstByteView pixels = MapByteView(*image), own = MapByteView(*colours);
    const auto width = static_cast<size_t>(image->Width());
    std::vector<uint8_t> bits((width * static_cast<size_t>(image->Height()) + 7) / 8);
    size_t at = 0;
    for (int32_t y = 0; y < image->Height(); ++y) {
        const uint8_t* p = pixels.Row(y);
        const uint8_t* c = own.Row(y);
        for (size_t x = 0; x < width; ++x, ++at) {
            if (p[x] == clear) bits[at / 8] = static_cast<uint8_t>(bits[at / 8] | (1u << (at % 8)));
            else if (p[x] != c[x]) {  // not its colours: kept as it is
                held.frame = std::move(frame);
                return held;
            }
        }
    }
    frame.image.reset();
    held.frame = std::move(frame);
    held.transparent = std::move(bits);
    return held;
}

PlannedFrame Unfold(HeldFrame held) {
    PlannedFrame frame = std::move(held.frame);
    if (held.transparent.empty()) return frame;
    const cDIB& colours = *frame.colours;
    auto image = std::make_shared<cDIB>();
    CreateOrRaise(*image, colours.Width(), colours.Height(), 8);
    const uint8_t clear = *frame.header.transparentIndex;
    const ConstByteView own = MapByteView(colours);
    const ByteView pixels = MapByteView(*image);
    const auto width = static_cast<size_t>(colours.Width());
    size_t at = 0;
    for (int32_t y = 0; y < colours.Height(); ++y) {
        const uint8_t* c = own.Row(y);
        uint8_t* p = pixels.Row(y);
        for (size_t x = 0; x < width; ++x, ++at) p[x] = (held.transparent[at / 8] >> (at % 8)) & 1 ? clear : c[x];
    }
    frame.image = std::move(image);
    return frame;
}

// The head of the file: the screen, the global table, how often it plays
// (`plays` as in ConversionOptions, `sourceLoops` the source's own count).
// Returns the global table's size bits, or -1 when writing failed.
int WriteHead(GifStreamWriter& writer, FrameSize size, const ColourTables& tables, int32_t plays,
              int16_t sourceLoops) {
    GIFScreenDescriptor screen;
    screen.Width = static_cast<uint16_t>(size.width);
    screen.Height = static_cast<uint16_t>(size.height);
    screen.PixelAspect = 49;  // an aspect ratio of 1.0
    GifStreamWriter::Head head;
    head.screen = &screen;
    head.globalTable = true;
    head.globalPalette = tables.GlobalTable();
    head.globalEntries = static_cast<int>(tables.GlobalTable().size());
    head.loops = sourceLoops;
    if (plays >= 0) {
        // A GIF played once has no loop block; n plays repeat n - 1 times.
        head.loopBlock = plays != 1;
        head.loops = static_cast<int16_t>(plays == 0 ? 0 : std::min(plays - 1, 65535));
    }
    return writer.WriteHead(head);
}

// One pass over the source: source -> reduce -> optimise -> colour tables
// and compress -> write. The calling thread reads the frames, keeps their
// order through the optimiser and writes; the reducer's and the
// compressor's workers do the rest, each pool holding a few frames.
StreamResult Convert(FrameSource& source, const std::string& output, const ConversionOptions& options,
                     const std::vector<std::vector<RGBQuad>>& clipPalettes, ProgressSink* progress, const EventPump& pump,
                     const InFlight& inFlight) {
    GifStreamWriter writer(output);
    bool writable = writer.IsOpen();
    // A cut frame needs an index no colour uses: a palette fitted to frame 1
    // then has 255 colours at most.
    FrameReducer reducer(source, options, clipPalettes, options.optimize ? 255 : 256, inFlight.workers);
    std::optional<ColourTables> tables;        // once the head is written
    std::optional<FrameOptimizer> optimizer;   // once frame 1 has made the palette
    std::vector<HeldFrame> held;               // frames waiting for the tables
    uint64_t heldBytes = 0;
    // Each job compresses one frame, or two plain frames side by side.
    OrderedPool<std::vector<EncodedFrame>, GifLzwEncoder> compressor(
        inFlight.workers, [] { return std::make_unique<GifLzwEncoder>(); });
    // A quality figure leaves out the deferred clears' try, whose few bytes
    // do not count where the size is weighed against the picture.
    const Compression how{options.optimize, StringLossiness(options.lossy), options.quality <= 0};
    std::optional<PlannedFrame> unpaired;  // a plain frame waiting for the next

    const auto write = [&](const std::vector<EncodedFrame>& frames) {
        for (const EncodedFrame& frame : frames)
            if (writable) writable = writer.WriteFrame(frame.header, frame.data);
    };
    const auto submitOne = [&](PlannedFrame frame) {
        compressor.Submit([frame = std::move(frame), &tables, &reducer, how](GifLzwEncoder& encoder) mutable {
            // A later scene's frame has a local table of its own palette's colours.
            if (frame.scene > 0)
                return std::vector{CompressFrame(std::move(frame),
                                                 ColourTables::OfScene(reducer.SceneColours()[frame.scene]), how,
                                                 encoder)};
            return std::vector{CompressFrame(std::move(frame), *tables, how, encoder)};
        });
    };
    const auto submitUnpaired = [&] {
        if (unpaired) submitOne(std::move(*unpaired));
        unpaired.reset();
    };
    const auto submit = [&](PlannedFrame frame) {
        if (!writable) return;  // the frames are still read: an unreadable source is told first
        if (!inFlight.pairs || !PlainFrame(frame, how)) {
            submitUnpaired();
            submitOne(std::move(frame));
        } else if (!unpaired) {
            unpaired = std::move(frame);
            return;
        } else {
            compressor.Submit([a = std::move(*unpaired), b = std::move(frame), &tables](GifLzwEncoder& encoder) mutable {
                return CompressFramePair(std::move(a), std::move(b), *tables, encoder);
            });
            unpaired.reset();
        }
        while (writable && compressor.Pending() > inFlight.depth) write(compressor.TakeOldest());
    };
    // The head goes out with the colour tables; the frames held back follow.
    const auto start = [&](ColourTables made) {
        tables.emplace(std::move(made));
        if (writable) {
            const int bits = WriteHead(writer, reducer.Size(), *tables, options.plays, source.LoopCount());
            tables->SetGlobalBits(bits);
            writable = bits > 0;
        }
        std::vector<HeldFrame> frames = std::move(held);
        held.clear();
        for (HeldFrame& frame : frames) submit(Unfold(std::move(frame)));
    };
    // A GIF that stores only what changes holds its frames back while they
    // are few and small (a screen where little moves), so that its global
    // table can serve them all; past kHeldBudget (their surfaces as they go
    // on, not as folded while held) it goes on from frame 1's.
    const auto compress = [&](PlannedFrame frame) {
        if (tables) {
            submit(std::move(frame));
            return;
        }
        for (const cDIB* image : {frame.image.get(), frame.colours.get()})
            if (image) heldBytes += static_cast<uint64_t>(image->Width()) * static_cast<uint64_t>(image->Height());
        held.push_back(Fold(std::move(frame)));  // frame 1, whole, is kept as it is
        if (heldBytes > kHeldBudget) start(ColourTables(reducer.Colours(), *held.front().frame.image, true));
    };
    const auto optimise = [&](ReducedFrame frame) {
        if (std::optional<PlannedFrame> planned = optimizer->Add(std::move(frame))) compress(std::move(*planned));
    };
    // Grain held still first, when asked for, by frames that carry their pixels.
    std::optional<TemporalDenoiser> denoiser;
    if (HoldsGrain(options)) denoiser.emplace();
    const auto settle = [&](ReducedFrame frame) {
        if (!denoiser) return optimise(std::move(frame));
        if (std::optional<ReducedFrame> settled = denoiser->Add(std::move(frame))) optimise(std::move(*settled));
    };

    bool read = false;
    const bool fitted = CompletesWithinMemory([&] {
        try {
            SourceFrame frame;
            for (int32_t i = 1; source.Next(frame); ++i) {
                if (progress) {
                    const int64_t at = source.ProgressValue();
                    progress->SetValue(at >= 0 ? static_cast<int32_t>(std::min<int64_t>(at, INT32_MAX)) : i);
                }
                Pump(pump);
                if (i > 1) {
                    reducer.Submit(frame);
                    while (reducer.Pending() > inFlight.depth) settle(reducer.TakeOldest());
                    continue;
                }
                ReducedFrame first = reducer.ReduceFirst(frame);  // makes the palette
                optimizer.emplace(options.optimize, reducer.KeepsStill(), TransparentIndexFor(reducer.Colours().size()),
                                  StillToleranceFor(options), reducer.SceneColours());
                if (!options.optimize) start(ColourTables(reducer.Colours(), *first.indices, false));
                settle(std::move(first));
            }
            read = optimizer && !source.Failed();
            while (reducer.Pending() > 0) settle(reducer.TakeOldest());
            if (denoiser)
                for (ReducedFrame& frame : denoiser->Flush()) optimise(std::move(frame));
            if (optimizer)
                if (std::optional<PlannedFrame> last = optimizer->Flush()) compress(std::move(*last));
            if (!tables && !held.empty()) {
                // The global table serves the first scene's frames.
                std::vector<PlannedFrame> first;
                for (HeldFrame& frame : held) {
                    frame = HeldFrame{Unfold(std::move(frame)), {}};
                    if (frame.frame.scene == 0) first.push_back(frame.frame);
                }
                start(ColourTables(reducer.Colours(), first));
            }
            if (writable) submitUnpaired();
            while (writable && compressor.Pending() > 0) write(compressor.TakeOldest());
        } catch (const DrawFailed&) {
            read = false;
        }
    });
    if (!read || !fitted) return StreamResult::ReadFailed;
    return writable && writer.Finish() ? StreamResult::Converted : StreamResult::WriteFailed;
}

}  // namespace

ClipPaletteSet ClipPalettesOf(FrameSource& first, const ConversionOptions& options, const EventPump& pump) {
    if (options.palette != PaletteKind::WholeClip) return {};
    const bool scenes = options.scenePalettes && options.optimize;
    const int colours = ColoursFor(options);
    ClipPaletteSet palettes;
    const auto make = [&] {
        palettes = scenes ? ScenePalettes(first, colours, pump) : ClipPaletteSet{WholeClipPalette(first, colours, pump)};
    };
    make();
    // Frames that may differ from one run to the next are read again steadily.
    if (first.Unsteady() && first.RestartSteadily()) make();
    if (palettes.empty() || palettes.front().empty() || first.Failed()) return {};
    return palettes;
}

StreamResult FramesToGif(FrameSource& original, const std::string& output, const ConversionOptions& options,
                           ProgressSink* progress, const EventPump& pump, const SourceFactory& again,
                           std::string* problem, const ClipPaletteSet* palettes) {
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
    const FrameSize size = OutputSize(original, options);
    const uint64_t pixels = uint64_t(size.width) * uint64_t(size.height);
    const uint64_t frameBytes = pixels * (options.dither == DitherMethod::Diffusion ? 9 : 5);
    InFlight inFlight = PlanInFlight(frameBytes, options.threads);
    // Frames held back for holding grain still take the place of some in flight.
    if (HoldsGrain(options)) {
        const size_t held = TemporalDenoiser::kLookAhead;
        inFlight.depth = std::max<size_t>(inFlight.workers, inFlight.depth - std::min(inFlight.depth, held));
    }
    const uint64_t available = AvailableMemory();
    const uint64_t pairedIndices = inFlight.pairs ? pixels * (inFlight.depth + 2) : 0;
    if (available > 0 && frameBytes * (inFlight.workers + inFlight.depth + 2) + pairedIndices > available) {
        return fail("pictures of " + std::to_string(size.width) + " x " + std::to_string(size.height) +
                    " pixels need more memory than is available");
    }
    // Played faster or slower, then at most so many frames a second.
    std::optional<PlaybackSpeed> played;
    if (options.speed != 1) played.emplace(original, options.speed);
    FrameSource& timed = played ? static_cast<FrameSource&>(*played) : original;
    std::optional<RateLimit> limited;
    if (options.rate > 0) limited.emplace(timed, options.rate);
    FrameSource& source = limited ? static_cast<FrameSource&>(*limited) : timed;
    // The whole clip's palette comes from a first pass over all its frames;
    // one entry stays free, for the transparency of frames cut to what
    // changes (so that cutting frames changes no picture).
    // With a palette for each scene (of frames cut to what changes), one
    // for each second.
    ClipPaletteSet clipPalettes;
    if (options.palette == PaletteKind::WholeClip) {
        if (palettes && !palettes->empty()) {
            clipPalettes = *palettes;
        } else {
            const std::unique_ptr<FrameSource> first = again ? again() : nullptr;
            if (!first) return fail({});
            clipPalettes = ClipPalettesOf(*first, options, pump);
            if (clipPalettes.empty()) return fail(first->Problem());
        }
    }
    StreamResult result = Convert(source, output, options, clipPalettes, progress, pump, inFlight);
    // Frames that may differ from one run to the next (damaged data decoded
    // on several threads) are read again steadily, so that the same file
    // always gives the same GIF.
    if (source.Unsteady() && source.RestartSteadily())
        result = Convert(source, output, options, clipPalettes, progress, pump, inFlight);
    if (result == StreamResult::ReadFailed) return fail(source.Problem());
    return result;
}

}  // namespace velmora
