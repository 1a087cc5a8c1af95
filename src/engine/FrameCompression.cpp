#include "engine/FrameCompression.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include "imaging/cDIB.h"

namespace velmora {

namespace {

// Rows [top, top + count) of an 8-bit surface, as a surface of their own.
void CopyRows(const cDIB& image, int32_t top, int32_t count, cDIB& band) {
    CreateOrRaise(band, image.Width(), count, 8);
    const ConstByteView from = MapByteView(image);
    const ByteView into = MapByteView(band);
    for (int32_t y = 0; y < count; ++y) std::memcpy(into.Row(y), from.Row(top + y), static_cast<size_t>(image.Width()));
}

// The band of rows across an image's middle that judges how the whole is
// best encoded; false when the image is no taller than a band.
bool MiddleBand(const cDIB& image, cDIB& band) {
    const int32_t rows = std::max<int32_t>(16, image.Height() / 8);
    if (rows >= image.Height()) return false;
    CopyRows(image, (image.Height() - rows) / 2, rows, band);
    return true;
}

// The data of a frame small enough (a screen's, flat colours) that the
// whole frame is encoded every way rather than judged by a sample.
constexpr size_t kFewBytes = 24 * 1024;

// Rows spread over an image (a few from each of kSampleParts places, one
// eighth of its height in all), as a surface of their own: a sample that
// judges how the whole is best encoded. False when the image is no taller
// than the sample.
bool SampleRows(const cDIB& image, cDIB& sample) {
    constexpr int32_t kSampleParts = 12;
    const int32_t rows = std::max<int32_t>(2, image.Height() / (8 * kSampleParts));
    if (2 * rows * kSampleParts >= image.Height()) return false;
    CreateOrRaise(sample, image.Width(), rows * kSampleParts, 8);
    const ConstByteView from = MapByteView(image);
    const ByteView into = MapByteView(sample);
    for (int32_t part = 0; part < kSampleParts; ++part) {
        const int32_t top = image.Height() * (2 * part + 1) / (2 * kSampleParts) - rows / 2;
        for (int32_t y = 0; y < rows; ++y)
            std::memcpy(into.Row(part * rows + y), from.Row(top + y), static_cast<size_t>(image.Width()));
    }
    return true;
}

// Runs of still pixels (those transparent in image): where short ones lie
// between changed pixels (a screen's text, say), their own colours may make
// better strings than transparency.
// Makes in `mixed` the image with the still pixels of runs shorter than
// `shorter` showing their own colours; false when no run is `previous` long
// or longer but shorter than that, so the mix is the one for `previous`.
constexpr int kMixRuns[] = {2, 4, 8};
bool MixByRuns(const cDIB& image, const cDIB& colours, int transparent, int previous, int shorter, cDIB& mixed) {
    CreateOrRaise(mixed, image.Width(), image.Height(), 8);
    const ConstByteView a = MapByteView(image), b = MapByteView(colours);
    const ByteView o = MapByteView(mixed);
    bool differs = false;
    for (int32_t y = 0; y < image.Height(); ++y) {
        const uint8_t* ra = a.Row(y);
        const uint8_t* rb = b.Row(y);
        uint8_t* ro = o.Row(y);
        for (int32_t x = 0, e = 0; x < image.Width(); x = e) {
            const bool still = ra[x] == transparent;
            for (e = x; e < image.Width() && (ra[e] == transparent) == still; ++e) {}
            const bool own = still && e - x < shorter;
            differs = differs || (still && e - x >= previous && e - x < shorter);
            for (int32_t i = x; i < e; ++i) ro[i] = own ? rb[i] : ra[i];
        }
    }
    return differs;
}

// Stretches of still pixels, read in raster order across rows: one of a
// single colour shows that colour (a run of it, whole), one of several
// colours is transparent (one run in place of several). Flat pictures that
// move in places (a test pattern, a cartoon) compress well so, their
// stretches repeating from row to row. Makes that image in `mixed`.
void MixByStretches(const cDIB& image, const cDIB& colours, int transparent, cDIB& mixed) {
    CreateOrRaise(mixed, image.Width(), image.Height(), 8);
    const ConstByteView a = MapByteView(image), b = MapByteView(colours);
    const ByteView o = MapByteView(mixed);
    const int32_t width = image.Width(), height = image.Height();
    // Pixel by pixel in raster order, without branches (grain makes still
    // and changed pixels alternate unforeseeably): forward, whether each
    // still pixel's stretch is of one colour so far; backward, whether its
    // whole stretch is, and with it the pixel's value.
    std::vector<uint8_t> single(static_cast<size_t>(width) * static_cast<size_t>(height));
    uint8_t open = 0, one = 0;  // whether the pixel before is still, and its stretch so far of one colour
    uint8_t last = 0;           // the pixel before's own colour
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* ra = a.Row(y);
        const uint8_t* rb = b.Row(y);
        uint8_t* so = single.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int32_t x = 0; x < width; ++x) {
            const auto still = static_cast<uint8_t>(ra[x] == transparent);
            one = static_cast<uint8_t>(still & ((open ^ 1) | (one & static_cast<uint8_t>(rb[x] == last))));
            open = still;
            last = rb[x];
            so[x] = one;
        }
    }
    uint8_t whole = 0;  // whether the stretch of the pixel after is of one colour
    open = 0;           // whether the pixel after is still
    for (int32_t y = height - 1; y >= 0; --y) {
        const uint8_t* ra = a.Row(y);
        const uint8_t* rb = b.Row(y);
        uint8_t* ro = o.Row(y);
        const uint8_t* so = single.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int32_t x = width - 1; x >= 0; --x) {
            const auto still = static_cast<uint8_t>(ra[x] == transparent);
            // A stretch that goes on takes the word of its end.
            whole = static_cast<uint8_t>(still & ((open & whole) | ((open ^ 1) & so[x])));
            open = still;
            const auto show = static_cast<uint8_t>(0 - whole);
            ro[x] = static_cast<uint8_t>((rb[x] & show) | (ra[x] & ~show));
        }
    }
}

