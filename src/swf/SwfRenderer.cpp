/*
 * Renders a movie's display list into a 32-bit picture with AGG. The Renderer keeps one State
 * holding the movie, the picture size, the stage-to-pixel matrix and rasterizers that are reused
 * from shape to shape. Draw clears the target to the background and records the shown frame so
 * that every dictionary lookup picks that frame's definition. It then walks the display list in
 * depth order. Shapes and morph shapes go through the compound rasterizer with one Paint per fill
 * style, bitmaps become a one-fill rectangle, and sprites recurse into their own lists. A mask
 * draws itself and the objects it clips into two scratch pictures, which are then blended back.
 */
#include "swf/SwfRenderer.h"

#include <agg_conv_curve.h>
#include <agg_conv_stroke.h>
#include <agg_conv_transform.h>
#include <agg_path_storage.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_compound_aa.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_u.h>
#include <agg_span_allocator.h>

#include <array>
#include <map>
#include <cmath>
#include <vector>

#include "imaging/cDIB.h"

namespace velmora::swf {

namespace {

using PixelFormat = agg::pixfmt_bgra32_pre;
using BaseRenderer = agg::renderer_base<PixelFormat>;

// Gradients live in a square of 32768 twips around their origin.
constexpr double kGradientHalf = 16384;

// The target's pixel format is premultiplied, so every colour handed to AGG goes through here.
agg::rgba8 Premultiplied(Rgba c) { return agg::rgba8(c.r, c.g, c.b, c.a).premultiply(); }

// How a fill paints each pixel: a colour, or for gradients and bitmaps a
// mapping from the picture's pixels into their space.
struct Paint {
    // True makes the compound renderer paint the flat colour; false makes it ask
    // StyleHandler::generate_span for a span of pixels.
    bool solid = true;
    agg::rgba8 colour;
    FillKind kind = FillKind::Solid;
    Matrix inverse;                      // picture pixel to gradient square or bitmap pixel
    std::array<agg::rgba8, 256> ramp{};  // gradients: premultiplied, after the colour transform
    Spread spread = Spread::Pad;
    double focal = 0;
    const Bitmap* bitmap = nullptr;
    bool repeat = true, smooth = true;
    ColourTransform transform;  // bitmaps
};

// The gradient's colours at 256 positions, interpolated between its stops.
void FillRamp(const FillStyle& fill, const ColourTransform& transform, std::array<agg::rgba8, 256>& ramp) {
    const auto& stops = fill.stops;
    for (int i = 0; i < 256; ++i) {
        Rgba c;
        // With no stops the whole ramp is transparent. The search below expects stops in ascending
        // ratio order.
        if (stops.empty()) {
            c = {0, 0, 0, 0};
        } else if (i <= stops.front().ratio) {
            c = stops.front().colour;
        } else if (i >= stops.back().ratio) {
            c = stops.back().colour;
        } else {
            // Finds the first stop at or past i. For example, with stops at 0, 128 and 255 and i =
            // 64, k stays 1 and t = 64 / 128 = 0.5.
            size_t k = 1;
            while (k + 1 < stops.size() && stops[k].ratio < i) ++k;
            const GradientStop& a = stops[k - 1];
            const GradientStop& b = stops[k];
            // Two stops at the same ratio give t = 1, which takes the later colour and avoids
            // dividing by zero.
            const double t = b.ratio > a.ratio ? double(i - a.ratio) / (b.ratio - a.ratio) : 1.0;
            const auto mix = [&](uint8_t x, uint8_t y) { return static_cast<uint8_t>(std::lround(x + (y - x) * t)); };
            c = {mix(a.colour.r, b.colour.r), mix(a.colour.g, b.colour.g), mix(a.colour.b, b.colour.b),
                 mix(a.colour.a, b.colour.a)};
        }
        // The colour transform is baked into each entry here, so painting a span only indexes the
        // ramp.
        ramp[static_cast<size_t>(i)] = Premultiplied(transform.Apply(c));
    }
}

// Folds a gradient position into 0..1. Repeat keeps the fraction (1.25 becomes 0.25). Reflect
// mirrors every second unit (1.25 becomes 0.75, and 2.5 becomes 0.5). Pad clamps.
double Spreaded(double t, Spread spread) {
    if (spread == Spread::Repeat) return t - std::floor(t);
    if (spread == Spread::Reflect) {
        const double period = t - 2 * std::floor(t / 2);
        return period > 1 ? 2 - period : period;
    }
    return std::clamp(t, 0.0, 1.0);
}

// Supplies the compound renderer with each style's colour or span.
class StyleHandler {
public:
    // Holds a reference to the paints, so the vector must stay unchanged until rendering with this
    // handler ends. A style number is a fill's zero-based index.
    explicit StyleHandler(const std::vector<Paint>& paints) : m_paints(paints) {}
    bool is_solid(unsigned style) const { return m_paints[style].solid; }
    const agg::rgba8& color(unsigned style) const { return m_paints[style].colour; }
    void generate_span(agg::rgba8* span, int x, int y, unsigned len, unsigned style) const {
        const Paint& p = m_paints[style];
        // Along a row the mapped point moves by the matrix's first column.
        double u = 0, v = 0;
        p.inverse.Apply(x + 0.5, y + 0.5, u, v);
        // Each pixel's point is stepped from the previous one, so the inverse matrix is applied
        // only once per span.
        if (p.kind == FillKind::Bitmap) {
            for (unsigned i = 0; i < len; ++i, u += p.inverse.a, v += p.inverse.b) span[i] = Texel(p, u, v);
        } else {
            for (unsigned i = 0; i < len; ++i, u += p.inverse.a, v += p.inverse.b) span[i] = p.ramp[RampIndex(p, u, v)];
        }
    }

private:
    // Linear uses only u: the square's span of -16384..16384 maps to 0..1, so u = 0 gives t = 0.5
    // and index 128. Radial divides the distance from the origin by 16384. A focal fill with focal
    // 0 is drawn as radial.
    static size_t RampIndex(const Paint& p, double u, double v) {
        double t = 0;
        if (p.kind == FillKind::Linear) {
            t = (u + kGradientHalf) / (2 * kGradientHalf);
        } else if (p.kind == FillKind::Radial || p.focal == 0) {
            t = std::sqrt(u * u + v * v) / kGradientHalf;
        } else {
            // The point's distance from the focus over the distance from the
            // focus to the circle along the same ray.
            const double fx = p.focal * kGradientHalf;
            const double dx = u - fx, dy = v;
            const double distance = std::sqrt(dx * dx + dy * dy);
            if (distance == 0) {
                t = 0;
            } else {
                const double nx = dx / distance;
                const double along = fx * nx;
                // Solves for the positive root of where the ray from the focus meets the circle of
                // radius 16384. For example, with focal 0.5 (fx = 8192) and a point straight to
                // the right, reach = -8192 + 16384 = 8192, so u = 12288 gives t = 4096 / 8192 =
                // 0.5.
                const double reach = -along + std::sqrt(std::max(0.0, along * along - (fx * fx - kGradientHalf * kGradientHalf)));
                t = reach > 0 ? distance / reach : 1;
            }
        }
        // Only NaN compares unequal to itself.
        if (!(t == t)) t = 0;  // a degenerate mapping
        // Rounds to the nearest of the 256 ramp entries, so t = 0.5 gives 0.5 * 255 + 0.5, which
        // is entry 128.
        return static_cast<size_t>(Spreaded(t, p.spread) * 255 + 0.5);
    }

