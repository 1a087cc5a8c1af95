/*
 * Implements the device-independent surface: pixel rows with a zeroed tail, loading from a bitmap
 * file, palettes, clearing, resizing, best-fit sizing and views of its memory. Every copy between
 * surfaces goes through the private Blit. Blit maps each destination pixel centre to a source
 * pixel, clips to both surfaces, and either copies raw values or converts them through a
 * blue-green-red value with ColorConverter. GetRaw and PutRaw know each packed pixel layout.
 */
#include "imaging/cDIB.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <sys/mman.h>
#include <sys/stat.h>

#include "imaging/BmpFile.h"
#include "imaging/VbError.h"

namespace velmora {

namespace {

// Bytes after the last row, zeroed in every allocation branch.
constexpr size_t kTailBytes = 256;
// Surfaces of this many bytes or more are mapped rather than allocated where
// the build uses AddressSanitizer: its allocator writes shadow bytes for all
// of a block when it is allocated and again when it is freed, so a frame
// declared at millions of pixels costs that much however little its data
// fills. Elsewhere the C library maps large blocks itself and reuses them.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kMappedBytes = size_t{1} << 18;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr size_t kMappedBytes = size_t{1} << 18;
#else
// No real size reaches this, so outside AddressSanitizer builds every surface comes from malloc or
// calloc.
constexpr size_t kMappedBytes = SIZE_MAX;
#endif
#else
constexpr size_t kMappedBytes = SIZE_MAX;
#endif

// Palette entries for each indexed depth; 0 means direct colour and an empty colour table.
size_t ColorCountFor(int32_t bpp) {
    switch (bpp) {
        case 1: return 2;
        case 4: return 16;
        case 8: return 256;
        default: return 0;
    }
}

bool IsSupportedDepth(int32_t bpp) {
    return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
}

// Raw pixel value at column x of a row: the palette index for 1, 4 and 8 bits,
// the 5-5-5 word for 16 bits, blue | green << 8 | red << 16 (| fourth << 24)
// for 24 and 32 bits.
uint32_t GetRaw(const uint8_t* row, int32_t x, int32_t bpp) {
    // Pixels pack from the high bits: at 1 bit, x = 10 is bit 5 of byte 1; at 4 bits, an even x is
    // the high nibble.
    switch (bpp) {
        case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1u;
        case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xFu;
        case 8: return row[x];
        case 16: return row[2 * x] | (uint32_t{row[2 * x + 1]} << 8);
        case 24: return row[3 * x] | (uint32_t{row[3 * x + 1]} << 8) | (uint32_t{row[3 * x + 2]} << 16);
        default: {
            uint32_t v;
            std::memcpy(&v, row + 4 * static_cast<size_t>(x), 4);
            return v;
        }
    }
}

// Sub-byte depths read, mask and rewrite the byte, so neighbouring pixels in the same byte keep
// their values.
void PutRaw(uint8_t* row, int32_t x, int32_t bpp, uint32_t v) {
    switch (bpp) {
        case 1: {
            const int shift = 7 - (x & 7);
            row[x >> 3] = static_cast<uint8_t>((row[x >> 3] & ~(1u << shift)) | ((v & 1u) << shift));
            break;
        }
        case 4: {
            const int shift = (x & 1) ? 0 : 4;
            row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & ~(0xFu << shift)) | ((v & 0xFu) << shift));
            break;
        }
        case 8: row[x] = static_cast<uint8_t>(v); break;
        case 16:
            row[2 * x] = static_cast<uint8_t>(v);
            row[2 * x + 1] = static_cast<uint8_t>(v >> 8);
            break;
        case 24:
            row[3 * x] = static_cast<uint8_t>(v);
            row[3 * x + 1] = static_cast<uint8_t>(v >> 8);
            row[3 * x + 2] = static_cast<uint8_t>(v >> 16);
            break;
        default: std::memcpy(row + 4 * static_cast<size_t>(x), &v, 4); break;
    }
}

// Repeats the top bits into the low ones: 31 gives 248 | 7 = 255, and 16 gives 128 | 4 = 132.
uint32_t Expand5(uint32_t c) { return (c << 3) | (c >> 2); }

// Converts surface colours to and from blue | green << 8 | red << 16.
class ColorConverter {
public:
    // The cache starts with a key that no 24-bit colour can equal, so the first lookup in each
    // slot searches the table.
    explicit ColorConverter(const cDIB& surface) : m_bpp(surface.BPP()), m_table(surface.ColorTable()) {
        m_cache.fill({0xFFFFFFFFu, 0});
    }

