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

// How pictures are drawn. The AVI road's pictures are stretched by nearest
// neighbour, which gives the document road's bytes, with the BT.601 or
// BT.709 matrix. Other video is scaled smoothly, with the matrix its frames
// name, and turned by quarter turns clockwise.
struct DrawStyle {
    bool smooth = false;  // bicubic; Lanczos when the picture gets smaller
    bool everyMatrix = false;
    int rotation = 0;  // 0, 90, 180 or 270
};

// One drawer per thread: it keeps the scaler of the last picture format.
class PictureDrawer {
public:
    explicit PictureDrawer(DrawStyle style = {});
    ~PictureDrawer();
    PictureDrawer(const PictureDrawer&) = delete;
    PictureDrawer& operator=(const PictureDrawer&) = delete;

    // Draws the picture into a 32-bit surface, or fills the surface with
    // black for no picture. Turned a quarter, the picture fills the surface
    // with its sides swapped. False when nothing can be drawn.
    bool Draw(const DecodedPicture* picture, cDIB& target);
    // Scales a 32-bit surface smoothly into another of another size.
    bool Scale(const cDIB& source, cDIB& target);

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

}  // namespace velmora