    // Repeat wraps with a remainder corrected for negatives: x = -1 in a 4-pixel row becomes 3.
    // Otherwise the bitmap's edge pixels extend outward. Both branches need a width and height of
    // at least one.
    static agg::rgba8 Pixel(const Paint& p, int32_t x, int32_t y) {
        const Bitmap& b = *p.bitmap;
        if (p.repeat) {
            x %= b.width;
            y %= b.height;
            if (x < 0) x += b.width;
            if (y < 0) y += b.height;
        } else {
            x = std::clamp(x, 0, b.width - 1);
            y = std::clamp(y, 0, b.height - 1);
        }
        const uint8_t* q = &b.rgba[(static_cast<size_t>(y) * static_cast<size_t>(b.width) + static_cast<size_t>(x)) * 4];
        return agg::rgba8(q[0], q[1], q[2], q[3]);
    }

    static agg::rgba8 Texel(const Paint& p, double u, double v) {
        // Far outside the bitmap, every point is as good as any other there.
        u = u == u ? std::clamp(u, -1e9, 1e9) : 0;
        v = v == v ? std::clamp(v, -1e9, 1e9) : 0;
        agg::rgba8 c;
        if (!p.smooth) {
            // Without smoothing, the pixel containing the point is used as it is.
            c = Pixel(p, static_cast<int32_t>(std::floor(u)), static_cast<int32_t>(std::floor(v)));
        } else {
            // Moving half a pixel puts pixel centres on whole numbers. For example, u = 2.75 gives
            // fu = 2.25, x = 2 and wx = 0.25, so the result is three quarters of column 2 and one
            // quarter of column 3.
            const double fu = u - 0.5, fv = v - 0.5;
            const auto x = static_cast<int32_t>(std::floor(fu)), y = static_cast<int32_t>(std::floor(fv));
            const double wx = fu - x, wy = fv - y;
            const agg::rgba8 c00 = Pixel(p, x, y), c10 = Pixel(p, x + 1, y), c01 = Pixel(p, x, y + 1),
                             c11 = Pixel(p, x + 1, y + 1);
            const auto mix = [&](uint8_t a, uint8_t b, uint8_t d, uint8_t e) {
                return static_cast<uint8_t>(
                    std::lround((a * (1 - wx) + b * wx) * (1 - wy) + (d * (1 - wx) + e * wx) * wy));
            };
            c = agg::rgba8(mix(c00.r, c10.r, c01.r, c11.r), mix(c00.g, c10.g, c01.g, c11.g),
                           mix(c00.b, c10.b, c01.b, c11.b), mix(c00.a, c10.a, c01.a, c11.a));
        }
        // An identity transform skips the round trip through straight colour.
        if (p.transform.Identity()) return c;
        // The transform works on colours as they are, not premultiplied.
        const Rgba straight = c.a ? Rgba{static_cast<uint8_t>(std::min(255, c.r * 255 / c.a)),
                                         static_cast<uint8_t>(std::min(255, c.g * 255 / c.a)),
                                         static_cast<uint8_t>(std::min(255, c.b * 255 / c.a)), c.a}
                                  : Rgba{0, 0, 0, 0};
        return Premultiplied(p.transform.Apply(straight));
    }

