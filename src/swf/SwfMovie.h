// An SWF movie's display tags, read into what drawing it needs: the
// dictionary of characters (shapes, bitmaps, sprites) and the timelines
// that place them frame by frame.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "swf/SwfTypes.h"

namespace velmora::swf {

struct GradientStop {
    uint8_t ratio = 0;
    Rgba colour;
};

enum class FillKind { Solid, Linear, Radial, Focal, Bitmap };
enum class Spread { Pad, Reflect, Repeat };

struct FillStyle {
    FillKind kind = FillKind::Solid;
    Rgba colour;                      // Solid
    Matrix matrix;                    // gradient square or bitmap pixels to the shape's space
    std::vector<GradientStop> stops;  // gradients
    Spread spread = Spread::Pad;
    double focal = 0;                 // Focal: -1..1 along the x axis
    uint16_t bitmap = 0;              // Bitmap: the character
    bool repeat = true;               // Bitmap: tiled, or its edges drawn on
    bool smooth = true;               // Bitmap: interpolated, or its pixels as squares
};

struct LineStyle {
    uint16_t width = 20;  // twips
    Rgba colour;
};

// One edge of a shape, with the fill on either side (as it is walked: 0 on
// the left, 1 on the right; 0 for none, else a 1-based index into the
// layer's fills) and its line (0 for none).
struct Edge {
    int32_t x0 = 0, y0 = 0, cx = 0, cy = 0, x1 = 0, y1 = 0;
    bool curved = false;
    uint16_t fill0 = 0, fill1 = 0, line = 0;
};

// A shape's styles and the edges drawn with them; each new style list
// starts a layer over the ones before.
struct ShapeLayer {
    std::vector<FillStyle> fills;
    std::vector<LineStyle> lines;
    std::vector<Edge> edges;
};

struct Shape {
    Rect bounds;
    bool nonZero = false;  // the fill rule: non-zero winding, or even-odd
    std::vector<ShapeLayer> layers;
};

// A bitmap's pixels, premultiplied: red, green, blue and alpha a pixel.
struct Bitmap {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

// What a timeline does to its display list in one frame.
struct Placement {
    enum class Kind { Place, Remove } kind = Kind::Place;
    uint16_t depth = 0;
    bool move = false;          // changes the object at the depth (or, with a character, replaces it)
    uint16_t character = 0;     // 0: none given
    bool hasMatrix = false, hasColour = false, hasRatio = false, hasClipDepth = false;
    Matrix matrix;
    ColourTransform colour;
    uint16_t ratio = 0;
    uint16_t clipDepth = 0;
    std::string name;           // the instance's name, which actions address it by
};

// The few frame actions that decide which frame shows next; other scripts
// are left out.
struct Action {
    enum class Kind { Stop, Play, GotoFrame, GotoLabel, NextFrame, PrevFrame, SetTarget } kind = Kind::Stop;
    uint32_t frame = 0;  // GotoFrame: from 0
    std::string text;    // GotoLabel: the label; SetTarget: the sprite's name ("" the timeline itself)
    int8_t play = -1;    // GotoFrame, GotoLabel: then play (1), stop (0), or as before (-1)
};

struct Frame {
    std::vector<Placement> placements;  // in tag order
    std::vector<Action> actions;        // run after the placements
};

struct Timeline {
    std::vector<Frame> frames;
    std::map<std::string, size_t> labels;  // frame labels, lower case, to frames
};

// A shape that changes between two: edges, fills and lines paired one to
// one, drawn at the ratio its placement gives.
struct MorphShape {
    std::vector<FillStyle> startFills, endFills;
    std::vector<LineStyle> startLines, endLines;
    std::vector<Edge> start, end;
    // The shape at `ratio` (0: the start, 65535: the end).
    Shape At(uint16_t ratio) const;
};

struct Character {
    enum class Kind { Shape, Bitmap, Sprite, Morph } kind = Kind::Shape;
    std::shared_ptr<const Shape> shape;        // shapes, and text drawn as its glyphs' shapes
    std::shared_ptr<const Bitmap> bitmap;
    std::shared_ptr<const Timeline> sprite;    // sprites, and buttons as their up state
    std::shared_ptr<const MorphShape> morph;
};

struct Movie {
    int version = 0;
    Rect stage;             // twips
    double frameRate = 12;  // frames a second
    Rgba background{255, 255, 255, 255};
    bool actionScript3 = false;
    Timeline main;

    // Defines a character from the main timeline's frame `frame` on: a
    // movie may define an id again (after freeing it), and frames from then
    // on show the new definition.
    void Define(uint16_t id, Character character, size_t frame = 0);
    // The character an id stands for at a frame of the main timeline; null
    // when it has none.
    const Character* Find(uint16_t id, size_t frame) const;
    // Every definition of every character.
    template <typename Visit>
    void ForEachCharacter(Visit&& visit) const {
        for (const auto& [id, definitions] : m_dictionary)
            for (const auto& [from, character] : definitions) visit(id, character);
    }

private:
    std::map<uint16_t, std::vector<std::pair<size_t, Character>>> m_dictionary;
};

// Reads the tags of a decompressed movie body (from the stage rectangle on).
// Tags it does not draw are skipped; a tag cut short ends the movie there;
// bitmaps that cannot be decoded are left out. Never reads outside the body.
// A bitmap larger than kMaxBitmapPixels, or past kMaxMoviePixels of the
// movie's bitmaps together, is left out: a few bytes may declare a bitmap
// of gigabytes.
inline constexpr int64_t kMaxBitmapPixels = int64_t{1} << 24;
inline constexpr int64_t kMaxMoviePixels = int64_t{1} << 26;
void ReadDisplayTags(std::span<const uint8_t> body, Movie& movie);

// Reads a movie file: false with a reason when it is not one.
bool ReadMovieFile(const std::string& path, Movie& movie, std::string& error);

}  // namespace velmora::swf
