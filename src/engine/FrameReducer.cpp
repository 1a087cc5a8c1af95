#include "engine/FrameReducer.h"

#include <algorithm>
#include <cmath>
#include <future>

#include "imaging/cDIB.h"
#include "video/PictureDrawer.h"

namespace velmora {

namespace {

// Draws a source frame at the canvas's size: a picture by the drawer, given
// pixels as they are or scaled smoothly. False when it cannot be drawn.
bool DrawFrame(const SourceFrame& frame, PictureDrawer& drawer, cDIB& canvas, const cDIB*& drawn) {
    if (frame.painter) {
        drawn = &canvas;
        if (frame.painter->Width() == canvas.Width() && frame.painter->Height() == canvas.Height()) {
            frame.painter->Paint(canvas);
            return true;
        }
        cDIB painted;
        frame.painter->Paint(painted);
        return drawer.Scale(painted, canvas);
    }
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

namespace {

// The palettes of a clip: one for it all, or one for each scene.
std::vector<std::vector<RGBQuad>> ClipPalettes(FrameSource& source, int colours, const EventPump& pump, bool scenes) {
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
    // Every scene gets an entry, so that a palette's place is its scene:
    // one with no drawn frame repeats the one before, or stays empty until
    // the first drawn frame's is known. A scene's palette is chosen on a
    // thread of its own while the next scene's frames are read; a few at
    // most are chosen at once.
    std::vector<std::future<std::vector<RGBQuad>>> chosen;
    std::vector<std::vector<RGBQuad>> palettes;
    const auto settleOldest = [&] {
        palettes.push_back(chosen[palettes.size()].get());
        if (palettes.back().empty() && palettes.size() > 1) palettes.back() = palettes[palettes.size() - 2];
    };
    auto sampler = std::make_unique<ColourSampler>();
    const auto endScene = [&] {
        if (sampler->Empty()) {
            std::promise<std::vector<RGBQuad>> none;  // repeats the scene before
            chosen.push_back(none.get_future());
            none.set_value({});
        } else {
            chosen.push_back(std::async(std::launch::async, [colours, scene = std::move(sampler)] {
                return scene->Palette(colours);
            }));
        }
        sampler = std::make_unique<ColourSampler>();
        while (chosen.size() - palettes.size() > 2) settleOldest();
    };
    SourceFrame frame;
    int64_t elapsed = 0;
    while (source.Next(frame)) {
        Pump(pump);
        if (scenes)
            while (chosen.size() < SceneAt(elapsed)) endScene();
        elapsed += frame.delay;
        const cDIB* drawn = nullptr;
        if (DrawFrame(frame, drawer, canvas, drawn)) sampler->Add(*drawn, step);
    }
    if (!sampler->Empty()) endScene();
    while (palettes.size() < chosen.size()) settleOldest();
    // Scenes before the first drawn frame take its palette; all are made
    // one size, the shorter ones repeating their last colour (which the
    // nearest-colour search never picks over the first).
    const auto drawn = std::find_if(palettes.begin(), palettes.end(), [](const auto& p) { return !p.empty(); });
    if (drawn == palettes.end()) return {};
    const std::vector<RGBQuad> first = *drawn;
    for (auto& palette : palettes)
        if (palette.empty()) palette = first;
    size_t most = 0;
    for (const auto& palette : palettes) most = std::max(most, palette.size());
    for (auto& palette : palettes) palette.resize(most, palette.back());
    return palettes;
}

}  // namespace

std::vector<RGBQuad> WholeClipPalette(FrameSource& source, int colours, const EventPump& pump) {
    auto palettes = ClipPalettes(source, colours, pump, false);
    return palettes.empty() ? std::vector<RGBQuad>{} : std::move(palettes.front());
}

std::vector<std::vector<RGBQuad>> ScenePalettes(FrameSource& source, int colours, const EventPump& pump) {
    return ClipPalettes(source, colours, pump, true);
}

struct FrameReducer::Tools {
    Tools(const DrawStyle& style, const Ditherer& frameOne, FrameSize size)
        : drawer(style), canvas(std::make_shared<cDIB>()), ditherer(frameOne) {
        CreateOrRaise(*canvas, size.width, size.height, 32);
    }
    PictureDrawer drawer;
    std::shared_ptr<cDIB> canvas;
    Ditherer ditherer;  // a copy of the one that made the palette (its inverse map)
};

FrameReducer::FrameReducer(const FrameSource& source, const ConversionOptions& options,
                           std::vector<std::vector<RGBQuad>> clipPalettes, int mostColours, unsigned workers)
    : m_options(options),
      m_size(OutputSize(source, options)),
      m_style(source.Style()),
      m_ditherer(options.palette, options.dither),
      m_pool(workers, [this] { return std::make_unique<Tools>(m_style, m_ditherer, m_size); }) {
    if (m_size.width != source.Width()) m_style.smooth = true;  // a high-quality downscale
    if (clipPalettes.size() > 1) m_scenes = std::move(clipPalettes);
    else if (clipPalettes.size() == 1) m_mapper = std::make_shared<PaletteMapper>(std::move(clipPalettes.front()));
    if (!m_scenes.empty()) m_mapper = std::make_shared<PaletteMapper>(m_scenes.front());
    m_ditherer.SetMostColours(mostColours);
    m_keepStill = KeepsStillAreas(options);
}

FrameReducer::~FrameReducer() = default;

ReducedFrame FrameReducer::Reduce(const SourceFrame& frame, PictureDrawer& drawer, std::shared_ptr<cDIB>& canvas,
                                  Ditherer& ditherer, bool keepPalette,
                                  const std::shared_ptr<const PaletteMapper>& mapper, size_t scene) {
    const cDIB* drawn = nullptr;
    if (!DrawFrame(frame, drawer, *canvas, drawn)) throw DrawFailed{};
    ReducedFrame reduced;
    reduced.delay = frame.delay;
    reduced.scene = scene;
    reduced.indices = std::make_shared<cDIB>();
    if (mapper) mapper->Reduce(*drawn, *reduced.indices, m_options.dither, DiffusionFor(m_options));
    else ditherer.DitherTo8bpp(*drawn, *reduced.indices, m_palette, keepPalette);
    if (m_keepStill) {
        // A picture drawn on the canvas goes on with the frame, and the
        // next is drawn on a new canvas: no copy, and no canvas kept idle.
        if (drawn == canvas.get()) {
            reduced.pixels = std::move(canvas);
            canvas = std::make_shared<cDIB>();
            CreateOrRaise(*canvas, m_size.width, m_size.height, 32);
        } else {
            reduced.pixels = std::make_shared<cDIB>();
            CloneOrRaise(*drawn, *reduced.pixels);
        }
    }
    return reduced;
}

ReducedFrame FrameReducer::ReduceFirst(const SourceFrame& frame) {
    PictureDrawer drawer(m_style);
    auto canvas = std::make_shared<cDIB>();
    CreateOrRaise(*canvas, m_size.width, m_size.height, 32);
    const size_t scene = NextScene(frame.delay);
    return Reduce(frame, drawer, canvas, m_ditherer, false, MapperOf(scene), scene);
}

void FrameReducer::Submit(const SourceFrame& frame) {
    const size_t scene = NextScene(frame.delay);
    m_pool.Submit([this, frame, scene, mapper = MapperOf(scene)](Tools& tools) {
        return Reduce(frame, tools.drawer, tools.canvas, tools.ditherer, true, mapper, scene);
    });
}

size_t FrameReducer::NextScene(int32_t delay) {
    // The frame's place in the source's own time: played faster or slower,
    // the frames' delays are the source's divided by the speed.
    const size_t scene = SceneAt(std::llround(double(m_elapsed) * m_options.speed));
    m_elapsed += delay;
    return m_scenes.empty() ? 0 : std::min(scene, m_scenes.size() - 1);
}

std::shared_ptr<const PaletteMapper> FrameReducer::MapperOf(size_t scene) {
    // One scene's mapper at a time: the frames being reduced hold theirs.
    if (!m_scenes.empty() && scene != m_mapperScene) {
        m_mapper = std::make_shared<PaletteMapper>(m_scenes[scene]);
        m_mapperScene = scene;
    }
    return m_mapper;
}

std::vector<RGBQuad> FrameReducer::Colours() const {
    if (!m_scenes.empty()) return m_scenes.front();
    if (m_mapper) return m_mapper->Colours();
    const auto* table = m_palette.lpPalette();
    if (!table) return {};
    return {table->begin(), table->begin() + std::clamp<int>(m_palette.Entries(), 0, 256)};
}

}  // namespace velmora