    const std::vector<Paint>& m_paints;
};

// The edges of a shape in picture pixels: straight lines, curves made of
// enough lines to follow them closely (at most 1024, however large the
// curve).
template <typename Sink>
void WalkEdge(const Edge& e, const Matrix& m, Sink&& lineTo) {
    // The caller has already moved to the edge's start. Only the points after it are emitted,
    // ending exactly on the transformed end point.
    double x1, y1;
    m.Apply(e.x1, e.y1, x1, y1);
    if (!e.curved) {
        lineTo(x1, y1);
        return;
    }
    double x0, y0, cx, cy;
    m.Apply(e.x0, e.y0, x0, y0);
    m.Apply(e.cx, e.cy, cx, cy);
    // A quadratic's n chords stray at most |p0 - 2c + p1| / (4 n^2) from it:
    // a fortieth of a pixel, which changes no edge pixel by more than a few
    // levels.
    const double bend = std::hypot(x0 - 2 * cx + x1, y0 - 2 * cy + y1);
    // Choosing n = ceil(sqrt(10 * bend)) makes bend / (4 n^2) at most 1/40. For example, a bend of
    // 40 pixels gives 20 chords.
    const int steps = static_cast<int>(std::clamp(std::ceil(std::sqrt(bend * 10)), 1.0, 1024.0));
    for (int i = 1; i < steps; ++i) {
        // Points on the quadratic Bezier at evenly spaced t.
        const double t = double(i) / steps, u = 1 - t;
        lineTo(u * u * x0 + 2 * u * t * cx + t * t * x1, u * u * y0 + 2 * u * t * cy + t * t * y1);
    }
    lineTo(x1, y1);
}

// Whether a matrix draws anything sensible: finite, and not so large that
// the picture's coordinates lose their precision (sprites nested in sprites,
// each scaling up, reach that).
bool Drawable(const Matrix& m) {
    // The negated test also rejects NaN.
    for (double v : {m.a, m.b, m.c, m.d}) if (!(std::abs(v) < 1e6)) return false;
    for (double v : {m.tx, m.ty}) if (!(std::abs(v) < 1e12)) return false;
    return true;
}

}  // namespace

// Shared drawing state. The rasterizers, scanline, span allocator and paints vector are reused
// from one shape to the next rather than rebuilt.
struct Renderer::State {
    const Movie& movie;
    int32_t width, height;
    Matrix stage;  // twips of the stage to picture pixels
    // The compound rasterizer draws fills with a style on each side of every edge. The plain
    // rasterizer draws strokes.
    agg::rasterizer_compound_aa<agg::rasterizer_sl_clip_dbl> compound;
    agg::rasterizer_scanline_aa<agg::rasterizer_sl_clip_dbl> plain;
    agg::scanline_u8 scanline;
    agg::span_allocator<agg::rgba8> spans;
    std::vector<Paint> paints;
    size_t frame = 0;  // the main timeline's, which says which definition a character id has

