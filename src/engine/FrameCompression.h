// The compress stage: a planned frame's image data, LZW-compressed against
// the colour table that makes it smallest, with its finished header.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/ColourTables.h"
#include "engine/FrameOptimizer.h"
#include "gif/GifLzwEncoder.h"

namespace velmora {

// A frame ready to be written.
struct EncodedFrame {
    GifFrameHeader header;
    std::vector<uint8_t> data;  // the image data's sub-blocks
};

// How frames are compressed.
struct Compression {
    // Frames store only what changes, and may take a local table
    // (ColourTables::ColoursOf); otherwise they refer to the global table.
    bool optimize = false;
    // 0 to 200 (0: exact): pixels may take nearby colours where that
    // compresses better.
    int lossy = 0;
    // Cut frames whose data may hold a full table (flat pictures, screens)
    // are encoded once more with deferred clears: a few bytes in ten
    // thousand, for about a sixth of the time on flat pictures.
    bool deferredClears = true;
};

EncodedFrame CompressFrame(PlannedFrame frame, const ColourTables& tables, const Compression& how,
                           GifLzwEncoder& encoder);

// Whether a frame goes the plain way, whole and exact with the global table,
// so that it can be compressed side by side with another such frame.
bool PlainFrame(const PlannedFrame& frame, const Compression& how);
// Two plain frames compressed side by side, each to the bytes CompressFrame
// gives it.
std::vector<EncodedFrame> CompressFramePair(PlannedFrame a, PlannedFrame b, const ColourTables& tables,
                                            GifLzwEncoder& encoder);

}  // namespace velmora
