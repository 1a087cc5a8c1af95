// SWF movies drawn as they play: each frame of the main timeline drawn with
// its shapes, bitmaps and sprites, and converted like any video.
#pragma once

#include <string>

#include "engine/StreamingConversion.h"

namespace velmora {

// Draws each frame of the movie at its stage's size (options.maxWidth
// narrower, the height following), shown for one frame at the movie's own
// rate (the times rounded where frames start, so the whole lasts as long as
// the movie), and converts them with the options. The progress sink gets
// the frame count, then each frame's number, then 0. When reading fails,
// `problem` says why (not an SWF movie, nothing drawn, a movie drawn by
// ActionScript 3). A movie that plays on past the most frames a GIF of it
// takes is cut there, and `warning` says so.
StreamResult MovieFileToGif(const std::string& input, const std::string& output, const ConversionOptions& options,
                            ProgressSink* progress, const EventPump& pump = {}, std::string* problem = nullptr,
                            std::string* warning = nullptr);

}  // namespace velmora