    State(const Movie& m, int32_t w, int32_t h) : movie(m), width(w), height(h) {
        // Scales each axis so the stage fills the picture. For example, a 550-pixel stage (11000
        // twips) drawn 1100 pixels wide gives sx = 0.1. An empty stage falls back to 20 twips a
        // pixel.
        const double sx = m.stage.Width() > 0 ? double(w) / m.stage.Width() : 1 / 20.0;
        const double sy = m.stage.Height() > 0 ? double(h) / m.stage.Height() : 1 / 20.0;
        // The translation moves the stage's top-left corner to pixel 0.
        stage = {sx, 0, 0, sy, -m.stage.xMin * sx, -m.stage.yMin * sy};
    }

    // A picture being drawn into: the target, or a layer of masked objects.
    struct Canvas {
        agg::rendering_buffer buffer;
        PixelFormat pixels{buffer};
        BaseRenderer base{pixels};
        // Wraps memory owned by the caller. The stride is in bytes.
        explicit Canvas(uint8_t* bytes, int32_t w, int32_t h, int stride)
            : buffer(bytes, static_cast<unsigned>(w), static_cast<unsigned>(h), stride) {
            pixels.attach(buffer);
            base.attach(pixels);
        }
    };

    void DrawList(Canvas& canvas, const DisplayList& list, const Matrix& matrix, const ColourTransform& colour,
                  int nesting) {
        DrawRange(canvas, list.objects.begin(), list.objects.end(), matrix, colour, nesting);
    }

    using Objects = std::map<uint16_t, DisplayObject>::const_iterator;

