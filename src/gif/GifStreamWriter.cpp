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

void PutGraphicControl(Bytes& out, const GifFrameHeader& frame) {
    out.push_back(0x21);
    out.push_back(0xF9);
    out.push_back(0x04);
    // Bits 2-4: disposal method; bit 1: wait for user input; bit 0: transparent index in force.
    out.push_back(CheckedByte(static_cast<int>(frame.disposal) << 2 | (frame.waitForInput ? 0x02 : 0) |
                              (frame.transparentIndex ? 0x01 : 0)));
    PutLe16(out, frame.delay);
    out.push_back(frame.transparentIndex.value_or(0));
    out.push_back(0x00);
}

void PutImageDescriptor(Bytes& out, const GifFrameHeader& frame) {
    out.push_back(0x2C);
    PutLe16(out, frame.left);
    PutLe16(out, frame.top);
    PutLe16(out, frame.width);
    PutLe16(out, frame.height);
    // Bit 7: local table follows; bit 6: interlaced rows; bit 5: local table
    // sorted; bits 0-2: table size (2^(n+1) entries).
    out.push_back(static_cast<uint8_t>((frame.localTable.empty() ? 0 : 0x80) | (frame.interlaced ? 0x40 : 0) |
                                       (frame.localTableSorted ? 0x20 : 0) | (frame.tableBits - 1)));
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

bool GifStreamWriter::WriteFrame(const GifFrameHeader& frame, std::span<const uint8_t> imageData) {
    if (frame.tableBits < 1 || frame.tableBits > 8 || frame.localTable.size() > 256) return false;
    m_out.clear();
    if (!CompletesWithoutRuntimeError([&] { PutGraphicControl(m_out, frame); })) return false;
    PutImageDescriptor(m_out, frame);
    if (!frame.localTable.empty())
        PutColorTable(m_out, frame.localTable, static_cast<int>(frame.localTable.size()), frame.tableBits);
    m_out.push_back(static_cast<uint8_t>(CodeSize(frame.tableBits)));
    m_out.insert(m_out.end(), imageData.begin(), imageData.end());
    m_out.push_back(0x00);
    return m_file.Write(m_out);
}

bool GifStreamWriter::Finish() { return m_file.Write(0x3B) && m_file.Commit(); }

}  // namespace velmora
