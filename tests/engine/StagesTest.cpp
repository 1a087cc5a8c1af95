// The engine's stages through their own interfaces, with small frames made
// here: the rate limit, the still-pixel keeping, the grain holding, the
// changed-rectangle cut and the optimiser, the colour tables, the whole
// clip's palette.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "engine/ColourTables.h"
#include "engine/FrameCompression.h"
#include "gif/GifLzwDecoder.h"
#include "gif/GifStreamWriter.h"
#include "engine/FrameOptimizer.h"
#include "engine/FrameReducer.h"
#include "engine/PlaybackSpeed.h"
#include "engine/RateLimit.h"
#include "engine/TemporalDenoiser.h"
#include "imaging/ClipPalette.h"
#include "imaging/cDIB.h"

namespace velmora {
namespace {

// An 8-bit surface of w x h holding `values` row by row.
std::shared_ptr<cDIB> Indices(int w, int h, const std::vector<uint8_t>& values) {
    auto dib = std::make_shared<cDIB>();
    EXPECT_TRUE(dib->Create(w, h, 8));
    for (int i = 0; i < w * h; ++i) MapByteView(*dib)(i % w, i / w) = values[static_cast<size_t>(i)];
    return dib;
}

std::vector<uint8_t> ValuesOf(const cDIB& dib) {
    std::vector<uint8_t> v;
    for (int y = 0; y < dib.Height(); ++y)
        for (int x = 0; x < dib.Width(); ++x) v.push_back(MapByteView(dib)(x, y));
    return v;
}

// A source of frames with the given delays, each a 2 x 1 surface whose first
// pixel holds the frame's number.
class Frames : public FrameSource {
public:
    explicit Frames(std::vector<int32_t> delays) : m_delays(std::move(delays)) {}
    int32_t Width() const override { return 2; }
    int32_t Height() const override { return 1; }
    DrawStyle Style() const override { return {}; }
    bool Failed() const override { return false; }
    bool Next(SourceFrame& frame) override {
        if (m_next >= m_delays.size()) return false;
        auto pixels = std::make_shared<cDIB>();
        pixels->Create(2, 1, 32);
        MapPixelView(*pixels)(0, 0).Red = static_cast<uint8_t>(m_next);
        frame.pixels = pixels;
        frame.delay = m_delays[m_next++];
        return true;
    }

private:
    std::vector<int32_t> m_delays;
    size_t m_next = 0;
};

// A stage's frames to the end: which source frames it kept (their number is
// their red level) and the delays it gave them.
std::pair<std::vector<int>, std::vector<int32_t>> Drain(FrameSource& stage) {
    std::vector<int> kept;
    std::vector<int32_t> delays;
    SourceFrame frame;
    while (stage.Next(frame)) {
        kept.push_back(MapPixelView(*frame.pixels)(0, 0).Red);
        delays.push_back(frame.delay);
    }
    return {kept, delays};
}

TEST(RateLimit, DropsFramesBetweenItsStepsAndKeepsTheLength) {
    struct Case {
        const char* name;
        std::vector<int32_t> delays;
        double rate;
        std::vector<int> kept;  // the frames given out
        std::vector<int32_t> delaysOut;
    };
    const Case cases[] = {
        {"10 a second to 5", std::vector<int32_t>(6, 10), 5, {0, 2, 4}, {20, 20, 20}},
        {"10 a second to 3", std::vector<int32_t>(7, 10), 3, {0, 4}, {40, 30}},
        {"slower than the limit", {50, 50}, 5, {0, 1}, {50, 50}},
        {"one frame", {30}, 1, {0}, {30}},
    };
    for (const Case& c : cases) {
        Frames frames(c.delays);
        RateLimit limited(frames, c.rate);
        const auto [kept, delays] = Drain(limited);
        EXPECT_EQ(std::accumulate(delays.begin(), delays.end(), 0), std::accumulate(c.delays.begin(), c.delays.end(), 0))
            << c.name;
        EXPECT_EQ(kept, c.kept) << c.name;
        EXPECT_EQ(delays, c.delaysOut) << c.name;
    }
}

TEST(PlaybackSpeed, TimesDividedWhereFramesStartAndTooShortFramesDropped) {
    struct Case {
        const char* name;
        std::vector<int32_t> delays;
        double speed;
        std::vector<int> kept;
        std::vector<int32_t> delaysOut;
    };
    const Case cases[] = {
        {"twice as slow", {10, 10, 5}, 0.5, {0, 1, 2}, {20, 20, 10}},
        {"a third as fast, rounding carried", {10, 10, 10}, 3, {0, 1, 2}, {3, 4, 3}},
        // 4 times: starts at 0, 1.25, 2.5, 3.75, 5: the second would come too soon.
        {"four times, too soon dropped", {5, 5, 5, 5, 5}, 4, {0, 2, 4}, {3, 2, 1}},
    };
    for (const Case& c : cases) {
        Frames frames(c.delays);
        PlaybackSpeed played(frames, c.speed);
        const auto [kept, delays] = Drain(played);
        EXPECT_EQ(kept, c.kept) << c.name;
        EXPECT_EQ(delays, c.delaysOut) << c.name;
        const int total = std::accumulate(c.delays.begin(), c.delays.end(), 0);
        EXPECT_EQ(std::accumulate(delays.begin(), delays.end(), 0), std::llround(total / c.speed)) << c.name;
    }
}

TEST(KeepStillPixels, OnlyPixelsThatChangedTakeTheirNewIndex) {
    cDIB before, now;
    ASSERT_TRUE(before.Create(3, 1, 32));
    ASSERT_TRUE(now.Create(3, 1, 32));
    const RGBQuad colours[3] = {{10, 10, 10, 0}, {100, 100, 100, 0}, {200, 0, 0, 0}};
    for (int x = 0; x < 3; ++x) {
        MapPixelView(before)(x, 0) = colours[x];
        MapPixelView(now)(x, 0) = colours[x];
    }
    MapPixelView(now)(1, 0).Blue = 102;  // within the tolerance of 2: still
    MapPixelView(now)(2, 0).Red = 50;    // changed
    const auto previous = Indices(3, 1, {1, 2, 3});
    const auto indices = Indices(3, 1, {7, 8, 9});
    KeepStillPixels(now, before, *previous, *indices, 2);
    EXPECT_EQ(ValuesOf(*indices), (std::vector<uint8_t>{1, 2, 9}));
    // A kept pixel remembers the colour its index was chosen for.
    EXPECT_EQ(MapPixelView(now)(1, 0).Blue, 100);
    EXPECT_EQ(MapPixelView(now)(2, 0).Red, 50);
}

TEST(ScenePalettes, OneForEachSecondEvenWhenTheFirstFramesCannotBeDrawn) {
    // Frame 1 (an empty picture, which cannot be drawn) lasts a second and a
    // half; the frames after it are red, then blue from the third second.
    class Source : public FrameSource {
    public:
        int32_t Width() const override { return 2; }
        int32_t Height() const override { return 1; }
        DrawStyle Style() const override { return {}; }
        bool Failed() const override { return false; }
        bool Next(SourceFrame& frame) override {
            if (m_next == 4) return false;
            auto pixels = std::make_shared<cDIB>();
            if (m_next > 0) {
                pixels->Create(2, 1, 32);
                const RGBQuad colour = m_next < 3 ? RGBQuad{0, 0, 255, 0} : RGBQuad{255, 0, 0, 0};
                MapPixelView(*pixels)(0, 0) = MapPixelView(*pixels)(1, 0) = colour;
            }
            frame.pixels = pixels;
            frame.delay = m_next == 0 ? 150 : 50;
            ++m_next;
            return true;
        }

    private:
        int m_next = 0;
    } source;
    // Scenes: 0 (the undrawable frame), 1 (red at 1.5 s), 2 (red at 2 s, blue at 2.5 s).
    const auto palettes = ScenePalettes(source, 255, {});
    ASSERT_EQ(palettes.size(), 3u);
    const auto holds = [](const std::vector<RGBQuad>& palette, uint8_t red, uint8_t blue) {
        return std::any_of(palette.begin(), palette.end(),
                           [&](const RGBQuad& c) { return c.Red == red && c.Blue == blue && c.Green == 0; });
    };
    EXPECT_TRUE(holds(palettes[0], 255, 0)) << "the scene before the first drawn frame takes its palette";
    EXPECT_TRUE(holds(palettes[1], 255, 0));
    EXPECT_TRUE(holds(palettes[2], 0, 255));
    for (const auto& palette : palettes) EXPECT_EQ(palette.size(), palettes[0].size());
}

TEST(KeepStillPixels, ASlowDriftShowsOncePastTheTolerance) {
    // One pixel brightening a level a frame, as in a slow fade: each frame is
    // within the tolerance of the one before, but not of the colour its
    // index was chosen for. Frame k's own index is 10 + k.
    cDIB before;
    ASSERT_TRUE(before.Create(1, 1, 32));
    MapPixelView(before)(0, 0) = RGBQuad{100, 100, 100, 0};
    auto shown = Indices(1, 1, {10});
    std::vector<uint8_t> indices;
    for (uint8_t k = 1; k <= 6; ++k) {
        cDIB now;
        ASSERT_TRUE(now.Create(1, 1, 32));
        MapPixelView(now)(0, 0) = RGBQuad{static_cast<uint8_t>(100 + k), static_cast<uint8_t>(100 + k),
                                          static_cast<uint8_t>(100 + k), 0};
        const auto mine = Indices(1, 1, {static_cast<uint8_t>(10 + k)});
        KeepStillPixels(now, before, *shown, *mine, 2);
        indices.push_back(ValuesOf(*mine)[0]);
        shown = mine;
        CloneOrRaise(now, before);
    }
    EXPECT_EQ(indices, (std::vector<uint8_t>{10, 10, 13, 13, 13, 16}));
}

// A one-row frame for the denoiser: each pixel's grey level, its index a
// level's quarter (so that grain changes indices), its delay its number.
ReducedFrame GreyRow(const std::vector<int>& levels, int32_t number, size_t scene = 0) {
    ReducedFrame frame;
    const int width = static_cast<int>(levels.size());
    frame.pixels = std::make_shared<cDIB>();
    EXPECT_TRUE(frame.pixels->Create(width, 1, 32));
    std::vector<uint8_t> indices;
    for (int x = 0; x < width; ++x) {
        const auto level = static_cast<uint8_t>(levels[static_cast<size_t>(x)]);
        MapPixelView(*frame.pixels)(x, 0) = RGBQuad{level, level, level, 0};
        indices.push_back(static_cast<uint8_t>(level / 4));
    }
    frame.indices = Indices(width, 1, indices);
    frame.delay = number;
    frame.scene = scene;
    return frame;
}

// All the frames a denoiser hands on for `frames`, in order.
std::vector<ReducedFrame> Denoised(TemporalDenoiser& denoiser, std::vector<ReducedFrame> frames) {
    std::vector<ReducedFrame> out;
    for (ReducedFrame& frame : frames)
        if (std::optional<ReducedFrame> settled = denoiser.Add(std::move(frame))) out.push_back(std::move(*settled));
    for (ReducedFrame& frame : denoiser.Flush()) out.push_back(std::move(frame));
    return out;
}

TEST(TemporalDenoiser, HoldsGrainAndShowsChangesThatLast) {
    // Ten frames of four pixels at grey 100: pixels 0 and 1 with grain of
    // 12 levels either way, pixel 2 turning 160 at frame 5 and staying,
    // pixel 3 flashing 180 at frame 5 only.
    std::vector<ReducedFrame> frames;
    for (int k = 0; k < 10; ++k) {
        const int grain = k == 0 ? 0 : k % 2 ? 12 : -12;
        frames.push_back(GreyRow({100 + grain, 100 - grain, k >= 5 ? 160 : 100, k == 5 ? 180 : 100}, k));
    }
    TemporalDenoiser denoiser;
    const std::vector<ReducedFrame> out = Denoised(denoiser, frames);
    ASSERT_EQ(out.size(), 10u);
    for (int k = 0; k < 10; ++k) {
        const std::vector<uint8_t> shown = ValuesOf(*out[static_cast<size_t>(k)].indices);
        EXPECT_EQ(out[static_cast<size_t>(k)].delay, k);
        // The grain keeps frame 0's index, and the colour it stands for, to
        // the end, where fewer frames are ahead to judge it by.
        EXPECT_EQ(shown[0], 25) << "frame " << k;
        EXPECT_EQ(shown[1], 25) << "frame " << k;
        EXPECT_EQ(MapPixelView(*out[static_cast<size_t>(k)].pixels)(0, 0).Red, 100) << "frame " << k;
        // The lasting change and the flash show in the frame they happen.
        EXPECT_EQ(shown[2], k >= 5 ? 40 : 25) << "frame " << k;
        EXPECT_EQ(shown[3], k == 5 ? 45 : 25) << "frame " << k;
    }
}

TEST(TemporalDenoiser, LeavesFramesWhereHoldingSparesLittleOrThePaletteChanges) {
    struct Case {
        const char* name;
        int grainyPixels;  // of 40
        size_t secondScene;
        bool held;
    };
    const Case cases[] = {
        {"grain in a quarter of the picture", 10, 0, true},
        {"grain in one pixel of 40: too little to pay", 1, 0, false},
        {"a new palette from frame 1 on: other indices", 10, 1, false},
    };
    for (const Case& c : cases) {
        std::vector<ReducedFrame> frames;
        for (int k = 0; k < 6; ++k) {
            std::vector<int> levels(40, 100);
            for (int x = 0; x < c.grainyPixels; ++x) levels[static_cast<size_t>(x)] += k == 0 ? 0 : k % 2 ? 12 : -12;
            frames.push_back(GreyRow(levels, k, k == 0 ? 0 : c.secondScene));
        }
        TemporalDenoiser denoiser;
        const std::vector<ReducedFrame> out = Denoised(denoiser, frames);
        ASSERT_EQ(out.size(), 6u) << c.name;
        EXPECT_EQ(ValuesOf(*out[1].indices)[0] == 25, c.held) << c.name;
    }
}

TEST(CutChangedArea, TheSmallestRectangleWithStillPixelsTransparent) {
    // 4 x 3; pixels (1,1) and (2,2) change; (2,1) inside the rectangle does not.
    const auto screen = Indices(4, 3, {0, 0, 0, 0, 0, 1, 2, 0, 0, 0, 3, 0});
    const auto frame = Indices(4, 3, {0, 0, 0, 0, 0, 5, 2, 0, 0, 0, 6, 0});
    const ChangedArea area = CutChangedArea(*screen, frame, 255);
    ASSERT_FALSE(area.unchanged);
    EXPECT_EQ(area.left, 1);
    EXPECT_EQ(area.top, 1);
    EXPECT_EQ(ValuesOf(*area.image), (std::vector<uint8_t>{5, 255, 255, 6}));
    EXPECT_EQ(ValuesOf(*area.colours), (std::vector<uint8_t>{5, 2, 0, 6}));
    EXPECT_TRUE(CutChangedArea(*screen, screen, 255).unchanged);

    // Changes in both corners: the rectangle is the whole frame.
    const auto corners = Indices(4, 3, {7, 0, 0, 0, 0, 1, 2, 0, 0, 0, 3, 8});
    const ChangedArea whole = CutChangedArea(*screen, corners, 255);
    EXPECT_EQ(whole.left, 0);
    EXPECT_EQ(whole.top, 0);
    EXPECT_EQ(ValuesOf(*whole.image), (std::vector<uint8_t>{7, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 8}));
    EXPECT_EQ(ValuesOf(*whole.colours), ValuesOf(*corners));
}

// Colour tables for a GIF that stores only what changes, whose frame 1
// shows every colour of a palette of `count` (reds against greens); the
// global table's size bits as the writer would give them.
ColourTables TablesShowingAll(size_t count, int bits) {
    std::vector<RGBQuad> palette(count);
    for (size_t k = 0; k < count; ++k) palette[k] = RGBQuad{uint8_t(25 * k), uint8_t(255 - 25 * k), 0, 0};
    std::vector<uint8_t> all(count);
    std::iota(all.begin(), all.end(), uint8_t{0});
    ColourTables tables(palette, *Indices(static_cast<int>(count), 1, all), true);
    tables.SetGlobalBits(bits);
    return tables;
}

// A cut frame: its image (transparent where still) and its own colours.
PlannedFrame CutFrame(int w, int h, const std::vector<uint8_t>& image, const std::vector<uint8_t>& colours,
                      int transparent) {
    PlannedFrame cut{Indices(w, h, image), Indices(w, h, colours), {}};
    cut.header.transparentIndex = static_cast<uint8_t>(transparent);
    return cut;
}

// A compressed frame's pixels, decoded with its code size (empty when the
// data do not fill the frame).
std::vector<uint8_t> DecodedPixels(const EncodedFrame& encoded, int w, int h) {
    cDIB decoded;
    if (!decoded.Create(w, h, 8)) return {};
    const int codeSize = GifStreamWriter::CodeSize(encoded.header.tableBits);
    if (GifLzwDecoder().DecodeFrame(decoded, false, codeSize, JoinSubBlocks(encoded.data)) != int64_t{w} * h) return {};
    return ValuesOf(decoded);
}

// A large cut frame is judged by a sample of its rows, which may mislead.
// Here a band across the middle is still (all transparent, over noise)
// while the rest is a striped pattern with half its pixels still: the band
// favours transparency, but over the whole frame the pattern's colours
// alone come out smaller, and are kept.
TEST(CompressFrame, ACutFrameIsNoLargerThanItsColoursAloneWhereItsMiddleMisleads) {
    const int w = 640, h = 256, transparent = 8;
    std::vector<uint8_t> image(w * h), colours(w * h);
    uint32_t seed = 7;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const size_t i = static_cast<size_t>(y * w + x);
            const bool band = y >= 112 && y < 144;
            colours[i] = static_cast<uint8_t>(band ? (seed >> 24) % 8 : (x / 3) % 7);
            image[i] = band || (seed >> 31) ? transparent : colours[i];
        }
    const ColourTables tables = TablesShowingAll(8, 4);
    ASSERT_EQ(tables.Transparent(), transparent);
    GifLzwEncoder encoder;
    const EncodedFrame encoded = CompressFrame(CutFrame(w, h, image, colours, transparent), tables, {true, 0}, encoder);
    std::vector<uint8_t> alone;
    encoder.EncodeFrame(alone, *Indices(w, h, colours), GifStreamWriter::CodeSize(encoded.header.tableBits) + 1, false);
    EXPECT_LE(encoded.data.size(), alone.size());
}

// A cut frame of few still pixels whose colours use every entry below the
// transparent one: showing every pixel (no transparency) needs a code size
// less, and pays; the frame then decodes to its colours exactly.
TEST(CompressFrame, ACutFrameOfFewStillPixelsShowsThemWithNarrowerCodes) {
    const int w = 64, h = 32, transparent = 4;
    std::vector<uint8_t> image(w * h), colours(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y * w + x);
            colours[i] = static_cast<uint8_t>((x * 5 + y * 3) / 7 % 4);
            image[i] = (x * 13 + y * 7) % 29 == 0 ? static_cast<uint8_t>(transparent) : colours[i];
        }
    const ColourTables tables = TablesShowingAll(4, 3);
    ASSERT_EQ(tables.Transparent(), transparent);
    GifLzwEncoder encoder;
    const EncodedFrame encoded = CompressFrame(CutFrame(w, h, image, colours, transparent), tables, {true, 0}, encoder);
    EXPECT_FALSE(encoded.header.transparentIndex);
    ASSERT_EQ(GifStreamWriter::CodeSize(encoded.header.tableBits), 2);
    EXPECT_EQ(DecodedPixels(encoded, w, h), colours);
}