    void DrawRange(Canvas& canvas, Objects from, Objects to, const Matrix& matrix, const ColourTransform& colour,
                   int nesting) {
        // The map keeps depths in ascending order, so each object is drawn over the ones below it.
        for (Objects at = from; at != to;) {
            const DisplayObject& object = at->second;
            // The iterator is advanced first, so it already points past a mask when a mask's range
            // is gathered.
            ++at;
            if (!object.clipDepth) {
                DrawObject(canvas, object, matrix, colour, nesting);
                continue;
            }
            // A mask: the objects above it up to its clip depth show only
            // where it covers.
            Objects end = at;
            while (end != to && end->first <= object.clipDepth) ++end;
            // A mask at depth 3 with clip depth 6 takes the objects at depths 4 to 6. The mask
            // itself is never shown, and with nothing under its clip nothing is drawn.
            if (at != end) DrawMasked(canvas, object, at, end, matrix, colour, nesting);
            at = end;
        }
    }

    void DrawMasked(Canvas& canvas, const DisplayObject& mask, Objects from, Objects to, const Matrix& matrix,
                    const ColourTransform& colour, int nesting) {
        const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
        // Two zeroed, fully transparent scratch pictures the size of the target are allocated for
        // each mask drawn.
        std::vector<uint8_t> cover(bytes, 0), layer(bytes, 0);
        Canvas coverCanvas(cover.data(), width, height, width * 4);
        Canvas layerCanvas(layer.data(), width, height, width * 4);
        // The mask drawn opaque white: its alpha is its coverage.
        const ColourTransform white{0, 0, 0, 0, 255, 255, 255, 255};
        DrawObject(coverCanvas, mask, matrix, white, nesting);
        // The masked objects keep the parent's matrix and transform. Masks nested inside them are
        // handled by the same DrawRange.
        DrawRange(layerCanvas, from, to, matrix, colour, nesting);
        for (int32_t y = 0; y < height; ++y) {
            uint8_t* out = canvas.buffer.row_ptr(y);
            const uint8_t* c = cover.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
            const uint8_t* l = layer.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
            for (int32_t x = 0; x < width; ++x, out += 4, c += 4, l += 4) {
                // The layer's premultiplied pixel is scaled by the coverage m and laid over the
                // target. For example, with half coverage (128) over an opaque layer pixel, a is
                // 128 and the target keeps about half its colour.
                const uint32_t m = c[3];
                if (!m || !l[3]) continue;
                const uint32_t a = l[3] * m / 255;
                for (int k = 0; k < 4; ++k)
                    out[k] = static_cast<uint8_t>((out[k] * (255 - a) + l[k] * m + 127) / 255);
            }
        }
    }

    void DrawObject(Canvas& canvas, const DisplayObject& object, const Matrix& matrix, const ColourTransform& colour,
                    int nesting) {
        // The lookup uses the main timeline's frame, so an id defined again resolves to the
        // definition shown then. Unknown ids draw nothing.
        const Character* found = movie.Find(object.character, frame);
        if (!found) return;
        // The object's matrix and colour transform apply inside the parent's.
        const Matrix m = matrix * object.matrix;
        const ColourTransform c = colour * object.colour;
        const Character& character = *found;
        switch (character.kind) {
            case Character::Kind::Shape: DrawShape(canvas.base, *character.shape, m, c); break;
            // A morph shape is built anew at the object's ratio on every draw.
            case Character::Kind::Morph: DrawShape(canvas.base, character.morph->At(object.ratio), m, c); break;
            case Character::Kind::Bitmap: DrawBitmap(canvas.base, object.character, *character.bitmap, m, c); break;
            case Character::Kind::Sprite:
                // Nesting stops at 32 levels, which bounds sprites that contain themselves.
                if (object.sprite && nesting < 32) DrawList(canvas, *object.sprite, m, c, nesting + 1);
                break;
        }
    }

