// cGIF::LoadFromFile and LoadFromStream: GIF87a and GIF89a files. Strict about
// the header, lenient after it: a damaged or truncated file still yields the
// frames that could be read.
#include <fstream>
#include <iterator>

#include "gif/cGIF.h"
#include "gif/mGIFLZWDec.h"
#include "imaging/VbError.h"

namespace velmora {

namespace {

// Frames larger than this many pixels are not given surfaces: no real GIF
// comes near it, and a damaged descriptor must not claim gigabytes.
constexpr int64_t kMaxFramePixels = int64_t{1} << 26;

// The stream as the reader sees it: bytes beyond the end read as 0.
class Bytes {
public:
    explicit Bytes(std::span<const uint8_t> data) : m_data(data) {}
    uint8_t At(size_t p) const { return p < m_data.size() ? m_data[p] : 0; }
    uint16_t Le16(size_t p) const { return static_cast<uint16_t>(At(p) | At(p + 1) << 8); }
    size_t Size() const { return m_data.size(); }

    // Reads the sub-blocks starting at the length byte at p into `out`; p
    // ends on the zero-length terminator (or past the end of the data).
    void ReadSubBlocks(size_t& p, std::vector<uint8_t>& out) const {
        out.clear();
        while (p < m_data.size() && At(p) != 0) {
            const size_t n = At(p);
            const size_t available = p + 1 < m_data.size() ? std::min(n, m_data.size() - p - 1) : 0;
            out.insert(out.end(), m_data.begin() + static_cast<std::ptrdiff_t>(p + 1),
                       m_data.begin() + static_cast<std::ptrdiff_t>(p + 1 + available));
            p += n + 1;
        }
    }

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

template <typename F>
void Lenient(F&& step) {
    try {
        step();
    } catch (const VbError&) {
    } catch (const std::bad_alloc&) {
    }
}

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

bool cGIF::LoadFromStream(std::span<const uint8_t> Stream) {
    Destroy();
    const Bytes s(Stream);
    m_signature = {static_cast<char>(s.At(0)), static_cast<char>(s.At(1)), static_cast<char>(s.At(2))};
    if (m_signature != "GIF") return false;
    m_version = {static_cast<char>(s.At(3)), static_cast<char>(s.At(4)), static_cast<char>(s.At(5))};
    if (m_version != "87a" && m_version != "89a") return false;

    m_screen = {s.Le16(6), s.Le16(8), s.At(10), s.At(11), s.At(12)};
    size_t p = 13;
    m_globalPaletteExists = (m_screen.Packed & 0x80) != 0;
    if (m_globalPaletteExists) {
        m_globalPaletteSorted = (m_screen.Packed & 0x08) != 0;
        m_globalPaletteEntries = static_cast<int16_t>(2 << (m_screen.Packed & 7));
        s.ReadColorTable(p, m_globalPaletteEntries, m_globalPalette);
        p += 3 * static_cast<size_t>(m_globalPaletteEntries);
    }

    GifLzwDecoder decoder;
    std::vector<uint8_t> buffer;
    int16_t n = 0;
    for (; p < s.Size(); ++p) {
        const uint8_t block = s.At(p);
        if (block == 0x3B) break;
        if (block == 0x21) {
            ++p;
            const uint8_t label = s.At(p);
            if (label == 0xF9) {
                ++p;
                if (m_frames.size() < static_cast<size_t>(n) + 1) m_frames.resize(static_cast<size_t>(n) + 1);
                GIFFrame& next = m_frames[static_cast<size_t>(n)];
                const uint8_t packed = s.At(p + 1);
                next.Delay = static_cast<int16_t>(s.Le16(p + 2));
                next.DisposalMethod = static_cast<uint8_t>((packed & 0x1C) >> 2);
                next.UserInput = (packed & 0x02) != 0;
                next.UseTransparentColor = (packed & 0x01) != 0;
                if (next.UseTransparentColor) next.TransparentColorIndex = s.At(p + 4);
                p += 5;
            } else if (label == 0xFF) {
                ++p;
                std::string id;
                for (size_t i = 1; i <= 11; ++i) id.push_back(static_cast<char>(s.At(p + i)));
                p += 12;
                s.ReadSubBlocks(p, buffer);
                // The loop count of the first sub-block; 32768 or more does not fit.
                if (id == "NETSCAPE2.0" && buffer.size() >= 3) {
                    const int loops = buffer[1] + 256 * buffer[2];
                    if (loops < 32768) m_animationLoops = static_cast<int16_t>(loops);
                }
            } else {
                s.SkipSubBlocks(p);
            }
            continue;
        }
        if (block != 0x2C) continue;  // stray bytes are stepped over
        if (n == INT16_MAX) break;

        ++p;
        ++n;
        if (m_frames.size() < static_cast<size_t>(n)) m_frames.resize(static_cast<size_t>(n));
        GIFFrame& frame = m_frames[static_cast<size_t>(n) - 1];
        const uint16_t width = s.Le16(p + 4), height = s.Le16(p + 6);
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
            frame.LocalPaletteSorted = m_globalPaletteSorted;
            frame.LocalPaletteEntries = m_globalPaletteEntries;
            frame.LocalPalette = m_globalPalette;
        }
        frame.XOR = std::make_shared<cDIB>();
        frame.AND = std::make_shared<cDIB>();
        Lenient([&] {
            if (int64_t{width} * height > kMaxFramePixels) return;
            frame.XOR->Create(width, height, 8);
            frame.AND->Create(width, height, 1);
        });
        const int k = s.At(p);
        ++p;
        s.ReadSubBlocks(p, buffer);

        Lenient([&] {
            frame.AND->SetPalette(std::span<const RGBQuad>(kMaskPalette));
            decoder.DecodeFrame(*frame.XOR, frame.Interlaced, k, buffer);
            // The image's palette (its transparent entry black) and its mask.
            FrameMask(n, frame.TransparentColorIndex);
        });
    }
    m_framesCount = n;
    return true;
}

}  // namespace velmora
