// cGIF::Save: the GIF89a byte format. One small function per block of the
// file; all numbers are 16-bit little-endian.
#include <algorithm>
#include <future>
#include <thread>

#include "gif/cGIF.h"
#include "gif/GifLzwEncoder.h"
#include "imaging/AtomicFileWriter.h"
#include "imaging/ByteOrder.h"
#include "imaging/VbError.h"

namespace velmora {

namespace {

using Bytes = std::vector<uint8_t>;

// Smallest g >= 1 with 2^g >= entries: the colour table holds 2^g entries.
int TableBits(int entries) {
    int g = 1;
    while ((1 << g) < entries) ++g;
    return g;
}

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
void PutColorTable(Bytes& out, const PaletteStore& store, int entries, int bits) {
    for (int i = 0; i < (1 << bits); ++i) {
        if (i < entries) {
            out.push_back(store[static_cast<size_t>(i)].Red);
            out.push_back(store[static_cast<size_t>(i)].Green);
            out.push_back(store[static_cast<size_t>(i)].Blue);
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

void PutImageDescriptor(Bytes& out, const GIFFrame& frame, int sizeBits) {
    out.push_back(0x2C);
    PutLe16(out, static_cast<uint16_t>(frame.Left));
    PutLe16(out, static_cast<uint16_t>(frame.Top));
    PutLe16(out, Checked<uint16_t>(frame.XOR->Width()));
    PutLe16(out, Checked<uint16_t>(frame.XOR->Height()));
    // Bit 7: local table follows; bit 6: interlaced rows; bit 5: local table
    // sorted; bits 0-2: table size (2^(n+1) entries).
    out.push_back(static_cast<uint8_t>((frame.LocalPaletteUsed ? 0x80 : 0) | (frame.Interlaced ? 0x40 : 0) |
                                       (frame.LocalPaletteSorted ? 0x20 : 0) | (sizeBits - 1)));
}

}  // namespace

bool cGIF::Save(const std::string& filename, ProgressSink* oProgress, const EventPump& pump) {
    Pump(pump);
    // A document that was never emptied or filled has no record to describe.
    if (m_frames.empty()) return false;
    if (m_globalPaletteEntries > 256) return false;

    try {
        AtomicFileWriter file(filename);
        if (!file.IsOpen()) return false;

        Bytes out;
        const bool gif89a = m_framesCount > 0 || m_frames[0].UseTransparentColor;
        PutHeader(out, gif89a);

        int g = 0;
        m_screen.Packed = 0;
        if (m_globalPaletteExists) {
            g = TableBits(m_globalPaletteEntries);
            // Bit 7: global table follows; bits 4-6: colour resolution; bit 3:
            // table sorted; bits 0-2: table size (2^(g) entries).
            m_screen.Packed = static_cast<uint8_t>(0x80 | (g - 1) << 4 | (m_globalPaletteSorted ? 0x08 : 0) | (g - 1));
        }
        PutScreenDescriptor(out, m_screen);
        if (m_globalPaletteExists) PutColorTable(out, m_globalPalette, m_globalPaletteEntries, g);
        if (m_framesCount > 0) PutLoopExtension(out, m_animationLoops);
        if (!file.Write(out)) return false;

        if (oProgress) oProgress->SetMax(m_framesCount);
        // Each frame's colour table size s, or 0 when the frame cannot be
        // written (no image, a table beyond the store, or no table at all).
        std::vector<int> tableBits(static_cast<size_t>(m_framesCount), 0);
        for (size_t i = 0; i < tableBits.size(); ++i) {
            const GIFFrame& frame = m_frames[i];
            if (!frame.XOR || (frame.LocalPaletteUsed && frame.LocalPaletteEntries > 256)) break;
            tableBits[i] = frame.LocalPaletteUsed ? TableBits(frame.LocalPaletteEntries) : g;
            if (tableBits[i] < 1) break;
        }
        // The image data is compressed ahead on the other cores while this
        // thread writes the blocks in order, reports progress and lets events
        // run. Pending compressions finish before Save returns on any path.
        const size_t ahead = 2 * std::max(1u, std::thread::hardware_concurrency());
        std::vector<std::future<Bytes>> imageData(tableBits.size());
        size_t launched = 0;
        const auto launch = [&](size_t upTo) {
            for (; launched < std::min(upTo, imageData.size()) && tableBits[launched] > 0; ++launched) {
                const GIFFrame& frame = m_frames[launched];
                const int k = tableBits[launched] > 1 ? tableBits[launched] : 2;
                imageData[launched] = std::async(std::launch::async, [&frame, k] {
                    Bytes data;
                    GifLzwEncoder().EncodeFrame(data, *frame.XOR, k + 1, frame.Interlaced);
                    return data;
                });
            }
        };
        for (int32_t i = 1; i <= m_framesCount; ++i) {
            const size_t index = static_cast<size_t>(i) - 1;
            const GIFFrame& frame = m_frames[index];
            launch(index + ahead);
            if (oProgress) oProgress->SetValue(i);
            Pump(pump);
            const int s = tableBits[index];
            if (s < 1) return false;

            out.clear();
            PutGraphicControl(out, frame);
            PutImageDescriptor(out, frame, s);
            if (frame.LocalPaletteUsed) PutColorTable(out, frame.LocalPalette, frame.LocalPaletteEntries, s);
            out.push_back(static_cast<uint8_t>(s > 1 ? s : 2));
            const Bytes data = imageData[index].get();
            out.insert(out.end(), data.begin(), data.end());
            out.push_back(0x00);
            if (!file.Write(out)) return false;
        }
        return file.Write(0x3B) && file.Commit();
    } catch (const VbError&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace velmora
