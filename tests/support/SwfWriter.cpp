/*
 * Builds SWF movie bytes for tests from the bottom up. BitWriter packs values most significant bit
 * first into a growing buffer, and every whole-byte field starts on a fresh byte. Fill styles,
 * shape records and placements are encoded into their own writers, and their bytes are appended to
 * the layer above. MovieWriter frames each body as a tag and counts frames, and its Finish wraps
 * everything in the file header. ShapeRecords keeps the pen position because edges are stored as
 * deltas from it.
 */
#include "support/SwfWriter.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace velmora::test::swf {

// m_bits counts the bits already used in the last byte; at 0 a new zero byte is pushed, so
// unwritten bits stay 0. For example, UB(5, 3) on a fresh writer gives 0b10100000.
void BitWriter::UB(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
        if (m_bits == 0) m_bytes.push_back(0);
        if ((value >> i) & 1) m_bytes.back() |= static_cast<uint8_t>(0x80 >> m_bits);
        m_bits = (m_bits + 1) % 8;
    }
}

// Keeps the low `bits` bits of the two's complement value, so -3 in 4 bits becomes 1101. The
// 32-bit case is split off because shifting 1u by 32 is undefined.
void BitWriter::SB(int32_t value, int bits) { UB(static_cast<uint32_t>(value) & ((bits >= 32) ? ~0u : ((1u << bits) - 1)), bits); }

// Only the count is reset: the partial byte is already zero-padded, and the next write starts a
// new byte.
void BitWriter::Align() { m_bits = 0; }

void BitWriter::U8(uint8_t v) {
    Align();
    m_bytes.push_back(v);
}
void BitWriter::U16(uint16_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
}
void BitWriter::U32(uint32_t v) {
    U16(static_cast<uint16_t>(v));
    U16(static_cast<uint16_t>(v >> 16));
}
void BitWriter::Append(const Bytes& bytes) {
    Align();
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
}
void BitWriter::String(const std::string& text) {
    for (char c : text) U8(static_cast<uint8_t>(c));
    U8(0);
}

// Returns the smallest n with -2^(n-1) <= value < 2^(n-1): 0 and -1 need 1, 1 needs 2, and 20000
// needs 16. The 64-bit bounds keep the shift defined.
int SignedBits(int32_t value) {
    int bits = 1;
    while (value < -(int64_t{1} << (bits - 1)) || value >= (int64_t{1} << (bits - 1))) ++bits;
    return bits;
}

// One 5-bit width covers all four values. For (0, 20000, 0, 20000) that width is 16, so the 5 + 64
// bits take 9 bytes.
void BitWriter::Rect(int32_t xMin, int32_t xMax, int32_t yMin, int32_t yMax) {
    Align();
    int bits = 1;
    for (int32_t v : {xMin, xMax, yMin, yMax}) bits = std::max(bits, SignedBits(v));
    UB(static_cast<uint32_t>(bits), 5);
    for (int32_t v : {xMin, xMax, yMin, yMax}) SB(v, bits);
    Align();
}

// The scale and rotate parts appear only when they differ from the identity, in 16.16 fixed point:
// a = 2 becomes 131072, which needs 19 bits. Translation is rounded to whole twips and is always
// written.
void BitWriter::Matrix(const Affine& m) {
    Align();
    const auto fixed = [](double v) { return static_cast<int32_t>(std::lround(v * 65536)); };
    const bool scale = m.a != 1 || m.d != 1, rotate = m.b != 0 || m.c != 0;
    UB(scale, 1);
    if (scale) {
        const int bits = std::max(SignedBits(fixed(m.a)), SignedBits(fixed(m.d)));
        UB(static_cast<uint32_t>(bits), 5);
        SB(fixed(m.a), bits);
        SB(fixed(m.d), bits);
    }
    UB(rotate, 1);
    if (rotate) {
        const int bits = std::max(SignedBits(fixed(m.b)), SignedBits(fixed(m.c)));
        UB(static_cast<uint32_t>(bits), 5);
        SB(fixed(m.b), bits);
        SB(fixed(m.c), bits);
    }
    const auto tx = static_cast<int32_t>(std::lround(m.tx)), ty = static_cast<int32_t>(std::lround(m.ty));
    const int bits = std::max(SignedBits(tx), SignedBits(ty));
    UB(static_cast<uint32_t>(bits), 5);
    SB(tx, bits);
    SB(ty, bits);
    Align();
}

void BitWriter::Rgb(Colour c) {
    U8(c.r);
    U8(c.g);
    U8(c.b);
}
void BitWriter::Rgba(Colour c) {
    Rgb(c);
    U8(c.a);
}

