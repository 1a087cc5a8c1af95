// The streaming conversion of an AVI file's first video stream to a GIF
// file: each frame is decoded, dithered, handed to a compression worker and
// appended to the file in order, so only a few frames are in memory at any
// time however long the clip. The bytes are the same as importing the whole
// clip into a document (ImportAVI) and saving it.
#pragma once

#include <string>

#include "engine/ConversionOptions.h"
#include "imaging/Progress.h"

namespace velmora {

enum class StreamResult {
    Converted,
    ReadFailed,   // the file, its stream or a frame cannot be read: ImportAVI's false
    WriteFailed,  // the GIF cannot be written
};

// Converts input to the GIF file output. The progress sink gets the frame
// count as maximum, each frame's number as it is done, then 0; the event
// pump runs once per frame, and whatever it throws ends the conversion with
// nothing written. A failed conversion leaves no file and no temporary file,
// and an existing file of the output's name as it was. A stream of zero
// frames, more than 32767 frames, a side beyond 32767 or a delay beyond 16
// bits raises a run-time error (VbError) before anything is written.
StreamResult ConvertAviToGif(const std::string& input, const std::string& output, const ConversionOptions& options,
                             ProgressSink* progress, const EventPump& pump = {});

}  // namespace velmora
