// What an entry of the list is, read for the window's details pane: its
// kind, size, length and rate, and a small picture of its start.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace velmora {

class cDIB;

struct ClipDetails {
    std::string kind;  // "AVI (Audio Video Interleaved), Motion JPEG", "SWF movie", ...
    int32_t width = 0, height = 0;
    double seconds = 0;          // 0: not known
    double framesPerSecond = 0;  // 0: not known
    int64_t frames = 0;          // 0: not known; an estimate for most video
    int32_t jpegImages = -1;     // the JPEG images of an SWF movie; -1 for other files
    std::shared_ptr<cDIB> thumbnail;  // 32 bits a pixel, its longer side at most the size asked for
    std::string problem;              // why the file could not be read; empty when it could
};

// Reads the file's details. SWF movies are listed with the extraction tool
// (`swfTool`; empty: swfextract beside the program) and play at
// `swfFramesPerSecond`. Slow for long GIFs and SWF movies: call it off the
// window's thread.
ClipDetails DescribeClip(const std::string& path, const std::string& swfTool, double swfFramesPerSecond,
                         int32_t thumbnailSide);

}  // namespace velmora