// Both the add and the multiply flag are always set, with one 4-bit width taken over all eight
// values even when alpha is left out.
void BitWriter::ColourTransform(const Tint& t, bool alpha) {
    Align();
    int bits = 1;
    for (int v : {t.mr, t.mg, t.mb, t.ma, t.ar, t.ag, t.ab, t.aa}) bits = std::max(bits, SignedBits(v));
    UB(1, 1);
    UB(1, 1);
    UB(static_cast<uint32_t>(bits), 4);
    for (int v : {t.mr, t.mg, t.mb}) SB(v, bits);
    if (alpha) SB(t.ma, bits);
    for (int v : {t.ar, t.ag, t.ab}) SB(v, bits);
    if (alpha) SB(t.aa, bits);
    Align();
}

Bytes BitWriter::Take() {
    Align();
    return std::move(m_bytes);
}

// Gradient fills share one byte between the spread mode, in the top two bits, and the number of
// stops. Focal points are 8.8 signed fixed point, so 0.5 is stored as 128.
void WriteFill(BitWriter& w, const Fill& fill) {
    w.U8(static_cast<uint8_t>(fill.kind));
    if (fill.kind == Fill::Solid) {
        w.Rgba(fill.colour);
    } else if (fill.kind == Fill::ClippedBitmap || fill.kind == Fill::RepeatingBitmap) {
        w.U16(fill.bitmap);
        w.Matrix(fill.matrix);
    } else {
        w.Matrix(fill.matrix);
        w.U8(static_cast<uint8_t>(fill.spread << 6 | static_cast<int>(fill.stops.size())));
        for (const auto& [ratio, colour] : fill.stops) {
            w.U8(ratio);
            w.Rgba(colour);
        }
        if (fill.kind == Fill::Focal) w.U16(static_cast<uint16_t>(static_cast<int16_t>(std::lround(fill.focal * 256))));
    }
}

namespace {

void WriteStyles(BitWriter& w, const std::vector<Fill>& fills, const std::vector<std::pair<uint16_t, Colour>>& lines) {
    w.U8(static_cast<uint8_t>(fills.size()));
    for (const Fill& fill : fills) WriteFill(w, fill);
    w.U8(static_cast<uint8_t>(lines.size()));
    for (const auto& [width, colour] : lines) {
        w.U16(width);
        w.Rgba(colour);
    }
}

}  // namespace

// Writes a 0 type bit, a clear new-styles flag, then the line, fill1, fill0 and move flags,
// followed only by the fields whose flag is set. With every flag clear these six bits match the
// end record, so at least one flag must be set. The move is absolute and becomes the pen position
// for later edge deltas.
void ShapeRecords::StyleChange(bool move, int32_t x, int32_t y, int fill0, int fill1, int line) {
    m_w.UB(0, 1);
    m_w.UB(0, 1);  // new styles
    m_w.UB(line >= 0, 1);
    m_w.UB(fill1 >= 0, 1);
    m_w.UB(fill0 >= 0, 1);
    m_w.UB(move, 1);
    if (move) {
        const int bits = std::max(SignedBits(x), SignedBits(y));
        m_w.UB(static_cast<uint32_t>(bits), 5);
        m_w.SB(x, bits);
        m_w.SB(y, bits);
        m_x = x;
        m_y = y;
    }
    if (fill0 >= 0) m_w.UB(static_cast<uint32_t>(fill0), m_fillBits);
    if (fill1 >= 0) m_w.UB(static_cast<uint32_t>(fill1), m_fillBits);
    if (line >= 0) m_w.UB(static_cast<uint32_t>(line), m_lineBits);
}

void ShapeRecords::Move(int32_t x, int32_t y, int fill0, int fill1, int line) {
    StyleChange(true, x, y, fill0, fill1, line);
}

void ShapeRecords::Styles(int fill0, int fill1, int line) {
    StyleChange(false, 0, 0, fill0, fill1, line);
}

// The styles are written into their own writer and appended, so the style arrays start on a byte
// boundary. The new index widths then replace the ones StyleChange uses, while Finish still writes
// the first widths.
void ShapeRecords::NewStyles(const std::vector<Fill>& fills, const std::vector<std::pair<uint16_t, Colour>>& lines,
                             int fillBits, int lineBits) {
    m_w.UB(0, 1);
    m_w.UB(1, 1);  // new styles, and nothing else
    m_w.UB(0, 4);
    BitWriter styles;
    WriteStyles(styles, fills, lines);
    m_w.Append(styles.Take());
    m_w.UB(static_cast<uint32_t>(fillBits), 4);
    m_w.UB(static_cast<uint32_t>(lineBits), 4);
    m_fillBits = fillBits;
    m_lineBits = lineBits;
}

