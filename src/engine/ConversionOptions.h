// The choices of one conversion, passed to the engine whole: nothing about a
// conversion is kept anywhere else, so several can run at once.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "imaging/ClipPalette.h"
#include "imaging/Dither.h"

namespace velmora {

struct ConversionOptions {
    PaletteKind palette = PaletteKind::Cube;
    DitherMethod dither = DitherMethod::Ordered;
    // Store only what changes: each frame after the first keeps the rectangle
    // that differs from the screen, the rest transparent; repeats merge.
    bool optimize = false;
    // At most this wide, the height following (0: as the source), scaled
    // smoothly; and at most this many frames a second (0: as the source).
    int32_t maxWidth = 0;
    double rate = 0;
    // The part of a video to convert, in seconds: from start, for duration
    // (negative: to the end). Not for AVI files and SWF movies.
    double start = 0;
    double duration = -1;
    // Played this many times faster (0.25 to 4; 1: as the source).
    double speed = 1;
    // How often the GIF plays: 0 for ever, 1 once, n times; -1: as the source
    // says (for ever, but for an animated GIF with a count of its own).
    int32_t plays = -1;
    // Lossy compression, 0 to 200 (0: exact): how far a pixel's colour may
    // go where that makes the image data's strings longer (StringLossiness),
    // how many colours the clip's own palette gives up (ColoursFor), and how
    // much less error diffusion and still-pixel keeping insist on
    // (DiffusionFor).
    int32_t lossy = 0;
    // How much of each pixel's error error diffusion with the clip's own
    // palette passes on, in sixteenths: three quarters hides the palette's
    // steps everywhere; a quarter keeps smooth gradients smooth and leaves
    // grain, which dithers by itself, all but alone.
    int32_t diffusion = kDiffusionStrength;
    // With the whole clip's palette and storing only what changes: a palette
    // of its own for each second of the clip, so that colours that drift
    // (a zoom, a fade, a change of scene) keep their shades.
    bool scenePalettes = false;
    // At most this many colours in the clip's own palettes (2 to 255; 0: as
    // many as fit, 255, one entry staying free for transparency). Fewer
    // colours make smaller files: shorter codes, longer strings.
    int32_t colours = 0;
    // Grain held still: with error diffusion and still areas kept still, a
    // pixel that only flickers about its colour over the next few frames
    // keeps its index (TemporalDenoiser).
    bool denoise = false;
    // Where still areas are kept still (error diffusion): how far a pixel
    // may move from the frame before, in levels a channel, and keep its
    // index (lossiness lets it drift further, StillToleranceFor); -1: none
    // kept, each frame mapped on its own, more faithful to what moves and
    // larger.
    int32_t stillTolerance = 2;
    // SWF movies drawn as they play (shapes, bitmaps, sprites, at the
    // movie's own rate and stage size), instead of a slideshow of their JPEG
    // images at the frames-per-second text's rate.
    bool renderMovies = false;
    // The quality figure chosen (1 to 100; 0: none), which set the palette,
    // dithering, lossiness and optimisation (QualityChoices). With a quality
    // or a size limit, AVI files are read as other videos are, with each
    // frame's own time.
    int32_t quality = 0;
    // The most bytes the GIF of a video may take (0: no limit): the
    // conversion spends room to spare on each frame's own grain, or gives up
    // lossiness and colours, frame rate and width as needed.
    uint64_t maxBytes = 0;
    // Threads the conversion's workers and its decoder may each use (0: one
    // per core); several conversions at once share the cores.
    int threads = 0;
};

// The palette, dithering, lossiness and optimisation one quality figure
// (1 to 100) stands for, with `quality` set: the clip's own palette with
// light error diffusion, a palette for each second, grain held still,
// storing only what changes, exact from 90 up and lossier below (200 at 10
// and under).
inline ConversionOptions QualityChoices(int32_t quality, ConversionOptions options = {}) {
    options.quality = quality;
    options.palette = PaletteKind::WholeClip;
    options.dither = DitherMethod::Diffusion;
    options.diffusion = 4;
    options.scenePalettes = true;
    options.optimize = true;
    options.denoise = true;
    options.lossy = quality >= 90 ? 0 : std::min<int32_t>(200, (90 - quality) * 5 / 2);
    return options;
}

// How far the image data's strings may stray from the pixels' colours at a
// lossiness (GifLzwEncoder::Lossy::amount, about a fifth of a level a
// channel per unit): 18 at 80, 45 at 200. Strings that stray cost SSIM fast
// on grain, where fewer colours cost little (ColoursFor), so lossiness is
// spent on both.
inline int32_t StringLossiness(int32_t lossy) { return std::clamp<int32_t>(lossy, 0, 200) * 9 / 40; }

// The most colours the clip's own palette may have (2 to 255): the ones
// asked for, and with lossiness fewer, half as many per 100 (146 at 80, 64
// at 200). Fewer colours make shorter codes and longer strings.
inline int32_t ColoursFor(const ConversionOptions& options) {
    int32_t most = options.colours > 0 ? std::min<int32_t>(options.colours, 255) : 255;
    if (options.lossy > 0)
        most = std::min(most, static_cast<int32_t>(255.0 * std::exp2(-std::clamp<int32_t>(options.lossy, 0, 200) / 100.0)));
    return std::max<int32_t>(most, 2);
}

// How far a pixel may move and still count as still: the options' own
// tolerance, and further with lossiness, since grain that comes and goes
// from frame to frame costs bytes in every frame it changes; -1: none.
inline int32_t StillToleranceFor(const ConversionOptions& options) {
    return options.stillTolerance < 0 ? -1 : options.stillTolerance + StringLossiness(options.lossy) / 40;
}

// The error diffusion strength a conversion uses, in sixteenths: its own,
// fading as strings stray to none at 20, where the dither pattern would
// cost more bytes than the palette's steps it hides.
inline int32_t DiffusionFor(const ConversionOptions& options) {
    return options.diffusion * std::max<int32_t>(0, 20 - StringLossiness(options.lossy)) / 20;
}

}  // namespace velmora
