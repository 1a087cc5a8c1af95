// Storing only what changes: a frame after the first keeps the smallest
// rectangle that differs from the screen, with the pixels inside it that do
// not change made transparent, drawn over what is there (disposal "leave in
// place"). The decoded animation is the same picture for picture.
#pragma once

#include <cstdint>
#include <memory>

namespace velmora {

class cDIB;

struct ChangedArea {
    bool unchanged = false;  // the frame is the screen: no frame needed
    int32_t left = 0, top = 0;
    std::shared_ptr<cDIB> image;    // the rectangle's indices, `transparent` where nothing changes
    std::shared_ptr<cDIB> colours;  // the rectangle's indices as they are: what each pixel may also be
};

// Compares frame with screen (8-bit index surfaces of one size) and cuts the
// changed rectangle from frame. transparent must be an index no pixel uses.
ChangedArea CutChangedArea(const cDIB& screen, const cDIB& frame, uint8_t transparent);

}  // namespace velmora
