// Writing small SWF movies for tests: the tags a timeline movie of shapes,
// bitmaps, sprites, morphs and text needs, built field by field as the
// format lays them out (independently of the program's reader).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::test::swf {

using Bytes = std::vector<uint8_t>;

struct Colour {
    uint8_t r = 0, g = 0, b = 0, a = 255;
};

// x' = a x + c y + tx (twips), y' = b x + d y + ty.
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};

// Multipliers in 256ths, additions -255..255.
struct Tint {
    int mr = 256, mg = 256, mb = 256, ma = 256;
    int ar = 0, ag = 0, ab = 0, aa = 0;
};

class BitWriter {
public:
    void UB(uint32_t value, int bits);
    void SB(int32_t value, int bits);
    void Align();
    void U8(uint8_t v);
    void U16(uint16_t v);
    void U32(uint32_t v);
    void Append(const Bytes& bytes);
    void String(const std::string& text);
    void Rect(int32_t xMin, int32_t xMax, int32_t yMin, int32_t yMax);
    void Matrix(const Affine& m);
    void Rgb(Colour c);
    void Rgba(Colour c);
    void ColourTransform(const Tint& t, bool alpha);
    Bytes Take();

private:
    Bytes m_bytes;
    int m_bits = 0;  // bits used in the last byte
};

// Bits needed for a signed value.
int SignedBits(int32_t value);

// A fill style of DefineShape3.
// A fill style of DefineShape3 (a focal gradient: DefineShape4).
struct Fill {
    enum Kind { Solid = 0x00, Linear = 0x10, Radial = 0x12, Focal = 0x13, RepeatingBitmap = 0x42, ClippedBitmap = 0x43 } kind =
        Solid;
    Colour colour;
    Affine matrix;  // gradient square, or bitmap pixels, to the shape's twips
    std::vector<std::pair<uint8_t, Colour>> stops;
    int spread = 0;     // gradients: pad, reflect, repeat
    double focal = 0;   // Focal: -1 to 1
    uint16_t bitmap = 0;
};

// The edge records of a shape, in twips.
class ShapeRecords {
public:
    ShapeRecords(int fillBits, int lineBits)
        : m_fillBits(fillBits), m_lineBits(lineBits), m_firstFillBits(fillBits), m_firstLineBits(lineBits) {}
    // Moves to (x, y) and selects fills (0 none) and a line (0 none; -1 leaves
    // each as it is).
    void Move(int32_t x, int32_t y, int fill0 = -1, int fill1 = -1, int line = -1);
    void Styles(int fill0, int fill1, int line);
    void Line(int32_t x, int32_t y);
    void Curve(int32_t cx, int32_t cy, int32_t x, int32_t y);
    // Starts a layer with new styles (DefineShape3).
    void NewStyles(const std::vector<Fill>& fills, const std::vector<std::pair<uint16_t, Colour>>& lines, int fillBits,
                   int lineBits);
    // The records with the end record; `withBitCounts` puts the bits of the
    // first style indices in front.
    Bytes Finish(bool withBitCounts = true);
    int32_t X() const { return m_x; }
    int32_t Y() const { return m_y; }

private:
    void StyleChange(bool move, int32_t x, int32_t y, int fill0, int fill1, int line);
    BitWriter m_w;
    int m_fillBits, m_lineBits, m_firstFillBits, m_firstLineBits;
    int32_t m_x = 0, m_y = 0;
};

// DefineShape3's body after its id: bounds, styles, records.
Bytes ShapeBody(const std::vector<Fill>& fills, const std::vector<std::pair<uint16_t, Colour>>& lines,
                ShapeRecords& records, int32_t xMin = 0, int32_t xMax = 20000, int32_t yMin = 0, int32_t yMax = 20000);
void WriteFill(BitWriter& w, const Fill& fill);
// DefineShape4's body after its id: bounds, edge bounds, the fill rule,
// styles (lines as LINESTYLE2 of a colour), records.
Bytes Shape4Body(const std::vector<Fill>& fills, const std::vector<std::pair<uint16_t, Colour>>& lines,
                 ShapeRecords& records, bool nonZero);

struct Place {
    uint16_t depth = 1;
    uint16_t character = 0;  // 0: none (a move)
    bool move = false;
    bool hasMatrix = false;
    Affine matrix;
    bool hasTint = false;
    Tint tint;
    int ratio = -1;      // -1: none
    int clipDepth = -1;  // -1: none
    std::string name;
};

// Frame `frame`'s placement of `character` at depth 1 at (tx, ty) twips:
// placed in the first frame, moved in the others.
Place Stepped(int frame, uint16_t character, double tx, double ty = 0);

// A DefineShape3 body: a square of `side` twips from the origin in one
// colour.
Bytes SquareShape(int32_t side, Colour colour = {});

class MovieWriter {
public:
    MovieWriter(int widthPixels, int heightPixels, double frameRate, int version = 10);
    void Background(Colour c);
    void Tag(int code, const Bytes& body);
    // Tags with the character id first.
    void Define(int code, uint16_t id, const Bytes& body);
    void Shape(uint16_t id, const Bytes& shapeBody) { Define(32, id, shapeBody); }
    // A DefineBitsLossless2 bitmap of straight RGBA pixels (premultiplied as
    // it is stored).
    void Bitmap(uint16_t id, int width, int height, const std::vector<Colour>& pixels);
    void PlaceObject2(const Place& place);
    void Remove(uint16_t depth);
    void ShowFrame() { Tag(1, {}); }
    // A sprite of tags written with a MovieWriter's tag calls.
    void Sprite(uint16_t id, uint16_t frames, const Bytes& tags);
    Bytes TagsOnly() const { return m_tags; }
    // The whole movie: FWS, or CWS (zlib) when `compress`.
    Bytes Finish(bool compress = false) const;

    static Bytes PlaceBody(const Place& place);

private:
    int m_width, m_height, m_version;
    double m_rate;
    Bytes m_tags;
    uint16_t m_frames = 0;
};

}  // namespace velmora::test::swf
