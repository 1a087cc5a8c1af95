// Writing a GIF file as a stream of blocks: the head (header, logical screen
// descriptor, global colour table, looping block), then one frame after
// another (graphic control extension, image descriptor, local colour table,
// minimum code size and the compressed image data), then the trailer. The
// document's Save and the streaming conversion both write through it.
//
// The bytes go to a private temporary file beside the target, which Finish
// renames over the target: until then an existing file of that name stays as
// it was, and a writer dropped without Finish leaves nothing behind.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gif/cGIF.h"
#include "imaging/AtomicFileWriter.h"

namespace velmora {

// Smallest g >= 1 with 2^g >= entries: a colour table holds 2^g entries.
int GifTableBits(int entries);

// What a decoder does with a frame's area before drawing the next one.
enum class GifDisposal : uint8_t {
    Unspecified = 0,
    Keep = 1,               // leave it in place
    RestoreBackground = 2,  // clear it to the background
    RestorePrevious = 3,    // put back what was there before the frame
};

// What the writer needs of a frame besides its image data: where it goes,
// how it is shown and which colour table its codes refer to.
struct GifFrameHeader {
    uint16_t left = 0, top = 0;      // on the logical screen, in pixels
    uint16_t width = 0, height = 0;  // of the image, in pixels
    uint16_t delay = 0;              // in hundredths of a second
    GifDisposal disposal = GifDisposal::Unspecified;
    bool waitForInput = false;
    std::optional<uint8_t> transparentIndex;
    std::vector<RGBQuad> localTable;  // empty: the codes refer to the global table
    bool localTableSorted = false;
    bool interlaced = false;
    int tableBits = 0;  // g of the 2^g-entry table the codes refer to (1 to 8)
};

// Hundredths of a second as a GIF delay: at most 65,535.
inline uint16_t GifDelay(int64_t hundredths) {
    return static_cast<uint16_t>(std::clamp<int64_t>(hundredths, 0, 65535));
}

class GifStreamWriter {
public:
    explicit GifStreamWriter(const std::string& target) : m_file(target) {}

    // False when the temporary file could not be made.
    bool IsOpen() const { return m_file.IsOpen(); }

    struct Head {
        bool gif89a = true;
        GIFScreenDescriptor* screen = nullptr;  // its packed byte is computed and stored here
        bool globalTable = false;
        std::span<const RGBQuad> globalPalette;  // the first globalEntries are written
        int globalEntries = 0;
        bool globalSorted = false;
        bool loopBlock = true;
        int16_t loops = 0;
    };
    // Writes the head. Returns the global table's size bits g (0 without a
    // global table), or -1 when writing failed.
    int WriteHead(const Head& head);

    // Writes one frame: its graphic control block, image descriptor, local
    // table and image data (the sub-blocks of the LZW encoder for minimum
    // code size CodeSize(header.tableBits)). False when a field does not fit
    // or writing failed.
    bool WriteFrame(const GifFrameHeader& header, std::span<const uint8_t> imageData);

    // Writes the trailer and puts the file in place.
    bool Finish();

    // The LZW minimum code size of a table of 2^sizeBits entries.
    static int CodeSize(int sizeBits) { return sizeBits > 1 ? sizeBits : 2; }

private:
    AtomicFileWriter m_file;
    std::vector<uint8_t> m_out;
};

}  // namespace velmora
