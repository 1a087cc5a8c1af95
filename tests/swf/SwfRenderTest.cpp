// Movies drawn as they play, checked against the same scenes drawn
// independently from their description: each pixel the average of 8 x 8
// points, each point inside or outside the scene's regions (never through
// the movie's edges or the program's rasteriser).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <span>

#include "imaging/cDIB.h"
#include "SwfReader.h"
#include "support/SwfWriter.h"
#include "support/TestSupport.h"
#include "swf/SwfRenderer.h"

namespace velmora {
namespace {

using test::TempDir;
using namespace test::swf;

constexpr int kWidth = 80, kHeight = 60;
constexpr int32_t T = 20;  // twips a pixel

using Point = std::pair<double, double>;
using Contour = std::vector<Point>;
using Picture = std::vector<uint8_t>;  // RGB rows

// Whether a point is inside contours by the even-odd rule.
bool InsideContours(const std::vector<Contour>& contours, double x, double y) {
    bool inside = false;
    for (const Contour& c : contours)
        for (size_t i = 0, j = c.size() - 1; i < c.size(); j = i++)
            if ((c[i].second > y) != (c[j].second > y) &&
                x < (c[j].first - c[i].first) * (y - c[i].second) / (c[j].second - c[i].second) + c[i].first)
                inside = !inside;
    return inside;
}

struct Region {
    std::function<bool(double, double)> inside;
    std::function<Colour(double, double)> paint;
};

Region Flat(std::vector<Contour> contours, Colour colour) {
    return {[contours](double x, double y) { return InsideContours(contours, x, y); },
            [colour](double, double) { return colour; }};
}

// The scene as a viewer sees it: regions painted in order over the
// background, each pixel averaged over 8 x 8 points.
Picture Reference(Colour background, const std::vector<Region>& regions) {
    Picture out(kWidth * kHeight * 3);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            double sum[3] = {0, 0, 0};
            for (int j = 0; j < 8; ++j)
                for (int i = 0; i < 8; ++i) {
                    const double px = x + (i + 0.5) / 8, py = y + (j + 0.5) / 8;
                    double c[3] = {double(background.r), double(background.g), double(background.b)};
                    for (const Region& r : regions) {
                        if (!r.inside(px, py)) continue;
                        const Colour p = r.paint(px, py);
                        const double a = p.a / 255.0;
                        c[0] = c[0] * (1 - a) + p.r * a;
                        c[1] = c[1] * (1 - a) + p.g * a;
                        c[2] = c[2] * (1 - a) + p.b * a;
                    }
                    for (int k = 0; k < 3; ++k) sum[k] += c[k];
                }
            for (int k = 0; k < 3; ++k) out[(y * kWidth + x) * 3 + k] = static_cast<uint8_t>(std::lround(sum[k] / 64));
        }
    return out;
}

// The frames the program draws for a movie file, width x height.
std::vector<Picture> DrawnFile(const std::string& path, int width = kWidth, int height = kHeight, size_t most = 100) {
    swf::Movie movie;
    std::string error;
    EXPECT_TRUE(swf::ReadMovieFile(path, movie, error)) << error;
    swf::MoviePlayer player(movie);
    swf::Renderer renderer(movie, width, height);
    std::vector<Picture> frames;
    while (frames.size() < most && player.Advance()) {
        cDIB surface;
        renderer.Draw(player.Root(), surface);
        Picture picture(static_cast<size_t>(width * height * 3));
        const ConstByteView view = MapByteView(static_cast<const cDIB&>(surface));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int k = 0; k < 3; ++k) picture[static_cast<size_t>((y * width + x) * 3 + k)] = view.Row(y)[x * 4 + 2 - k];
        frames.push_back(std::move(picture));
    }
    return frames;
}

// The same for a movie's bytes.
std::vector<Picture> Drawn(const Bytes& file) {
    TempDir dir;
    test::WriteFileBytes(dir.File("movie.swf"), file);
    return DrawnFile(dir.File("movie.swf"));
}

// Mean SSIM of the three channels over 8 x 8 windows, four pixels apart.
double Ssim(const Picture& a, const Picture& b) {
    const double c1 = 6.5025, c2 = 58.5225;
    double total = 0;
    int windows = 0;
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y + 8 <= kHeight; y += 4)
            for (int x = 0; x + 8 <= kWidth; x += 4) {
                double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
                for (int j = 0; j < 8; ++j)
                    for (int i = 0; i < 8; ++i) {
                        const double p = a[((y + j) * kWidth + x + i) * 3 + k], q = b[((y + j) * kWidth + x + i) * 3 + k];
                        sa += p, sb += q, saa += p * p, sbb += q * q, sab += p * q;
                    }
                const double ma = sa / 64, mb = sb / 64;
                const double va = saa / 64 - ma * ma, vb = sbb / 64 - mb * mb, cov = sab / 64 - ma * mb;
                total += (2 * ma * mb + c1) * (2 * cov + c2) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
                ++windows;
            }
    return total / windows;
}

// SSIM at least 0.99, at most 1% of pixels off by more than 16 levels and
// none by more than 64.
void ExpectLooksAlike(const Picture& drawn, const Picture& reference, const std::string& scene) {
    ASSERT_EQ(drawn.size(), reference.size()) << scene;
    int over16 = 0, worst = 0;
    for (size_t p = 0; p < drawn.size(); p += 3) {
        int off = 0;
        for (int k = 0; k < 3; ++k) off = std::max(off, std::abs(drawn[p + k] - reference[p + k]));
        over16 += off > 16;
        worst = std::max(worst, off);
    }
    EXPECT_GE(Ssim(drawn, reference), 0.99) << scene;
    EXPECT_LE(over16, kWidth * kHeight / 100) << scene;
    EXPECT_LE(worst, 64) << scene;
}

void ExpectColourAt(const Picture& drawn, int x, int y, Colour c, const std::string& scene) {
    const uint8_t* p = &drawn[(y * kWidth + x) * 3];
    EXPECT_NEAR(p[0], c.r, 2) << scene << " at " << x << "," << y;
    EXPECT_NEAR(p[1], c.g, 2) << scene << " at " << x << "," << y;
    EXPECT_NEAR(p[2], c.b, 2) << scene << " at " << x << "," << y;
}