// Writes a general straight edge: both deltas, at a width stored minus 2, so the width is at least
// 2. From (0, 0) to (400, 0), dx needs 10 bits and 8 is stored.
void ShapeRecords::Line(int32_t x, int32_t y) {
    const int32_t dx = x - m_x, dy = y - m_y;
    const int bits = std::max({SignedBits(dx), SignedBits(dy), 2});
    m_w.UB(1, 1);
    m_w.UB(1, 1);
    m_w.UB(static_cast<uint32_t>(bits - 2), 4);
    m_w.UB(1, 1);  // a general line
    m_w.SB(dx, bits);
    m_w.SB(dy, bits);
    m_x = x;
    m_y = y;
}

// The control delta is taken from the pen and the anchor delta from the control point; one width
// covers all four.
void ShapeRecords::Curve(int32_t cx, int32_t cy, int32_t x, int32_t y) {
    const int32_t d[4] = {cx - m_x, cy - m_y, x - cx, y - cy};
    int bits = 2;
    for (int32_t v : d) bits = std::max(bits, SignedBits(v));
    m_w.UB(1, 1);
    m_w.UB(0, 1);
    m_w.UB(static_cast<uint32_t>(bits - 2), 4);
    for (int32_t v : d) m_w.SB(v, bits);
    m_x = x;
    m_y = y;
}

// The optional leading byte holds the index widths given to the constructor. m_w is taken, so the
// records are finished once.
Bytes ShapeRecords::Finish(bool withBitCounts) {
    m_w.UB(0, 6);  // the end record
    BitWriter out;
    if (withBitCounts) {
        out.UB(static_cast<uint32_t>(m_firstFillBits), 4);
        out.UB(static_cast<uint32_t>(m_firstLineBits), 4);
    }
    out.Append(m_w.Take());
    return out.Take();
}

Bytes ShapeBody(const std::vector<Fill>& fills, const std::vector<std::pair<uint16_t, Colour>>& lines,
                ShapeRecords& records, int32_t xMin, int32_t xMax, int32_t yMin, int32_t yMax) {
    BitWriter w;
    w.Rect(xMin, xMax, yMin, yMax);
    WriteStyles(w, fills, lines);
    w.Append(records.Finish());
    return w.Take();
}

Bytes Shape4Body(const std::vector<Fill>& fills, const std::vector<std::pair<uint16_t, Colour>>& lines,
                 ShapeRecords& records, bool nonZero) {
    BitWriter w;
    w.Rect(0, 20000, 0, 20000);
    w.Rect(0, 20000, 0, 20000);
    w.U8(nonZero ? 0x04 : 0x00);
    w.U8(static_cast<uint8_t>(fills.size()));
    for (const Fill& fill : fills) WriteFill(w, fill);
    w.U8(static_cast<uint8_t>(lines.size()));
    for (const auto& [width, colour] : lines) {
        w.U16(width);
        w.U8(0);  // round caps and joins, no fill
        w.U8(0);
        w.Rgba(colour);
    }
    w.Append(records.Finish());
    return w.Take();
}

// Frame 0 places the character. Later frames move whatever sits at depth 1 with character 0, which
// PlaceBody then leaves out.
Place Stepped(int frame, uint16_t character, double tx, double ty) {
    Place p;
    p.character = frame == 0 ? character : 0;
    p.move = frame > 0;
    p.hasMatrix = true;
    p.matrix.tx = tx;
    p.matrix.ty = ty;
    return p;
}

Bytes SquareShape(int32_t side, Colour colour) {
    ShapeRecords square(1, 0);
    square.Move(0, 0, 0, 1, 0);
    square.Line(side, 0);
    square.Line(side, side);
    square.Line(0, side);
    square.Line(0, 0);
    Fill fill;
    fill.colour = colour;
    return ShapeBody({fill}, {}, square);
}

MovieWriter::MovieWriter(int widthPixels, int heightPixels, double frameRate, int version)
    : m_width(widthPixels), m_height(heightPixels), m_version(version), m_rate(frameRate) {}

void MovieWriter::Background(Colour c) {
    BitWriter w;
    w.Rgb(c);
    Tag(9, w.Take());
}

