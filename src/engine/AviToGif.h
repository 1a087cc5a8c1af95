// The AVI road: an AVI file's first video stream to a GIF file through the
// streaming conversion, with the bytes of importing the whole clip into a
// document (ImportAVI) and saving it.
#pragma once

#include <string>

#include "engine/StreamingConversion.h"

namespace velmora {

// Every video frame becomes one GIF frame at the stream's own size, drawn
// by nearest neighbour, each with the delay of the stream's end time over
// its frame count. The progress sink gets the frame count as maximum, each
// frame's number, then 0. A stream of zero frames, more than 32767 frames,
// a side beyond 32767 or a delay beyond 16 bits raises a run-time error
// (VbError) before anything is written.
StreamResult AviFileToGif(const std::string& input, const std::string& output, const ConversionOptions& options,
                             ProgressSink* progress, const EventPump& pump = {});

// The frames of the GIF AviFileToGif makes that are on screen in the span
// from options.start for options.duration seconds (negative: to the end), and
// nothing more (a frame is in the span when it starts there): a stretch of
// the whole GIF, for previews. No progress is shown; it raises as
// AviFileToGif does.
StreamResult AviSpanToGif(const std::string& input, const std::string& output, const ConversionOptions& options,
                          const EventPump& pump = {});

// Why an AVI file gives no GIF, where its headers tell: not an AVI file,
// or no video frames (no video stream, or no frame chunk for it); empty
// otherwise.
std::string AviInputProblem(const std::string& path);

}  // namespace velmora
