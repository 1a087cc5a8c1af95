/*
 * Converts a Flash movie file into a GIF. The movie is read and checked, its stage is sized to the
 * width asked for, and it is then played through a FrameSource. Each frame is handed out as a
 * painter holding a snapshot of the display list, so whichever worker reduces it draws it later.
 * The source and the restart factory share the movie through a shared_ptr.
 */
#include "engine/MovieToGif.h"

#include <algorithm>
#include <cmath>

#include "imaging/cDIB.h"
#include "swf/SwfRenderer.h"

namespace velmora {

namespace {

// One frame of a movie, drawn from a copy of its display list by the
// worker that reduces it.
class MovieFramePainter : public FramePainter {
public:
    // The shared pointers keep the movie and the snapshot alive after the player has moved on, for
    // as long as a worker still has to paint this frame.
    MovieFramePainter(std::shared_ptr<const swf::Movie> movie, std::shared_ptr<const swf::DisplayList> shown,
                      int32_t width, int32_t height)
        : m_movie(std::move(movie)), m_shown(std::move(shown)), m_width(width), m_height(height) {}
    int32_t Width() const override { return m_width; }
    int32_t Height() const override { return m_height; }
    // Each call builds its own renderer, so painting keeps no state between calls or frames.
    void Paint(cDIB& canvas) const override {
        swf::Renderer renderer(*m_movie, m_width, m_height);
        renderer.Draw(*m_shown, canvas);
    }

private:
    std::shared_ptr<const swf::Movie> m_movie;
    std::shared_ptr<const swf::DisplayList> m_shown;
    int32_t m_width, m_height;
};

// The movie's frames as pictures at the size given.
class MovieFrameSource : public FrameSource {
public:
    // m_movie is declared before m_player, so it is set before the player is built from *m_movie;
    // swapping the declarations would hand the player an empty pointer.
    MovieFrameSource(std::shared_ptr<const swf::Movie> movie, int32_t width, int32_t height)
        : m_movie(std::move(movie)), m_player(*m_movie), m_width(width), m_height(height) {}

    int32_t Width() const override { return m_width; }
    int32_t Height() const override { return m_height; }
    DrawStyle Style() const override { return {true, false, 0}; }

    bool Next(SourceFrame& frame) override {
        if (!m_player.Advance()) return false;
        // Frame n starts at n / rate seconds, rounded to hundredths.
        const auto start = [&](size_t n) { return std::llround(double(n) * 100.0 / m_movie->frameRate); };
        frame.picture.reset();
        frame.pixels.reset();
        // The snapshot is taken now because the next Advance changes the player's root.
        frame.painter = std::make_shared<MovieFramePainter>(m_movie, swf::Snapshot(m_player.Root()), m_width, m_height);
        // Delays are kept from 2 to 65535 hundredths, whatever the frame rate.
        frame.delay = static_cast<int32_t>(std::clamp<int64_t>(start(m_shown + 1) - start(m_shown), 2, 65535));
        ++m_shown;
        return true;
    }
    bool Failed() const override { return false; }
    int64_t ProgressValue() const override { return static_cast<int64_t>(m_shown); }
    size_t FrameCount() const { return m_player.FrameCount(); }
    bool Capped() const { return m_player.Capped(); }

private:
    std::shared_ptr<const swf::Movie> m_movie;
    swf::MoviePlayer m_player;
    int32_t m_width, m_height;
    size_t m_shown = 0;
};

// Only the main timeline's frames are searched for a placement that names a character.
bool PlacesAnything(const swf::Movie& movie) {
    for (const auto& frame : movie.main.frames)
        for (const auto& place : frame.placements)
            if (place.kind == swf::Placement::Kind::Place && place.character) return true;
    return false;
}

}  // namespace

StreamResult MovieFileToGif(const std::string& input, const std::string& output, const ConversionOptions& options,
                            ProgressSink* progress, const EventPump& pump, std::string* problem, std::string* warning) {
    auto movie = std::make_shared<swf::Movie>();
    std::string why;
    const auto fail = [&](const std::string& reason) {
        if (problem) *problem = reason;
        return StreamResult::ReadFailed;
    };
    if (!swf::ReadMovieFile(input, *movie, why)) return fail(why);
    if (!PlacesAnything(*movie))
        return fail(movie->actionScript3 ? "drawn by ActionScript 3: not rendered" : "the movie places nothing to draw");
    // The stage in pixels, at most the width asked for.
    double width = movie->stage.Width() / 20.0, height = movie->stage.Height() / 20.0;
    if (!(width >= 1 && height >= 1)) return fail("the movie's stage is empty");
    if (options.maxWidth > 0 && width > options.maxWidth) {
        height = height * options.maxWidth / width;
        width = options.maxWidth;
    }
    // Both sides are capped at 65536, and the height is at least 1 after rounding.
    const auto w = static_cast<int32_t>(std::min(65536.0, std::round(width)));
    const auto h = static_cast<int32_t>(std::min(65536.0, std::max(1.0, std::round(height))));
    ConversionOptions drawn = options;
    // The source already draws at w by h, so no further scaling is wanted.
    drawn.maxWidth = 0;  // drawn at the size wanted
    MovieFrameSource source(movie, w, h);
    // The maximum is the frame count, matching ProgressValue, which counts the frames shown.
    if (progress) progress->SetMax(static_cast<int32_t>(std::min<size_t>(source.FrameCount(), INT32_MAX)));
    // Each call builds a new source over the same movie at the same size.
    const SourceFactory again = [&]() -> std::unique_ptr<FrameSource> {
        return std::make_unique<MovieFrameSource>(movie, w, h);
    };
    const StreamResult result = FramesToGif(source, output, drawn, progress, pump, again, &why);
    if (progress) progress->SetValue(0);
    if (problem) *problem = why;
    if (warning && result == StreamResult::Converted && source.Capped())
        *warning = "the movie plays on: its GIF ends after " + std::to_string(swf::MoviePlayer::kMostFrames) + " frames";
    return result;
}

}  // namespace velmora
