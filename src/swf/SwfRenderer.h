// Drawing a playing movie's display list into a picture, anti-aliased:
// each shape layer's fills in one pass of a compound rasteriser (every edge
// carries the fill on either side, so fills that share an edge share its
// coverage and leave no seam), then its lines.
#pragma once

#include <cstdint>

#include "swf/SwfDisplay.h"

namespace velmora {
class cDIB;
}

namespace velmora::swf {

class Renderer {
public:
    // Pictures of width x height pixels showing the movie's stage.
    Renderer(const Movie& movie, int32_t width, int32_t height);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Draws the display list over the movie's background into target, a
    // 32-bit surface of the renderer's size (made so when it is not).
    void Draw(const DisplayList& root, cDIB& target);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace velmora::swf