// A flat picture's cut frame: colour bars, where text that covered them is
// gone from a band (scattered pixels change back to the bars' colours).
// Between those the still pixels lie in stretches of one bar's colour,
// best shown as that colour (the bar's run goes on); stretches across bars
// are best transparent (one run in place of several). Such a frame is
// written so, smaller than by choices, by transparency or by colours alone,
// and decodes to a valid mix.
TEST(CompressFrame, AFlatPicturesCutFrameShowsItsStillStretchesOfOneColour) {
    const int w = 240, h = 60, transparent = 10;
    std::vector<uint8_t> image(w * h), colours(w * h), stretches(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y * w + x);
            const bool stroke = y >= 20 && y < 40 && (x * 7 + y * 3) % 11 == 0;
            colours[i] = static_cast<uint8_t>(x / 30);
            image[i] = static_cast<uint8_t>(stroke ? colours[i] : transparent);
        }
    // The stretches as the frame should show them.
    for (size_t i = 0, e = 0; i < image.size(); i = e) {
        for (e = i; e < image.size() && (image[e] == transparent) == (image[i] == transparent); ++e) {}
        const bool single = std::all_of(colours.begin() + static_cast<long>(i), colours.begin() + static_cast<long>(e),
                                        [&](uint8_t c) { return c == colours[i]; });
        for (size_t k = i; k < e; ++k) stretches[k] = single ? colours[k] : image[k];
    }
    const ColourTables tables = TablesShowingAll(10, 4);
    ASSERT_EQ(tables.Transparent(), transparent);
    GifLzwEncoder encoder;
    const EncodedFrame encoded = CompressFrame(CutFrame(w, h, image, colours, transparent), tables, {true, 0}, encoder);
    const int initBits = GifStreamWriter::CodeSize(encoded.header.tableBits) + 1;
    const std::vector<uint8_t> shown = DecodedPixels(encoded, w, h);
    ASSERT_EQ(shown.size(), image.size());
    const uint8_t clear = *encoded.header.transparentIndex;
    for (size_t i = 0; i < shown.size(); ++i) {
        if (image[i] != transparent) ASSERT_EQ(shown[i], image[i]) << "changed pixel " << i;
        else ASSERT_TRUE(shown[i] == clear || shown[i] == colours[i]) << "still pixel " << i;
    }
    std::vector<uint8_t> byStretches, byChoices, allTransparent, alone;
    encoder.EncodeFrame(byStretches, *Indices(w, h, stretches), initBits, false);
    encoder.EncodeFrameWithChoices(byChoices, *Indices(w, h, image), *Indices(w, h, colours), initBits);
    encoder.EncodeFrame(allTransparent, *Indices(w, h, image), initBits, false);
    encoder.EncodeFrame(alone, *Indices(w, h, colours), initBits, false);
    EXPECT_LE(encoded.data.size(), byStretches.size());
    EXPECT_LT(encoded.data.size(), std::min({byChoices.size(), allTransparent.size(), alone.size()}));
}

