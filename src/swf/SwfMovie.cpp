/*
 * Reads a decompressed SWF body into a Movie. ReadMovieFile decompresses the file, ReadDisplayTags
 * reads the header, and ReadTags walks the tags. ReadTags fills a timeline's frames with
 * placements, removals, labels and frame actions, and fills the dictionary with shapes, morphs,
 * texts, buttons, bitmaps and sprites. A sprite's tags go back through ReadTags with isSprite set,
 * so they add only to that sprite's timeline. Fonts live in a map that lasts for the read and are
 * used when text tags are laid out into shapes. Bitmaps are decoded as they are read, against a
 * pixel budget. Movie::Find picks the definition current at a frame, and MorphShape::At blends a
 * morph at a ratio.
 */
#include "swf/SwfMovie.h"

#include <turbojpeg.h>
#include <zlib.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "SwfReader.h"
#include "swf/SwfBits.h"

namespace velmora::swf {

namespace {

// These are the codes held in the top ten bits of each tag header; ReadTags shifts them out.
enum TagCode : int {
    kEnd = 0,
    kShowFrame = 1,
    kDefineShape = 2,
    kPlaceObject = 4,
    kRemoveObject = 5,
    kDefineBits = 6,
    kJpegTables = 8,
    kSetBackgroundColor = 9,
    kDefineBitsLossless = 20,
    kDefineBitsJpeg2 = 21,
    kDefineShape2 = 22,
    kPlaceObject2 = 26,
    kRemoveObject2 = 28,
    kDefineShape3 = 32,
    kDefineBitsJpeg3 = 35,
    kDefineBitsLossless2 = 36,
    kDefineSprite = 39,
    kFileAttributes = 69,
    kPlaceObject3 = 70,
    kDefineShape4 = 83,
    kDefineBitsJpeg4 = 90,
    kDefineButton = 7,
    kDefineFont = 10,
    kDefineText = 11,
    kDoAction = 12,
    kDefineText2 = 33,
    kDefineButton2 = 34,
    kFrameLabel = 43,
    kDefineMorphShape = 46,
    kDefineFont2 = 48,
    kDefineFont3 = 75,
    kDefineMorphShape2 = 84,
};

// Inflates zlib data into exactly `size` bytes; false when it holds fewer.
bool InflateExactly(std::span<const uint8_t> in, size_t size, std::vector<uint8_t>& out) {
    // Because the size must match, callers may index all `size` bytes of `out` without further
    // checks.
    return ::swf::InflateBounded(in, size, out) && out.size() == size;
}

// Whether a bitmap may be decoded, taking its pixels from what the movie's
// bitmaps may still take.
bool SizeAllowed(int64_t width, int64_t height, int64_t& budget) {
    // Each image must fit both the per-image limit and what is left of the budget. With a budget
    // of 1,000,000, an 800x600 image leaves 520,000, and a following 800x700 image (560,000
    // pixels) is refused. The product is computed in int64, so 16-bit sizes cannot overflow it.
    if (!(width > 0 && height > 0 && width * height <= kMaxBitmapPixels && width * height <= budget)) return false;
    budget -= width * height;
    return true;
}

// A JPEG image as premultiplied RGBA, with an alpha plane (zlib data of
// one byte a pixel) when given.
std::shared_ptr<Bitmap> DecodeJpeg(std::span<const uint8_t> jpeg, std::span<const uint8_t> alpha, int64_t& budget) {
    if (!::swf::LooksLikeJpeg(jpeg)) return nullptr;  // PNG or GIF data, or nothing
    const std::vector<uint8_t> clean = ::swf::CleanJpeg(jpeg);
    tjhandle handle = tjInitDecompress();
    if (!handle) return nullptr;
    auto bitmap = std::make_shared<Bitmap>();
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    // The size is checked from the header alone, before any pixels are allocated.
    bool ok = tjDecompressHeader3(handle, clean.data(), static_cast<unsigned long>(clean.size()), &width, &height,
                                  &subsampling, &colourspace) == 0 &&
              SizeAllowed(width, height, budget);
    if (ok) {
        bitmap->width = width;
        bitmap->height = height;
        bitmap->rgba.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
        // A pitch of 0 lets TurboJPEG use width*4 bytes a row, which matches the tightly packed
        // buffer.
        ok = tjDecompress2(handle, clean.data(), static_cast<unsigned long>(clean.size()), bitmap->rgba.data(), width, 0,
                           height, TJPF_RGBA, 0) == 0;
    }
    // The handle is destroyed on both the success path and the failure path before returning.
    tjDestroy(handle);
    if (!ok) return nullptr;
    std::vector<uint8_t> plane;
    // The alpha plane is used only when it inflates to exactly one byte a pixel; otherwise the
    // decoded pixels are kept as they are.
    if (!alpha.empty() && InflateExactly(alpha, static_cast<size_t>(width) * static_cast<size_t>(height), plane)) {
        for (size_t i = 0; i < plane.size(); ++i) {
            uint8_t* p = &bitmap->rgba[i * 4];
            const uint32_t a = plane[i];
            // Premultiplies with rounding: a colour of 200 at alpha 128 gives (25600+127)/255 =
            // 100.
            for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>((p[k] * a + 127) / 255);
            p[3] = static_cast<uint8_t>(a);
        }
    }
    return bitmap;
}

// DefineBitsLossless (RGB colours) and DefineBitsLossless2 (RGBA,
// premultiplied): colour-mapped, 15-bit or 32-bit pixels, rows padded to
// four bytes.
std::shared_ptr<Bitmap> DecodeLossless(BitReader& in, bool withAlpha, int64_t& budget) {
    const uint8_t format = in.U8();
    const uint16_t width = in.U16(), height = in.U16();
    // A colour table holds the byte read plus one, so 1 to 256 entries.
    const size_t tableSize = format == 3 ? size_t{in.U8()} + 1 : 0;
    if (in.Overrun() || !SizeAllowed(width, height, budget)) return nullptr;
    const size_t entry = withAlpha ? 4 : 3;
    // Format 3 uses 1-byte indices, 4 uses 15-bit pixels in 2 bytes, and 5 uses 4 bytes; any other
    // format is refused.
    const size_t pixelBytes = format == 3 ? 1 : format == 4 ? 2 : format == 5 ? 4 : 0;
    if (!pixelBytes) return nullptr;
    // Each row is rounded up to four bytes: a width of 5 at 2 bytes a pixel is 10 bytes, stored in
    // 12.
    const size_t stride = (width * pixelBytes + 3) & ~size_t{3};
    std::vector<uint8_t> data;
    // The inflated data holds the colour table first and then the padded rows, and it must be
    // exactly that long.
    if (!InflateExactly(in.Rest(), tableSize * entry + stride * height, data)) return nullptr;
    auto bitmap = std::make_shared<Bitmap>();
    bitmap->width = width;
    bitmap->height = height;
    bitmap->rgba.resize(size_t{width} * height * 4);
    const uint8_t* pixels = data.data() + tableSize * entry;
    for (size_t y = 0; y < height; ++y) {
        const uint8_t* row = pixels + y * stride;
        for (size_t x = 0; x < width; ++x) {
            uint8_t* out = &bitmap->rgba[(y * width + x) * 4];
            if (format == 3) {
                const size_t index = row[x];
                // An index past the table gives a transparent pixel.
                if (index >= tableSize) {
                    out[0] = out[1] = out[2] = out[3] = 0;
                    continue;
                }
                const uint8_t* c = data.data() + index * entry;
                const uint8_t a = withAlpha ? c[3] : 255;
                // Colour-mapped RGBA entries are not premultiplied.
                for (int k = 0; k < 3; ++k) out[k] = static_cast<uint8_t>((c[k] * a + 127) / 255);
                out[3] = a;
            } else if (format == 4) {
                // The pixel is read high byte first. Each 5-bit channel is scaled to 0..255, so 16
                // becomes 16*255/31 = 131.
                const uint32_t v = uint32_t{row[x * 2]} << 8 | row[x * 2 + 1];
                out[0] = static_cast<uint8_t>(((v >> 10) & 31) * 255 / 31);
                out[1] = static_cast<uint8_t>(((v >> 5) & 31) * 255 / 31);
                out[2] = static_cast<uint8_t>((v & 31) * 255 / 31);
                out[3] = 255;
            } else {
                const uint8_t* p = row + x * 4;
                // Byte 0 is alpha, or ignored without alpha, and R, G, B follow. Clamping each
                // channel to alpha keeps the premultiplied rule that colour never exceeds alpha.
                const uint8_t a = withAlpha ? p[0] : 255;
                out[0] = std::min(p[1], a);
                out[1] = std::min(p[2], a);
                out[2] = std::min(p[3], a);
                out[3] = a;
            }
        }
    }
    return bitmap;
}

FillStyle ReadFillStyle(BitReader& in, int shapeVersion) {
    FillStyle fill;
    const uint8_t type = in.U8();
    if (type == 0x00) {
        // Shapes of version 3 and up give RGBA colours, and older ones give RGB, which ReadRgb
        // returns as an Rgba.
        fill.colour = shapeVersion >= 3 ? in.ReadRgba() : in.ReadRgb();
    } else if (type == 0x10 || type == 0x12 || type == 0x13) {
        fill.kind = type == 0x10 ? FillKind::Linear : type == 0x12 ? FillKind::Radial : FillKind::Focal;
        fill.matrix = in.ReadMatrix();
        const uint8_t head = in.U8();
        // The top two bits choose the spread, and the low four bits give up to 15 stops.
        const int spread = head >> 6;
        fill.spread = spread == 1 ? Spread::Reflect : spread == 2 ? Spread::Repeat : Spread::Pad;
        const int count = head & 15;
        for (int i = 0; i < count; ++i) {
            GradientStop stop;
            stop.ratio = in.U8();
            stop.colour = shapeVersion >= 3 ? in.ReadRgba() : in.ReadRgb();
            fill.stops.push_back(stop);
        }
        if (type == 0x13) fill.focal = std::clamp(in.Fixed8(), -1.0, 1.0);
    } else if (type >= 0x40 && type <= 0x43) {
        fill.kind = FillKind::Bitmap;
        // This is a character id; the bitmap itself is looked up when drawing.
        fill.bitmap = in.U16();
        fill.matrix = in.ReadMatrix();
        // Types 0x40 and 0x42 repeat, and 0x40 and 0x41 smooth.
        fill.repeat = type == 0x40 || type == 0x42;
        // Older movies (before version 8) smooth every bitmap.
        fill.smooth = type == 0x40 || type == 0x41;
    } else {
        fill.colour = {0, 0, 0, 0};  // an unknown kind draws nothing
    }
    return fill;
}

void ReadStyles(BitReader& in, int shapeVersion, ShapeLayer& layer) {
    // From version 2 on, a first byte of 0xFF is followed by a 16-bit count.
    const uint16_t fills = in.Count(shapeVersion >= 2);
    // The loop stops at an overrun, so a cut tag does not add styles made of zeros.
    for (uint16_t i = 0; i < fills && !in.Overrun(); ++i) layer.fills.push_back(ReadFillStyle(in, shapeVersion));
    const uint16_t lines = in.Count(shapeVersion >= 2);
    for (uint16_t i = 0; i < lines && !in.Overrun(); ++i) {
        LineStyle line;
        line.width = in.U16();
        // A version 4 line has two flag bytes, of which only the first is used: its join bits, and
        // the bit saying a fill style replaces the colour.
        if (shapeVersion == 4) {
            const uint8_t first = in.U8();
            in.U8();
            const int join = (first >> 4) & 3;
            const bool hasFill = (first >> 3) & 1;
            if (join == 2) in.U16();  // the miter limit
            if (hasFill) {
                // A line filled with a gradient or bitmap is drawn in its
                // first colour.
                const FillStyle fill = ReadFillStyle(in, shapeVersion);
                // A gradient line takes its first stop's colour, or grey if it has no stops.
                line.colour = fill.kind == FillKind::Solid ? fill.colour
                              : fill.stops.empty()         ? Rgba{128, 128, 128, 255}
                                                           : fill.stops.front().colour;
            } else {
                line.colour = in.ReadRgba();
            }
        } else {
            line.colour = shapeVersion >= 3 ? in.ReadRgba() : in.ReadRgb();
        }
        layer.lines.push_back(line);
    }
}

// The edge records of a shape into its last layer: the numbers of bits
// of fill and line indices, then records until the end record. A new style
// list (only with `styles`) starts a layer. Edges with no fill or line are
// left out unless `keepAll` (a morph pairs its edges by their order).
void ReadEdgeRecords(BitReader& in, int shapeVersion, Shape& shape, bool styles, bool keepAll) {
    // Callers must have added a layer before this call, since edges go into shape.layers.back().
    in.Align();
    int fillBits = static_cast<int>(in.UB(4)), lineBits = static_cast<int>(in.UB(4));
    int32_t x = 0, y = 0;
    uint16_t fill0 = 0, fill1 = 0, line = 0;
    while (!in.Overrun()) {
        // A leading 0 bit marks a style change or the end, and a 1 marks an edge.
        if (in.UB(1) == 0) {
            const bool newStyles = in.UB(1), lineStyle = in.UB(1), fillStyle1 = in.UB(1), fillStyle0 = in.UB(1),
                       moveTo = in.UB(1);
            // A record with all five flags clear is the end record.
            if (!newStyles && !lineStyle && !fillStyle1 && !fillStyle0 && !moveTo) break;
            if (moveTo) {
                const int bits = static_cast<int>(in.UB(5));
                // A move sets an absolute position rather than adding to the current one.
                x = in.SB(bits);
                y = in.SB(bits);
            }
            // Indices start again because they refer to the new layer's style lists.
            if (newStyles && styles) fill0 = fill1 = line = 0;
            if (fillStyle0) fill0 = static_cast<uint16_t>(in.UB(fillBits));
            if (fillStyle1) fill1 = static_cast<uint16_t>(in.UB(fillBits));
            if (lineStyle) line = static_cast<uint16_t>(in.UB(lineBits));
            if (newStyles && styles) {
                // The edges that follow go into this new layer, with their own bit widths read
                // next.
                shape.layers.emplace_back();
                ReadStyles(in, shapeVersion, shape.layers.back());
                in.Align();
                fillBits = static_cast<int>(in.UB(4));
                lineBits = static_cast<int>(in.UB(4));
            } else if (newStyles) {
                break;  // not allowed here
            }
            continue;
        }
        Edge edge;
        edge.x0 = x;
        edge.y0 = y;
        const bool straight = in.UB(1);
        // The stored count is two less than the field width, so 0 means 2-bit fields.
        const int bits = static_cast<int>(in.UB(4)) + 2;
        if (straight) {
            // A general line carries both deltas. Otherwise one more bit picks a vertical line (1)
            // or a horizontal one (0).
            if (in.UB(1)) {
                x += in.SB(bits);
                y += in.SB(bits);
            } else if (in.UB(1)) {
                y += in.SB(bits);
            } else {
                x += in.SB(bits);
            }
        } else {
            edge.curved = true;
            // The control point is relative to the start and the anchor is relative to the control
            // point. From (0,0) with deltas 10,0 and 10,5, the control is (10,0) and the end is
            // (20,5).
            edge.cx = x + in.SB(bits);
            edge.cy = y + in.SB(bits);
            x = edge.cx + in.SB(bits);
            y = edge.cy + in.SB(bits);
        }
        edge.x1 = x;
        edge.y1 = y;
        edge.fill0 = fill0;
        edge.fill1 = fill1;
        edge.line = line;
        // An edge cut short by the end of the data is dropped.
        if (in.Overrun()) break;
        if (keepAll || fill0 || fill1 || line) shape.layers.back().edges.push_back(edge);
    }
}

std::shared_ptr<Shape> ReadShape(BitReader& in, int shapeVersion) {
    auto shape = std::make_shared<Shape>();
    shape->bounds = in.ReadRect();
    if (shapeVersion == 4) {
        in.ReadRect();  // the edges' bounds
        // In the flag byte, the bit of value 4 selects non-zero winding.
        shape->nonZero = (in.U8() & 4) != 0;
    }
    shape->layers.emplace_back();
    ReadStyles(in, shapeVersion, shape->layers.back());
    ReadEdgeRecords(in, shapeVersion, *shape, true, false);
    return shape;
}

// A morph's fill style: the start's and the end's.
void ReadMorphFill(BitReader& in, FillStyle& start, FillStyle& end) {
    const uint8_t type = in.U8();
    if (type == 0x00) {
        start.colour = in.ReadRgba();
        end.colour = in.ReadRgba();
    } else if (type == 0x10 || type == 0x12 || type == 0x13) {
        start.kind = end.kind = type == 0x10 ? FillKind::Linear : type == 0x12 ? FillKind::Radial : FillKind::Focal;
        start.matrix = in.ReadMatrix();
        end.matrix = in.ReadMatrix();
        const uint8_t head = in.U8();
        const int spread = head >> 6;
        start.spread = end.spread = spread == 1 ? Spread::Reflect : spread == 2 ? Spread::Repeat : Spread::Pad;
        for (int i = 0, count = head & 15; i < count; ++i) {
            GradientStop a, b;
            a.ratio = in.U8();
            a.colour = in.ReadRgba();
            b.ratio = in.U8();
            b.colour = in.ReadRgba();
            start.stops.push_back(a);
            end.stops.push_back(b);
        }
        if (type == 0x13) {
            start.focal = std::clamp(in.Fixed8(), -1.0, 1.0);
            end.focal = std::clamp(in.Fixed8(), -1.0, 1.0);
        }
    } else if (type >= 0x40 && type <= 0x43) {
        start.kind = end.kind = FillKind::Bitmap;
        start.bitmap = end.bitmap = in.U16();
        start.matrix = in.ReadMatrix();
        end.matrix = in.ReadMatrix();
        start.repeat = end.repeat = type == 0x40 || type == 0x42;
        start.smooth = end.smooth = type == 0x40 || type == 0x41;
    } else {
        start.colour = end.colour = {0, 0, 0, 0};
    }
}

std::shared_ptr<MorphShape> ReadMorph(BitReader& in, bool second) {
    auto morph = std::make_shared<MorphShape>();
    // These rectangles are skipped; the second version has two more and a flag byte.
    in.ReadRect();
    in.ReadRect();
    if (second) {
        in.ReadRect();
        in.ReadRect();
        in.U8();
    }
    const uint32_t offset = in.U32();
    // The offset counts from just after the 32-bit field to where the end edges begin.
    const size_t endAt = in.Position() + offset;
    const uint16_t fills = in.Count(true);
    for (uint16_t i = 0; i < fills && !in.Overrun(); ++i) {
        FillStyle a, b;
        ReadMorphFill(in, a, b);
        morph->startFills.push_back(a);
        morph->endFills.push_back(b);
    }
    const uint16_t lines = in.Count(true);
    for (uint16_t i = 0; i < lines && !in.Overrun(); ++i) {
        LineStyle a, b;
        a.width = in.U16();
        b.width = in.U16();
        if (second) {
            const uint8_t first = in.U8();
            in.U8();
            if (((first >> 4) & 3) == 2) in.U16();
            if (first & 0x08) {
                FillStyle fa, fb;
                ReadMorphFill(in, fa, fb);
                // A gradient or bitmap line takes the first stop's colour, or a default Rgba if
                // there is none.
                a.colour = fa.kind == FillKind::Solid ? fa.colour : fa.stops.empty() ? Rgba{} : fa.stops.front().colour;
                b.colour = fb.kind == FillKind::Solid ? fb.colour : fb.stops.empty() ? Rgba{} : fb.stops.front().colour;
            } else {
                a.colour = in.ReadRgba();
                b.colour = in.ReadRgba();
            }
        } else {
            a.colour = in.ReadRgba();
            b.colour = in.ReadRgba();
        }
        morph->startLines.push_back(a);
        morph->endLines.push_back(b);
    }
    Shape start, end;
    start.layers.emplace_back();
    // With styles false, the version only matters for reading styles, which this call never does;
    // keepAll keeps every edge so that the start and end edges pair by index.
    ReadEdgeRecords(in, 3, start, false, true);
    in.Align();
    // This only skips forward: if the start edges ran past the offset, the end edges are read from
    // where they stopped.
    if (endAt > in.Position()) in.Skip(endAt - in.Position());
    end.layers.emplace_back();
    ReadEdgeRecords(in, 3, end, false, true);
    morph->start = std::move(start.layers.front().edges);
    morph->end = std::move(end.layers.front().edges);
    return morph;
}

// A font's glyphs: their shapes, drawn with fill 1, in the font's em square
// (1024 units; DefineFont3's in twentieths of that).
struct Font {
    std::vector<Shape> glyphs;
    double emSquare = 1024;
};

void ReadGlyphs(std::span<const uint8_t> body, const std::vector<uint32_t>& offsets, size_t base, size_t end,
                Font& font) {
    for (size_t i = 0; i < offsets.size(); ++i) {
        const size_t from = base + offsets[i];
        // Offsets are relative to `base`, and a glyph ends where the next one starts, or at `end`.
        const size_t to = i + 1 < offsets.size() ? base + offsets[i + 1] : end;
        Shape glyph;
        glyph.layers.emplace_back();
        // A default fill at index 1 gives the glyph's fill-1 edges a style to point at.
        glyph.layers.back().fills.push_back(FillStyle{});
        // An empty slice or one out of range leaves the glyph empty, which keeps the glyph indices
        // in line.
        if (from < to && to <= body.size()) {
            BitReader g(body.subspan(from, to - from));
            ReadEdgeRecords(g, 1, glyph, false, false);
        }
        font.glyphs.push_back(std::move(glyph));
    }
}

Font ReadFont(std::span<const uint8_t> body, int code) {
    Font font;
    BitReader in(body);
    in.U16();  // the id, read by the caller
    std::vector<uint32_t> offsets;
    if (code == 10) {  // DefineFont: a table of offsets, the first telling its length
        const size_t base = in.Position();
        const uint16_t first = in.U16();
        offsets.push_back(first);
        // The first offset is also the table's length in bytes, so it gives the glyph count: a
        // first offset of 20 means 10 glyphs.
        for (size_t i = 1; i < first / 2u && !in.Overrun(); ++i) offsets.push_back(in.U16());
        ReadGlyphs(body, offsets, base, body.size(), font);
        return font;
    }
    const uint8_t flags = in.U8();
    in.U8();  // language
    // The name's length comes first, then the name, which is skipped.
    in.Skip(in.U8());  // the name
    const uint16_t count = in.U16();
    const bool wide = flags & 0x08;
    const size_t base = in.Position();
    for (uint16_t i = 0; i < count && !in.Overrun(); ++i) offsets.push_back(wide ? in.U32() : in.U16());
    // The code table's offset marks where the last glyph ends; it is read only when there are
    // glyphs.
    const uint32_t codeTable = count ? (wide ? in.U32() : in.U16()) : 0;
    if (in.Overrun()) return font;
    ReadGlyphs(body, offsets, base, std::min(body.size(), base + codeTable), font);
    // DefineFont3 glyphs are in twentieths, so its em square is 20480.
    if (code == 75) font.emSquare = 1024 * 20;
    return font;
}

// A text's glyphs laid out as one shape, a layer for each colour.
std::shared_ptr<Shape> ReadText(BitReader& in, bool withAlpha, const std::map<uint16_t, Font>& fonts) {
    auto shape = std::make_shared<Shape>();
    shape->bounds = in.ReadRect();
    const Matrix matrix = in.ReadMatrix();
    // These are the bit widths of each glyph entry's index and advance.
    const int glyphBits = in.U8(), advanceBits = in.U8();
    const Font* font = nullptr;
    Rgba colour{0, 0, 0, 255};
    double x = 0, y = 0, height = 240;
    while (!in.Overrun()) {
        const uint8_t flags = in.U8();
        if (flags == 0) break;
        if (flags & 0x08) {
            const auto found = fonts.find(in.U16());
            // An unknown font id leaves the font unset, so glyphs are skipped but their advances
            // still move the pen.
            font = found == fonts.end() ? nullptr : &found->second;
        }
        if (flags & 0x04) colour = withAlpha ? in.ReadRgba() : in.ReadRgb();
        if (flags & 0x01) x = in.S16();
        if (flags & 0x02) y = in.S16();
        // The height is present only with a font change, and it comes after the colour and
        // offsets.
        if (flags & 0x08) height = in.U16();
        const uint8_t count = in.U8();
        ShapeLayer layer;
        FillStyle fill;
        fill.colour = colour;
        layer.fills.push_back(fill);
        for (uint8_t i = 0; i < count && !in.Overrun(); ++i) {
            const uint32_t index = in.UB(glyphBits);
            const int32_t advance = in.SB(advanceBits);
            if (font && index < font->glyphs.size()) {
                // The em is scaled to the text height: a height of 240 on a 1024 em is 0.234375,
                // so a glyph point at x=1024 and pen x=100 lands at 340 before the text matrix.
                const double scale = height / font->emSquare;
                const Matrix place = matrix * Matrix{scale, 0, 0, scale, x, y};
                for (const ShapeLayer& glyphLayer : font->glyphs[index].layers) {
                    for (Edge e : glyphLayer.edges) {
                        double px, py;
                        const auto at = [&](int32_t& ex, int32_t& ey) {
                            place.Apply(ex, ey, px, py);
                            ex = static_cast<int32_t>(std::lround(px));
                            ey = static_cast<int32_t>(std::lround(py));
                        };
                        at(e.x0, e.y0);
                        at(e.cx, e.cy);
                        at(e.x1, e.y1);
                        // Any fill becomes index 1, the layer's single fill in the record colour,
                        // and glyph lines are dropped.
                        e.fill0 = e.fill0 ? 1 : 0;
                        e.fill1 = e.fill1 ? 1 : 0;
                        e.line = 0;
                        layer.edges.push_back(e);
                    }
                }
            }
            x += advance;
        }
        // Glyph entries are packed in bits, and the next record starts on a byte.
        in.Align();
        // Each text record becomes its own layer, even when it has the same colour as the one
        // before.
        shape->layers.push_back(std::move(layer));
    }
    shape->nonZero = true;  // glyph outlines wind; overlapping ones stay filled
    return shape;
}

// A button as a one-frame sprite of its up state.
std::shared_ptr<Timeline> ReadButton(BitReader& in, bool second) {
    auto button = std::make_shared<Timeline>();
    button->frames.emplace_back();
    if (second) {
        // A flag byte and the 16-bit actions offset are skipped.
        in.U8();
        in.U16();  // the actions' offset
    }
    while (!in.Overrun()) {
        const uint8_t flags = in.U8();
        if (flags == 0) break;
        Placement place;
        place.character = in.U16();
        place.depth = in.U16();
        place.hasMatrix = true;
        place.matrix = in.ReadMatrix();
        if (second) {
            place.hasColour = true;
            place.colour = in.ReadColourTransform(true);
        }
        if (in.Overrun()) break;
        // Only records with bit 0x01 set are placed; the others are read only to keep the reader
        // in step.
        if (flags & 0x01) button->frames.front().placements.push_back(place);
        if (second && (flags & 0x30)) break;  // filters or a blend mode follow: the rest is not read
    }
    return button;
}

std::string ReadString(BitReader& in) {
    std::string text;
    // The string ends at a zero byte, or at the end of the data if there is none.
    while (!in.AtEnd()) {
        const char c = static_cast<char>(in.U8());
        if (c == 0) break;
        text += c;
    }
    return text;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The actions of a DoAction tag that decide which frame shows next.
void ReadActions(BitReader& in, std::vector<Action>& actions) {
    // The constant pool that later pushes index into.
    std::vector<std::string> constants;
    // The last value pushed: a number, or a string.
    bool pushedNumber = false;
    double number = 0;
    std::string text;
    while (!in.AtEnd() && !in.Overrun()) {
        const uint8_t code = in.U8();
        if (code == 0) break;
        std::span<const uint8_t> data;
        // Codes of 0x80 and up carry a 16-bit length and a payload, which is always skipped so
        // that the stream stays in step even for actions that are ignored.
        if (code >= 0x80) {
            const uint16_t length = in.U16();
            const auto rest = in.Rest();
            // The payload is clamped to the bytes that remain.
            data = rest.first(std::min<size_t>(length, rest.size()));
            in.Skip(length);
        }
        BitReader a(data);
        Action action;
        switch (code) {
            case 0x07: action.kind = Action::Kind::Stop; break;
            case 0x06: action.kind = Action::Kind::Play; break;
            case 0x04: action.kind = Action::Kind::NextFrame; break;
            case 0x05: action.kind = Action::Kind::PrevFrame; break;
            case 0x81:
                action.kind = Action::Kind::GotoFrame;
                action.frame = a.U16();
                break;
            case 0x8C:
                action.kind = Action::Kind::GotoLabel;
                // Labels are lowercased here and in ReadTags, so they match regardless of case.
                action.text = Lower(ReadString(a));
                break;
            case 0x8B:
                action.kind = Action::Kind::SetTarget;
                action.text = ReadString(a);
                break;
            case 0x88: {
                // A new pool replaces the old one.
                constants.clear();
                for (uint16_t i = 0, count = a.U16(); i < count && !a.AtEnd(); ++i) constants.push_back(ReadString(a));
                continue;
            }
            case 0x96:
                // A push can hold several values, but only the last one is kept.
                while (!a.AtEnd() && !a.Overrun()) {
                    const uint8_t type = a.U8();
                    pushedNumber = true;
                    if (type == 0) pushedNumber = false, text = ReadString(a);
                    else if (type == 1) {
                        const uint32_t bits = a.U32();
                        float f;
                        std::memcpy(&f, &bits, 4);
                        // The 32-bit pattern is reinterpreted as a float.
                        number = f;
                    } else if (type == 6) {
                        const uint64_t high = a.U32(), low = a.U32();  // stored high word first
                        const uint64_t bits = high << 32 | low;
                        std::memcpy(&number, &bits, 8);
                    } else if (type == 7) number = static_cast<int32_t>(a.U32());
                    else if (type == 8 || type == 9) {
                        // Type 8 has a one-byte pool index and type 9 a two-byte one; an index
                        // outside the pool gives an empty string.
                        const size_t index = type == 8 ? a.U8() : a.U16();
                        pushedNumber = false;
                        text = index < constants.size() ? constants[index] : std::string();
                    } else if (type == 4 || type == 5) a.U8(), pushedNumber = false, text.clear();
                    else pushedNumber = false, text.clear();  // null, undefined
                }
                continue;
            case 0x9F: {
                const uint8_t flags = a.U8();
                const uint16_t bias = (flags & 0x02) ? a.U16() : 0;
                action.play = (flags & 0x01) ? 1 : 0;
                char* end = nullptr;
                // A string that parses wholly as a number is used as a frame, so "12" is a frame
                // and "12abc" is a label.
                const double asNumber = pushedNumber ? number : std::strtod(text.c_str(), &end);
                if (pushedNumber || (end && *end == 0 && !text.empty())) {
                    // Frames outside 1 to 65535 drop the action.
                    if (!(asNumber >= 1 && asNumber < 65536)) continue;
                    action.kind = Action::Kind::GotoFrame;
                    // Frame numbers are 1-based, so "3" with a bias of 0 goes to frame 2.
                    action.frame = static_cast<uint32_t>(asNumber) - 1 + bias;
                } else {
                    action.kind = Action::Kind::GotoLabel;
                    action.text = Lower(text);
                }
                break;
            }
            default:
                continue;  // not a frame action
        }
        actions.push_back(std::move(action));
    }
}

Placement ReadPlaceObject(BitReader& in, int code) {
    Placement place;
    if (code == kPlaceObject) {
        place.character = in.U16();
        place.depth = in.U16();
        place.hasMatrix = true;
        place.matrix = in.ReadMatrix();
        // A PlaceObject has a colour transform only if bytes remain after the matrix.
        if (!in.AtEnd()) {
            place.hasColour = true;
            place.colour = in.ReadColourTransform(false);
        }
        return place;
    }
    const uint8_t flags = in.U8();
    // Only PlaceObject3 has the second flag byte.
    const uint8_t flags2 = code == kPlaceObject3 ? in.U8() : 0;
    place.depth = in.U16();
    place.move = flags & 0x01;
    const bool hasCharacter = flags & 0x02, hasImage = flags2 & 0x10, hasClassName = flags2 & 0x08;
    // The class name is read and discarded. The fields follow the flag bits in order, and later
    // ones (filters, blend modes) are not read.
    if (hasClassName || (hasImage && !hasCharacter)) ReadString(in);  // the class name
    if (hasCharacter) place.character = in.U16();
    if (flags & 0x04) {
        place.hasMatrix = true;
        place.matrix = in.ReadMatrix();
    }
    if (flags & 0x08) {
        place.hasColour = true;
        place.colour = in.ReadColourTransform(true);
    }
    if (flags & 0x10) {
        place.hasRatio = true;
        place.ratio = in.U16();
    }
    if (flags & 0x20) place.name = ReadString(in);
    if (flags & 0x40) {
        place.hasClipDepth = true;
        place.clipDepth = in.U16();
    }
    return place;
}

// Reads tags into the dictionary and a timeline (the main one, or a
// sprite's, whose tags hold no definitions).
void ReadTags(std::span<const uint8_t> data, Movie& movie, Timeline& timeline, bool isSprite,
              std::map<uint16_t, Font>& fonts) {
    BitReader in(data);
    std::vector<uint8_t> tables;
    // The budget is per call, and only the top-level call decodes bitmaps.
    int64_t bitmapBudget = kMaxMoviePixels;
    Frame frame;
    const auto define = [&](uint16_t id, Character character) {
        // Each definition is tagged with the number of frames shown so far, which is what Find
        // compares against.
        movie.Define(id, std::move(character), timeline.frames.size());
    };
    while (!in.AtEnd()) {
        // The top ten bits give the code and the low six the length, where 0x3F means a 32-bit
        // length follows. A header of 0x0040 is code 1 with length 0, a ShowFrame.
        const uint16_t header = in.U16();
        const int code = header >> 6;
        size_t length = header & 0x3F;
        if (length == 0x3F) length = in.U32();
        if (in.Overrun() || code == kEnd) break;
        const auto rest = in.Rest();
        if (length > rest.size()) break;  // a tag cut short
        const auto body = rest.first(length);
        // The outer reader moves past the whole body first, so a tag read that stops short or runs
        // long never shifts the next tag.
        in.Skip(length);
        BitReader tag(body);
        switch (code) {
            case kShowFrame:
                timeline.frames.push_back(std::move(frame));
                frame = {};
                break;
            case kPlaceObject:
            case kPlaceObject2:
            case kPlaceObject3: {
                Placement place = ReadPlaceObject(tag, code);
                // PlaceObject2 and PlaceObject3 are dropped if cut short, but a PlaceObject is
                // kept.
                if (!tag.Overrun() || code == kPlaceObject) frame.placements.push_back(place);
                break;
            }
            case kRemoveObject:
            case kRemoveObject2: {
                Placement remove;
                remove.kind = Placement::Kind::Remove;
                if (code == kRemoveObject) tag.U16();
                remove.depth = tag.U16();
                if (!tag.Overrun()) frame.placements.push_back(remove);
                break;
            }
            case kDoAction:
                ReadActions(tag, frame.actions);
                break;
            case kFrameLabel:
                // The label names the frame being built. For a repeated label, emplace keeps the
                // first.
                timeline.labels.emplace(Lower(ReadString(tag)), timeline.frames.size());
                break;
            default:
                break;
        }
        // Definitions and movie-wide settings are read only at the top level.
        if (isSprite) continue;
        switch (code) {
            case kSetBackgroundColor:
                movie.background = tag.ReadRgb();
                break;
            case kFileAttributes:
                movie.actionScript3 = (tag.U8() & 0x08) != 0;
                break;
            case kDefineShape:
            case kDefineShape2:
            case kDefineShape3:
            case kDefineShape4: {
                const uint16_t id = tag.U16();
                const int version = code == kDefineShape ? 1 : code == kDefineShape2 ? 2 : code == kDefineShape3 ? 3 : 4;
                Character character;
                character.shape = ReadShape(tag, version);
                define(id, std::move(character));
                break;
            }
            case kDefineMorphShape:
            case kDefineMorphShape2: {
                const uint16_t id = tag.U16();
                Character character;
                character.kind = Character::Kind::Morph;
                character.morph = ReadMorph(tag, code == kDefineMorphShape2);
                define(id, std::move(character));
                break;
            }
            case kDefineFont:
            case kDefineFont2:
            case kDefineFont3:
                // The whole body is passed because ReadFont works from offsets within it. A text
                // sees only fonts defined before it, and a later font with the same id replaces
                // the earlier one.
                fonts[tag.U16()] = ReadFont(body, code);
                break;
            case kDefineText:
            case kDefineText2: {
                const uint16_t id = tag.U16();
                Character character;
                character.shape = ReadText(tag, code == kDefineText2, fonts);
                define(id, std::move(character));
                break;
            }
            case kDefineButton:
            case kDefineButton2: {
                const uint16_t id = tag.U16();
                Character character;
                character.kind = Character::Kind::Sprite;
                character.sprite = ReadButton(tag, code == kDefineButton2);
                define(id, std::move(character));
                break;
            }
            case kJpegTables:
                // The most recent tables apply to every later DefineBits.
                tables.assign(body.begin(), body.end());
                break;
            case kDefineBits:
            case kDefineBitsJpeg2:
            case kDefineBitsJpeg3:
            case kDefineBitsJpeg4: {
                const uint16_t id = tag.U16();
                std::span<const uint8_t> jpeg = tag.Rest(), alpha;
                if (code == kDefineBitsJpeg3 || code == kDefineBitsJpeg4) {
                    // The offset is the JPEG's length, and what follows it is the alpha plane.
                    const uint32_t offset = tag.U32();
                    if (code == kDefineBitsJpeg4) tag.U16();  // deblocking
                    const auto image = tag.Rest();
                    jpeg = image.first(std::min<size_t>(offset, image.size()));
                    alpha = image.subspan(jpeg.size());
                }
                std::vector<uint8_t> merged;
                if (code == kDefineBits && !tables.empty()) {
                    merged = ::swf::MergeJpegTables(tables, jpeg);
                    jpeg = merged;
                }
                Character character;
                character.kind = Character::Kind::Bitmap;
                character.bitmap = DecodeJpeg(jpeg, alpha, bitmapBudget);
                // A bitmap that fails to decode defines nothing under its id.
                if (character.bitmap) define(id, std::move(character));
                break;
            }
            case kDefineBitsLossless:
            case kDefineBitsLossless2: {
                const uint16_t id = tag.U16();
                Character character;
                character.kind = Character::Kind::Bitmap;
                character.bitmap = DecodeLossless(tag, code == kDefineBitsLossless2, bitmapBudget);
                if (character.bitmap) define(id, std::move(character));
                break;
            }
            case kDefineSprite: {
                const uint16_t id = tag.U16();
                tag.U16();  // its frame count; the frames are counted as read
                auto sprite = std::make_shared<Timeline>();
                // The sprite's tags are read as a sprite, so they only fill its frames, labels and
                // actions.
                ReadTags(tag.Rest(), movie, *sprite, true, fonts);
                Character character;
                character.kind = Character::Kind::Sprite;
                character.sprite = std::move(sprite);
                define(id, std::move(character));
                break;
            }
            default:
                break;
        }
    }
    // Placements after the last shown frame still show, as a player shows
    // them when the timeline stops there.
    if (!frame.placements.empty() || !frame.actions.empty()) timeline.frames.push_back(std::move(frame));
}

// Linear blend: t=0 gives a, and t=1 gives b.
double Mix(double a, double b, double t) { return a + (b - a) * t; }

// Rounds to the nearest value: 0 and 255 at t=0.5 give 127.5, which rounds to 128.
uint8_t MixByte(uint8_t a, uint8_t b, double t) { return static_cast<uint8_t>(std::lround(Mix(a, b, t))); }

Rgba MixColour(Rgba a, Rgba b, double t) {
    return {MixByte(a.r, b.r, t), MixByte(a.g, b.g, t), MixByte(a.b, b.b, t), MixByte(a.a, b.a, t)};
}

Matrix MixMatrix(const Matrix& a, const Matrix& b, double t) {
    return {Mix(a.a, b.a, t), Mix(a.b, b.b, t), Mix(a.c, b.c, t), Mix(a.d, b.d, t), Mix(a.tx, b.tx, t), Mix(a.ty, b.ty, t)};
}

}  // namespace

void Movie::Define(uint16_t id, Character character, size_t frame) {
    auto& definitions = m_dictionary[id];
    // Definitions for an id are kept in call order. A second definition in the same frame replaces
    // the earlier one.
    if (!definitions.empty() && definitions.back().first == frame) definitions.back().second = std::move(character);
    else definitions.emplace_back(frame, std::move(character));
}

const Character* Movie::Find(uint16_t id, size_t frame) const {
    const auto found = m_dictionary.find(id);
    if (found == m_dictionary.end()) return nullptr;
    // The last definition made by the frame; before the first, the first.
    const auto& definitions = found->second;
    // With definitions at frames 0 and 5, asking for frame 3 gives the first and asking for 5
    // gives the second.
    const Character* character = &definitions.front().second;
    for (const auto& [from, definition] : definitions) {
        if (from > frame) break;
        character = &definition;
    }
    return character;
}

Shape MorphShape::At(uint16_t ratio) const {
    // A ratio of 0 is the start shape and 65535 is the end shape.
    const double t = ratio / 65535.0;
    Shape shape;
    ShapeLayer& layer = shape.layers.emplace_back();
    // Styles pair up to the shorter list. Kind, bitmap and spread come from the start style.
    for (size_t i = 0; i < startFills.size() && i < endFills.size(); ++i) {
        FillStyle fill = startFills[i];
        const FillStyle& to = endFills[i];
        fill.colour = MixColour(fill.colour, to.colour, t);
        fill.matrix = MixMatrix(fill.matrix, to.matrix, t);
        fill.focal = Mix(fill.focal, to.focal, t);
        for (size_t k = 0; k < fill.stops.size() && k < to.stops.size(); ++k) {
            fill.stops[k].ratio = MixByte(fill.stops[k].ratio, to.stops[k].ratio, t);
            fill.stops[k].colour = MixColour(fill.stops[k].colour, to.stops[k].colour, t);
        }
        layer.fills.push_back(std::move(fill));
    }
    for (size_t i = 0; i < startLines.size() && i < endLines.size(); ++i) {
        LineStyle line;
        line.width = static_cast<uint16_t>(std::lround(Mix(startLines[i].width, endLines[i].width, t)));
        line.colour = MixColour(startLines[i].colour, endLines[i].colour, t);
        layer.lines.push_back(line);
    }
    // Edges pair one to one; a straight edge paired with a curve is a curve
    // whose control point is its middle.
    const bool paired = start.size() == end.size();
    for (size_t i = 0; i < start.size(); ++i) {
        Edge e = start[i];
        if (paired) {
            Edge a = start[i], b = end[i];
            for (Edge* edge : {&a, &b}) {
                if (!edge->curved) {
                    // A straight edge from (0,0) to (10,4) gets the control point (5,2).
                    edge->cx = (edge->x0 + edge->x1) / 2;
                    edge->cy = (edge->y0 + edge->y1) / 2;
                }
            }
            const auto mix = [&](int32_t p, int32_t q) { return static_cast<int32_t>(std::lround(Mix(p, q, t))); };
            e.x0 = mix(a.x0, b.x0);
            e.y0 = mix(a.y0, b.y0);
            e.cx = mix(a.cx, b.cx);
            e.cy = mix(a.cy, b.cy);
            e.x1 = mix(a.x1, b.x1);
            e.y1 = mix(a.y1, b.y1);
            e.curved = a.curved || b.curved;
        }
        // Edges with no style are dropped only after pairing, so indices stay aligned during
        // pairing.
        if (e.fill0 || e.fill1 || e.line) layer.edges.push_back(e);
    }
    return shape;
}

void ReadDisplayTags(std::span<const uint8_t> body, Movie& movie) {
    BitReader in(body);
    movie.stage = in.ReadRect();
    in.Align();
    // The frame rate is 8.8 fixed point: 0x1800 gives 24.0.
    const double rate = in.U16() / 256.0;
    in.U16();  // the frame count; the frames are counted as read
    // A rate of zero keeps the movie's existing frameRate.
    if (rate > 0) movie.frameRate = rate;
    if (in.Overrun()) return;
    std::map<uint16_t, Font> fonts;
    // Tags begin right after the header fields.
    ReadTags(body.subspan(in.Position()), movie, movie.main, false, fonts);
}

bool ReadMovieFile(const std::string& path, Movie& movie, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "the file cannot be read";
        return false;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> body;
    // DecompressMovie sets the version and fills `error` when it fails.
    if (!::swf::DecompressMovie(bytes, body, movie.version, error)) return false;
    // Problems in the tags are not reported: a movie cut short keeps what was read and still
    // returns true.
    ReadDisplayTags(body, movie);
    return true;
}

}  // namespace velmora::swf