// A body shorter than 63 bytes fits its length into the low six bits of the 16-bit header;
// otherwise 0x3F marks a following 32-bit length. ShowFrame's empty body gives 0x0040, and the
// listed codes always take the long form. Every code-1 tag counts as a frame, including one
// written into a writer meant for a sprite.
void MovieWriter::Tag(int code, const Bytes& body) {
    BitWriter w;
    if (body.size() < 0x3F && code != 6 && code != 21 && code != 35 && code != 20 && code != 36) {
        w.U16(static_cast<uint16_t>(code << 6 | static_cast<int>(body.size())));
    } else {
        w.U16(static_cast<uint16_t>(code << 6 | 0x3F));
        w.U32(static_cast<uint32_t>(body.size()));
    }
    w.Append(body);
    const Bytes tag = w.Take();
    m_tags.insert(m_tags.end(), tag.begin(), tag.end());
    if (code == 1) ++m_frames;
}

void MovieWriter::Define(int code, uint16_t id, const Bytes& body) {
    BitWriter w;
    w.U16(id);
    w.Append(body);
    Tag(code, w.Take());
}

// Each pixel is stored alpha first, then its colour premultiplied with truncation, so r = 200 at a
// = 128 becomes 100. A zlib failure throws.
void MovieWriter::Bitmap(uint16_t id, int width, int height, const std::vector<Colour>& pixels) {
    Bytes raw;
    for (const Colour& c : pixels) {
        raw.push_back(c.a);
        raw.push_back(static_cast<uint8_t>(c.r * c.a / 255));
        raw.push_back(static_cast<uint8_t>(c.g * c.a / 255));
        raw.push_back(static_cast<uint8_t>(c.b * c.a / 255));
    }
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes packed(size);
    if (compress(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size())) != Z_OK) throw std::runtime_error("zlib");
    packed.resize(size);
    BitWriter w;
    w.U8(5);
    w.U16(static_cast<uint16_t>(width));
    w.U16(static_cast<uint16_t>(height));
    w.Append(packed);
    Define(36, id, w.Take());
}

// Each optional field has a flag bit, and the fields follow in flag order. A zero character, a
// negative ratio or clip depth and an empty name are left out.
Bytes MovieWriter::PlaceBody(const Place& p) {
    BitWriter w;
    uint8_t flags = 0;
    if (p.move) flags |= 0x01;
    if (p.character) flags |= 0x02;
    if (p.hasMatrix) flags |= 0x04;
    if (p.hasTint) flags |= 0x08;
    if (p.ratio >= 0) flags |= 0x10;
    if (!p.name.empty()) flags |= 0x20;
    if (p.clipDepth >= 0) flags |= 0x40;
    w.U8(flags);
    w.U16(p.depth);
    if (p.character) w.U16(p.character);
    if (p.hasMatrix) w.Matrix(p.matrix);
    if (p.hasTint) w.ColourTransform(p.tint, true);
    if (p.ratio >= 0) w.U16(static_cast<uint16_t>(p.ratio));
    if (!p.name.empty()) w.String(p.name);
    if (p.clipDepth >= 0) w.U16(static_cast<uint16_t>(p.clipDepth));
    return w.Take();
}

void MovieWriter::PlaceObject2(const Place& place) { Tag(26, PlaceBody(place)); }

void MovieWriter::Remove(uint16_t depth) {
    BitWriter w;
    w.U16(depth);
    Tag(28, w.Take());
}

void MovieWriter::Sprite(uint16_t id, uint16_t frames, const Bytes& tags) {
    BitWriter w;
    w.U16(frames);
    w.Append(tags);
    w.U16(0);  // End
    Define(39, id, w.Take());
}

// The stage is in twips, 20 per pixel, and the frame rate is 8.8 fixed point, so 12.5 becomes
// 3200.
Bytes MovieWriter::Finish(bool compressBody) const {
    BitWriter body;
    body.Rect(0, m_width * 20, 0, m_height * 20);
    body.U16(static_cast<uint16_t>(std::lround(m_rate * 256)));
    body.U16(m_frames);
    body.Append(m_tags);
    body.U16(0);  // End
    Bytes inner = body.Take();
    Bytes out = {static_cast<uint8_t>(compressBody ? 'C' : 'F'), 'W', 'S', static_cast<uint8_t>(m_version)};
    // The length counts the whole uncompressed file, including the 8 header bytes, and it is taken
    // before compression. With CWS only the part after the header is compressed.
    const uint32_t length = static_cast<uint32_t>(inner.size() + 8);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(length >> (8 * i)));
    if (compressBody) {
        uLongf size = compressBound(static_cast<uLong>(inner.size()));
        Bytes packed(size);
        if (compress(packed.data(), &size, inner.data(), static_cast<uLong>(inner.size())) != Z_OK)
            throw std::runtime_error("zlib");
        packed.resize(size);
        inner = std::move(packed);
    }
    out.insert(out.end(), inner.begin(), inner.end());
    return out;
}

}  // namespace velmora::test::swf