    uint32_t ToBgr(uint32_t raw) const {
        if (m_bpp <= 8) {
            const RGBQuad& q = m_table[raw];
            return q.Blue | (uint32_t{q.Green} << 8) | (uint32_t{q.Red} << 16);
        }
        if (m_bpp == 16)
            return Expand5(raw & 31) | (Expand5((raw >> 5) & 31) << 8) | (Expand5((raw >> 10) & 31) << 16);
        return raw & 0xFFFFFFu;
    }

    // At 16 bits each channel keeps its top five bits: 0xFF8040 packs as 31 << 10 | 16 << 5 | 8.
    uint32_t FromBgr(uint32_t bgr) {
        if (m_bpp <= 8) {
            // Nearest-entry searches repeat for the same colours; a small
            // direct-mapped cache keeps them off the per-pixel path.
            Slot& s = m_cache[(bgr ^ (bgr >> 11) ^ (bgr >> 17)) & (m_cache.size() - 1)];
            if (s.key != bgr) {
                s.key = bgr;
                s.index = static_cast<uint8_t>(NearestEntry(m_table, static_cast<uint8_t>(bgr >> 16),
                                                            static_cast<uint8_t>(bgr >> 8),
                                                            static_cast<uint8_t>(bgr)));
            }
            return s.index;
        }
        if (m_bpp == 16) {
            const uint32_t b = (bgr & 0xFF) >> 3, g = ((bgr >> 8) & 0xFF) >> 3, r = ((bgr >> 16) & 0xFF) >> 3;
            return b | (g << 5) | (r << 10);
        }
        return bgr;
    }

private:
    struct Slot {
        uint32_t key;
        uint8_t index;
    };
    int32_t m_bpp;
    std::span<const RGBQuad> m_table;
    std::array<Slot, 4096> m_cache;
};

bool SameTables(const cDIB& a, const cDIB& b) {
    return std::equal(a.ColorTable().begin(), a.ColorTable().end(), b.ColorTable().begin(), b.ColorTable().end());
}

// Source position for destination offset d of a span of dstLen scaled from
// srcLen: the source pixel under the centre of the destination pixel.
int64_t MapCoordinate(int64_t d, int64_t srcLen, int64_t dstLen) { return (2 * d + 1) * srcLen / (2 * dstLen); }

// Returns 0 for an empty surface, for a raster operation other than copy, AND or OR, or for a size
// below 1. Otherwise it returns 1, even when clipping leaves nothing drawn.
int32_t Blit(const cDIB& src, int32_t xSrc, int32_t ySrc, int32_t srcW, int32_t srcH, cDIB& dst, int32_t x,
             int32_t y, int32_t dstW, int32_t dstH, uint32_t rop) {
    if (src.IsEmpty() || dst.IsEmpty()) return 0;
    if (rop != SRCCOPY && rop != SRCAND && rop != SRCPAINT) return 0;
    if (srcW < 1 || srcH < 1 || dstW < 1 || dstH < 1) return 0;
    // Reading from a clone keeps overlapping areas of one surface from reading pixels already
    // written. A failed clone is empty, so the call then returns 0.
    if (&src == &dst) {
        cDIB copy;
        src.CloneTo(copy);
        return Blit(copy, xSrc, ySrc, srcW, srcH, dst, x, y, dstW, dstH, rop);
    }

    // Pairs of (destination column, source column), clipped to both surfaces.
    std::vector<std::pair<int32_t, int32_t>> columns;
    columns.reserve(static_cast<size_t>(std::min(dstW, dst.Width())));
    // Destination columns rise by one each step, so the first column past the right edge ends the
    // loop; columns left of 0 are skipped.
    for (int64_t d = 0; d < dstW; ++d) {
        const int64_t dx = x + d;
        if (dx < 0) continue;
        if (dx >= dst.Width()) break;
        // Scaling 4 source columns to 2 gives source columns 1 and 3; scaling 2 to 4 gives 0, 0,
        // 1, 1.
        const int64_t sx = xSrc + MapCoordinate(d, srcW, dstW);
        if (sx < 0 || sx >= src.Width()) continue;
        columns.emplace_back(static_cast<int32_t>(dx), static_cast<int32_t>(sx));
    }
    if (columns.empty()) return 1;

    const int32_t sbpp = src.BPP(), dbpp = dst.BPP();
    // Values copy unconverted when the depths match and the depth is either direct colour or both
    // palettes are identical.
    const bool raw = sbpp == dbpp && (sbpp > 8 || SameTables(src, dst));
    // With equal widths MapCoordinate(d) equals d, so the kept columns step by one on both sides
    // and form one run. Sub-byte depths are left out because such a run may not start on a byte.
    const bool contiguousCopy = raw && rop == SRCCOPY && srcW == dstW && sbpp >= 8;
    ColorConverter from(src), to(dst);

    for (int64_t d = 0; d < dstH; ++d) {
        const int64_t dy = y + d;
        if (dy < 0) continue;
        if (dy >= dst.Height()) break;
        const int64_t sy = ySrc + MapCoordinate(d, srcH, dstH);
        if (sy < 0 || sy >= src.Height()) continue;
        const uint8_t* srow = src.lpBits() + sy * src.BytesPerScanline();
        uint8_t* drow = dst.lpBits() + dy * dst.BytesPerScanline();
        if (contiguousCopy) {
            // Unscaled copy between equal formats: the columns form one run.
            const size_t bytesPerPixel = static_cast<size_t>(sbpp / 8);
            std::memcpy(drow + columns.front().first * bytesPerPixel, srow + columns.front().second * bytesPerPixel,
                        columns.size() * bytesPerPixel);
            continue;
        }
        for (const auto& [dx, sx] : columns) {
            uint32_t s = GetRaw(srow, sx, sbpp);
            // Goes from source value to blue-green-red to destination value, for example from a
            // 16-bit colour to the nearest entry of an 8-bit palette.
            if (!raw) s = to.FromBgr(from.ToBgr(s));
            if (rop == SRCAND) s &= GetRaw(drow, dx, dbpp);
            else if (rop == SRCPAINT) s |= GetRaw(drow, dx, dbpp);
            PutRaw(drow, dx, dbpp, s);
        }
    }
    return 1;
}

}  // namespace

