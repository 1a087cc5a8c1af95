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

// Frames of a GIF that stores only what changes may take a local table
// (tables.ColoursOf); other frames refer to the global table. lossy (0 to
// 200; 0: exact) lets pixels take nearby colours where that compresses better.
EncodedFrame CompressFrame(PlannedFrame frame, const ColourTables& tables, bool optimize, int lossy,
                           GifLzwEncoder& encoder);

// Whether a frame goes the plain way, whole and exact with the global table,
// so that it can be compressed side by side with another such frame.
bool PlainFrame(const PlannedFrame& frame, bool optimize, int lossy);
// Two plain frames compressed side by side, each to the bytes CompressFrame
// gives it.
std::vector<EncodedFrame> CompressFramePair(PlannedFrame a, PlannedFrame b, const ColourTables& tables,
                                            GifLzwEncoder& encoder);

}  // namespace velmora
