// The GIF89a byte format, one small function per block; all numbers are
// 16-bit little-endian.
#include "gif/GifStreamWriter.h"

#include "imaging/ByteOrder.h"
#include "imaging/VbError.h"

namespace velmora {

namespace {

using Bytes = std::vector<uint8_t>;

void PutHeader(Bytes& out, bool gif89a) {
    for (const char* c = gif89a ? "GIF89a" : "GIF87a"; *c; ++c) out.push_back(static_cast<uint8_t>(*c));
}

void PutScreenDescriptor(Bytes& out, const GIFScreenDescriptor& screen) {
    PutLe16(out, screen.Width);
    PutLe16(out, screen.Height);
    out.push_back(screen.Packed);
    out.push_back(screen.BackgroundColorIndex);
    out.push_back(screen.PixelAspect);
}

// 2^bits entries of red, green, blue: the first `entries` from the store (blue,
// green, red, reserved each), the rest black.
void PutColorTable(Bytes& out, std::span<const RGBQuad> store, int entries, int bits) {
    for (int i = 0; i < (1 << bits); ++i) {
        if (i < entries) {
            const RGBQuad& c = store[static_cast<size_t>(i)];
            out.insert(out.end(), {c.Red, c.Green, c.Blue});
        } else {
            out.insert(out.end(), 3, 0);
        }
    }
}

void PutLoopExtension(Bytes& out, int16_t loops) {
    static constexpr uint8_t kNetscape[] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0',
                                           0x03, 0x01};
    out.insert(out.end(), std::begin(kNetscape), std::end(kNetscape));
    PutLe16(out, static_cast<uint16_t>(loops));
    out.push_back(0x00);
}

void PutGraphicControl(Bytes& out, const GIFFrame& frame) {
    out.push_back(0x21);
    out.push_back(0xF9);
    out.push_back(0x04);
    // Bits 2-4: disposal method; bit 1: wait for user input; bit 0: transparent index in force.
    out.push_back(CheckedByte(frame.DisposalMethod << 2 | (frame.UserInput ? 0x02 : 0) |
                              (frame.UseTransparentColor ? 0x01 : 0)));
    PutLe16(out, static_cast<uint16_t>(frame.Delay));
    out.push_back(frame.UseTransparentColor ? frame.TransparentColorIndex : 0);
    out.push_back(0x00);
}

void PutImageDescriptor(Bytes& out, const GIFFrame& frame, int width, int height, int sizeBits) {
    out.push_back(0x2C);
    PutLe16(out, static_cast<uint16_t>(frame.Left));
    PutLe16(out, static_cast<uint16_t>(frame.Top));
    PutLe16(out, Checked<uint16_t>(width));
    PutLe16(out, Checked<uint16_t>(height));
    // Bit 7: local table follows; bit 6: interlaced rows; bit 5: local table
    // sorted; bits 0-2: table size (2^(n+1) entries).
    out.push_back(static_cast<uint8_t>((frame.LocalPaletteUsed ? 0x80 : 0) | (frame.Interlaced ? 0x40 : 0) |
                                       (frame.LocalPaletteSorted ? 0x20 : 0) | (sizeBits - 1)));
}

}  // namespace

int GifTableBits(int entries) {
    int g = 1;
    while ((1 << g) < entries) ++g;
    return g;
}

int GifStreamWriter::WriteHead(const Head& head) {
    m_out.clear();
    PutHeader(m_out, head.gif89a);
    int g = 0;
    head.screen->Packed = 0;
    if (head.globalTable) {
        g = GifTableBits(head.globalEntries);
        // Bit 7: global table follows; bits 4-6: colour resolution; bit 3:
        // table sorted; bits 0-2: table size (2^(g) entries).
        head.screen->Packed = static_cast<uint8_t>(0x80 | (g - 1) << 4 | (head.globalSorted ? 0x08 : 0) | (g - 1));
    }
    PutScreenDescriptor(m_out, *head.screen);
    if (head.globalTable) PutColorTable(m_out, head.globalPalette, head.globalEntries, g);
    if (head.loopBlock) PutLoopExtension(m_out, head.loops);
    return m_file.Write(m_out) ? g : -1;
}

bool GifStreamWriter::WriteFrame(const GIFFrame& frame, int width, int height, int sizeBits,
                                 std::span<const uint8_t> imageData) {
    if (sizeBits < 1 || sizeBits > 8) return false;
    m_out.clear();
    if (!CompletesWithoutRuntimeError([&] {
            PutGraphicControl(m_out, frame);
            PutImageDescriptor(m_out, frame, width, height, sizeBits);
        }))
        return false;
    if (frame.LocalPaletteUsed) PutColorTable(m_out, frame.LocalPalette, frame.LocalPaletteEntries, sizeBits);
    m_out.push_back(static_cast<uint8_t>(CodeSize(sizeBits)));
    m_out.insert(m_out.end(), imageData.begin(), imageData.end());
    m_out.push_back(0x00);
    return m_file.Write(m_out);
}

bool GifStreamWriter::Finish() { return m_file.Write(0x3B) && m_file.Commit(); }

}  // namespace velmora
