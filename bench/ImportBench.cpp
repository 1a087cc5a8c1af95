// ImportAVI on a 640x360 MJPEG clip of 250 frames, next to the ffmpeg tool's
// decode-only time on the same file (the bound for any importer).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "gif/cGIF.h"
#include "imaging/Dither.h"
#include "video/AviImport.h"

namespace velmora::bench {
namespace {

// The clip, made once by the ffmpeg tool in a private folder.
const std::string& Clip() {
    static const std::string path = [] {
        char dir[] = "/tmp/velmora-bench-XXXXXX";
        if (!mkdtemp(dir)) return std::string();
        const std::string clip = std::string(dir) + "/clip.avi";
        const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc2=size=640x360:rate=25 -frames:v 250 "
                                    "-c:v mjpeg -q:v 3 '" + clip + "'";
        return std::system(command.c_str()) == 0 ? clip : std::string();
    }();
    return path;
}

void BM_ImportAviMjpeg640x360(benchmark::State& state) {
    if (Clip().empty()) {
        state.SkipWithError("the ffmpeg tool could not make the clip");
        return;
    }
    InitDitherTables();
    SetPaletteType(0);
    SetDitherMethod(1);
    for (auto _ : state) {
        cGIF gif;
        gif.Destroy();
        if (!ImportAVI(Clip(), gif, nullptr)) state.SkipWithError("import failed");
    }
    state.counters["frames/s"] = benchmark::Counter(250, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ImportAviMjpeg640x360)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FfmpegDecodeOnly(benchmark::State& state) {
    if (Clip().empty()) {
        state.SkipWithError("the ffmpeg tool could not make the clip");
        return;
    }
    const std::string command = "ffmpeg -v error -i '" + Clip() + "' -f null -";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("ffmpeg failed");
    }
    state.counters["frames/s"] = benchmark::Counter(250, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FfmpegDecodeOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velmora::bench
