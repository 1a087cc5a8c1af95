// Helpers of the video tests: clips made with the ffmpeg tool from frames the
// test knows, and GIF frames turned back into colours.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gif/cGIF.h"
#include "support/TestSupport.h"

namespace velmora::test {

// Raw BGR24 frames, width x height each, concatenated.
struct RawClip {
    int width = 0, height = 0;
    std::vector<std::vector<uint8_t>> frames;  // blue, green, red per pixel
};

// Frame i is flat grey 30 + 20 i, so any codec keeps frames apart by brightness.
inline RawClip GreyRamp(int width, int height, int count) {
    RawClip clip{width, height, {}};
    for (int i = 0; i < count; ++i)
        clip.frames.emplace_back(static_cast<size_t>(width * height * 3), static_cast<uint8_t>(30 + 20 * i));
    return clip;
}

// Encodes the clip with the ffmpeg tool: "ffmpeg <input as rawvideo> <args> out".
inline bool MakeClip(const RawClip& clip, const std::string& rate, const std::vector<std::string>& args,
                     const std::string& out, const TempDir& dir) {
    std::vector<uint8_t> raw;
    for (const auto& f : clip.frames) raw.insert(raw.end(), f.begin(), f.end());
    const std::string rawPath = dir.File("input.raw");
    WriteFileBytes(rawPath, raw);
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgr24", "-s",
                                     std::to_string(clip.width) + "x" + std::to_string(clip.height), "-r", rate,
                                     "-i", rawPath};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(out);
    const CommandResult r = RunCommand(argv);
    return r.exitCode == 0;
}

// The red, green, blue pixels of GIF frame n through the document's global palette.
inline std::vector<uint8_t> FrameRGB(const cGIF& gif, int16_t n) {
    const cDIB& image = *gif.FrameDIBXOR(n);
    std::vector<uint8_t> rgb;
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x) {
            const RGBQuad& c = gif.lpGlobalPalette()[MapByteView(image)(x, y)];
            rgb.insert(rgb.end(), {c.Red, c.Green, c.Blue});
        }
    return rgb;
}

inline double MeanValue(const std::vector<uint8_t>& bytes) {
    double sum = 0;
    for (uint8_t b : bytes) sum += b;
    return bytes.empty() ? 0 : sum / static_cast<double>(bytes.size());
}

}  // namespace velmora::test
