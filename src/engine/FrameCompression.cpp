#include "engine/FrameCompression.h"

#include <algorithm>
#include <cstring>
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

// Runs of still pixels (those whose value in image differs from their own
// colour): where short ones lie between changed pixels (a screen's text,
// say), their own colours may make better strings than transparency.
// Makes in `mixed` the image with the still pixels of runs shorter than
// `shorter` showing their own colours; false when no run is `previous` long
// or longer but shorter than that, so the mix is the one for `previous`.
constexpr int kMixRuns[] = {2, 4, 8};
bool MixByRuns(const cDIB& image, const cDIB& colours, int previous, int shorter, cDIB& mixed) {
    CreateOrRaise(mixed, image.Width(), image.Height(), 8);
    const ConstByteView a = MapByteView(image), b = MapByteView(colours);
    const ByteView o = MapByteView(mixed);
    bool differs = false;
    for (int32_t y = 0; y < image.Height(); ++y) {
        const uint8_t* ra = a.Row(y);
        const uint8_t* rb = b.Row(y);
        uint8_t* ro = o.Row(y);
        for (int32_t x = 0, e = 0; x < image.Width(); x = e) {
            const bool still = ra[x] != rb[x];
            for (e = x; e < image.Width() && (ra[e] != rb[e]) == still; ++e) {}
            const bool own = still && e - x < shorter;
            differs = differs || (still && e - x >= previous && e - x < shorter);
            for (int32_t i = x; i < e; ++i) ro[i] = own ? rb[i] : ra[i];
        }
    }
    return differs;
}

// Exact image data of a frame, or of a cut frame with `colours`. A cut
// frame may show its unchanged pixels as transparent or as their own
// colours: transparency makes long runs where still areas are whole, but
// where the still pixels are scattered (grain) or the picture has fine
// detail (text, a screen's pattern) the colours themselves often compress
// better, and no simple count tells which. A small frame is encoded both
// ways (and a screen's in mixes of the two, see MixByRuns) and the smallest
// kept; a large one is judged by its middle band, encoded both ways.
std::vector<uint8_t> EncodeExactly(const cDIB& image, const cDIB* colours, int initBits, GifLzwEncoder& encoder) {
    std::vector<uint8_t> data;
    if (!colours) {
        encoder.EncodeFrame(data, image, initBits, false);
        return data;
    }
    constexpr int64_t kSmall = 128 * 1024;  // pixels
    cDIB imageBand, coloursBand;
    if (static_cast<int64_t>(image.Width()) * image.Height() > kSmall && MiddleBand(image, imageBand) &&
        MiddleBand(*colours, coloursBand)) {
        std::vector<uint8_t> withChoices, opaque;
        encoder.EncodeFrameWithChoices(withChoices, imageBand, coloursBand, initBits);
        encoder.EncodeFrame(opaque, coloursBand, initBits, false);
        // Transparency must win clearly: where the two are close the colours
        // alone are as good and quicker to encode.
        if (withChoices.size() * 33 >= opaque.size() * 32) {
            encoder.EncodeFrame(data, *colours, initBits, false);
            return data;
        }
        encoder.EncodeFrameWithChoices(data, image, *colours, initBits);
        // Where transparency wins the band by far, the frame is likely a
        // screen's, changed in places: its middle may not stand for the rest
        // (a window moved), and the colours alone, quick to encode, are
        // tried on the whole as well. Where the band is close (grain) it is
        // a fair guess, and the check would cost time.
        if (withChoices.size() * 5 < opaque.size() * 4) {
            std::vector<uint8_t> whole;
            encoder.EncodeFrame(whole, *colours, initBits, false);
            if (whole.size() < data.size()) data.swap(whole);
        }
        return data;
    }
    encoder.EncodeFrameWithChoices(data, image, *colours, initBits);
    std::vector<uint8_t> opaque;
    encoder.EncodeFrame(opaque, *colours, initBits, false);
    if (opaque.size() < data.size()) data.swap(opaque);
    // On a frame of few colours (a screen's: codes of at most 5 bits),
    // mixes by run length are encoded as well; on video they rarely win and
    // would cost their time.
    if (initBits > 6) return data;
    cDIB mixed;
    int previous = 1;
    for (const int k : kMixRuns) {
        const bool differs = MixByRuns(image, *colours, previous, k, mixed);
        previous = k;
        if (!differs) continue;
        std::vector<uint8_t> runs;
        encoder.EncodeFrameWithChoices(runs, mixed, *colours, initBits);
        if (runs.size() < data.size()) data.swap(runs);
    }
    return data;
}

