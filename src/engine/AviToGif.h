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

// Why an AVI file gives no GIF, where its headers tell: not an AVI file,
// or no video frames (no video stream, or no frame chunk for it); empty
// otherwise.
std::string AviInputProblem(const std::string& path);

}  // namespace velmora