// A screen's cut frame: lines of text changed over a still page. Its
// changed pixels and transparency need 2-bit codes, its still pixels' own
// colours 3 bits; between the letters lie short runs of still pixels. It
// must take the narrower codes, decode to a valid mix (each still pixel
// transparent or its own colour, each changed pixel its colour), and be no
// larger than the plain ways of writing it.
TEST(CompressFrame, AScreensCutFrameTakesNarrowerCodesAndMixesItsStillPixels) {
    const int w = 200, h = 60, transparent = 2;
    std::vector<uint8_t> image(w * h), colours(w * h);
    // Each line shows one glyph again and again (strokes 1 on background
    // 0) where it showed other glyphs before: a pixel is changed where the
    // two differ. Between words lies a still texture, between the lines the
    // page, colours 6 and 7.
    const auto stroke = [](int glyph, int gx, int gy) { return ((glyph * 37 + gx * 11 + gy * 5) >> 2) % 3 == 0; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y * w + x);
            const int gy = y % 12 - 2, gx = x % 6;
            if (gy < 0 || gy >= 8) {
                colours[i] = static_cast<uint8_t>((x / 25 + y / 12) % 2 ? 6 : 7);
                image[i] = static_cast<uint8_t>(transparent);
                continue;
            }
            if (x % 30 >= 18) {  // between words: a still texture
                colours[i] = static_cast<uint8_t>(((x * 13 + y * 7) ^ (x * y)) % 5 < 2 ? 3 : 0);
                image[i] = static_cast<uint8_t>(transparent);
                continue;
            }
            const bool now = stroke(3, gx, gy), before = stroke((x / 6 * 7 + y / 12) % 11, gx, gy);
            colours[i] = static_cast<uint8_t>(now ? 1 : 0);
            image[i] = now != before ? colours[i] : static_cast<uint8_t>(transparent);
        }
    std::vector<RGBQuad> palette(8);
    for (size_t k = 0; k < palette.size(); ++k) palette[k] = RGBQuad{uint8_t(30 * k), uint8_t(255 - 30 * k), 0, 0};
    // The palette's transparent entry follows its colours.
    for (uint8_t& v : image) v = v == transparent ? 8 : v;
    PlannedFrame cut{Indices(w, h, image), Indices(w, h, colours), {}};
    cut.header.transparentIndex = 8;
    // Another frame shows the letters' colours and the texture's, which so
    // come first in the global table: the page's colours come after them,
    // and transparency last.
    const PlannedFrame other{Indices(4, 1, {0, 1, 3, 8}), nullptr, {}};
    ColourTables tables(palette, std::vector<PlannedFrame>{cut, other});
    ASSERT_EQ(tables.Transparent(), 8);
    ASSERT_EQ(tables.GlobalTable().size(), 6u);
    tables.SetGlobalBits(3);
    GifLzwEncoder encoder;
    const EncodedFrame encoded = CompressFrame(cut, tables, {true, 0}, encoder);
    ASSERT_TRUE(encoded.header.localTable.empty());
    EXPECT_EQ(GifStreamWriter::CodeSize(encoded.header.tableBits), 2);
    // The frame as the global table numbers it; transparency takes an
    // entry no changed pixel shows, another with the narrower codes.
    const ColourTables::FrameColours local = tables.ColoursOf(cut);
    PlannedFrame renumbered = cut;
    tables.UseGlobal(renumbered, &local);
    image = ValuesOf(*renumbered.image);
    colours = ValuesOf(*renumbered.colours);
    const uint8_t wideClear = *renumbered.header.transparentIndex;
    const auto clear = static_cast<uint8_t>(local.narrowTransparentEntry);
    ASSERT_EQ(encoded.header.transparentIndex, std::optional<uint8_t>(clear));
    for (uint8_t& v : image) v = v == wideClear ? clear : v;

    const std::vector<uint8_t> shown = DecodedPixels(encoded, w, h);
    ASSERT_EQ(shown.size(), image.size());
    for (size_t i = 0; i < shown.size(); ++i) {
        if (image[i] != clear) ASSERT_EQ(shown[i], image[i]) << "changed pixel " << i;
        else ASSERT_TRUE(shown[i] == clear || shown[i] == colours[i]) << "still pixel " << i;
    }
    // Smaller than transparency wherever a pixel is still and than the
    // colours alone, at either code size (the narrower one with the page's
    // colours left out).
    std::vector<uint8_t> fitting = colours;
    for (uint8_t& v : fitting) v = v < 4 ? v : clear;
    std::vector<uint8_t> wideImage = image;
    for (uint8_t& v : wideImage) v = v == clear ? wideClear : v;
    std::vector<uint8_t> transparency, narrow, alone, narrowAlone;
    encoder.EncodeFrameWithChoices(transparency, *Indices(w, h, wideImage), *Indices(w, h, colours), 4);
    encoder.EncodeFrameWithChoices(narrow, *Indices(w, h, image), *Indices(w, h, fitting), 3);
    encoder.EncodeFrame(alone, *Indices(w, h, colours), 4, false);
    encoder.EncodeFrame(narrowAlone, *Indices(w, h, fitting), 3, false);
    EXPECT_LT(encoded.data.size(), std::min(narrow.size(), narrowAlone.size()));
    EXPECT_LT(encoded.data.size(), std::min(transparency.size(), alone.size()));
}

