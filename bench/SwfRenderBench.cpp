// Drawing one frame of a movie at 550 x 400: a scene of shapes (curves,
// gradients, lines, overlapping layers, turned and tinted), and the frames
// of real movies beside the project when they are there.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <string>

#include "imaging/cDIB.h"
#include "swf/SwfRenderer.h"

namespace velmora::bench {
namespace {

using namespace velmora::swf;

// A circle of eight curves around (x, y), in twips, with fills on its
// inside.
void AddCircle(ShapeLayer& layer, double x, double y, double r, uint16_t fill) {
    const double step = std::numbers::pi / 4, reach = r / std::cos(step / 2);
    for (int i = 0; i < 8; ++i) {
        Edge e;
        e.x0 = static_cast<int32_t>(x + r * std::cos(i * step));
        e.y0 = static_cast<int32_t>(y + r * std::sin(i * step));
        e.cx = static_cast<int32_t>(x + reach * std::cos((i + 0.5) * step));
        e.cy = static_cast<int32_t>(y + reach * std::sin((i + 0.5) * step));
        e.x1 = static_cast<int32_t>(x + r * std::cos((i + 1) * step));
        e.y1 = static_cast<int32_t>(y + r * std::sin((i + 1) * step));
        e.curved = true;
        e.fill1 = fill;
        e.line = 1;
        layer.edges.push_back(e);
    }
}

// 60 shapes over the stage: each two rings of circles with a gradient and
// a half-transparent colour, an outline, turned and tinted.
Movie VectorScene() {
    Movie movie;
    movie.stage = {0, 550 * 20, 0, 400 * 20};
    auto shape = std::make_shared<Shape>();
    ShapeLayer& layer = shape->layers.emplace_back();
    FillStyle gradient;
    gradient.kind = FillKind::Radial;
    gradient.stops = {{0, {255, 240, 200, 255}}, {128, {200, 80, 40, 255}}, {255, {20, 20, 80, 255}}};
    gradient.matrix = {0.05, 0, 0, 0.05, 0, 0};
    FillStyle glass;
    glass.colour = {40, 160, 220, 140};
    layer.fills = {gradient, glass};
    layer.lines = {{30, {0, 0, 0, 255}}};
    AddCircle(layer, 0, 0, 900, 1);
    AddCircle(layer, 500, 300, 600, 2);
    AddCircle(layer, -400, 200, 300, 2);
    Character character;
    character.shape = shape;
    movie.Define(1, character);
    Frame frame;
    for (uint16_t i = 0; i < 60; ++i) {
        Placement p;
        p.depth = static_cast<uint16_t>(i + 1);
        p.character = 1;
        p.hasMatrix = p.hasColour = true;
        const double angle = i * 0.37, scale = 0.6 + (i % 5) * 0.2;
        p.matrix = {scale * std::cos(angle), scale * std::sin(angle), -scale * std::sin(angle), scale * std::cos(angle),
                    (30.0 + (i * 97) % 500) * 20, (30.0 + (i * 61) % 350) * 20};
        p.colour.mr = 0.5 + (i % 3) * 0.25;
        p.colour.ab = (i % 4) * 20;
        frame.placements.push_back(p);
    }
    movie.main.frames.push_back(frame);
    return movie;
}

void DrawFirstFrame(benchmark::State& state, const Movie& movie, int32_t width, int32_t height) {
    MoviePlayer player(movie);
    if (!player.Advance()) {
        state.SkipWithError("the movie shows nothing");
        return;
    }
    Renderer renderer(movie, width, height);
    cDIB picture;
    for (auto _ : state) {
        renderer.Draw(player.Root(), picture);
        benchmark::DoNotOptimize(picture.lpBits());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_DrawVectorScene550x400(benchmark::State& state) {
    static const Movie movie = VectorScene();
    DrawFirstFrame(state, movie, 550, 400);
}
BENCHMARK(BM_DrawVectorScene550x400)->Unit(benchmark::kMillisecond);

// A real movie's first frame at 550 x 400 (its stage stretched to it).
void DrawMediaMovie(benchmark::State& state, const char* name) {
    const std::string path = std::string(VELMORA_SHARED_MEDIA) + "/" + name;
    Movie movie;
    std::string error;
    if (!ReadMovieFile(path, movie, error)) {
        state.SkipWithError(("no movie: " + error).c_str());
        return;
    }
    DrawFirstFrame(state, movie, 550, 400);
}
void BM_DrawCarsitePage(benchmark::State& state) { DrawMediaMovie(state, "swf_cws_v9_jpeg2_carsite.swf"); }
void BM_DrawBitmapButtons(benchmark::State& state) { DrawMediaMovie(state, "swf_cws_v9_bits_jpeg3_buttons.swf"); }
void BM_DrawLargeBitmap(benchmark::State& state) { DrawMediaMovie(state, "swf_cws_v21_bits_510frames.swf"); }
BENCHMARK(BM_DrawCarsitePage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawBitmapButtons)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawLargeBitmap)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmora::bench
