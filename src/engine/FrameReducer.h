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
// frame of the source drawn small. Empty when no frame could be drawn.
std::vector<RGBQuad> WholeClipPalette(FrameSource& source, int colours, const EventPump& pump);

// A frame reduced to palette indices.
struct ReducedFrame {
    std::shared_ptr<cDIB> indices;  // 8 bits a pixel, at the output's size
    std::shared_ptr<cDIB> pixels;   // the frame as drawn, when still areas are kept still
    int32_t delay = 0;              // hundredths of a second
};

class FrameReducer {
public:
    // The palette: clipPalette when given (options.palette is WholeClip),
    // else made for the first frame (the cube, or fitted to it, with at most
    // `mostColours` colours).
    FrameReducer(const FrameSource& source, const ConversionOptions& options, std::vector<RGBQuad> clipPalette,
                 int mostColours, unsigned workers);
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

    // Every palette index's colour, once the first frame has made the palette.
    std::vector<RGBQuad> Colours() const;
    FrameSize Size() const { return m_size; }
    // Whether frames carry their pixels, for keeping still areas still: when
    // error diffusion would make them crawl.
    bool KeepsStill() const { return m_keepStill; }

private:
    // A worker's own drawer, canvas and copy of the ditherer that made the palette.
    struct Tools;
    ReducedFrame Reduce(const SourceFrame& frame, PictureDrawer& drawer, cDIB& canvas, Ditherer& ditherer,
                        bool keepPalette);

    const ConversionOptions m_options;
    FrameSize m_size;
    DrawStyle m_style;
    Ditherer m_ditherer;                      // makes the palette with frame 1
    cPal8bpp m_palette;                       // read by the workers once frame 1 has made it
    std::unique_ptr<PaletteMapper> m_mapper;  // the clip's palette, when there is one
    bool m_keepStill = false;
    OrderedPool<ReducedFrame, Tools> m_pool;  // last: its workers stop before what they use goes
};

}  // namespace velmora