// Distances reach at most 3 × 255² = 195075, within int. Only a strictly smaller distance wins, so
// ties keep the lowest index, and an exact match ends the scan.
int NearestEntry(std::span<const RGBQuad> entries, uint8_t red, uint8_t green, uint8_t blue) {
    int best = 0;
    int bestDistance = 0x7FFFFFFF;
    for (size_t i = 0; i < entries.size(); ++i) {
        const int dr = entries[i].Red - red, dg = entries[i].Green - green, db = entries[i].Blue - blue;
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<int>(i);
            if (distance == 0) break;
        }
    }
    return best;
}

// Pixels and padding start zeroed, and so do the colour-table entries.
bool cDIB::Create(int32_t NewWidth, int32_t NewHeight, int32_t Newbpp) {
    return Allocate(NewWidth, NewHeight, Newbpp, true);
}

// Outside the mapped branch, pixel bytes keep whatever malloc left; only row padding and the tail
// are zeroed, for callers that write every pixel.
bool cDIB::CreateForOverwrite(int32_t NewWidth, int32_t NewHeight, int32_t Newbpp) {
    return Allocate(NewWidth, NewHeight, Newbpp, false);
}

bool cDIB::Allocate(int32_t NewWidth, int32_t NewHeight, int32_t Newbpp, bool zeroed) {
    // Destroying first means any failure below, whether returned or raised, leaves the surface
    // empty.
    Destroy();
    const int64_t rowBits = int64_t{NewWidth} * Newbpp;
    // Sizes are checked before width, height and depth are validated. An oversize request raises
    // Overflow, while a non-positive size or an unsupported depth returns false.
    if (rowBits > 0x7FFFFFE0 || rowBits < INT32_MIN) Raise(VbErr::Overflow);
    const int64_t bytesPerScanline = BitmapRowBytes(NewWidth, Newbpp);
    const int64_t size = bytesPerScanline * NewHeight;
    if (size > INT32_MAX || size < INT32_MIN) Raise(VbErr::Overflow);
    if (NewWidth < 1 || NewHeight < 1 || !IsSupportedDepth(Newbpp)) return false;

    // A zeroed tail past the last row: vector code that writes whole blocks
    // (the video scaler among it) may run a little past the last pixel.
    const size_t bytes = static_cast<size_t>(size) + kTailBytes;
    if (bytes >= kMappedBytes) {
        // Anonymous mappings come zero-filled, so this branch needs no clearing whether or not
        // zeroed was asked for.
        void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) return false;
        // Large pages where the system offers them on request: a surface
        // written whole then takes one fault per 2 MB instead of one per page.
        ::madvise(mapped, bytes, MADV_HUGEPAGE);
        // The deleter keeps the mapped length for munmap; a zero length marks malloc or calloc
        // memory.
        m_bits = std::unique_ptr<uint8_t, PixelMemory>(static_cast<uint8_t*>(mapped), PixelMemory{bytes});
    } else if (zeroed) {
        m_bits = std::unique_ptr<uint8_t, PixelMemory>(static_cast<uint8_t*>(std::calloc(bytes, 1)), PixelMemory{});
    } else {
        m_bits = std::unique_ptr<uint8_t, PixelMemory>(static_cast<uint8_t*>(std::malloc(bytes)), PixelMemory{});
        if (m_bits) {
            // The bytes that no pixel covers: each row's padding, and the tail.
            const size_t pixelBytes = static_cast<size_t>((int64_t{NewWidth} * Newbpp + 7) / 8);
            const size_t padding = static_cast<size_t>(bytesPerScanline) - pixelBytes;
            if (padding > 0) {
                for (int32_t y = 0; y < NewHeight; ++y)
                    std::memset(m_bits.get() + static_cast<size_t>(y) * static_cast<size_t>(bytesPerScanline) +
                                    pixelBytes, 0, padding);
            }
            std::memset(m_bits.get() + size, 0, kTailBytes);
        }
    }
    if (!m_bits) return false;
    // The fields are set only once memory exists, so a failure leaves them at their Destroy
    // values.
    m_width = NewWidth;
    m_height = NewHeight;
    m_bpp = Newbpp;
    m_bytesPerScanline = static_cast<int32_t>(bytesPerScanline);
    m_size = static_cast<int32_t>(size);
    m_colorCount = ColorCountFor(Newbpp);
    m_colorTable.assign(m_colorCount, RGBQuad{});
    return true;
}

