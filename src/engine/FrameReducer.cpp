#include "engine/FrameReducer.h"

#include <algorithm>
#include <cmath>

#include "imaging/cDIB.h"
#include "video/PictureDrawer.h"

namespace velmora {

namespace {

// Draws a source frame at the canvas's size: a picture by the drawer, given
// pixels as they are or scaled smoothly. False when it cannot be drawn.
bool DrawFrame(const SourceFrame& frame, PictureDrawer& drawer, cDIB& canvas, const cDIB*& drawn) {
    if (frame.pixels) {
        if (frame.pixels->Width() == canvas.Width() && frame.pixels->Height() == canvas.Height()) {
            drawn = frame.pixels.get();
            return true;
        }
        drawn = &canvas;
        return drawer.Scale(*frame.pixels, canvas);
    }
    drawn = &canvas;
    return drawer.Draw(frame.picture.get(), canvas);
}

}  // namespace

FrameSize OutputSize(const FrameSource& source, const ConversionOptions& options) {
    FrameSize size{source.Width(), source.Height()};
    if (options.maxWidth > 0 && size.width > options.maxWidth) {
        size.height = std::max<int32_t>(
            1, static_cast<int32_t>(std::lround(double(size.height) * options.maxWidth / size.width)));
        size.width = options.maxWidth;
    }
    return size;
}

std::vector<RGBQuad> WholeClipPalette(FrameSource& source, int colours, const EventPump& pump) {
    ColourSampler sampler;
    // About 4,000 pixels a frame are enough to weigh its colours: picked on
    // a grid, not averaged, since averaging would smooth away the spread of
    // colours that dithering has to reach. Frames are drawn whole, as the
    // conversion draws them: a picture scaled down as it is converted
    // comes out in slightly other colours, which flat areas would then
    // show.
    const int32_t width = source.Width(), height = source.Height();
    const auto step = static_cast<int32_t>(std::sqrt(double(width) * height / 4096.0));
    PictureDrawer drawer(source.Style());
    cDIB canvas;
    CreateOrRaise(canvas, width, height, 32);
    SourceFrame frame;
    while (source.Next(frame)) {
        Pump(pump);
        const cDIB* drawn = nullptr;
        if (DrawFrame(frame, drawer, canvas, drawn)) sampler.Add(*drawn, step);
    }
    return sampler.Palette(colours);
}

struct FrameReducer::Tools {
    Tools(const DrawStyle& style, const Ditherer& frameOne, FrameSize size) : drawer(style), ditherer(frameOne) {
        CreateOrRaise(canvas, size.width, size.height, 32);
    }
    PictureDrawer drawer;
    cDIB canvas;
    Ditherer ditherer;  // a copy of the one that made the palette (its inverse map)
};

FrameReducer::FrameReducer(const FrameSource& source, const ConversionOptions& options,
                           std::vector<RGBQuad> clipPalette, int mostColours, unsigned workers)
    : m_options(options),
      m_size(OutputSize(source, options)),
      m_style(source.Style()),
      m_ditherer(options.palette, options.dither),
      m_pool(workers, [this] { return std::make_unique<Tools>(m_style, m_ditherer, m_size); }) {
    if (m_size.width != source.Width()) m_style.smooth = true;  // a high-quality downscale
    if (!clipPalette.empty()) m_mapper = std::make_unique<PaletteMapper>(std::move(clipPalette));
    m_ditherer.SetMostColours(mostColours);
    // Dithered pictures are kept from flickering where they stand still
    // when the frames are cut to what changes, and for the clip's palette.
    m_keepStill = options.dither == DitherMethod::Diffusion && (options.optimize || m_mapper);
}

FrameReducer::~FrameReducer() = default;

ReducedFrame FrameReducer::Reduce(const SourceFrame& frame, PictureDrawer& drawer, cDIB& canvas, Ditherer& ditherer,
                                  bool keepPalette) {
    const cDIB* drawn = nullptr;
    if (!DrawFrame(frame, drawer, canvas, drawn)) throw DrawFailed{};
    ReducedFrame reduced;
    reduced.delay = frame.delay;
    reduced.indices = std::make_shared<cDIB>();
    if (m_mapper) m_mapper->Reduce(*drawn, *reduced.indices, m_options.dither, DiffusionFor(m_options));
    else ditherer.DitherTo8bpp(*drawn, *reduced.indices, m_palette, keepPalette);
    if (m_keepStill) {
        reduced.pixels = std::make_shared<cDIB>();
        CloneOrRaise(*drawn, *reduced.pixels);
    }
    return reduced;
}

ReducedFrame FrameReducer::ReduceFirst(const SourceFrame& frame) {
    PictureDrawer drawer(m_style);
    cDIB canvas;
    CreateOrRaise(canvas, m_size.width, m_size.height, 32);
    return Reduce(frame, drawer, canvas, m_ditherer, false);
}

void FrameReducer::Submit(const SourceFrame& frame) {
    m_pool.Submit([this, frame](Tools& tools) { return Reduce(frame, tools.drawer, tools.canvas, tools.ditherer, true); });
}

std::vector<RGBQuad> FrameReducer::Colours() const {
    if (m_mapper) return m_mapper->Colours();
    const auto* table = m_palette.lpPalette();
    if (!table) return {};
    return {table->begin(), table->begin() + std::clamp<int>(m_palette.Entries(), 0, 256)};
}

}  // namespace velmora
