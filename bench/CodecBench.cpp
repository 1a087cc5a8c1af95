// Throughput of the hot loops: LZW encoding, dithering and Save.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>

#include "BenchImages.h"
#include "gif/cGIF.h"
#include "gif/GifLzwEncoder.h"
#include "imaging/ClipPalette.h"
#include "imaging/cPal8bpp.h"
#include "imaging/Dither.h"

namespace velmora::bench {
namespace {

// kIsIterationInvariantRate multiplies by iterations and divides by elapsed seconds, so passing
// megapixels per iteration gives Mpx/s. For example, 640×480 is 0.3072 Mpx, and at 1000 iterations
// a second that reports 307.2.
void SetPixelRate(benchmark::State& state, int64_t pixelsPerIteration) {
    state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(pixelsPerIteration) * 1e-6,
                                                 benchmark::Counter::kIsIterationInvariantRate);
}

void BM_LzwEncodeDitheredNatural(benchmark::State& state) {
    cDIB frame, indices;
    NaturalFrame(frame, 640, 480);
    cPal8bpp palette;
    // These set the global palette and dither configuration that the DitherTo8bpp call below
    // reads. Its own arguments carry neither.
    SetPaletteType(0);
    SetDitherMethod(1);
    DitherTo8bpp(frame, indices, palette, false);
    GifLzwEncoder encoder;
    std::vector<uint8_t> out;
    for (auto _ : state) {
        // Clearing keeps capacity but empties the buffer, so the size read after the loop is one
        // encoding's output.
        out.clear();
        // The 9 is the initial code size that lzw_encode_fuzz derives for 256 colours: 8 bits plus
        // 1.
        encoder.EncodeFrame(out, indices, 9, false);
        // This keeps the optimiser from discarding the encoded output.
        benchmark::DoNotOptimize(out.data());
    }
    // This reports the compressed size of one frame next to the timing.
    state.counters["bytes"] = static_cast<double>(out.size());
    SetPixelRate(state, 640 * 480);
}
BENCHMARK(BM_LzwEncodeDitheredNatural);

// Two frames of the same scene a little apart, encoded side by side.
void BM_LzwEncodePairDitheredNatural(benchmark::State& state) {
    cDIB frames[2], indices[2];
    cPal8bpp palette;
    SetPaletteType(0);
    SetDitherMethod(1);
    for (int k = 0; k < 2; ++k) {
        // A phase of k*3 shifts the second frame's content 3 pixels, so the two frames are alike
        // but not equal.
        NaturalFrame(frames[k], 640, 480, k * 3);
        DitherTo8bpp(frames[k], indices[k], palette, k > 0);
    }
    GifLzwEncoder encoder;
    std::vector<uint8_t> a, b;
    for (auto _ : state) {
        a.clear();
        b.clear();
        encoder.EncodeFramePair(a, indices[0], b, indices[1], 9);
        benchmark::DoNotOptimize(a.data());
        benchmark::DoNotOptimize(b.data());
    }
    // Both frames count: 2 × 307200 pixels per iteration.
    SetPixelRate(state, 2 * 640 * 480);
}
BENCHMARK(BM_LzwEncodePairDitheredNatural);

void BM_LzwEncodeNoise(benchmark::State& state) {
    cDIB indices;
    // The fixed seed makes runs comparable. Uniform noise gives LZW few repeats to exploit.
    NoiseIndices(indices, 640, 480, 1);
    GifLzwEncoder encoder;
    std::vector<uint8_t> out;
    for (auto _ : state) {
        out.clear();
        encoder.EncodeFrame(out, indices, 9, false);
        benchmark::DoNotOptimize(out.data());
    }
    SetPixelRate(state, 640 * 480);
}
BENCHMARK(BM_LzwEncodeNoise);

void BM_DitherCube(benchmark::State& state) {
    cDIB frame, target;
    NaturalFrame(frame, 640, 480);
    cPal8bpp palette;
    SetPaletteType(0);
    // state.range(0) is the method from the Arg list below: 0, 1 or 2.
    SetDitherMethod(static_cast<int32_t>(state.range(0)));
    // This untimed first call creates target, so the loop times only repeated dithering into an
    // existing image.
    DitherTo8bpp(frame, target, palette, false);
    for (auto _ : state) {
        DitherTo8bpp(frame, target, palette, true);
        benchmark::DoNotOptimize(target.lpBits());
    }
    SetPixelRate(state, 640 * 480);
}
BENCHMARK(BM_DitherCube)->ArgName("method")->Arg(0)->Arg(1)->Arg(2);

// Error diffusion to a clip's own palette of 255 colours over a frame with
// grain (every pixel a colour of its own), at the strength given in
// sixteenths.
void BM_DiffuseGrainToClipPalette(benchmark::State& state) {
    cDIB frame, target;
    NaturalFrame(frame, 640, 480);
    PixelView v = MapPixelView(frame);
    uint32_t seed = 7;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            seed = seed * 1664525u + 1013904223u;
            // The top four bits give 0..15; minus 8 gives grain of -8..7. A top nibble of 3, for
            // example, darkens each channel by 5.
            const int grain = static_cast<int>(seed >> 28) - 8;
            RGBQuad& p = v(x, y);
            // Clamping keeps channels near 0 or 255 from wrapping around.
            p.Red = static_cast<uint8_t>(std::clamp(p.Red + grain, 0, 255));
            p.Green = static_cast<uint8_t>(std::clamp(p.Green + grain, 0, 255));
            p.Blue = static_cast<uint8_t>(std::clamp(p.Blue + grain, 0, 255));
        }
    ColourSampler sampler;
    // The palette is sampled from the grainy frame itself, so it fits the content being diffused.
    sampler.Add(frame);
    const PaletteMapper mapper(sampler.Palette(255));
    // This untimed call sizes target before timing begins.
    mapper.Reduce(frame, target, DitherMethod::Diffusion, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        mapper.Reduce(frame, target, DitherMethod::Diffusion, static_cast<int>(state.range(0)));
        benchmark::DoNotOptimize(target.lpBits());
    }
    SetPixelRate(state, 640 * 480);
}
// Strengths 4 and 12 sixteenths are 0.25 and 0.75.
BENCHMARK(BM_DiffuseGrainToClipPalette)->ArgName("strength")->Arg(4)->Arg(12);

