// The video road: any other video (MP4, MOV, MKV, WebM, ... and animated
// GIF) to a GIF file through the streaming conversion, with real timing:
// each frame keeps its own display time.
#pragma once

#include <string>

#include "engine/StreamingConversion.h"

namespace velmora {

// Each picture becomes a GIF frame shown for its own time in hundredths of a
// second; the times are rounded where the frames start, so rounding errors
// never add up and the whole lasts as long as the range. A picture that
// would start less than two hundredths after the one before is dropped
// (viewers show shorter delays as a tenth of a second): faster video plays
// at about 50 frames a second. Pictures are turned upright and made square,
// and drawn smoothly with the colour matrix and range they name. An animated
// GIF keeps its own frames, delays and loop count, its frames composed as a
// viewer shows them. The range is options.start and options.duration (by
// the delays, for GIF input). The progress sink gets a maximum (an estimate
// of the frame count; a GIF's size in kilobytes), how far reading has come,
// then 0. When reading fails, `problem` says why in plain words where that
// is known (no video frames, a start after the end, a read error).
// With `palettes` (VideoFilePalettes of the same input and options, not
// empty), the clip's own palettes are not made again.
StreamResult VideoFileToGif(const std::string& input, const std::string& output, const ConversionOptions& options,
                               ProgressSink* progress, const EventPump& pump = {}, std::string* problem = nullptr,
                               const ClipPaletteSet* palettes = nullptr);

// The clip's own palettes the conversion of a video file (not an animated
// GIF) with these options uses, made ahead (ClipPalettesOf): empty when the
// options use none or the file cannot be read.
ClipPaletteSet VideoFilePalettes(const std::string& input, const ConversionOptions& options, const EventPump& pump = {});

}  // namespace velmora

namespace velmora {

// Whether a file named as an AVI file is in fact another kind of video
// FFmpeg reads (an MP4 file renamed): the video road takes it then.
bool IsOtherVideoThanAvi(const std::string& path);
// Whether a file is converted by the AVI road: named as an AVI file, no
// other kind of video, and no quality or size limit chosen (those read AVI
// files as other videos are read).
bool TakesAviRoad(const std::string& path, const ConversionOptions& options);

}  // namespace velmora
