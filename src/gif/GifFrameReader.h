// Reads an animated GIF one image at a time, for files of any length and
// frame count: the logical screen and the global table first, then each
// image with what its graphic control block says of it. Lenient as the
// document's reader is: a damaged or truncated file yields the images that
// could be read.
#pragma once

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "gif/GifLzwDecoder.h"
#include "imaging/RGBQuad.h"
#include "imaging/cDIB.h"

namespace velmora {

struct GifImage {
    int32_t left = 0, top = 0;           // on the screen
    cDIB indices;                        // 8 bits per pixel, the image's own size; empty: nothing shown
    std::vector<RGBQuad> palette;        // the local table, or else the global one (256 entries)
    uint16_t delay = 0;                  // hundredths of a second
    uint8_t disposal = 0;                // 1: stays; 2: back to the background; 3: back to what was before
    std::optional<uint8_t> transparent;  // the index shown as transparent
};

class GifFrameReader {
public:
    // Images of more pixels than this show nothing: no real GIF comes near
    // it, and a damaged descriptor must not claim gigabytes.
    static constexpr int64_t kMaxImagePixels = int64_t{1} << 26;

    // Reads the header, the screen and the global table; false when the
    // file cannot be opened or is no GIF.
    bool Open(const std::string& path);

    int32_t ScreenWidth() const { return m_width; }
    int32_t ScreenHeight() const { return m_height; }
    // The background entry's colour (red + 256 green + 65536 blue); black
    // without a global table.
    uint32_t BackgroundColour() const;
    // How often the animation plays again (0: for ever), as far as read.
    int16_t LoopCount() const { return m_loops; }

    // The file's size, and how far into it reading has come, in bytes.
    int64_t FileSize() const { return m_fileSize; }
    int64_t Position() { return m_end ? m_fileSize : static_cast<int64_t>(m_file.tellg()); }

    // The next image; false at the trailer or at the end of the data. An
    // image that memory cannot hold raises the out-of-memory error. Without
    // `decode` its data are stepped over and `indices` left empty: for what
    // its frames take, in time and in bytes.
    bool Next(GifImage& image, bool decode = true);

private:
    int Byte();  // the next byte; 0 past the end (End() then)
    bool End() const { return m_end; }
    void ReadSubBlocks(std::vector<uint8_t>& out);
    void SkipSubBlocks();
    void ReadTable(int entries, std::vector<RGBQuad>& table);
    void ReadApplication();
    void ReadGraphicControl();
    void ReadImage(GifImage& image, bool decode);

    std::ifstream m_file;
    int64_t m_fileSize = 0;
    bool m_end = false;
    int32_t m_width = 0, m_height = 0;
    uint8_t m_background = 0;
    std::vector<RGBQuad> m_global;  // empty without a global table
    int16_t m_loops = 0;
    // The graphic control block waiting for its image.
    uint16_t m_delay = 0;
    uint8_t m_disposal = 0;
    std::optional<uint8_t> m_transparent;
    GifLzwDecoder m_decoder;
    std::vector<uint8_t> m_data;
};

}  // namespace velmora
