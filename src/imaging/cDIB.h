// cDIB: the program's image surface. A device-independent bitmap of 1, 4, 8,
// 16, 24 or 32 bits per pixel whose pixel memory the surface owns. Rows are
// top-down, each padded to a multiple of 4 bytes; 32-bit pixels are blue,
// green, red and an unused fourth byte; 16-bit pixels are 5-5-5 RGB; surfaces
// of 8 bits or fewer carry a colour table (2, 16 or 256 entries).
//
// Blits and stretches run surface to surface in software with nearest-neighbour
// resampling (pixel deletion and duplication, never averaging) and the copy, AND
// and OR raster operations. A destination with a colour table receives the
// nearest table entry of each source colour.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "imaging/RGBQuad.h"
#include "imaging/View2D.h"

namespace velmora {

// Raster operations understood by Stretch and LoadBlt.
inline constexpr uint32_t SRCCOPY = 0x00CC0020;
inline constexpr uint32_t SRCAND = 0x008800C6;
inline constexpr uint32_t SRCPAINT = 0x00EE0086;  // source OR destination

class cDIB {
public:
    cDIB() = default;
    ~cDIB() { Destroy(); }
    cDIB(const cDIB&) = delete;
    cDIB& operator=(const cDIB&) = delete;

    // Makes a new zero-filled surface with a black colour table. Raises the
    // overflow error when a row or the whole image does not fit 32 bits; false
    // (and an empty surface) when the size is not positive or memory runs out.
    bool Create(int32_t NewWidth, int32_t NewHeight, int32_t Newbpp);
    // Create for a caller that writes every pixel at once: the pixels are
    // left as the memory held them (only the bytes past each row's last
    // pixel are zeroed), which spares clearing a surface that is overwritten.
    bool CreateForOverwrite(int32_t NewWidth, int32_t NewHeight, int32_t Newbpp);
    void Destroy();

    // Loads an uncompressed bitmap file as the surface, keeping the file's row
    // order, and returns its bits per pixel; 0 (the surface as it was for a
    // zero-length file, else empty) when it cannot be loaded. A missing file
    // raises the file-not-found error.
    uint8_t CreateFromBitmapFile(const std::string& filename);

    // Makes oDIB an exact copy: size, depth, colour table and bytes.
    void CloneTo(cDIB& oDIB) const;

    // Copies the rectangle (x, y, nWidth, nHeight) of src to (0, 0) of this
    // surface, unscaled; a width or height below 1 means this surface's own.
    // Returns non-zero on success, 0 when either surface is empty.
    int32_t LoadBlt(const cDIB& src, int32_t x, int32_t y, int32_t nWidth = 0, int32_t nHeight = 0);

    // Draws the source rectangle of this surface into the destination rectangle
    // of dst, scaled by pixel deletion and duplication, with raster operation
    // lROP. A source width or height below 1 means this surface's own. Returns
    // non-zero on success, 0 when a surface is empty or the operation unknown.
    int32_t Stretch(cDIB& dst, int32_t x, int32_t y, int32_t nWidth, int32_t nHeight, int32_t xSrc = 0,
                    int32_t ySrc = 0, int32_t nSrcWidth = 0, int32_t nSrcHeight = 0,
                    uint32_t lROP = SRCCOPY) const;

    // Fills every pixel with BackColor (red + 256 green + 65536 blue); on a
    // surface with a colour table, with the nearest entry.
    void Cls(uint32_t BackColor = 0);

    // Loads size / 4 entries (at most the table's size) from 4-byte blue, green,
    // red, reserved entries into the colour table, starting at entry 0. Ignored
    // on surfaces of more than 8 bits.
    void SetPalette(std::span<const uint8_t> Palette);
    void SetPalette(std::span<const RGBQuad> Palette);
    // Resizes Palette to 2^BPP x 4 bytes and fills it from the colour table.
    // Ignored on surfaces of more than 8 bits.
    void GetPalette(std::vector<uint8_t>& Palette) const;

    // Changes the size keeping depth and colour table: scaled when StretchDIB,
    // otherwise cropped or extended with zero pixels at the right and bottom.
    void Resize(int32_t NewWidth, int32_t NewHeight, bool StretchDIB);

    // Where and how large the image is drawn to fit a DstW x DstH box, keeping
    // its aspect; never enlarged unless StretchFit. Outputs untouched when empty.
    void GetBestFitInfo(int32_t DstW, int32_t DstH, int32_t& bfx, int32_t& bfy, int32_t& bfW, int32_t& bfH,
                        bool StretchFit) const;

    bool IsEmpty() const { return m_bits == nullptr; }
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    int32_t BPP() const { return m_bpp; }
    int32_t BytesPerScanline() const { return m_bytesPerScanline; }
    int32_t Size() const { return m_size; }
    uint8_t* lpBits() { return m_bits.get(); }
    const uint8_t* lpBits() const { return m_bits.get(); }
    // The colour table: 2, 16 or 256 entries for 1, 4 or 8 bits, else empty.
    std::span<RGBQuad> ColorTable() { return {m_colorTable.data(), m_colorCount}; }
    std::span<const RGBQuad> ColorTable() const { return {m_colorTable.data(), m_colorCount}; }

private:
    bool Allocate(int32_t NewWidth, int32_t NewHeight, int32_t Newbpp, bool zeroed);

    // Pixel memory: from the heap, or (large surfaces in a build with
    // AddressSanitizer) mapped straight from the kernel's zeroed pages, so
    // that pages never touched cost nothing.
    struct PixelMemory {
        PixelMemory() noexcept : mapped(0) {}
        explicit PixelMemory(size_t bytes) noexcept : mapped(bytes) {}
        void operator()(uint8_t* p) const;
        size_t mapped;  // bytes mapped; 0: from the heap
    };

    std::unique_ptr<uint8_t, PixelMemory> m_bits;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_bpp = 0;
    int32_t m_bytesPerScanline = 0;
    int32_t m_size = 0;
    std::vector<RGBQuad> m_colorTable;
    size_t m_colorCount = 0;
};

// Byte view over oDIB's pixel memory: BytesPerScanline x Height bytes.
ByteView MapByteView(cDIB& oDIB);
ConstByteView MapByteView(const cDIB& oDIB);
// Pixel view over a 32-bit surface: Width x Height pixels. Raises the invalid
// procedure call error on a surface of another depth, whose rows would not hold
// 4 bytes per pixel.
PixelView MapPixelView(cDIB& oDIB);
ConstPixelView MapPixelView(const cDIB& oDIB);

// Create and CloneTo for callers that cannot go on without the surface: one
// that cannot be made (memory has run out) raises the out-of-memory error
// instead of being left empty.
void CreateOrRaise(cDIB& surface, int32_t width, int32_t height, int32_t bpp);
void CloneOrRaise(const cDIB& from, cDIB& to);

}  // namespace velmora
