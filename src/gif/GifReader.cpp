// cGIF::LoadFromFile and LoadFromStream: GIF87a and GIF89a files. Strict about
// the header, lenient after it: a damaged or truncated file still yields the
// frames that could be read.
#include <algorithm>
#include <fstream>
#include <iterator>

#include "gif/cGIF.h"
#include "gif/GifLzwDecoder.h"
#include "imaging/ByteOrder.h"
#include "imaging/VbError.h"

namespace velmora {

namespace {

// The stream as the reader sees it: bytes beyond the end read as 0.
class Bytes {
public:
    explicit Bytes(std::span<const uint8_t> data) : m_data(data) {}
    uint8_t At(size_t p) const { return p < m_data.size() ? m_data[p] : 0; }
    uint16_t Le16(size_t p) const {
        const uint8_t bytes[2] = {At(p), At(p + 1)};
        return ReadLe16(bytes);
    }
    size_t Size() const { return m_data.size(); }

    // Reads the sub-blocks starting at the length byte at p into `out`; p
    // ends on the zero-length terminator (or past the end of the data).
    void ReadSubBlocks(size_t& p, std::vector<uint8_t>& out) const { p = velmora::ReadSubBlocks(m_data, p, out); }

    // Skips the sub-blocks after the label at p; p ends on the terminator.
    void SkipSubBlocks(size_t& p) const {
        for (;;) {
            const size_t length = At(p + 1);
            p += length + 1;
            if (length == 0 || p >= m_data.size()) return;
        }
    }

    // `count` entries of red, green, blue at p into a palette store.
    void ReadColorTable(size_t p, int count, PaletteStore& store) const {
        for (int i = 0; i < count; ++i) {
            const size_t e = p + 3 * static_cast<size_t>(i);
            store[static_cast<size_t>(i)] = RGBQuad{At(e + 2), At(e + 1), At(e), 0};
        }
    }

private:
    std::span<const uint8_t> m_data;
};

}  // namespace

bool cGIF::LoadFromFile(const std::string& filename) {
    std::ifstream in(filename, std::ios::binary);
    std::vector<uint8_t> data;
    if (in) data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (data.empty()) {
        Destroy();
        return false;
    }
    try {
        return LoadFromStream(data);
    } catch (...) {
        Destroy();
        return false;
    }
}

// Reads the blocks after the header one function each. p is the position
// of the byte being looked at; each block function leaves p on the last byte
// of its block, so that the loop steps to the next block's introducer.
class GifBlockReader {
public:
    GifBlockReader(cGIF& gif, std::span<const uint8_t> stream) : m_gif(gif), s(stream) {}

    bool ReadHeader() {
        m_gif.m_signature = {static_cast<char>(s.At(0)), static_cast<char>(s.At(1)), static_cast<char>(s.At(2))};
        if (m_gif.m_signature != "GIF") return false;
        m_gif.m_version = {static_cast<char>(s.At(3)), static_cast<char>(s.At(4)), static_cast<char>(s.At(5))};
        return m_gif.m_version == "87a" || m_gif.m_version == "89a";
    }

    void ReadScreen() {
        m_gif.m_screen = {s.Le16(6), s.Le16(8), s.At(10), s.At(11), s.At(12)};
        p = 13;
        // Bit 7: global table follows; bit 3: sorted; bits 0-2: 2^(n+1) entries.
        const uint8_t packed = m_gif.m_screen.Packed;
        m_gif.m_globalPaletteExists = (packed & 0x80) != 0;
        if (!m_gif.m_globalPaletteExists) return;
        m_gif.m_globalPaletteSorted = (packed & 0x08) != 0;
        m_gif.m_globalPaletteEntries = static_cast<int16_t>(2 << (packed & 7));
        s.ReadColorTable(p, m_gif.m_globalPaletteEntries, m_gif.m_globalPalette);
        p += 3 * static_cast<size_t>(m_gif.m_globalPaletteEntries);
    }

    void ReadBlocks() {
        for (; p < s.Size(); ++p) {
            const uint8_t block = s.At(p);
            if (block == 0x3B) break;
            if (block == 0x21) {
                ReadExtension();
            } else if (block == 0x2C) {
                // Images beyond the last frame number are stepped over, so that
                // the blocks after them are still read.
                if (n == INT16_MAX) SkipImage();
                else ReadImage();
            }
            // Anything else is a stray byte and is stepped over.
        }
        m_gif.m_framesCount = n;
        // A graphic control extension with no image after it describes nothing.
        m_gif.m_frames.resize(std::max<size_t>(n, 1));
    }

private:
    void ReadExtension() {
        ++p;
        const uint8_t label = s.At(p);
        if (label == 0xF9) ReadGraphicControl();
        else if (label == 0xFF) ReadApplication();
        else s.SkipSubBlocks(p);
    }