void BM_Save100Frames(benchmark::State& state) {
    cGIF gif;
    gif.Destroy();
    cPal8bpp palette;
    SetPaletteType(0);
    SetDitherMethod(1);
    cDIB frame;
    // Frames are numbered from 1 to 100.
    for (int16_t i = 1; i <= 100; ++i) {
        NaturalFrame(frame, 320, 240, i * 3);
        gif.FrameInsert(i, 320, 240);
        // The dithered indices go straight into the frame's XOR image. Only the first frame passes
        // false.
        DitherTo8bpp(frame, *gif.FrameDIBXOR(i), palette, i > 1);
        gif.SetFrameDelay(i, 4);
        gif.SetFrameDisposalMethod(i, 3);
    }
    gif.SetGlobalPaletteExists(true);
    // The entry count is set before the palette bytes are copied into the global palette.
    gif.SetGlobalPaletteEntries(palette.Entries());
    std::copy(palette.lpPalette()->begin(), palette.lpPalette()->end(), gif.lpGlobalPalette().begin());
    // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array rather than a
    // string literal.
    char dir[] = "/tmp/velmora-bench-XXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    const std::string path = std::string(dir) + "/save.gif";
    for (auto _ : state) {
        // Each iteration overwrites the same file.
        if (!gif.Save(path)) state.SkipWithError("Save failed");
    }
    // The file goes first because rmdir fails on a directory that is not empty.
    unlink(path.c_str());
    rmdir(dir);
    // 100 × 320 × 240 is 7,680,000 pixels per Save.
    SetPixelRate(state, 100 * 320 * 240);
}
// Real time counts the file writes that CPU time would leave out.
BENCHMARK(BM_Save100Frames)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velmora::bench
