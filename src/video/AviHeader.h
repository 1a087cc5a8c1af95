// What an AVI file's own headers say, read straight from its RIFF chunks:
// FFmpeg hides some of it (a stream's first sample, its frame rectangle).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

// One stream header ("strh") of the header list, in stream order.
struct AviStreamHeaderFields {
    std::string type;    // "vids", "auds", ...
    uint32_t start = 0;  // the first sample
    uint32_t length = 0;
    int16_t left = 0, top = 0, right = 0, bottom = 0;  // the frame rectangle
};

struct AviHeaderFields {
    bool truncated = false;  // the RIFF chunk claims more bytes than the file holds
    std::vector<AviStreamHeaderFields> streams;
};

// The number of complete frame chunks ("##db" or "##dc", empty ones
// included) of stream `stream` in the file's movie lists, in every RIFF
// part; nullopt when the file is not a RIFF AVI file. A chunk cut off by the
// end of the file is not counted.
std::optional<int64_t> CountFrameChunks(const std::string& path, int stream);

// Reads the RIFF header and the stream headers of the header list; nullopt
// when the file is not a RIFF AVI file. A damaged header list yields the
// streams read before the damage.
std::optional<AviHeaderFields> ReadAviHeader(const std::string& path);

}  // namespace velmora
