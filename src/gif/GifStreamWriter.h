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

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "gif/cGIF.h"
#include "imaging/AtomicFileWriter.h"

namespace velmora {

// Smallest g >= 1 with 2^g >= entries: a colour table holds 2^g entries.
int GifTableBits(int entries);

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

    // Writes one frame whose image is width x height with table size bits
    // `sizeBits` (the local table's with one, else the global table's); the
    // image data are the sub-blocks of the LZW encoder for minimum code size
    // CodeSize(sizeBits). False when a field does not fit or writing failed.
    bool WriteFrame(const GIFFrame& frame, int width, int height, int sizeBits, std::span<const uint8_t> imageData);

    // Writes the trailer and puts the file in place.
    bool Finish();

    // The LZW minimum code size of a table of 2^sizeBits entries.
    static int CodeSize(int sizeBits) { return sizeBits > 1 ? sizeBits : 2; }

private:
    AtomicFileWriter m_file;
    std::vector<uint8_t> m_out;
};

}  // namespace velmora
