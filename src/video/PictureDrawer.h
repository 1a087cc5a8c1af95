// Drawing decoded video pictures into 32-bit surfaces: converted to blue,
// green, red, X by libswscale and stretched to the surface by nearest
// neighbour. No FFmpeg type appears here.
#pragma once

#include <memory>

namespace velmora {

class cDIB;

// A decoded picture. The stream that decoded it and whoever draws it share
// it, so it can be drawn on another thread while decoding goes on.
struct DecodedPicture;

// One drawer per thread: it keeps the scaler of the last picture format.
class PictureDrawer {
public:
    PictureDrawer();
    ~PictureDrawer();
    PictureDrawer(const PictureDrawer&) = delete;
    PictureDrawer& operator=(const PictureDrawer&) = delete;

    // Draws the picture into a 32-bit surface, or fills the surface with
    // black for no picture. False when nothing can be drawn.
    bool Draw(const DecodedPicture* picture, cDIB& target);

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

}  // namespace velmora
