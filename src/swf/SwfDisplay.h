// A movie playing: the display list of its main timeline by depth, each
// sprite on it with a display list and a playhead of its own, moved on by
// the frame actions that decide which frame shows next.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "swf/SwfMovie.h"

namespace velmora::swf {

struct DisplayList;

struct DisplayObject {
    uint16_t character = 0;
    Matrix matrix;
    ColourTransform colour;
    uint16_t ratio = 0;
    uint16_t clipDepth = 0;               // a mask over the depths above it up to this one
    std::string name;
    std::shared_ptr<DisplayList> sprite;  // a sprite's own objects and playhead
    uint64_t placedAt = 0;                // the tick that placed it
};

struct DisplayList {
    DisplayList() = default;
    DisplayList(const DisplayList&) = delete;
    DisplayList& operator=(const DisplayList&) = delete;
    ~DisplayList() {
        if (census) --*census;
    }

    const Timeline* timeline = nullptr;
    int64_t current = -1;  // the frame shown; -1 before the first
    bool playing = true;
    std::map<uint16_t, DisplayObject> objects;
    std::shared_ptr<size_t> census;  // the player's count of sprites on the stage, this one among them

    // The frame shown, 0 before the first.
    size_t Shown() const { return current > 0 ? static_cast<size_t>(current) : 0; }
};

// A copy of a display list and the sprites on it, as it stands: drawn
// while the movie plays on.
std::shared_ptr<const DisplayList> Snapshot(const DisplayList& list);

class MoviePlayer {
public:
    explicit MoviePlayer(const Movie& movie);
    // The most frames a movie plays: a main timeline that goes back on
    // itself, or a one-frame main timeline whose longest sprite is longer,
    // ends there (Capped() says so).
    static constexpr size_t kMostFrames = 3000;
    // The most sprites on the stage at once, nested ones too, and the most
    // a frame may place: a sprite that places itself several times would
    // otherwise fill memory or take for ever; those past it show nothing.
    static constexpr size_t kMostSprites = 4096;
    // How many frames the movie shows, as far as known before playing: its
    // main timeline's; for a main timeline of one frame whose sprites move,
    // as many as the longest sprite has.
    size_t FrameCount() const { return m_frameCount; }
    bool Capped() const { return m_capped; }
    // Shows the next frame: the first, then every sprite already on the
    // stage one frame on (sprites loop) and the main timeline's next while
    // it plays. False once the main timeline has played through or
    // stopped, or for a one-frame main timeline once the longest sprite
    // has played once.
    bool Advance();
    const DisplayList& Root() const { return m_root; }

private:
    void Tick(DisplayList& list, bool loop, int nesting);
    void GoTo(DisplayList& list, int64_t frame, int nesting);
    void RunActions(DisplayList& list, const std::vector<Action>& actions, int nesting);
    void Apply(DisplayList& list, const Placement& place, int nesting);

    const Movie& m_movie;
    std::shared_ptr<size_t> m_census = std::make_shared<size_t>(0);
    DisplayList m_root;
    size_t m_frameCount = 0;
    size_t m_longestSprite = 0;
    size_t m_played = 0;
    uint64_t m_tick = 0;
    int m_gotos = 0;  // in this tick: actions that jump to themselves end
    size_t m_madeThisTick = 0;  // sprites placed in this tick
    bool m_capped = false;
    bool m_ended = false;
    bool m_wentBack = false;  // in this tick: the main timeline went back
};

}  // namespace velmora::swf