// Whether image data of `bytes` may hold a full table: before the first
// clear come 4096 codes less the first free one, none narrower than
// initBits. Other clears change nothing in data that never filled it.
bool MayHaveFilledTable(size_t bytes, int initBits) {
    const size_t codes = 4096 - ((size_t{1} << (initBits - 1)) + 2);
    return bytes * 8 >= codes * static_cast<size_t>(initBits);
}

// The smallest of several encodings of one frame, and what it was made of.
struct Smallest {
    std::vector<uint8_t> data;
    const cDIB* pixels = nullptr;
    const cDIB* alternative = nullptr;  // the other value of each pixel, or none

    void Offer(std::vector<uint8_t>& candidate, const cDIB& from, const cDIB* other) {
        if (pixels && candidate.size() >= data.size()) return;
        data.swap(candidate);
        pixels = &from;
        alternative = other;
    }
};

// Encodes pixels (with an alternative: by choices) and offers the result.
void Try(Smallest& smallest, const cDIB& pixels, const cDIB* alternative, int initBits, GifLzwEncoder& encoder) {
    std::vector<uint8_t> data;
    if (alternative) encoder.EncodeFrameWithChoices(data, pixels, *alternative, initBits);
    else encoder.EncodeFrame(data, pixels, initBits, false);
    smallest.Offer(data, pixels, alternative);
}

// The smallest encoding, or its pixels encoded again with deferred clears
// where that is smaller (where `tried`). Only data of under two bits a
// pixel are tried: a full table holds on where its strings are long (flat
// colours, a screen); on grain, whose cut frames may still pass for flat,
// it saves a few bytes in ten thousand at a tenth of the time.
std::vector<uint8_t> WithDeferredClears(Smallest& smallest, int initBits, bool tried, GifLzwEncoder& encoder) {
    const auto pixels = static_cast<size_t>(smallest.pixels->Width()) * static_cast<size_t>(smallest.pixels->Height());
    if (!tried || smallest.data.size() * 8 >= pixels * 2 || !MayHaveFilledTable(smallest.data.size(), initBits))
        return std::move(smallest.data);
    std::vector<uint8_t> data;
    encoder.EncodeFrameWithChoices(data, *smallest.pixels, smallest.alternative ? *smallest.alternative : *smallest.pixels,
                                   initBits, GifLzwEncoder::Clears::deferred);
    return data.size() < smallest.data.size() ? data : std::move(smallest.data);
}