void cDIB::PixelMemory::operator()(uint8_t* p) const {
    if (mapped > 0) ::munmap(p, mapped);
    else std::free(p);
}

void cDIB::Destroy() {
    m_bits.reset();
    m_width = m_height = m_bpp = m_bytesPerScanline = m_size = 0;
    m_colorTable.clear();
    m_colorCount = 0;
}

// Returns the bit depth, or 0 on failure; a missing file raises FileNotFound. An empty file
// returns before Destroy and leaves the surface as it was, while any later failure leaves it
// empty.
uint8_t cDIB::CreateFromBitmapFile(const std::string& filename) {
    struct stat st {};
    if (::stat(filename.c_str(), &st) != 0) Raise(VbErr::FileNotFound);
    if (st.st_size == 0) return 0;
    Destroy();
    BitmapFile bitmap;
    if (ReadBitmapFile(filename, bitmap) != BitmapReadResult::Ok) return 0;
    const BitmapInfoHeader& h = bitmap.infoHeader;
    // A positive height means bottom-up rows and a negative one top-down. The magnitude is taken
    // in 64 bits, so INT32_MIN cannot overflow.
    const bool bottomUp = h.Height > 0;
    const int64_t rows = bottomUp ? int64_t{h.Height} : -int64_t{h.Height};
    if (h.Compression != 0 || h.Width <= 0 || rows <= 0 || rows > INT32_MAX || !IsSupportedDepth(h.BitCount)) return 0;
    if (!Create(h.Width, static_cast<int32_t>(rows), h.BitCount)) return 0;
    if (static_cast<int64_t>(bitmap.pixels.size()) < int64_t{m_size}) {
        Destroy();
        return 0;
    }
    // The rows stay in the file's order; the colour table follows the header.
    std::memcpy(lpBits(), bitmap.pixels.data(), static_cast<size_t>(m_size));
    // The colour table is whatever follows the header's own size in the info block. SetPalette
    // uses only whole entries, up to the colour count.
    const size_t tableBytes = bitmap.infoBlock.size() > h.Size ? bitmap.infoBlock.size() - h.Size : 0;
    if (h.Size <= bitmap.infoBlock.size())
        SetPalette(std::span<const uint8_t>(bitmap.infoBlock.data() + h.Size, tableBytes));
    return static_cast<uint8_t>(h.BitCount);
}