    // The graphic control extension describes the next image.
    void ReadGraphicControl() {
        ++p;
        if (m_gif.m_frames.size() < static_cast<size_t>(n) + 1) m_gif.m_frames.resize(static_cast<size_t>(n) + 1);
        GIFFrame& next = m_gif.m_frames[static_cast<size_t>(n)];
        // Bits 2-4: disposal method; bit 1: wait for user input; bit 0: transparent index in force.
        const uint8_t packed = s.At(p + 1);
        next.Delay = static_cast<int16_t>(s.Le16(p + 2));
        next.DisposalMethod = static_cast<uint8_t>((packed & 0x1C) >> 2);
        next.UserInput = (packed & 0x02) != 0;
        next.UseTransparentColor = (packed & 0x01) != 0;
        if (next.UseTransparentColor) next.TransparentColorIndex = s.At(p + 4);
        p += 5;
    }

    // Application extensions: only the NETSCAPE2.0 loop count is taken.
    void ReadApplication() {
        ++p;
        std::string id;
        for (size_t i = 1; i <= 11; ++i) id.push_back(static_cast<char>(s.At(p + i)));
        p += 12;
        s.ReadSubBlocks(p, m_buffer);
        // The loop count of the first sub-block; 32768 or more does not fit.
        if (id == "NETSCAPE2.0" && m_buffer.size() >= 3) {
            const int loops = m_buffer[1] + 256 * m_buffer[2];
            if (loops < 32768) m_gif.m_animationLoops = static_cast<int16_t>(loops);
        }
    }

    void SkipImage() {
        const uint8_t packed = s.At(p + 9);
        p += 10;
        if (packed & 0x80) p += 3 * static_cast<size_t>(2 << (packed & 7));
        s.SkipSubBlocks(p);  // p is on the minimum code size byte
    }

    // An image descriptor, its local table and its image data.
    void ReadImage() {
        ++p;
        ++n;
        if (m_gif.m_frames.size() < static_cast<size_t>(n)) m_gif.m_frames.resize(static_cast<size_t>(n));
        GIFFrame& frame = m_gif.m_frames[static_cast<size_t>(n) - 1];
        const uint16_t width = s.Le16(p + 4), height = s.Le16(p + 6);
        // Bit 7: local table follows; bit 6: interlaced; bit 5: sorted; bits 0-2: 2^(n+1) entries.
        const uint8_t packed = s.At(p + 8);
        frame.Left = static_cast<int16_t>(s.Le16(p));
        frame.Top = static_cast<int16_t>(s.Le16(p + 2));
        frame.Interlaced = (packed & 0x40) != 0;
        frame.LocalPaletteUsed = (packed & 0x80) != 0;
        p += 9;
        if (frame.LocalPaletteUsed) {
            frame.LocalPaletteSorted = (packed & 0x20) != 0;
            frame.LocalPaletteEntries = static_cast<int16_t>(2 << (packed & 7));
            s.ReadColorTable(p, frame.LocalPaletteEntries, frame.LocalPalette);
            p += 3 * static_cast<size_t>(frame.LocalPaletteEntries);
        } else {
            frame.LocalPaletteSorted = m_gif.m_globalPaletteSorted;
            frame.LocalPaletteEntries = m_gif.m_globalPaletteEntries;
            frame.LocalPalette = m_gif.m_globalPalette;
        }
        frame.XOR = std::make_shared<cDIB>();
        frame.AND = std::make_shared<cDIB>();
        CompletesWithoutRuntimeError([&] {
            if (int64_t{width} * height > m_gif.m_framePixelLimit) return;
            frame.XOR->Create(width, height, 8);
            frame.AND->Create(width, height, 1);
        });
        const int k = s.At(p);
        ++p;
        s.ReadSubBlocks(p, m_buffer);

        CompletesWithoutRuntimeError([&] {
            frame.AND->SetPalette(std::span<const RGBQuad>(kMaskPalette));
            const int64_t decoded = m_decoder.DecodeFrame(*frame.XOR, frame.Interlaced, k, m_buffer);
            // The image's palette (its transparent entry black) and its mask.
            m_gif.MaskDecodedFrame(n, frame.TransparentColorIndex, decoded);
        });
    }

    cGIF& m_gif;
    const Bytes s;
    size_t p = 0;
    int16_t n = 0;  // images read so far
    GifLzwDecoder m_decoder;
    std::vector<uint8_t> m_buffer;
};

bool cGIF::LoadFromStream(std::span<const uint8_t> Stream) {
    Destroy();
    GifBlockReader reader(*this, Stream);
    if (!reader.ReadHeader()) return false;
    reader.ReadScreen();
    reader.ReadBlocks();
    return true;
}

}  // namespace velmora
