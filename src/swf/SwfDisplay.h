// A movie playing: the display list of its main timeline by depth, each
// sprite on it with a display list and a playhead of its own.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "swf/SwfMovie.h"

namespace velmora::swf {

struct DisplayList;

struct DisplayObject {
    uint16_t character = 0;
    Matrix matrix;
    ColourTransform colour;
    uint16_t ratio = 0;
    uint16_t clipDepth = 0;             // a mask over the depths above it up to this one
    std::shared_ptr<DisplayList> sprite;  // a sprite's own objects and playhead
    uint64_t placedAt = 0;              // the tick that placed it
};

struct DisplayList {
    const Timeline* timeline = nullptr;
    size_t next = 0;  // the frame to run next
    std::map<uint16_t, DisplayObject> objects;
};

class MoviePlayer {
public:
    explicit MoviePlayer(const Movie& movie);
    // How many frames the movie plays: its main timeline's; for a main
    // timeline of one frame whose sprites move, as long as the longest
    // sprite, at most kMostLoneSpriteFrames (Capped() says so).
    static constexpr size_t kMostLoneSpriteFrames = 3000;
    size_t FrameCount() const { return m_frameCount; }
    bool Capped() const { return m_capped; }
    // Runs the next frame: the main timeline's tags, and every sprite
    // already on the stage one frame on (sprites loop). False after the last.
    bool Advance();
    const DisplayList& Root() const { return m_root; }
    const Movie& MovieShown() const { return m_movie; }

private:
    void RunFrame(DisplayList& list, bool loop, int nesting);
    void Apply(DisplayList& list, const Placement& place, int nesting);

    const Movie& m_movie;
    DisplayList m_root;
    size_t m_frameCount = 0;
    size_t m_played = 0;
    uint64_t m_tick = 0;
    bool m_capped = false;
};

}  // namespace velmora::swf