Contour Rectangle(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

Contour Circle(double cx, double cy, double r, int n = 256) {
    Contour c;
    for (int i = 0; i < n; ++i) {
        const double t = 2 * std::numbers::pi * i / n;
        c.push_back({cx + r * std::cos(t), cy + r * std::sin(t)});
    }
    return c;
}

int32_t Twips(double pixels) { return static_cast<int32_t>(std::lround(pixels * T)); }

// A polygon's edges, walked in order with the fill on their right (fill1).
void AddPolygon(ShapeRecords& r, const Contour& c, int fill) {
    r.Move(Twips(c[0].first), Twips(c[0].second), 0, fill, 0);
    for (size_t i = 1; i <= c.size(); ++i) r.Line(Twips(c[i % c.size()].first), Twips(c[i % c.size()].second));
}

// A circle of eight quadratic curves.
void AddCircle(ShapeRecords& r, double cx, double cy, double radius, int fill) {
    const double step = std::numbers::pi / 4, reach = radius / std::cos(step / 2);
    r.Move(Twips(cx + radius), Twips(cy), 0, fill, 0);
    for (int i = 1; i <= 8; ++i) {
        const double mid = (i - 0.5) * step, end = i * step;
        r.Curve(Twips(cx + reach * std::cos(mid)), Twips(cy + reach * std::sin(mid)), Twips(cx + radius * std::cos(end)),
                Twips(cy + radius * std::sin(end)));
    }
}

// A movie of one frame placing shape 1 (a DefineShape3 body, or of the tag
// `code`) at depth 1.
Bytes OneShapeMovie(const Bytes& shape, Colour background = {255, 255, 255}, Place place = {}, int code = 32) {
    MovieWriter movie(kWidth, kHeight, 10);
    movie.Background(background);
    movie.Define(code, 1, shape);
    place.character = 1;
    movie.PlaceObject2(place);
    movie.ShowFrame();
    return movie.Finish();
}

Fill Solid(Colour c) {
    Fill f;
    f.colour = c;
    return f;
}

const Colour kWhite{255, 255, 255}, kRed{220, 30, 40}, kGreen{30, 180, 60}, kBlue{40, 60, 200}, kBlack{0, 0, 0};

TEST(SwfRender, EdgesInAnyOrderAndDirection) {
    // An irregular polygon whose edges come shuffled, some walked backwards
    // with their fill on the other side.
    const Contour poly = {{8, 6}, {70, 12}, {55, 40}, {72, 54}, {20, 50}, {30, 28}};
    std::vector<std::pair<Point, Point>> edges;
    for (size_t i = 0; i < poly.size(); ++i) edges.push_back({poly[i], poly[(i + 1) % poly.size()]});
    std::mt19937 random(7);
    std::shuffle(edges.begin(), edges.end(), random);
    ShapeRecords r(1, 0);
    for (size_t i = 0; i < edges.size(); ++i) {
        auto [from, to] = edges[i];
        const bool backwards = i % 2 == 1;
        if (backwards) std::swap(from, to);
        r.Move(Twips(from.first), Twips(from.second), backwards ? 1 : 0, backwards ? 0 : 1, 0);
        r.Line(Twips(to.first), Twips(to.second));
    }
    const Picture drawn = Drawn(OneShapeMovie(ShapeBody({Solid(kRed)}, {}, r))).at(0);
    ExpectLooksAlike(drawn, Reference(kWhite, {Flat({poly}, kRed)}), "shuffled edges");
    ExpectColourAt(drawn, 40, 20, kRed, "shuffled edges");
    ExpectColourAt(drawn, 70, 30, kWhite, "shuffled edges");
}

TEST(SwfRender, HolesAndCurves) {
    // A square with a square hole, and a ring of two circles made of curves.
    ShapeRecords r(1, 0);
    AddPolygon(r, Rectangle(4, 4, 36, 56), 1);
    AddPolygon(r, Rectangle(12, 16, 28, 44), 1);
    AddCircle(r, 58, 30, 18, 1);
    AddCircle(r, 58, 30, 9, 1);
    const Picture drawn = Drawn(OneShapeMovie(ShapeBody({Solid(kBlue)}, {}, r))).at(0);
    const Picture reference = Reference(
        kWhite, {Flat({Rectangle(4, 4, 36, 56), Rectangle(12, 16, 28, 44), Circle(58, 30, 18), Circle(58, 30, 9)}, kBlue)});
    ExpectLooksAlike(drawn, reference, "holes");
    ExpectColourAt(drawn, 20, 30, kWhite, "the square's hole");
    ExpectColourAt(drawn, 58, 30, kWhite, "the ring's hole");
    ExpectColourAt(drawn, 8, 30, kBlue, "the square");
    ExpectColourAt(drawn, 58, 16, kBlue, "the ring");
}

TEST(SwfRender, FillsSharingAnEdgeLeaveNoSeam) {
    // Two fills meet along a diagonal and along a vertical edge at a half
    // pixel, over black: where they meet, no pixel is darker than both.
    ShapeRecords r(2, 0);
    r.Move(Twips(10), Twips(5), 0, 1, 0);  // the left part's outline
    r.Line(Twips(40.5), Twips(5));
    r.Styles(2, 1, -1);  // the shared edge: right part on its left
    r.Line(Twips(40.5), Twips(30));
    r.Line(Twips(60), Twips(55));
    r.Styles(0, 1, -1);
    r.Line(Twips(10), Twips(55));
    r.Line(Twips(10), Twips(5));
    r.Move(Twips(40.5), Twips(5), 0, 2, 0);  // the right part's own edges
    r.Line(Twips(70), Twips(5));
    r.Line(Twips(70), Twips(55));
    r.Line(Twips(60), Twips(55));
    const Colour grey{200, 200, 200};
    const Picture drawn = Drawn(OneShapeMovie(ShapeBody({Solid(grey), Solid(grey)}, {}, r), kBlack)).at(0);
    for (int y = 6; y < 54; ++y)
        for (int x = 11; x < 69; ++x) {
            const uint8_t* p = &drawn[(y * kWidth + x) * 3];
            ASSERT_GE(p[0], grey.r - 4) << "a seam at " << x << "," << y;
        }
    const Contour whole = {{10, 5}, {70, 5}, {70, 55}, {10, 55}};
    ExpectLooksAlike(drawn, Reference(kBlack, {Flat({whole}, grey)}), "shared edges");
}

TEST(SwfRender, LayersDrawnInOrderWithTransparency) {
    ShapeRecords r(1, 0);
    AddPolygon(r, Rectangle(5, 5, 50, 45), 1);
    const Colour yellow{250, 220, 20, 128};
    r.NewStyles({Solid(yellow)}, {}, 1, 0);
    AddPolygon(r, Rectangle(30, 20, 75, 55), 1);
    const Picture drawn = Drawn(OneShapeMovie(ShapeBody({Solid(kBlue)}, {}, r))).at(0);
    ExpectLooksAlike(drawn,
                     Reference(kWhite, {Flat({Rectangle(5, 5, 50, 45)}, kBlue), Flat({Rectangle(30, 20, 75, 55)}, yellow)}),
                     "layers");
    ExpectColourAt(drawn, 40, 30, {145, 140, 110}, "yellow over blue");
}

TEST(SwfRender, MatricesAndColourTransforms) {
    // A 20-pixel square turned 30 degrees, scaled 1.5 and moved to the
    // middle, its red halved and 100 added to its green.
    ShapeRecords r(1, 0);
    AddPolygon(r, Rectangle(-10, -10, 10, 10), 1);
    Place place;
    const double angle = std::numbers::pi / 6, scale = 1.5;
    place.hasMatrix = true;
    place.matrix = {scale * std::cos(angle), scale * std::sin(angle), -scale * std::sin(angle), scale * std::cos(angle),
                    40.0 * T, 30.0 * T};
    place.hasTint = true;
    place.tint.mr = 128;
    place.tint.ag = 100;
    const Picture drawn = Drawn(OneShapeMovie(ShapeBody({Solid(kRed)}, {}, r), kWhite, place)).at(0);
    const Colour tinted{110, 130, 40};
    const Region turned{[&](double x, double y) {
                            const double dx = (x - 40) / scale, dy = (y - 30) / scale;
                            const double u = dx * std::cos(angle) + dy * std::sin(angle);
                            const double v = -dx * std::sin(angle) + dy * std::cos(angle);
                            return std::abs(u) < 10 && std::abs(v) < 10;
                        },
                        [&](double, double) { return tinted; }};
    ExpectLooksAlike(drawn, Reference(kWhite, {turned}), "turned square");
    ExpectColourAt(drawn, 40, 30, tinted, "turned square");
}

TEST(SwfRender, LinearAndRadialGradients) {
    Fill linear;
    linear.kind = Fill::Linear;
    linear.stops = {{0, kRed}, {255, kBlue}};
    // The gradient square's 32768 twips across 60 pixels, centred at 40.
    linear.matrix = {60.0 * T / 32768, 0, 0, 60.0 * T / 32768, 40.0 * T, 15.0 * T};
    Fill radial;
    radial.kind = Fill::Radial;
    radial.stops = {{0, kWhite}, {255, kBlack}};
    radial.matrix = {30.0 * T / 32768, 0, 0, 30.0 * T / 32768, 40.0 * T, 45.0 * T};  // radius 15 pixels
    ShapeRecords r(2, 0);
    AddPolygon(r, Rectangle(10, 2, 70, 28), 1);
    AddPolygon(r, Rectangle(10, 32, 70, 58), 2);
    const Picture drawn = Drawn(OneShapeMovie(ShapeBody({linear, radial}, {}, r))).at(0);
    const auto mix = [](Colour a, Colour b, double t) {
        t = std::clamp(t, 0.0, 1.0);
        return Colour{static_cast<uint8_t>(std::lround(a.r + (b.r - a.r) * t)),
                      static_cast<uint8_t>(std::lround(a.g + (b.g - a.g) * t)),
                      static_cast<uint8_t>(std::lround(a.b + (b.b - a.b) * t)), 255};
    };
    const Region across{[](double x, double y) { return InsideContours({Rectangle(10, 2, 70, 28)}, x, y); },
                        [&](double x, double) { return mix(kRed, kBlue, (x - 10) / 60); }};
    const Region round{[](double x, double y) { return InsideContours({Rectangle(10, 32, 70, 58)}, x, y); },
                       [&](double x, double y) { return mix(kWhite, kBlack, std::hypot(x - 40, y - 45) / 15); }};
    ExpectLooksAlike(drawn, Reference(kWhite, {across, round}), "gradients");
    ExpectColourAt(drawn, 40, 15, mix(kRed, kBlue, 30.5 / 60), "the linear gradient's middle");
    ExpectColourAt(drawn, 65, 45, kBlack, "beyond the radial gradient's end");
}

// A movie over white whose bitmap 2 (width x height pixels) fills the
// contour as shape 1 at depth 1, each pixel `scale` pixels square from (x,
// y), unsmoothed; its first frame not yet shown.
MovieWriter BitmapFilledMovie(int width, int height, const std::vector<Colour>& pixels, Fill::Kind kind, double scale,
                              double x, double y, const Contour& contour) {
    MovieWriter movie(kWidth, kHeight, 10);
    movie.Background(kWhite);
    movie.Bitmap(2, width, height, pixels);
    Fill fill;
    fill.kind = kind;
    fill.bitmap = 2;
    fill.matrix = {scale * T, 0, 0, scale * T, x * T, y * T};
    ShapeRecords r(1, 0);
    AddPolygon(r, contour, 1);
    movie.Shape(1, ShapeBody({fill}, {}, r));
    Place place;
    place.character = 1;
    movie.PlaceObject2(place);
    return movie;
}

TEST(SwfRender, GradientsPadReflectOrRepeatBeyondTheirSquare) {
    // A red-to-blue gradient 20 pixels across from x = 10, over bands 60
    // pixels wide: padded, reflected and repeated past its end.
    ShapeRecords r(2, 0);
    std::vector<Fill> fills;
    for (int spread = 0; spread < 3; ++spread) {
        Fill f;
        f.kind = Fill::Linear;
        f.stops = {{0, kRed}, {255, kBlue}};
        f.spread = spread;
        f.matrix = {20.0 * T / 32768, 0, 0, 20.0 * T / 32768, 20.0 * T, 0};
        fills.push_back(f);
        AddPolygon(r, Rectangle(10, 2 + 20 * spread, 70, 18 + 20 * spread), spread + 1);
    }
    const Picture drawn = Drawn(OneShapeMovie(ShapeBody(fills, {}, r))).at(0);
    const auto paint = [](int spread) {
        return [spread](double x, double) {
            double t = (x - 10) / 20;
            if (spread == 0) t = std::clamp(t, 0.0, 1.0);
            else if (spread == 2) t -= std::floor(t);
            else t = 1 - std::abs(t - 2 * std::floor(t / 2) - 1);
            const auto mix = [t](uint8_t a, uint8_t b) { return static_cast<uint8_t>(std::lround(a + (b - a) * t)); };
            return Colour{mix(kRed.r, kBlue.r), mix(kRed.g, kBlue.g), mix(kRed.b, kBlue.b), 255};
        };
    };
    std::vector<Region> regions;
    for (int spread = 0; spread < 3; ++spread)
        regions.push_back({[spread](double x, double y) { return x >= 10 && x < 70 && y >= 2 + 20 * spread && y < 18 + 20 * spread; },
                           paint(spread)});
    ExpectLooksAlike(drawn, Reference(kWhite, regions), "spread modes");
    ExpectColourAt(drawn, 60, 10, kBlue, "padded");
    ExpectColourAt(drawn, 49, 30, paint(1)(49.5, 0), "reflected");
    ExpectColourAt(drawn, 49, 50, paint(2)(49.5, 0), "repeated");
}

TEST(SwfRender, AFocalGradientAndTheNonZeroRule) {
    // DefineShape4: a radial gradient of radius 25 whose focus sits half
    // way to its right edge, and two squares walked the same way round,
    // whose overlap the non-zero rule fills (even-odd leaves it empty).
    Fill focal;
    focal.kind = Fill::Focal;
    focal.stops = {{0, kWhite}, {255, kBlack}};
    focal.focal = 0.5;
    focal.matrix = {50.0 * T / 32768, 0, 0, 50.0 * T / 32768, 30.0 * T, 30.0 * T};
    ShapeRecords r(2, 0);
    AddPolygon(r, Rectangle(5, 5, 55, 55), 1);
    AddPolygon(r, Rectangle(58, 5, 72, 40), 2);
    AddPolygon(r, Rectangle(64, 20, 78, 55), 2);
    const Picture drawn = Drawn(OneShapeMovie(Shape4Body({focal, Solid(kGreen)}, {}, r, true), kWhite, {}, 83)).at(0);
    // t along the ray from the focus through the point, by bisection: the
    // point's share of the way from the focus to the circle.
    const auto shade = [](double x, double y) {
        const double fx = 30 + 0.5 * 25, fy = 30, dx = x - fx, dy = y - fy, d = std::hypot(dx, dy);
        if (d == 0) return kWhite;
        double lo = 0, hi = 100;
        for (int i = 0; i < 60; ++i) {
            const double mid = (lo + hi) / 2;
            (std::hypot(fx + dx / d * mid - 30, fy + dy / d * mid - 30) < 25 ? lo : hi) = mid;
        }
        const double t = std::min(1.0, d / lo);
        const auto v = static_cast<uint8_t>(std::lround(255 * (1 - t)));
        return Colour{v, v, v, 255};
    };
    const Region gradient{[](double x, double y) { return x >= 5 && x < 55 && y >= 5 && y < 55; }, shade};
    const Region squares = Flat({Rectangle(58, 5, 72, 40)}, kGreen), more = Flat({Rectangle(64, 20, 78, 55)}, kGreen);
    ExpectLooksAlike(drawn, Reference(kWhite, {gradient, squares, more}), "focal gradient and non-zero");
    ExpectColourAt(drawn, 68, 30, kGreen, "the squares' overlap");
    ExpectColourAt(drawn, 42, 30, shade(42.5, 30.5), "near the focus");
    // The same squares in DefineShape3: even-odd.
    ShapeRecords even(1, 0);
    AddPolygon(even, Rectangle(58, 5, 72, 40), 1);
    AddPolygon(even, Rectangle(64, 20, 78, 55), 1);
    ExpectColourAt(Drawn(OneShapeMovie(ShapeBody({Solid(kGreen)}, {}, even))).at(0), 68, 30, kWhite, "even-odd overlap");
}

TEST(SwfRender, ARepeatingBitmapTilesItsFill) {
    const std::vector<Colour> pixels = {kRed, kGreen, kBlue, {250, 200, 0}};
    MovieWriter movie = BitmapFilledMovie(2, 2, pixels, Fill::RepeatingBitmap, 5, 10, 10, Rectangle(10, 10, 70, 50));
    movie.ShowFrame();
    const Picture drawn = Drawn(movie.Finish()).at(0);
    const Region tiles{[](double x, double y) { return x >= 10 && x < 70 && y >= 10 && y < 50; },
                       [&](double x, double y) {
                           return pixels[static_cast<size_t>(int((y - 10) / 5) % 2 * 2 + int((x - 10) / 5) % 2)];
                       }};
    ExpectLooksAlike(drawn, Reference(kWhite, {tiles}), "tiles");
    ExpectColourAt(drawn, 62, 42, pixels[0], "the last tile");
}

TEST(SwfRender, BitmapFillsAndBitmapsPlacedAlone) {
    // A 4 x 3 bitmap, each pixel drawn 8 pixels square where the fill
    // places it, unsmoothed.
    std::vector<Colour> pixels;
    for (int i = 0; i < 12; ++i)
        pixels.push_back({static_cast<uint8_t>(20 * i), static_cast<uint8_t>(250 - 20 * i), static_cast<uint8_t>(i % 2 ? 200 : 40)});
    MovieWriter movie = BitmapFilledMovie(4, 3, pixels, Fill::ClippedBitmap, 8, 8, 10, Rectangle(8, 10, 40, 34));
    // The bitmap itself, placed as a character at (48, 20), a pixel a texel.
    Place alone;
    alone.depth = 2;
    alone.character = 2;
    alone.hasMatrix = true;
    alone.matrix = {1, 0, 0, 1, 48.0 * T, 20.0 * T};
    movie.PlaceObject2(alone);
    movie.ShowFrame();
    const Picture drawn = Drawn(movie.Finish()).at(0);
    const Region bitmap{[](double x, double y) { return x >= 8 && x < 40 && y >= 10 && y < 34; },
                        [&](double x, double y) {
                            return pixels[static_cast<size_t>(int((y - 10) / 8) * 4 + int((x - 8) / 8))];
                        }};
    const Region small{[](double x, double y) { return x >= 48 && x < 52 && y >= 20 && y < 23; },
                       [&](double x, double y) { return pixels[static_cast<size_t>(int(y - 20) * 4 + int(x - 48))]; }};
    ExpectLooksAlike(drawn, Reference(kWhite, {bitmap, small}), "bitmaps");
    for (int i = 0; i < 12; ++i) {
        ExpectColourAt(drawn, 12 + 8 * (i % 4), 14 + 8 * (i / 4), pixels[static_cast<size_t>(i)], "texel");
        ExpectColourAt(drawn, 48 + i % 4, 20 + i / 4, pixels[static_cast<size_t>(i)], "pixel");
    }
}

TEST(SwfRender, AMorphHalfWay) {
    // A red square at the left becomes a blue one at the right, shown half
    // way.
    BitWriter w;
    w.Rect(0, 80 * T, 0, 60 * T);
    w.Rect(0, 80 * T, 0, 60 * T);
    ShapeRecords start(1, 0), end(0, 0);
    AddPolygon(start, Rectangle(5, 10, 25, 30), 1);
    const Contour to = Rectangle(45, 30, 75, 50);
    end.Move(Twips(to[0].first), Twips(to[0].second));
    for (size_t i = 1; i <= to.size(); ++i) end.Line(Twips(to[i % 4].first), Twips(to[i % 4].second));
    const Bytes startBytes = start.Finish();
    BitWriter styles;
    styles.U8(1);
    styles.U8(0x00);
    styles.Rgba(kRed);
    styles.Rgba(kBlue);
    styles.U8(0);  // no lines
    const Bytes styleBytes = styles.Take();
    w.U32(static_cast<uint32_t>(styleBytes.size() + startBytes.size()));
    w.Append(styleBytes);
    w.Append(startBytes);
    w.Append(end.Finish());
    MovieWriter movie(kWidth, kHeight, 10);
    movie.Background(kWhite);
    movie.Define(46, 1, w.Take());
    Place place;
    place.character = 1;
    place.ratio = 32768;
    movie.PlaceObject2(place);
    movie.ShowFrame();
    const Picture drawn = Drawn(movie.Finish()).at(0);
    const Colour purple{130, 45, 120};
    ExpectLooksAlike(drawn, Reference(kWhite, {Flat({Rectangle(25, 20, 50, 40)}, purple)}), "morph");
    ExpectColourAt(drawn, 37, 30, purple, "morph");
}

TEST(SwfRender, AMaskShowsWhatIsBelowItsClipDepthOnlyWhereItCovers) {
    MovieWriter movie(kWidth, kHeight, 10);
    movie.Background(kWhite);
    ShapeRecords mask(1, 0);
    AddCircle(mask, 40, 30, 20, 1);
    movie.Shape(1, ShapeBody({Solid(kBlack)}, {}, mask));
    ShapeRecords green(1, 0);
    AddPolygon(green, Rectangle(0, 0, 80, 60), 1);
    movie.Shape(2, ShapeBody({Solid(kGreen)}, {}, green));
    ShapeRecords red(1, 0);
    AddPolygon(red, Rectangle(50, 5, 78, 55), 1);
    movie.Shape(3, ShapeBody({Solid(kRed)}, {}, red));
    Place m;
    m.depth = 1;
    m.character = 1;
    m.clipDepth = 2;
    movie.PlaceObject2(m);
    Place g;
    g.depth = 2;
    g.character = 2;
    movie.PlaceObject2(g);
    Place over;  // above the clip depth: not masked
    over.depth = 3;
    over.character = 3;
    movie.PlaceObject2(over);
    movie.ShowFrame();
    const Picture drawn = Drawn(movie.Finish()).at(0);
    ExpectLooksAlike(drawn,
                     Reference(kWhite, {Flat({Circle(40, 30, 20)}, kGreen), Flat({Rectangle(50, 5, 78, 55)}, kRed)}),
                     "mask");
    ExpectColourAt(drawn, 40, 30, kGreen, "inside the mask");
    ExpectColourAt(drawn, 5, 5, kWhite, "outside the mask");
    ExpectColourAt(drawn, 70, 50, kRed, "above the clip depth");
}

TEST(SwfRender, TextFromAFontsGlyphs) {
    // A font of a square and a triangle (1024 units an em, y up from the
    // baseline negative), three glyphs 20 pixels high from (10, 40), 15
    // pixels apart.
    ShapeRecords square(1, 0), triangle(1, 0);
    square.Move(0, -512, 0, 1, -1);
    square.Line(512, -512);
    square.Line(512, 0);
    square.Line(0, 0);
    square.Line(0, -512);
    triangle.Move(0, 0, 0, 1, -1);
    triangle.Line(256, -768);
    triangle.Line(512, 0);
    triangle.Line(0, 0);
    const Bytes g0 = square.Finish(), g1 = triangle.Finish();
    BitWriter font;
    font.U8(0);
    font.U8(0);
    font.U8(0);  // no name
    font.U16(2);
    font.U16(6);  // offsets from the table: two, and the code table's
    font.U16(static_cast<uint16_t>(6 + g0.size()));
    font.U16(static_cast<uint16_t>(6 + g0.size() + g1.size()));
    font.Append(g0);
    font.Append(g1);
    font.U8('a');
    font.U8('b');
    BitWriter text;
    text.Rect(0, 80 * T, 0, 60 * T);
    text.Matrix({});
    text.U8(2);  // glyph index bits
    text.U8(10);  // advance bits
    text.U8(0x80 | 0x08 | 0x04 | 0x02 | 0x01);
    text.U16(5);
    text.Rgb(kBlue);
    text.U16(10 * T);
    text.U16(40 * T);
    text.U16(20 * T);
    text.U8(3);
    for (int glyph : {0, 1, 0}) {
        text.UB(static_cast<uint32_t>(glyph), 2);
        text.SB(15 * T, 10);
    }
    text.U8(0);
    MovieWriter movie(kWidth, kHeight, 10);
    movie.Background(kWhite);
    movie.Define(48, 5, font.Take());
    movie.Define(11, 1, text.Take());
    Place place;
    place.character = 1;
    movie.PlaceObject2(place);
    movie.ShowFrame();
    const Picture drawn = Drawn(movie.Finish()).at(0);
    // 512 units at 20 pixels an em: 10 pixels.
    const Contour tri = {{25, 40}, {30, 25}, {35, 40}};
    ExpectLooksAlike(drawn,
                     Reference(kWhite, {Flat({Rectangle(10, 30, 20, 40)}, kBlue), Flat({tri}, kBlue),
                                        Flat({Rectangle(40, 30, 50, 40)}, kBlue)}),
                     "text");
    ExpectColourAt(drawn, 15, 35, kBlue, "the first glyph");
    ExpectColourAt(drawn, 45, 35, kBlue, "the third glyph");
    ExpectColourAt(drawn, 37, 35, kWhite, "between glyphs");
}

TEST(SwfRender, ASpriteWithItsOwnTimelineMovesInsideItsPlacement) {
    // A sprite of three frames moves a square 10 pixels right each frame;
    // the sprite itself is placed 20 pixels down. The main timeline has one
    // frame: the movie lasts as long as the sprite.
    MovieWriter movie(kWidth, kHeight, 10);
    movie.Background(kWhite);
    ShapeRecords square(1, 0);
    AddPolygon(square, Rectangle(0, 0, 10, 10), 1);
    movie.Shape(1, ShapeBody({Solid(kRed)}, {}, square));
    MovieWriter sprite(kWidth, kHeight, 10);
    for (int f = 0; f < 3; ++f) {
        sprite.PlaceObject2(Stepped(f, 1, (10.0 + 10 * f) * T));
        sprite.ShowFrame();
    }
    movie.Sprite(2, 3, sprite.TagsOnly());
    Place place;
    place.character = 2;
    place.hasMatrix = true;
    place.matrix.ty = 20.0 * T;
    movie.PlaceObject2(place);
    movie.ShowFrame();
    const auto frames = Drawn(movie.Finish());
    ASSERT_EQ(frames.size(), 3u);
    for (int f = 0; f < 3; ++f) {
        const double x = 10 + 10 * f;
        ExpectLooksAlike(frames[static_cast<size_t>(f)], Reference(kWhite, {Flat({Rectangle(x, 20, x + 10, 30)}, kRed)}),
                         "sprite frame " + std::to_string(f));
    }
}

TEST(SwfRender, AThreeFrameMoveAndRemoval) {
    MovieWriter movie(kWidth, kHeight, 10);
    movie.Background(kWhite);
    ShapeRecords square(1, 0);
    AddPolygon(square, Rectangle(0, 0, 12, 12), 1);
    movie.Shape(1, ShapeBody({Solid(kGreen)}, {}, square));
    ShapeRecords bar(1, 0);
    AddPolygon(bar, Rectangle(0, 50, 80, 56), 1);
    movie.Shape(2, ShapeBody({Solid(kBlue)}, {}, bar));
    for (int f = 0; f < 3; ++f) {
        movie.PlaceObject2(Stepped(f, 1, (5.0 + 20 * f) * T, (5.0 + 10 * f) * T));
        if (f == 0) {
            Place b;
            b.depth = 2;
            b.character = 2;
            movie.PlaceObject2(b);
        }
        if (f == 2) movie.Remove(2);
        movie.ShowFrame();
    }
    const auto frames = Drawn(movie.Finish());
    ASSERT_EQ(frames.size(), 3u);
    for (int f = 0; f < 3; ++f) {
        const double x = 5 + 20 * f, y = 5 + 10 * f;
        std::vector<Region> regions = {Flat({Rectangle(x, y, x + 12, y + 12)}, kGreen)};
        if (f < 2) regions.push_back(Flat({Rectangle(0, 50, 80, 56)}, kBlue));
        ExpectLooksAlike(frames[static_cast<size_t>(f)], Reference(kWhite, regions), "frame " + std::to_string(f));
    }
}

TEST(SwfRender, LinesAtLeastAPixelWideOverTheirLayersFills) {
    ShapeRecords r(1, 2);
    const Contour box = Rectangle(20, 15, 60, 45);
    r.Move(Twips(box[0].first), Twips(box[0].second), 0, 1, 1);
    for (size_t i = 1; i <= box.size(); ++i) r.Line(Twips(box[i % 4].first), Twips(box[i % 4].second));
    // A hairline (width 0) along the middle.
    r.Move(Twips(20), Twips(30), 0, 0, 2);
    r.Line(Twips(60), Twips(30));
    const Bytes shape = ShapeBody({Solid(kGreen)}, {{4 * T, kBlack}, {0, kRed}}, r);
    const Picture drawn = Drawn(OneShapeMovie(shape)).at(0);
    // A stroke covers what lies within half its width of its path (round
    // joins and caps).
    const auto near = [](const Contour& path, bool closed, double x, double y, double reach) {
        for (size_t i = 0; i + 1 < path.size() + (closed ? 1 : 0); ++i) {
            const Point a = path[i], b = path[(i + 1) % path.size()];
            const double dx = b.first - a.first, dy = b.second - a.second;
            const double t = std::clamp(((x - a.first) * dx + (y - a.second) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
            if (std::hypot(x - a.first - t * dx, y - a.second - t * dy) <= reach) return true;
        }
        return false;
    };
    const Region fill = Flat({box}, kGreen);
    const Region outline{[&](double x, double y) { return near(box, true, x, y, 2); },
                         [](double, double) { return kBlack; }};
    const Region hairline{[&](double x, double y) { return near({{20, 30}, {60, 30}}, false, x, y, 0.5); },
                          [](double, double) { return kRed; }};
    ExpectLooksAlike(drawn, Reference(kWhite, {fill, outline, hairline}), "lines");
    ExpectColourAt(drawn, 19, 25, kBlack, "the outline");
    ExpectColourAt(drawn, 30, 22, kGreen, "the fill");
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// Bits of a tag, read independently of the program's reader.
struct Bits {
    std::span<const uint8_t> data;
    size_t at = 0;  // in bits
    uint32_t UB(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++at) v = v << 1 | ((data[at / 8] >> (7 - at % 8)) & 1u);
        return v;
    }
    int32_t SB(int n) {
        const uint32_t v = UB(n);
        return n > 0 && (v >> (n - 1)) ? static_cast<int32_t>(v | ~((1u << n) - 1)) : static_cast<int32_t>(v);
    }
};

// Calls visit(code, offset of the tag's data, its length) for each tag of
// a decompressed movie body.
template <typename Visit>
void ForEachTag(const std::vector<uint8_t>& body, Visit&& visit) {
    size_t pos = (5 + 4 * size_t{static_cast<uint8_t>(body[0] >> 3)} + 7) / 8 + 4;
    while (pos + 2 <= body.size()) {
        const uint16_t header = static_cast<uint16_t>(body[pos] | body[pos + 1] << 8);
        pos += 2;
        size_t length = header & 0x3F;
        if (length == 0x3F) {
            length = body[pos] | body[pos + 1] << 8 | body[pos + 2] << 16 | size_t{body[pos + 3]} << 24;
            pos += 4;
        }
        const int code = header >> 6;
        if (code == 0) break;
        visit(code, pos, length);
        pos += length;
    }
}

// The translation of each PlaceObject2 that moves depth 1, in pixels, frame
// by frame (the last one standing for frames without one).
std::vector<Point> MovesOfDepthOne(const std::vector<uint8_t>& body) {
    std::vector<Point> moves;
    Point now{0, 0};
    ForEachTag(body, [&](int code, size_t pos, size_t length) {
        if (code == 26 && length >= 3 && (body[pos] & 0x04) && (body[pos + 1] | body[pos + 2] << 8) == 1) {
            Bits bits{std::span<const uint8_t>(body).subspan(pos + 3 + ((body[pos] & 0x02) ? 2 : 0))};
            for (int part = 0; part < 2; ++part) {  // scale, then rotation: two numbers each
                if (!bits.UB(1)) continue;
                const int n = static_cast<int>(bits.UB(5));
                bits.at += static_cast<size_t>(2 * n);
            }
            const int n = static_cast<int>(bits.UB(5));
            const int32_t tx = bits.SB(n), ty = bits.SB(n);
            now = {tx / 20.0, ty / 20.0};
        }
        if (code == 1) moves.push_back(now);
    });
    return moves;
}

TEST(SwfRenderMedia, AMovieFfmpegWroteShowsItsFramesImages) {
    // ffmpeg writes each frame as a JPEG image under one id, defined again
    // for every frame, filling a rectangle shape placed and removed frame by
    // frame: each drawn frame is its own image, as Pillow decodes it.
    if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "the ffmpeg tool is not installed";
    TempDir dir;
    const auto made = test::RunCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=80x60:rate=5",
                                        "-frames:v", "4", "-c:v", "mjpeg", "-f", "swf", dir.File("clip.swf")});
    ASSERT_EQ(made.exitCode, 0) << made.errors;
    const auto split = test::RunCommand(
        {"ffmpeg", "-v", "error", "-y", "-i", dir.File("clip.swf"), "-c", "copy", "-f", "image2", dir.File("frame%d.jpg")});
    ASSERT_EQ(split.exitCode, 0) << split.errors;
    const auto ours = DrawnFile(dir.File("clip.swf"));
    ASSERT_EQ(ours.size(), 4u);
    for (size_t f = 0; f < ours.size(); ++f) {
        const auto decoded = test::RunCommand(
            {VELMORA_PYTHON, "-c",
             "import sys; from PIL import Image; sys.stdout.buffer.write(Image.open(sys.argv[1]).convert('RGB').tobytes())",
             dir.File("frame" + std::to_string(f + 1) + ".jpg")});
        ASSERT_EQ(decoded.exitCode, 0) << decoded.errors;
        const Picture theirs(decoded.output.begin(), decoded.output.end());
        ExpectLooksAlike(ours[f], theirs, "frame " + std::to_string(f));
        if (f > 0) {
            EXPECT_NE(ours[f], ours[f - 1]) << "frame " << f << " shows its own image";
        }
    }
}

TEST(SwfRenderMedia, A510FrameMovieMovesItsBitmapWhereEachPlacementPutsIt) {
    const std::string media = test::SharedMediaDir();
    if (media.empty()) GTEST_SKIP() << "no shared media folder";
    if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "the ffmpeg tool is not installed";
    const std::string path = media + "/swf_cws_v21_bits_510frames.swf";
    const std::vector<uint8_t> file = test::ReadFileBytes(path);
    ::swf::Movie jpegs;
    std::string error;
    std::vector<uint8_t> body;
    int version = 0;
    ASSERT_TRUE(::swf::DecompressMovie(file, body, version, error)) << error;
    ::swf::CollectJpegImages(body, jpegs);
    ASSERT_EQ(jpegs.images.size(), 1u);
    // The bitmap as ffmpeg decodes it.
    TempDir dir;
    test::WriteFileBytes(dir.File("bitmap.jpg"), jpegs.images[0].jpeg);
    const auto decoded = test::DecodedFrames(dir.File("bitmap.jpg"), 2080, 1100);
    ASSERT_EQ(decoded.size(), 1u);
    const std::vector<uint8_t>& photo = decoded[0];
    const std::vector<Point> moves = MovesOfDepthOne(body);
    ASSERT_EQ(moves.size(), 510u);

    swf::Movie movie;
    ASSERT_TRUE(swf::ReadMovieFile(path, movie, error)) << error;
    swf::MoviePlayer player(movie);
    swf::Renderer renderer(movie, 512, 512);
    size_t frame = 0;
    cDIB surface;
    while (player.Advance()) {
        if (frame % 51 == 0) {
            renderer.Draw(player.Root(), surface);
            const ConstByteView view = MapByteView(static_cast<const cDIB&>(surface));
            // How far the frame is from the photo put at (x, y): the mean
            // difference over a grid of the stage's pixels it covers.
            const auto off = [&](int dx, int dy) {
                double sum = 0;
                int count = 0;
                for (int y = 0; y < 512; y += 7)
                    for (int x = 0; x < 512; x += 7) {
                        const int u = x - static_cast<int>(std::lround(moves[frame].first)) - dx;
                        const int v = y - static_cast<int>(std::lround(moves[frame].second)) - dy;
                        if (u < 0 || v < 0 || u >= 2080 || v >= 1100) continue;
                        for (int k = 0; k < 3; ++k)
                            sum += std::abs(view.Row(y)[x * 4 + 2 - k] - photo[(size_t(v) * 2080 + size_t(u)) * 3 + size_t(k)]);
                        ++count;
                    }
                return count ? sum / (3 * count) : 0.0;
            };
            double best = 1e9;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) best = std::min(best, off(dx, dy));
            // Two JPEG decoders agree within a level or so; a picture a few
            // pixels off is several times further.
            EXPECT_LT(best, 1.0) << "frame " << frame;
            EXPECT_GT(off(3, 2), 3 * best + 0.5) << "frame " << frame << ": the check must see a shift";
        }
        ++frame;
    }
    EXPECT_EQ(frame, 510u);
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// The bounds of each shape and text (DefineShape 1-4, DefineText 1 and 2),
// in twips, by character id.
std::map<uint16_t, std::array<int32_t, 4>> CharacterBounds(const std::vector<uint8_t>& body) {
    std::map<uint16_t, std::array<int32_t, 4>> bounds;
    ForEachTag(body, [&](int code, size_t pos, size_t) {
        if (code != 2 && code != 22 && code != 32 && code != 83 && code != 11 && code != 33) return;
        Bits bits{std::span<const uint8_t>(body).subspan(pos + 2)};
        const int n = static_cast<int>(bits.UB(5));
        std::array<int32_t, 4> r{};
        for (int32_t& v : r) v = bits.SB(n);  // x min, x max, y min, y max
        bounds[static_cast<uint16_t>(body[pos] | body[pos + 1] << 8)] = r;
    });
    return bounds;
}

TEST(SwfRenderMedia, APrintPagesPhotosAndTextStandWhereItsShapesPutThem) {
    // The page's four pictures fill rectangle shapes (ids 13, 16, 19 and 22
    // hold images 12, 15, 18 and 21, the last a QR code, whose fine pattern
    // resamples least alike); its main text is text 11, in embedded fonts.
    const std::string media = test::SharedMediaDir();
    if (media.empty()) GTEST_SKIP() << "no shared media folder";
    const std::string path = media + "/swf_cws_v9_jpeg2_carsite.swf";
    std::vector<uint8_t> body;
    int version = 0;
    std::string error;
    ASSERT_TRUE(::swf::DecompressMovie(test::ReadFileBytes(path), body, version, error)) << error;
    ::swf::Movie jpegs;
    ::swf::CollectJpegImages(body, jpegs);
    const auto bounds = CharacterBounds(body);
    const auto frames = DrawnFile(path, 612, 792, 1);
    ASSERT_EQ(frames.size(), 1u);
    const Picture& page = frames[0];
    const auto pixel = [&](int x, int y, int k) { return page[static_cast<size_t>((y * 612 + x) * 3 + k)]; };
    TempDir dir;
    struct Photo {
        uint16_t shape, image;
        double within;  // mean difference of 3 x 3 blocks
    };
    for (const auto& [shape, image, within] : {Photo{13, 12, 6}, Photo{16, 15, 6}, Photo{19, 18, 6}, Photo{22, 21, 16}}) {
        const auto jpeg = std::find_if(jpegs.images.begin(), jpegs.images.end(),
                                       [&](const auto& i) { return i.characterId == image; });
        ASSERT_NE(jpeg, jpegs.images.end()) << image;
        test::WriteFileBytes(dir.File("photo.jpg"), jpeg->jpeg);
        const auto decoded = test::RunCommand(
            {VELMORA_PYTHON, "-c",
             "import sys; from PIL import Image; i = Image.open(sys.argv[1]).convert('RGB'); "
             "sys.stdout.buffer.write(b'%d %d\\n' % i.size + i.tobytes())",
             dir.File("photo.jpg")});
        ASSERT_EQ(decoded.exitCode, 0) << decoded.errors;
        const size_t newline = decoded.output.find('\n');
        int w = 0, h = 0;
        std::sscanf(decoded.output.substr(0, newline).c_str(), "%d %d", &w, &h);
        const std::string photo = decoded.output.substr(newline + 1);
        ASSERT_EQ(photo.size(), static_cast<size_t>(w) * static_cast<size_t>(h) * 3) << image;
        ASSERT_TRUE(bounds.count(shape)) << shape;
        const auto [x0, x1, y0, y1] = bounds.at(shape);
        // The photo stretched over its rectangle, moved by (dx, dy) pixels:
        // how far the page is from it inside the rectangle, block by block
        // of 3 x 3 pixels (so that resampling a fine pattern differently
        // does not count).
        const auto off = [&](int dx, int dy) {
            double sum = 0;
            int count = 0;
            for (int y = y0 / 20 + 4; y + 3 < y1 / 20 - 4; y += 3)
                for (int x = x0 / 20 + 4; x + 3 < x1 / 20 - 4; x += 3) {
                    double ours[3] = {0, 0, 0}, theirs[3] = {0, 0, 0};
                    int texels = 0;
                    for (int j = 0; j < 3; ++j)
                        for (int i = 0; i < 3; ++i)
                            for (int k = 0; k < 3; ++k) ours[k] += pixel(x + i, y + j, k) / 9.0;
                    const int u0 = static_cast<int>((x - dx - x0 / 20.0) * w * 20 / (x1 - x0));
                    const int u1 = static_cast<int>((x + 3 - dx - x0 / 20.0) * w * 20 / (x1 - x0));
                    const int v0 = static_cast<int>((y - dy - y0 / 20.0) * h * 20 / (y1 - y0));
                    const int v1 = static_cast<int>((y + 3 - dy - y0 / 20.0) * h * 20 / (y1 - y0));
                    for (int v = std::max(v0, 0); v < std::min(v1, h); ++v)
                        for (int u = std::max(u0, 0); u < std::min(u1, w); ++u, ++texels)
                            for (int k = 0; k < 3; ++k)
                                theirs[k] += static_cast<uint8_t>(photo[(size_t(v) * size_t(w) + size_t(u)) * 3 + size_t(k)]);
                    if (texels == 0) continue;
                    for (int k = 0; k < 3; ++k) sum += std::abs(ours[k] - theirs[k] / texels);
                    ++count;
                }
            return sum / (3 * count);
        };
        double best = 1e9;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) best = std::min(best, off(dx, dy));
        EXPECT_LT(best, within) << "photo " << image;
        EXPECT_GT(off(6, 5), 1.5 * best) << "photo " << image << ": the check must see a shift";
    }
    // The text: ink inside its rectangle, none in the margin beside it.
    ASSERT_TRUE(bounds.count(11));
    const auto [tx0, tx1, ty0, ty1] = bounds.at(11);
    const auto dark = [&](int xFrom, int xTo) {
        int n = 0;
        for (int y = ty0 / 20; y < ty1 / 20; ++y)
            for (int x = xFrom; x < xTo; ++x) n += pixel(x, y, 0) + pixel(x, y, 1) + pixel(x, y, 2) < 450;
        return n;
    };
    EXPECT_GT(dark(tx0 / 20, tx1 / 20), (tx1 - tx0) / 20 * (ty1 - ty0) / 20 / 50) << "the text's ink";
    EXPECT_EQ(dark(4, tx0 / 20 - 4), 0) << "the margin";
}

}  // namespace
}  // namespace velmora