ReducedFrame Reduced(const std::shared_ptr<cDIB>& indices, int32_t delay) { return {indices, nullptr, delay}; }

TEST(FrameOptimizer, WholeFramesOrCutOnesWithRepeatsMerged) {
    const auto a = Indices(2, 2, {1, 1, 1, 1});
    const auto b = Indices(2, 2, {1, 2, 1, 1});
    {
        // Every frame whole, each shown until the next.
        FrameOptimizer whole(false, false, 255);
        for (const auto& f : {a, a, b}) {
            const std::optional<PlannedFrame> planned = whole.Add(Reduced(f, 10));
            ASSERT_TRUE(planned);
            EXPECT_EQ(planned->header.disposal, GifDisposal::RestorePrevious);
            EXPECT_EQ(planned->image, f);
        }
        EXPECT_FALSE(whole.Flush());
    }
    // Cut: the repeat of a is merged into it, b becomes its one changed pixel.
    FrameOptimizer cut(true, false, 255);
    EXPECT_FALSE(cut.Add(Reduced(a, 10)));
    EXPECT_FALSE(cut.Add(Reduced(a, 7)));
    const std::optional<PlannedFrame> first = cut.Add(Reduced(b, 5));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->header.delay, 17);
    EXPECT_EQ(first->header.disposal, GifDisposal::Keep);
    EXPECT_FALSE(first->header.transparentIndex);
    const std::optional<PlannedFrame> second = cut.Flush();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->header.delay, 5);
    EXPECT_EQ(second->header.left, 1);
    EXPECT_EQ(second->header.top, 0);
    EXPECT_EQ(second->header.transparentIndex, std::optional<uint8_t>(255));
    EXPECT_EQ(ValuesOf(*second->image), (std::vector<uint8_t>{2}));
    EXPECT_FALSE(cut.Flush());
}