// Exact image data of a frame, or of a cut frame with `colours`. A cut
// frame may show its unchanged pixels as transparent or as their own
// colours: transparency makes long runs where still areas are whole, but
// where the still pixels are scattered (grain) or the picture has fine
// detail (text, a screen's pattern) the colours themselves often compress
// better, and no simple count tells which. So the frame is encoded several
// ways (by choices between the two, all colours, all transparency, by
// stretches; a screen's in mixes by runs as well) and the smallest kept. A
// large frame is judged by a sample of its rows, and only the sample's best
// ways are encoded whole, unless its data are few and its colours few (a
// screen's). The winner is encoded once more with deferred clears, which
// pays where a full table still holds the picture's strings.
std::vector<uint8_t> EncodeExactly(const cDIB& image, const cDIB* colours, int transparent, int initBits,
                                   bool deferredClears, GifLzwEncoder& encoder) {
    if (!colours) {
        std::vector<uint8_t> data;
        encoder.EncodeFrame(data, image, initBits, false);
        return data;
    }
    // Frames of more pixels are judged by a sample: on grain it chooses as
    // the whole would (a 320 x 240 clip: 0.001% larger) at a fraction of the
    // time; a screen's of few data is still encoded every way below.
    constexpr int64_t kSmall = 32 * 1024;  // pixels
    Smallest smallest;
    cDIB stretches;
    cDIB imageSample, coloursSample;
    if (static_cast<int64_t>(image.Width()) * image.Height() > kSmall && SampleRows(image, imageSample) &&
        SampleRows(*colours, coloursSample)) {
        std::vector<uint8_t> withChoices, opaque, byStretches;
        encoder.EncodeFrameWithChoices(withChoices, imageSample, coloursSample, initBits);
        encoder.EncodeFrame(opaque, coloursSample, initBits, false);
        cDIB sampleStretches;
        MixByStretches(imageSample, coloursSample, transparent, sampleStretches);
        encoder.EncodeFrame(byStretches, sampleStretches, initBits, false);
        const size_t best = std::min(withChoices.size(), byStretches.size());
        const size_t estimate = std::min(best, opaque.size()) * static_cast<size_t>(image.Height()) /
                                static_cast<size_t>(imageSample.Height());
        if (estimate <= kFewBytes && initBits > 6) {
            // A flat picture of little data and many colours: the sample's
            // two best ways, all transparency among them, are encoded whole.
            std::vector<uint8_t> transparency;
            encoder.EncodeFrame(transparency, imageSample, initBits, false);
            const std::function<void()> ways[] = {
                [&] { Try(smallest, image, colours, initBits, encoder); },
                [&] { Try(smallest, *colours, nullptr, initBits, encoder); },
                [&] {
                    MixByStretches(image, *colours, transparent, stretches);
                    Try(smallest, stretches, nullptr, initBits, encoder);
                },
                [&] { Try(smallest, image, nullptr, initBits, encoder); }};
            const size_t sizes[] = {withChoices.size(), opaque.size(), byStretches.size(), transparency.size()};
            size_t order[] = {0, 1, 2, 3};
            std::stable_sort(std::begin(order), std::end(order), [&](size_t x, size_t y) { return sizes[x] < sizes[y]; });
            ways[order[0]]();
            ways[order[1]]();
            return WithDeferredClears(smallest, initBits, deferredClears, encoder);
        }
        if (estimate > kFewBytes) {
            // A screen's or flat picture's table (codes of at most 5 bits, or
            // stretches that win) may hold long strings when full, and the
            // winner is encoded with deferred clears as well; grain's seldom
            // does, and the time is saved.
            const bool flat = initBits <= 6 || byStretches.size() < withChoices.size();
            // Transparency must win clearly: where the two are close the
            // colours alone are as good and quicker to encode.
            if (best * 33 >= opaque.size() * 32) {
                Try(smallest, *colours, nullptr, initBits, encoder);
                return flat ? WithDeferredClears(smallest, initBits, deferredClears, encoder) : std::move(smallest.data);
            }
            if (byStretches.size() < withChoices.size()) {
                MixByStretches(image, *colours, transparent, stretches);
                Try(smallest, stretches, nullptr, initBits, encoder);
            } else {
                Try(smallest, image, colours, initBits, encoder);
            }
            // Where transparency wins the sample by far, the frame is likely
            // a screen's, changed in places, and the colours alone, quick to
            // encode, are tried on the whole as well. Where the sample is
            // close (grain) it is a fair guess, and the check would cost time.
            if (best * 5 < opaque.size() * 4) Try(smallest, *colours, nullptr, initBits, encoder);
            return flat ? WithDeferredClears(smallest, initBits, deferredClears, encoder) : std::move(smallest.data);
        }
    }
    Try(smallest, image, colours, initBits, encoder);
    Try(smallest, *colours, nullptr, initBits, encoder);
    Try(smallest, image, nullptr, initBits, encoder);
    MixByStretches(image, *colours, transparent, stretches);
    Try(smallest, stretches, nullptr, initBits, encoder);
    // On a frame of few colours (a screen's: codes of at most 5 bits),
    // mixes by run length are encoded as well; on video they rarely win and
    // would cost their time.
    cDIB mixes[std::size(kMixRuns)];
    if (initBits <= 6) {
        int previous = 1;
        for (size_t k = 0; k < std::size(kMixRuns); ++k) {
            const bool differs = MixByRuns(image, *colours, transparent, previous, kMixRuns[k], mixes[k]);
            previous = kMixRuns[k];
            if (!differs) continue;
            Try(smallest, mixes[k], colours, initBits, encoder);
            Try(smallest, mixes[k], nullptr, initBits, encoder);
        }
    }
    return WithDeferredClears(smallest, initBits, deferredClears, encoder);
}