// A self-clone does nothing, and an empty source empties the target. A failed Create leaves the
// target empty, which CloneOrRaise checks for.
void cDIB::CloneTo(cDIB& oDIB) const {
    if (&oDIB == this) return;
    if (IsEmpty()) {
        oDIB.Destroy();
        return;
    }
    if (!oDIB.Create(m_width, m_height, m_bpp)) return;
    std::copy(m_colorTable.begin(), m_colorTable.end(), oDIB.m_colorTable.begin());
    std::memcpy(oDIB.lpBits(), lpBits(), static_cast<size_t>(m_size));
}

// Copies src from (x, y) to this surface's origin, unscaled; sizes below 1 default to this
// surface's width and height.
int32_t cDIB::LoadBlt(const cDIB& src, int32_t x, int32_t y, int32_t nWidth, int32_t nHeight) {
    if (IsEmpty()) return 0;
    if (nWidth < 1) nWidth = m_width;
    if (nHeight < 1) nHeight = m_height;
    return Blit(src, x, y, nWidth, nHeight, *this, 0, 0, nWidth, nHeight, SRCCOPY);
}

// Only the source size defaults to the whole surface; a destination size below 1 makes Blit return
// 0.
int32_t cDIB::Stretch(cDIB& dst, int32_t x, int32_t y, int32_t nWidth, int32_t nHeight, int32_t xSrc,
                      int32_t ySrc, int32_t nSrcWidth, int32_t nSrcHeight, uint32_t lROP) const {
    if (IsEmpty()) return 0;
    if (nSrcWidth < 1) nSrcWidth = m_width;
    if (nSrcHeight < 1) nSrcHeight = m_height;
    return Blit(*this, xSrc, ySrc, nSrcWidth, nSrcHeight, dst, x, y, nWidth, nHeight, lROP);
}

void cDIB::Cls(uint32_t BackColor) {
    if (IsEmpty()) return;
    // BackColor holds red in its low byte. It is reordered so that red 0x0000FF becomes 0xFF0000.
    const uint32_t bgr = ((BackColor & 0xFF) << 16) | (BackColor & 0xFF00) | ((BackColor >> 16) & 0xFF);
    const uint32_t raw = ColorConverter(*this).FromBgr(bgr);
    // Whole bytes of 1- and 4-bit rows are filled at once; only the pixels
    // are written, never the padding after them.
    const int32_t pixelsPerByte = m_bpp < 8 ? 8 / m_bpp : 0;
    // The fill byte repeats the pixel: at 1 bit any nonzero index gives 0xFF, and at 4 bits index
    // 0xA gives 0xAA.
    const uint8_t pattern = m_bpp == 1 ? (raw ? 0xFF : 0x00) : static_cast<uint8_t>((raw & 0xF) * 0x11);
    for (int32_t y = 0; y < m_height; ++y) {
        uint8_t* row = lpBits() + static_cast<size_t>(y) * m_bytesPerScanline;
        if (m_bpp == 8) {
            std::memset(row, static_cast<int>(raw), static_cast<size_t>(m_width));
        } else if (m_bpp == 32) {
            std::fill_n(reinterpret_cast<uint32_t*>(row), m_width, raw);
        } else if (pixelsPerByte) {
            // For example, width 5 at 4 bits: 2 bytes are set by memset, then pixel 4 is written
            // alone, leaving its low nibble and the padding untouched.
            const int32_t whole = m_width / pixelsPerByte;
            std::memset(row, pattern, static_cast<size_t>(whole));
            for (int32_t x = whole * pixelsPerByte; x < m_width; ++x) PutRaw(row, x, m_bpp, raw);
        } else {
            for (int32_t x = 0; x < m_width; ++x) PutRaw(row, x, m_bpp, raw);
        }
    }
}

// Takes 4 raw bytes per entry, in blue, green, red, reserved order. A trailing partial entry and
// any entries past the colour count are ignored, and entries not given keep their values.
void cDIB::SetPalette(std::span<const uint8_t> Palette) {
    const size_t count = std::min(Palette.size() / 4, m_colorCount);
    if (count > 0) std::memcpy(m_colorTable.data(), Palette.data(), count * 4);
}

void cDIB::SetPalette(std::span<const RGBQuad> Palette) {
    std::copy_n(Palette.begin(), std::min(Palette.size(), m_colorCount), m_colorTable.begin());
}

// Direct-colour surfaces leave Palette untouched.
void cDIB::GetPalette(std::vector<uint8_t>& Palette) const {
    if (m_colorCount == 0) return;
    Palette.resize(m_colorCount * 4);
    std::memcpy(Palette.data(), m_colorTable.data(), Palette.size());
}