TEST(ColourTables, TheGlobalTableHoldsFrameOnesColoursWhenThatIsSmaller) {
    std::vector<RGBQuad> palette(200);
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = RGBQuad{uint8_t(i), 0, 0, 0};
    // Frame 1 uses three colours: with the transparent entry, a table of 4.
    const auto first = Indices(3, 1, {5, 9, 120});
    ColourTables tables(palette, *first, true);
    EXPECT_EQ(tables.Transparent(), 200);
    ASSERT_EQ(tables.GlobalTable().size(), 4u);
    EXPECT_EQ(tables.GlobalTable()[2], palette[120]);
    tables.SetGlobalBits(2);
    // A frame of frame 1's colours refers to the global table, renumbered.
    PlannedFrame same{Indices(2, 1, {9, 120}), nullptr, {}};
    ASSERT_TRUE(tables.ColoursOf(same).inGlobal);
    tables.UseGlobal(same);
    EXPECT_EQ(ValuesOf(*same.image), (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(same.header.tableBits, 2);
    EXPECT_TRUE(same.header.localTable.empty());
    // A frame with a colour frame 1 lacks needs a table of its own.
    PlannedFrame other{Indices(2, 1, {9, 150}), nullptr, {}};
    const ColourTables::FrameColours local = tables.ColoursOf(other);
    EXPECT_FALSE(local.inGlobal);
    tables.UseLocal(other, local);
    EXPECT_EQ(ValuesOf(*other.image), (std::vector<uint8_t>{0, 1}));
    EXPECT_EQ(other.header.localTable, (std::vector<RGBQuad>{palette[9], palette[150]}));
    EXPECT_EQ(other.header.tableBits, 1);
    // Without cutting frames, the global table is the whole palette.
    ColourTables plain(palette, *first, false);
    EXPECT_EQ(plain.GlobalTable(), palette);
}

TEST(ColourTables, FramesKnownBeforehandShareAGlobalTableOfTheColoursMostUsedFirst) {
    std::vector<RGBQuad> palette(200);
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = RGBQuad{uint8_t(i), 0, 0, 0};
    // Frame 1 whole; two cut frames of colour 120 and the transparent index.
    std::vector<PlannedFrame> frames = {{Indices(3, 1, {5, 9, 120}), nullptr, {}},
                                        {Indices(2, 1, {120, 200}), Indices(2, 1, {120, 9}), {}},
                                        {Indices(2, 1, {200, 120}), nullptr, {}}};
    frames[1].header.transparentIndex = frames[2].header.transparentIndex = 200;
    ColourTables tables(palette, frames);
    EXPECT_EQ(tables.Transparent(), 200);
    // Counted over what the frames show (frame 1, whole, only breaks ties):
    // 120 in two cut frames, 9 only as a still pixel's colour, like 5 not
    // at all; of equals the higher palette index goes later, and
    // transparency, which takes any entry a frame does not show, last.
    ASSERT_EQ(tables.GlobalTable(), (std::vector<RGBQuad>{palette[120], palette[5], palette[9], RGBQuad{}}));
    tables.SetGlobalBits(2);
    // A frame refers to the table with codes as narrow as its highest entry
    // allows; its transparency takes the lowest entry it does not show.
    PlannedFrame cut = frames[2];
    const ColourTables::FrameColours colours = tables.ColoursOf(cut);
    ASSERT_TRUE(colours.inGlobal);
    tables.UseGlobal(cut, &colours);
    EXPECT_EQ(ValuesOf(*cut.image), (std::vector<uint8_t>{1, 0}));
    EXPECT_EQ(cut.header.tableBits, 1);
    PlannedFrame first = frames[0];
    const ColourTables::FrameColours all = tables.ColoursOf(first);
    tables.UseGlobal(first, &all);
    EXPECT_EQ(ValuesOf(*first.image), (std::vector<uint8_t>{1, 2, 0}));
    EXPECT_EQ(first.header.tableBits, 2);
}

// Pure black (a letterbox, a dark room) stays pure black in the palette
// where enough of the picture is: the mean of the darkest cluster, pulled
// off it by the dark greys beside it, would show it as grey. White alike;
// colours merely near them are not forced in.
TEST(ClipPalette, PureBlackAndWhiteAreKeptWhereThePictureHasThem) {
    cDIB frame;
    ASSERT_TRUE(frame.Create(64, 64, 32));
    uint32_t seed = 5;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const auto v = static_cast<uint8_t>(seed >> 24);
            // A black band, a white one, and dark and light greys with colours.
            MapPixelView(frame)(x, y) = y < 8    ? RGBQuad{0, 0, 0, 0}
                                        : y < 16 ? RGBQuad{255, 255, 255, 0}
                                        : y < 24 ? RGBQuad{uint8_t(v % 6), uint8_t(v % 5), uint8_t(v % 7), 0}
                                                 : RGBQuad{v, uint8_t(255 - v), uint8_t(v / 2), 0};
        }
    const auto has = [](const std::vector<RGBQuad>& palette, RGBQuad c) {
        return std::any_of(palette.begin(), palette.end(), [&](const RGBQuad& p) { return p.Rgb() == c.Rgb(); });
    };
    ColourSampler sampler;
    sampler.Add(frame);
    const std::vector<RGBQuad> palette = sampler.Palette(16);
    EXPECT_LE(palette.size(), 16u);
    EXPECT_TRUE(has(palette, RGBQuad{0, 0, 0, 0}));
    EXPECT_TRUE(has(palette, RGBQuad{255, 255, 255, 0}));
    // Without the pure bands, the darkest colour is the dark greys' mean.
    cDIB greys;
    ASSERT_TRUE(greys.Create(64, 48, 32));
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) MapPixelView(greys)(x, y) = MapPixelView(frame)(x, y + 16);
    ColourSampler others;
    others.Add(greys);
    EXPECT_FALSE(has(others.Palette(16), RGBQuad{0, 0, 0, 0}));
}