// A frame's image data, lossy when asked for: strings of colours near the
// frame's own, or where it may show unchanged pixels as transparent,
// either. Stray strings save bytes on video; a screen's exact data is small
// already, and there they can cost more than they save. The two are
// compared on the frame's middle band (on the whole of a frame no taller)
// and the frame goes the smaller way.
std::vector<uint8_t> Encode(const PlannedFrame& frame, const ColourTables& tables, int lossy,
                            GifLzwEncoder& encoder) {
    const int initBits = GifStreamWriter::CodeSize(frame.header.tableBits) + 1;
    const cDIB& image = *frame.image;
    const cDIB* colours = frame.colours.get();
    if (lossy <= 0) return EncodeExactly(image, colours, initBits, encoder);
    GifLzwEncoder::Lossy how;
    how.colours = frame.header.localTable.empty() ? std::span<const RGBQuad>(tables.GlobalTable())
                                                  : std::span<const RGBQuad>(frame.header.localTable);
    how.transparent = frame.header.transparentIndex ? *frame.header.transparentIndex : -1;
    how.amount = lossy;
    std::vector<uint8_t> data;
    cDIB imageBand, coloursBand;
    if (MiddleBand(image, imageBand) && (!colours || MiddleBand(*colours, coloursBand))) {
        const cDIB* bandColours = colours ? &coloursBand : nullptr;
        encoder.EncodeFrameLossy(data, imageBand, bandColours, initBits, how);
        if (EncodeExactly(imageBand, bandColours, initBits, encoder).size() < data.size())
            return EncodeExactly(image, colours, initBits, encoder);
        data.clear();
        encoder.EncodeFrameLossy(data, image, colours, initBits, how);
        return data;
    }
    encoder.EncodeFrameLossy(data, image, colours, initBits, how);
    std::vector<uint8_t> exact = EncodeExactly(image, colours, initBits, encoder);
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

// Exact image data of a whole frame where frames store only what changes:
// a frame whose data fill the table only a few times (flat colours, a
// screen) is also encoded keeping its full table to the end, which pays
// where the picture repeats itself, and the smaller is kept.
std::vector<uint8_t> KeepFullTableWhereSmaller(const PlannedFrame& frame, std::vector<uint8_t> data,
                                               GifLzwEncoder& encoder) {
    constexpr size_t kFewFills = 16 * 1024;  // bytes: about three tables' worth of codes
    if (frame.colours || data.size() > kFewFills) return data;
    std::vector<uint8_t> kept;
    encoder.EncodeFrameKeepingFullTable(kept, *frame.image, GifStreamWriter::CodeSize(frame.header.tableBits) + 1);
    return kept.size() < data.size() ? kept : data;
}

// Exact image data of a frame with the global table (`local`: its colours,
// as ColoursOf gives them). A cut frame's code size is set by every colour
// it may show, its still pixels' own colours among them; where its changed
// pixels and transparency need narrower codes, the frame is encoded with
// those as well, each still pixel whose own colour does not fit them left
// transparent, and the smaller kept (with its code size).
std::vector<uint8_t> EncodeGlobalExactly(PlannedFrame& frame, const ColourTables::FrameColours& local,
                                         const ColourTables& tables, GifLzwEncoder& encoder) {
    std::vector<uint8_t> data = Encode(frame, tables, 0, encoder);
    if (!frame.colours) return KeepFullTableWhereSmaller(frame, std::move(data), encoder);
    const int bits = local.ownGlobalBits;
    if (GifStreamWriter::CodeSize(bits) >= GifStreamWriter::CodeSize(frame.header.tableBits)) return data;
    const ConstByteView pixels = MapByteView(*frame.image);
    const int limit = 1 << GifStreamWriter::CodeSize(bits);
    PlannedFrame narrow = frame;
    narrow.header.tableBits = bits;
    auto colours = std::make_shared<cDIB>();
    CreateOrRaise(*colours, frame.image->Width(), frame.image->Height(), 8);
    const ConstByteView own = MapByteView(*frame.colours);
    const ByteView fitting = MapByteView(*colours);
    for (int32_t y = 0; y < frame.image->Height(); ++y) {
        const uint8_t* image = pixels.Row(y);
        const uint8_t* from = own.Row(y);
        uint8_t* into = fitting.Row(y);
        for (int32_t x = 0; x < frame.image->Width(); ++x) into[x] = from[x] < limit ? from[x] : image[x];
    }
    narrow.colours = std::move(colours);
    std::vector<uint8_t> narrowData = Encode(narrow, tables, 0, encoder);
    if (narrowData.size() >= data.size()) return data;
    frame = std::move(narrow);
    return narrowData;
}

}  // namespace

// A frame whose colours need fewer bits than the global table's may have
// narrower codes with a local table, which costs its own bytes: both are
// encoded and the smaller kept.
EncodedFrame CompressFrame(PlannedFrame frame, const ColourTables& tables, bool optimize, int lossy,
                           GifLzwEncoder& encoder) {
    const auto encode = [&](const PlannedFrame& planned) { return Encode(planned, tables, lossy, encoder); };
    // With a local table: exact data of a whole frame may keep its full table.
    const auto encodeLocal = [&](const PlannedFrame& planned) {
        return lossy > 0 ? encode(planned) : KeepFullTableWhereSmaller(planned, encode(planned), encoder);
    };
    // With the global table: exact data may take narrower codes, or keep its
    // full table.
    const auto encodeGlobal = [&](PlannedFrame& planned, const ColourTables::FrameColours& local) {
        return lossy > 0 ? encode(planned) : EncodeGlobalExactly(planned, local, tables, encoder);
    };
    if (!optimize) {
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

bool PlainFrame(const PlannedFrame& frame, bool optimize, int lossy) {
    return !optimize && lossy <= 0 && frame.scene == 0 && !frame.colours;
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