    Paint PaintOf(const FillStyle& fill, const Matrix& m, const ColourTransform& colour) const {
        Paint p;
        p.kind = fill.kind;
        if (fill.kind == FillKind::Solid) {
            p.colour = Premultiplied(colour.Apply(fill.colour));
            return p;
        }
        p.solid = false;
        // The inverse of picture-from-fill-space maps each pixel back into the gradient square or
        // the bitmap. A fill that cannot be inverted paints the last stop's colour, or transparent
        // for a bitmap or an empty gradient.
        if (!(m * fill.matrix).Invert(p.inverse)) {
            // A fill squeezed to nothing shows its edge colour.
            p.solid = true;
            p.colour = fill.kind == FillKind::Bitmap || fill.stops.empty()
                           ? agg::rgba8(0, 0, 0, 0)
                           : Premultiplied(colour.Apply(fill.stops.back().colour));
            return p;
        }
        if (fill.kind == FillKind::Bitmap) {
            const Character* found = movie.Find(fill.bitmap, frame);
            // A bitmap fill naming an id that is missing, or that is not a bitmap, paints
            // transparent.
            if (!found || found->kind != Character::Kind::Bitmap) {
                p.solid = true;
                p.colour = agg::rgba8(0, 0, 0, 0);
                return p;
            }
            p.bitmap = found->bitmap.get();
            p.repeat = fill.repeat;
            p.smooth = fill.smooth;
            // Bitmaps apply the transform per texel, while gradients bake it into the ramp below.
            p.transform = colour;
            return p;
        }
        p.spread = fill.spread;
        p.focal = fill.kind == FillKind::Focal ? fill.focal : 0;
        FillRamp(fill, colour, p.ramp);
        return p;
    }

    void DrawShape(BaseRenderer& base, const Shape& shape, const Matrix& m, const ColourTransform& colour) {
        // Maps the shape's twips to picture pixels.
        const Matrix toPicture = stage * m;
        if (!Drawable(toPicture)) return;
        for (const ShapeLayer& layer : shape.layers) {
            // The paints are rebuilt for each layer. This is why the handler built on them must
            // finish rendering before the next layer starts.
            paints.clear();
            for (const FillStyle& fill : layer.fills) paints.push_back(PaintOf(fill, toPicture, colour));
            compound.reset();
            compound.clip_box(0, 0, width, height);
            compound.filling_rule(shape.nonZero ? agg::fill_non_zero : agg::fill_even_odd);
            compound.layer_order(agg::layer_direct);
            bool any = false;
            // Converts a 1-based fill number to a style. Zero or a number past the layer's fills
            // gives -1, meaning no style.
            const auto style = [&](uint16_t fill) { return fill && fill <= paints.size() ? int(fill) - 1 : -1; };
            for (const Edge& e : layer.edges) {
                const int left = style(e.fill0), right = style(e.fill1);
                // Edges with no fill on either side only matter for lines.
                if (left < 0 && right < 0) continue;
                compound.styles(left, right);
                double x0, y0;
                toPicture.Apply(e.x0, e.y0, x0, y0);
                // Each edge starts with its own move, so the compound rasterizer receives loose
                // edges with a style on each side rather than closed paths.
                compound.move_to_d(x0, y0);
                WalkEdge(e, toPicture, [&](double x, double y) { compound.line_to_d(x, y); });
                any = true;
            }
            if (any) {
                StyleHandler handler(paints);
                agg::render_scanlines_compound_layered(compound, scanline, base, spans, handler);
            }
            // A layer's lines are drawn over its fills and under the next layer.
            DrawLines(base, layer, toPicture, colour);
        }
    }