TEST(ClipPalette, TheSamplersColoursAndTheMappersNearest) {
    // Two colours in unequal amounts: both make the palette, each maps to itself.
    cDIB frame;
    ASSERT_TRUE(frame.Create(10, 10, 32));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) MapPixelView(frame)(x, y) = x < 8 ? RGBQuad{200, 40, 10, 0} : RGBQuad{5, 5, 240, 0};
    ColourSampler sampler;
    EXPECT_TRUE(sampler.Empty());
    sampler.Add(frame);
    const std::vector<RGBQuad> palette = sampler.Palette(16);
    ASSERT_GE(palette.size(), 2u);
    EXPECT_LE(palette.size(), 16u);
    EXPECT_EQ(sampler.Palette(16), palette);  // the same input, the same palette
    const PaletteMapper mapper(palette);
    cDIB indices;
    mapper.Reduce(frame, indices, DitherMethod::Nearest);
    const RGBQuad left = palette[MapByteView(indices)(0, 0)], right = palette[MapByteView(indices)(9, 9)];
    EXPECT_NEAR(left.Blue, 200, 8);
    EXPECT_NEAR(left.Red, 10, 8);
    EXPECT_NEAR(right.Red, 240, 8);
    EXPECT_NE(MapByteView(indices)(0, 0), MapByteView(indices)(9, 9));
}

}  // namespace
}  // namespace velmora