// A frame's image data, lossy when asked for: strings of colours near the
// frame's own, or where it may show unchanged pixels as transparent,
// either. Stray strings save bytes on video; a screen's exact data is small
// already, and there they can cost more than they save. The two are
// compared on the frame's middle band (on the whole of a frame no taller)
// and the frame goes the smaller way.
std::vector<uint8_t> Encode(const PlannedFrame& frame, const ColourTables& tables, int lossy, bool deferredClears,
                            GifLzwEncoder& encoder) {
    const int initBits = GifStreamWriter::CodeSize(frame.header.tableBits) + 1;
    const cDIB& image = *frame.image;
    const cDIB* colours = frame.colours.get();
    const int transparent = frame.header.transparentIndex ? *frame.header.transparentIndex : -1;
    const auto exactly = [&](const cDIB& pixels, const cDIB* alternative) {
        return EncodeExactly(pixels, alternative, transparent, initBits, deferredClears, encoder);
    };
    if (lossy <= 0) return exactly(image, colours);
    GifLzwEncoder::Lossy how;
    how.colours = frame.header.localTable.empty() ? std::span<const RGBQuad>(tables.GlobalTable())
                                                  : std::span<const RGBQuad>(frame.header.localTable);
    how.transparent = transparent;
    how.amount = lossy;
    std::vector<uint8_t> data;
    cDIB imageBand, coloursBand;
    if (MiddleBand(image, imageBand) && (!colours || MiddleBand(*colours, coloursBand))) {
        const cDIB* bandColours = colours ? &coloursBand : nullptr;
        encoder.EncodeFrameLossy(data, imageBand, bandColours, initBits, how);
        if (exactly(imageBand, bandColours).size() < data.size()) return exactly(image, colours);
        data.clear();
        encoder.EncodeFrameLossy(data, image, colours, initBits, how);
        return data;
    }
    encoder.EncodeFrameLossy(data, image, colours, initBits, how);
    std::vector<uint8_t> exact = exactly(image, colours);
    if (exact.size() < data.size()) data.swap(exact);
    return data;
}

// The header's size, from the image, and the data.
EncodedFrame Finish(PlannedFrame& frame, std::vector<uint8_t> data) {
    EncodedFrame encoded{std::move(frame.header), std::move(data)};
    encoded.header.width = static_cast<uint16_t>(frame.image->Width());
    encoded.header.height = static_cast<uint16_t>(frame.image->Height());
    return encoded;
}

