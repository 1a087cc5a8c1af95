// Import of an AVI file's first video stream into a GIF document: one GIF
// frame per video frame, dithered against one palette made for the first
// frame, with delays from the stream's timing.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/Progress.h"

namespace velmora {

class AviStream;
class Ditherer;
class cGIF;

// What the import reads off an open stream before its first frame: the
// frame count, the frame size and every frame's delay in hundredths of a
// second (the stream's end time, which counts from time 0, divided by the
// count, halves to even). Sets the progress maximum to the count. A stream
// of zero frames, more than 32767 frames, a side beyond 32767 or a delay
// beyond 16 bits raises a run-time error (VbError).
struct AviFramePlan {
    int32_t count = 0;
    int16_t width = 0;
    int16_t height = 0;
    int16_t delay = 0;
};
AviFramePlan PlanAviFrames(AviStream& stream, ProgressSink* oProgress);

// Fills document (expected empty) from filename. The progress sink gets the
// frame count as maximum, each frame's number as value, then 0; the event pump
// runs once per frame. False when the file or stream cannot be opened, no
// decoder fits, the frames cannot fit in memory, or a frame cannot be decoded
// (the frames before it stay, and the failed one stays inserted and empty).
// A stream of zero frames, more than 32767 frames, a side beyond 32767 or a
// delay beyond 16 bits raises a run-time error (VbError). The frames are
// dithered by `ditherer`, or by the module's own settings (Dither.h) without one.
bool ImportAVI(const std::string& filename, cGIF& document, ProgressSink* oProgress, const EventPump& pump = {},
               Ditherer* ditherer = nullptr);

}  // namespace velmora
