// The reduce stage: source frames drawn at the output's size and reduced to
// the indices of one palette, on workers, handed back in order.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/ConversionOptions.h"
#include "engine/FrameSource.h"
#include "imaging/ClipPalette.h"
#include "imaging/Dither.h"
#include "imaging/OrderedPool.h"
#include "imaging/Progress.h"
#include "imaging/cPal8bpp.h"

namespace velmora {

class cDIB;

// A frame whose picture cannot be drawn: the source cannot be read.
struct DrawFailed {};

// The size frames are made at: the source's, or at most options.maxWidth
// wide with the height following.
struct FrameSize {
    int32_t width = 0, height = 0;
};
FrameSize OutputSize(const FrameSource& source, const ConversionOptions& options);

// A palette for the whole clip, of at most `colours` colours, from every
// frame of the source. Empty when no frame could be drawn.
std::vector<RGBQuad> WholeClipPalette(FrameSource& source, int colours, const EventPump& pump);

// The scenes a clip's palette may change at: each second of the source's
// own time is one, the frame starting in it belonging to it.
constexpr int64_t kSceneLength = 100;  // hundredths of a second
inline size_t SceneAt(int64_t hundredths) { return static_cast<size_t>(std::max<int64_t>(0, hundredths) / kSceneLength); }

// A palette for each scene of the clip (a scene without a frame of its own
// repeats the one before), all of one size, so that one index is free in
// each. Empty when no frame could be drawn.
std::vector<std::vector<RGBQuad>> ScenePalettes(FrameSource& source, int colours, const EventPump& pump);

// Whether frames carry their pixels, for keeping still areas still: when
// error diffusion would make them crawl, with frames cut to what changes or
// the clip's own palette, unless the options keep none.
inline bool KeepsStillAreas(const ConversionOptions& options) {
    return options.dither == DitherMethod::Diffusion && options.stillTolerance >= 0 &&
           (options.optimize || options.palette == PaletteKind::WholeClip);
}
// Whether grain is held still (TemporalDenoiser): asked for, on frames that
// carry their pixels.
inline bool HoldsGrain(const ConversionOptions& options) { return options.denoise && KeepsStillAreas(options); }

// A frame reduced to palette indices.
struct ReducedFrame {
    std::shared_ptr<cDIB> indices;  // 8 bits a pixel, at the output's size
    std::shared_ptr<cDIB> pixels;   // the frame as drawn, when still areas are kept still
    int32_t delay = 0;              // hundredths of a second
    size_t scene = 0;               // whose palette the indices refer to (ScenePalettes)
};

class FrameReducer {
public:
    // The palette: the clip's (options.palette is WholeClip): one, or one
    // for each scene; else made for the first frame (the cube, or fitted to
    // it, with at most `mostColours` colours).
    FrameReducer(const FrameSource& source, const ConversionOptions& options,
                 std::vector<std::vector<RGBQuad>> clipPalettes, int mostColours, unsigned workers);
    ~FrameReducer();
    FrameReducer(const FrameReducer&) = delete;
    FrameReducer& operator=(const FrameReducer&) = delete;

    // Frame 1, reduced here: it makes the palette. Throws DrawFailed.
    ReducedFrame ReduceFirst(const SourceFrame& frame);
    // Later frames: reduced on the workers.
    void Submit(const SourceFrame& frame);
    size_t Pending() const { return m_pool.Pending(); }
    // The oldest frame submitted, waiting for it; rethrows DrawFailed and
    // running out of memory.
    ReducedFrame TakeOldest() { return m_pool.TakeOldest(); }

    // Every palette index's colour, once the first frame has made the
    // palette; with a palette for each scene, the first scene's.
    std::vector<RGBQuad> Colours() const;
    // The palette of each scene, when there is more than one; else empty.
    const std::vector<std::vector<RGBQuad>>& SceneColours() const { return m_scenes; }
    FrameSize Size() const { return m_size; }
    // Whether frames carry their pixels (KeepsStillAreas).
    bool KeepsStill() const { return m_keepStill; }

private:
    // A worker's own drawer, canvas and copy of the ditherer that made the palette.
    struct Tools;
    ReducedFrame Reduce(const SourceFrame& frame, PictureDrawer& drawer, std::shared_ptr<cDIB>& canvas,
                        Ditherer& ditherer, bool keepPalette, const std::shared_ptr<const PaletteMapper>& mapper,
                        size_t scene);
    // The scene of the next frame, which lasts `delay`, and its mapper.
    size_t NextScene(int32_t delay);
    std::shared_ptr<const PaletteMapper> MapperOf(size_t scene);

    const ConversionOptions m_options;
    FrameSize m_size;
    DrawStyle m_style;
    Ditherer m_ditherer;                      // makes the palette with frame 1
    cPal8bpp m_palette;                       // read by the workers once frame 1 has made it
    std::shared_ptr<const PaletteMapper> m_mapper;  // the clip's palette, or the current scene's
    std::vector<std::vector<RGBQuad>> m_scenes;     // each scene's palette, when there are several
    size_t m_mapperScene = 0;                       // the scene m_mapper maps to
    int64_t m_elapsed = 0;                          // hundredths of a second before the next frame
    bool m_keepStill = false;
    OrderedPool<ReducedFrame, Tools> m_pool;  // last: its workers stop before what they use goes
};

}  // namespace velmora