// Exact image data of a whole frame where frames store only what changes,
// encoded with other clears as well and the smallest kept: with deferred
// clears, and where its data fill the table only a few times (flat colours,
// a screen) keeping its full table to the end, which pays where the picture
// repeats itself.
std::vector<uint8_t> TryOtherClears(const PlannedFrame& frame, std::vector<uint8_t> data, GifLzwEncoder& encoder) {
    constexpr size_t kFewFills = 16 * 1024;  // bytes: about three tables' worth of codes
    if (frame.colours) return data;
    const int initBits = GifStreamWriter::CodeSize(frame.header.tableBits) + 1;
    if (!MayHaveFilledTable(data.size(), initBits)) return data;
    std::vector<uint8_t> other;
    encoder.EncodeFrameWithChoices(other, *frame.image, *frame.image, initBits, GifLzwEncoder::Clears::deferred);
    if (other.size() < data.size()) data.swap(other);
    if (data.size() > kFewFills) return data;
    other.clear();
    encoder.EncodeFrameKeepingFullTable(other, *frame.image, initBits);
    return other.size() < data.size() ? other : data;
}

// Exact image data of a frame with the global table (`local`: its colours,
// as ColoursOf gives them). A cut frame's code size is set by every colour
// it may show, its still pixels' own colours among them; where its changed
// pixels and transparency need narrower codes, the frame is encoded with
// those as well, each still pixel whose own colour does not fit them left
// transparent; where its colours alone (every pixel shown, none
// transparent) need narrower codes, it is encoded so too. The smallest is
// kept, with its code size.
std::vector<uint8_t> EncodeGlobalExactly(PlannedFrame& frame, const ColourTables::FrameColours& local,
                                         const ColourTables& tables, bool deferredClears, GifLzwEncoder& encoder) {
    std::vector<uint8_t> data = Encode(frame, tables, 0, deferredClears, encoder);
    if (!frame.colours) return TryOtherClears(frame, std::move(data), encoder);
    const PlannedFrame cut = frame;
    const auto keepSmaller = [&](PlannedFrame& other, std::vector<uint8_t> otherData) {
        if (otherData.size() >= data.size()) return;
        frame = std::move(other);
        data = std::move(otherData);
    };
    const int codeSize = GifStreamWriter::CodeSize(cut.header.tableBits);
    if (GifStreamWriter::CodeSize(local.ownGlobalBits) < codeSize) {
        const int limit = 1 << GifStreamWriter::CodeSize(local.ownGlobalBits);
        // Transparency takes the entry for the narrower codes.
        const int transparent = *cut.header.transparentIndex;
        const int clear = local.narrowTransparentEntry >= 0 ? local.narrowTransparentEntry : transparent;
        PlannedFrame narrow = cut;
        narrow.header.tableBits = local.ownGlobalBits;
        narrow.header.transparentIndex = static_cast<uint8_t>(clear);
        auto image = std::make_shared<cDIB>(), colours = std::make_shared<cDIB>();
        CreateOrRaise(*image, cut.image->Width(), cut.image->Height(), 8);
        CreateOrRaise(*colours, cut.image->Width(), cut.image->Height(), 8);
        const ConstByteView pixels = MapByteView(*cut.image), own = MapByteView(*cut.colours);
        const ByteView changed = MapByteView(*image), fitting = MapByteView(*colours);
        for (int32_t y = 0; y < cut.image->Height(); ++y) {
            const uint8_t* from = pixels.Row(y);
            const uint8_t* ownRow = own.Row(y);
            uint8_t* into = changed.Row(y);
            uint8_t* fit = fitting.Row(y);
            for (int32_t x = 0; x < cut.image->Width(); ++x) {
                into[x] = from[x] == transparent ? static_cast<uint8_t>(clear) : from[x];
                fit[x] = ownRow[x] < limit ? ownRow[x] : into[x];
            }
        }
        narrow.image = std::move(image);
        narrow.colours = std::move(colours);
        keepSmaller(narrow, Encode(narrow, tables, 0, deferredClears, encoder));
    }
    if (GifStreamWriter::CodeSize(local.coloursGlobalBits) < codeSize) {
        PlannedFrame opaque = cut;
        opaque.image = cut.colours;
        opaque.colours.reset();
        opaque.header.tableBits = local.coloursGlobalBits;
        opaque.header.transparentIndex.reset();
        keepSmaller(opaque, TryOtherClears(opaque, Encode(opaque, tables, 0, deferredClears, encoder), encoder));
    }
    return data;
}