// Keeps the depth and palette. With StretchDIB the whole image is scaled to the new size; without
// it the image is copied at its old size, either cropped or with zero pixels past the old width
// and height. The temporary is copied back after this surface is recreated.
void cDIB::Resize(int32_t NewWidth, int32_t NewHeight, bool StretchDIB) {
    const int32_t bpp = m_bpp;
    const std::vector<RGBQuad> table = m_colorTable;
    cDIB temp;
    temp.Create(NewWidth, NewHeight, bpp);
    temp.SetPalette(std::span<const RGBQuad>(table));
    if (StretchDIB) Stretch(temp, 0, 0, NewWidth, NewHeight, 0, 0, m_width, m_height, SRCCOPY);
    else Stretch(temp, 0, 0, m_width, m_height, 0, 0, m_width, m_height, SRCCOPY);
    Create(NewWidth, NewHeight, bpp);
    SetPalette(std::span<const RGBQuad>(table));
    LoadBlt(temp, 0, 0);
}

// An image larger than the target in either dimension, or any image with StretchFit, is scaled to
// fit with its aspect ratio kept, then centred. Fitting 200×100 into 100×100 gives rx = 0.5, below
// ry = 1, so width 100 and height RoundHalfEven(50) = 50, placed at (0, 25). An empty surface
// leaves the outputs unchanged.
void cDIB::GetBestFitInfo(int32_t DstW, int32_t DstH, int32_t& bfx, int32_t& bfy, int32_t& bfW, int32_t& bfH,
                          bool StretchFit) const {
    if (IsEmpty()) return;
    int64_t w, h;
    if (m_width > DstW || m_height > DstH || StretchFit) {
        // The ratios are single-precision values: a ratio that rounds
        // differently in double precision would change the fitted size.
        const float rx = static_cast<float>(static_cast<double>(DstW) / m_width);
        const float ry = static_cast<float>(static_cast<double>(DstH) / m_height);
        if (rx >= ry) {
            h = DstH;
            w = RoundHalfEven(static_cast<double>(ry) * m_width);
        } else {
            w = DstW;
            h = RoundHalfEven(static_cast<double>(rx) * m_height);
        }
    } else {
        w = m_width;
        h = m_height;
    }
    bfW = CheckedInt32(w);
    bfH = CheckedInt32(h);
    bfx = CheckedInt32((int64_t{DstW} - bfW) / 2);
    bfy = CheckedInt32((int64_t{DstH} - bfH) / 2);
}

// The x range spans whole rows, padding included.
ByteView MapByteView(cDIB& oDIB) {
    return {oDIB.lpBits(), oDIB.BytesPerScanline(), oDIB.Height(), oDIB.BytesPerScanline()};
}

ConstByteView MapByteView(const cDIB& oDIB) {
    return {oDIB.lpBits(), oDIB.BytesPerScanline(), oDIB.Height(), oDIB.BytesPerScanline()};
}

// An empty surface gives an empty view, and depths other than 32 raise InvalidProcedureCall. The
// stride is the width, in pixels.
PixelView MapPixelView(cDIB& oDIB) {
    if (oDIB.IsEmpty()) return {};
    if (oDIB.BPP() != 32) Raise(VbErr::InvalidProcedureCall);
    return {reinterpret_cast<RGBQuad*>(oDIB.lpBits()), oDIB.Width(), oDIB.Height(), oDIB.Width()};
}

ConstPixelView MapPixelView(const cDIB& oDIB) {
    if (oDIB.IsEmpty()) return {};
    if (oDIB.BPP() != 32) Raise(VbErr::InvalidProcedureCall);
    return {reinterpret_cast<const RGBQuad*>(oDIB.lpBits()), oDIB.Width(), oDIB.Height(), oDIB.Width()};
}

// Any false from Create, a bad size or depth included, becomes the out-of-memory error.
void CreateOrRaise(cDIB& surface, int32_t width, int32_t height, int32_t bpp) {
    if (!surface.Create(width, height, bpp)) Raise(VbErr::OutOfMemory);
}

// Relies on CloneTo leaving the target empty when Create fails.
void CloneOrRaise(const cDIB& from, cDIB& to) {
    from.CloneTo(to);
    if (to.IsEmpty() && !from.IsEmpty()) Raise(VbErr::OutOfMemory);
}

}  // namespace velmora
