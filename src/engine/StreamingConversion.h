// The streaming conversion of a frame source to a GIF file: each frame is
// read, handed to a worker that draws, dithers and compresses it, and
// appended to the file in order, so only a few frames are in memory at any
// time however long the source.
#pragma once

#include <string>

#include "engine/ConversionOptions.h"
#include "engine/FrameSource.h"
#include "imaging/Progress.h"

namespace velmora {

enum class StreamResult {
    Converted,
    ReadFailed,   // the source or a frame cannot be read
    WriteFailed,  // the GIF cannot be written
};

// Converts the source to the GIF file output. Every frame of the source
// becomes a frame of the GIF, whole, against one palette made for the first
// frame. The progress sink gets each frame's number as it is read (the
// caller sets the maximum); the event pump runs once per frame, and whatever
// it throws ends the conversion with nothing written. A failed conversion
// leaves no file and no temporary file, and an existing file of the
// output's name as it was. When the output cannot be written the frames
// are still read, so that an unreadable source is told first.
StreamResult ConvertFrames(FrameSource& source, const std::string& output, const ConversionOptions& options,
                           ProgressSink* progress, const EventPump& pump);

}  // namespace velmora