// A frame whose colours need fewer bits than the global table's may have
// narrower codes with a local table, which costs its own bytes: both are
// encoded and the smaller kept.
EncodedFrame CompressFrameData(PlannedFrame frame, const ColourTables& tables, const Compression& how,
                                GifLzwEncoder& encoder) {
    const int lossy = how.lossy;
    const auto encode = [&](const PlannedFrame& planned) {
        return Encode(planned, tables, lossy, how.deferredClears, encoder);
    };
    // Lossy data where they come out smaller than exact ones, which a frame
    // of little data (a screen's) is encoded in whole and every way to tell.
    const auto lossyOrExact = [&](PlannedFrame& planned, const auto& exactly) {
        std::vector<uint8_t> data = encode(planned);
        if (data.size() > kFewBytes) return data;
        PlannedFrame copy = planned;
        std::vector<uint8_t> exact = exactly(copy);
        if (exact.size() >= data.size()) return data;
        planned = std::move(copy);
        return exact;
    };
    // With a local table: exact data of a whole frame may take other clears.
    const auto encodeLocal = [&](PlannedFrame& planned) {
        const auto exactly = [&](const PlannedFrame& p) {
            return TryOtherClears(p, Encode(p, tables, 0, how.deferredClears, encoder), encoder);
        };
        return lossy > 0 ? lossyOrExact(planned, exactly) : exactly(planned);
    };
    // With the global table: exact data may take narrower codes, or other
    // clears.
    const auto encodeGlobal = [&](PlannedFrame& planned, const ColourTables::FrameColours& local) {
        const auto exactly = [&](PlannedFrame& p) {
            return EncodeGlobalExactly(p, local, tables, how.deferredClears, encoder);
        };
        return lossy > 0 ? lossyOrExact(planned, exactly) : exactly(planned);
    };
    if (!how.optimize) {
        tables.UseGlobal(frame);
        return Finish(frame, encode(frame));
    }
    const ColourTables::FrameColours local = tables.ColoursOf(frame);
    const int globalBits = std::min(tables.GlobalBits(), local.globalBits);
    if (!local.inGlobal || GifTableBits(local.entries) >= globalBits) {
        if (!local.inGlobal) {
            tables.UseLocal(frame, local);
            return Finish(frame, encodeLocal(frame));
        }
        tables.UseGlobal(frame, &local);
        std::vector<uint8_t> data = encodeGlobal(frame, local);
        return Finish(frame, std::move(data));
    }
    PlannedFrame withLocal = frame;
    tables.UseLocal(withLocal, local);
    std::vector<uint8_t> localData = encodeLocal(withLocal);
    tables.UseGlobal(frame, &local);
    std::vector<uint8_t> globalData = encodeGlobal(frame, local);
    if (localData.size() + 3 * (size_t{1} << withLocal.header.tableBits) >= globalData.size())
        return Finish(frame, std::move(globalData));
    return Finish(withLocal, std::move(localData));
}

}  // namespace

EncodedFrame CompressFrame(PlannedFrame frame, const ColourTables& tables, const Compression& how,
                           GifLzwEncoder& encoder) {
    EncodedFrame encoded = CompressFrameData(std::move(frame), tables, how, encoder);
    // Beyond the plain GIF, the data go in full sub-blocks.
    if (how.optimize || how.lossy > 0) GifLzwEncoder::UseFullSubBlocks(encoded.data);
    return encoded;
}

bool PlainFrame(const PlannedFrame& frame, const Compression& how) {
    return !how.optimize && how.lossy <= 0 && frame.scene == 0 && !frame.colours;
}

std::vector<EncodedFrame> CompressFramePair(PlannedFrame a, PlannedFrame b, const ColourTables& tables,
                                            GifLzwEncoder& encoder) {
    tables.UseGlobal(a);
    tables.UseGlobal(b);  // the same table, so the same code size
    const int initBits = GifStreamWriter::CodeSize(a.header.tableBits) + 1;
    std::vector<uint8_t> dataA, dataB;
    encoder.EncodeFramePair(dataA, *a.image, dataB, *b.image, initBits);
    std::vector<EncodedFrame> encoded;
    encoded.push_back(Finish(a, std::move(dataA)));
    encoded.push_back(Finish(b, std::move(dataB)));
    return encoded;
}

}  // namespace velmora