    void DrawLines(BaseRenderer& base, const ShapeLayer& layer, const Matrix& toPicture, const ColourTransform& colour) {
        // The square root of the determinant is the mean scale of the two axes. For example, at
        // 0.05 pixels a twip, a 20-twip line is 1 pixel wide. Narrower lines are widened to one
        // pixel.
        const double scale = std::sqrt(std::abs(toPicture.a * toPicture.d - toPicture.b * toPicture.c));
        // One path is built for each line style, so each style's stroke is rasterized once.
        for (size_t index = 1; index <= layer.lines.size(); ++index) {
            agg::path_storage path;
            bool open = false;
            double lastX = 0, lastY = 0;
            for (const Edge& e : layer.edges) {
                if (e.line != index) {
                    open = false;
                    continue;
                }
                double x0, y0;
                toPicture.Apply(e.x0, e.y0, x0, y0);
                // A new subpath starts after an edge with another line, or at a gap. The exact
                // comparison works because the same twips through the same matrix give the same
                // doubles.
                if (!open || x0 != lastX || y0 != lastY) path.move_to(x0, y0);
                WalkEdge(e, toPicture, [&](double x, double y) { path.line_to(x, y); });
                toPicture.Apply(e.x1, e.y1, lastX, lastY);
                open = true;
            }
            if (path.total_vertices() == 0) continue;
            const LineStyle& line = layer.lines[index - 1];
            agg::conv_stroke<agg::path_storage> stroke(path);
            stroke.width(std::max(1.0, line.width * scale));
            stroke.line_join(agg::round_join);
            stroke.line_cap(agg::round_cap);
            plain.reset();
            plain.clip_box(0, 0, width, height);
            // The non-zero rule keeps overlapping parts of a stroke from cancelling each other
            // out.
            plain.filling_rule(agg::fill_non_zero);
            plain.add_path(stroke);
            agg::render_scanlines_aa_solid(plain, scanline, base, Premultiplied(colour.Apply(line.colour)));
        }
    }

    // A bitmap placed as a character: its pixels as a rectangle of 20 twips
    // each.
    void DrawBitmap(BaseRenderer& base, uint16_t id, const Bitmap& bitmap, const Matrix& m, const ColourTransform& colour) {
        Shape shape;
        shape.layers.emplace_back();
        FillStyle fill;
        fill.kind = FillKind::Bitmap;
        fill.bitmap = id;
        // Scales bitmap pixels to 20 twips each, so a 100 by 50 bitmap covers 2000 by 1000 twips.
        // Sampling is unsmoothed and clamped at the edges.
        fill.matrix = {20, 0, 0, 20, 0, 0};
        fill.repeat = false;
        fill.smooth = false;
        shape.layers.back().fills.push_back(fill);
        const int32_t w = bitmap.width * 20, h = bitmap.height * 20;
        const int32_t corners[5][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}, {0, 0}};
        for (int i = 0; i < 4; ++i) {
            Edge e;
            e.x0 = corners[i][0];
            e.y0 = corners[i][1];
            e.x1 = corners[i + 1][0];
            e.y1 = corners[i + 1][1];
            // The four edges form one closed loop with the fill on one side, which covers the
            // rectangle under either fill rule.
            e.fill1 = 1;
            shape.layers.back().edges.push_back(e);
        }
        // The fill names the id, so PaintOf finds the bitmap again through the dictionary at the
        // current frame.
        DrawShape(base, shape, m, colour);
    }
};

// The State keeps a reference to the movie, which must outlive the renderer.
Renderer::Renderer(const Movie& movie, int32_t width, int32_t height)
    : m_state(std::make_unique<State>(movie, width, height)) {}

Renderer::~Renderer() = default;

void Renderer::Draw(const DisplayList& root, cDIB& target) {
    CreateOrRaise(target, m_state->width, m_state->height, 32);
    ByteView view = MapByteView(target);
    // The canvas draws straight into the target's rows, starting from row 0 with the target's own
    // stride.
    State::Canvas canvas(view.Row(0), m_state->width, m_state->height, view.Stride());
    const Rgba bg = m_state->movie.background;
    // The background is drawn opaque whatever its alpha.
    canvas.base.clear(agg::rgba8(bg.r, bg.g, bg.b, 255));
    // Set before drawing, because every Find during this draw, bitmap fills included, reads it.
    m_state->frame = root.Shown();
    // The root starts from a default matrix and colour transform. The stage matrix is applied
    // later, in DrawShape.
    m_state->DrawList(canvas, root, {}, {}, 0);
}

}  // namespace velmora::swf
