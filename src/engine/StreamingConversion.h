// The streaming conversion of a frame source to a GIF file, in stages joined
// by bounded queues, each stage in a file of its own:
//   source (FrameSource.h; RateLimit.h at most so many frames a second)
//   -> reduce (FrameReducer.h: drawn and reduced to palette indices, on workers)
//   -> optimise (FrameOptimizer.h: still areas kept still, what changed cut, repeats merged)
//   -> colour tables and compress (ColourTables.h, FrameCompression.h, on workers)
//   -> write (gif/GifStreamWriter.h), in frame order.
// The calling thread reads (a video decoder works on threads of its own
// meanwhile), keeps the order and writes. Only a few frames are in memory at
// any time however long the source.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/ConversionOptions.h"
#include "engine/FrameSource.h"
#include "imaging/Progress.h"

namespace velmora {

enum class StreamResult {
    Converted,
    ReadFailed,   // the source or a frame cannot be read
    WriteFailed,  // the GIF cannot be written
};

// A fresh source of the same frames, for a pass that looks at all of them
// before the conversion (the whole clip's palette).
using SourceFactory = std::function<std::unique_ptr<FrameSource>()>;

// The clip's own palettes: one for all its frames, or one for each second.
using ClipPaletteSet = std::vector<std::vector<RGBQuad>>;

// Converts the source to the GIF file output with the options' palette,
// dithering, frame optimisation, size and rate. With the options' defaults
// every frame of the source becomes a whole GIF frame against one palette
// made for the first frame. The progress sink gets each frame's number as
// it is read, or the source's own measure of how far it has come (the
// caller sets the maximum); the event pump runs once per
// frame, and whatever it throws ends the conversion with nothing written.
// A failed conversion leaves no file and no temporary file, and an existing
// file of the output's name as it was. When the output cannot be written
// the frames are still read, so that an unreadable source is told first.
// When reading fails, `problem` says why where that is known. Frames too
// large for the memory available are refused before anything is read.
// With `palettes` (made ahead by ClipPalettesOf for these options, not
// empty), the clip's own palettes are not made again.
StreamResult FramesToGif(FrameSource& source, const std::string& output, const ConversionOptions& options,
                           ProgressSink* progress, const EventPump& pump, const SourceFactory& again = {},
                           std::string* problem = nullptr, const ClipPaletteSet* palettes = nullptr);

// The clip's own palettes a conversion with these options uses (with
// --palette adaptive or --quality), made by a pass over all of first's
// frames: one, or one for each second. Empty when the options use none or
// the frames cannot be read.
ClipPaletteSet ClipPalettesOf(FrameSource& first, const ConversionOptions& options, const EventPump& pump);

}  // namespace velmora
