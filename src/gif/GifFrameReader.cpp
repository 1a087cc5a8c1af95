/*
 * Parses a GIF byte by byte from a stream. Open reads the signature, the logical screen size, the
 * background index and the global table. Each Next walks the blocks, keeping a graphic control
 * block's delay, disposal and transparency until the next image descriptor takes them, and taking
 * the loop count from a NETSCAPE2.0 block. Past the end Byte returns 0 and sets m_end, so a
 * truncated file reads zeros and every loop stops at End(), while the images already read stay
 * whole.
 */
#include "gif/GifFrameReader.h"

#include <sys/stat.h>


namespace velmora {

bool GifFrameReader::Open(const std::string& path) {
    struct stat info {};
    // The size is kept for Position, which reports it once reading has reached the end.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    m_fileSize = info.st_size;
    m_file.open(path, std::ios::binary);
    if (!m_file) return false;
    char header[6] = {};
    for (char& c : header) c = static_cast<char>(Byte());
    const std::string signature(header, 6);
    // A file shorter than six bytes reads zeros and fails here.
    if (End() || (signature != "GIF87a" && signature != "GIF89a")) return false;
    m_width = Byte();
    // Screen fields are little-endian: bytes 0x40, 0x01 give 320.
    m_width |= Byte() << 8;
    m_height = Byte();
    m_height |= Byte() << 8;
    // Bit 7: a global table follows, of 2^(bits 0-2 + 1) entries.
    const int packed = Byte();
    m_background = static_cast<uint8_t>(Byte());
    Byte();  // the pixel aspect ratio
    // 2 << n equals 2^(n+1): bits 7 give 256 entries, bits 0 give 2.
    if (packed & 0x80) ReadTable(2 << (packed & 7), m_global);
    return true;
}

uint32_t GifFrameReader::BackgroundColour() const {
    // A read table always has 256 entries, so only a missing global table fails this check.
    if (m_background >= m_global.size()) return 0;
    const RGBQuad& c = m_global[m_background];
    return ColorRef(c.Red, c.Green, c.Blue);
}

int GifFrameReader::Byte() {
    const int c = m_file.get();
    if (c == std::char_traits<char>::eof()) {
        m_end = true;
        return 0;
    }
    return c;
}

void GifFrameReader::ReadSubBlocks(std::vector<uint8_t>& out) {
    out.clear();
    // Stops at the zero-length terminator or at the end; a short read keeps only the bytes got and
    // sets m_end.
    for (int length = Byte(); length != 0 && !End(); length = Byte()) {
        const size_t at = out.size();
        out.resize(at + static_cast<size_t>(length));
        m_file.read(reinterpret_cast<char*>(out.data() + at), length);
        out.resize(at + static_cast<size_t>(m_file.gcount()));
        if (m_file.gcount() < length) m_end = true;
    }
}

void GifFrameReader::SkipSubBlocks() {
    for (int length = Byte(); length != 0 && !End(); length = Byte()) {
        m_file.ignore(length);
        if (m_file.gcount() < length) m_end = true;
    }
}

void GifFrameReader::ReadTable(int entries, std::vector<RGBQuad>& table) {
    // Entries the file does not list stay zero, so any 8-bit index lands inside the table.
    table.assign(256, RGBQuad{});
    for (int i = 0; i < entries; ++i) {
        const auto red = static_cast<uint8_t>(Byte());
        const auto green = static_cast<uint8_t>(Byte());
        const auto blue = static_cast<uint8_t>(Byte());
        table[static_cast<size_t>(i)] = RGBQuad{blue, green, red, 0};
    }
}

// Only the NETSCAPE2.0 loop count is taken; 32768 or more does not fit.
void GifFrameReader::ReadApplication() {
    Byte();  // the block size, 11
    std::string id;
    for (int i = 0; i < 11; ++i) id.push_back(static_cast<char>(Byte()));
    ReadSubBlocks(m_data);
    if (id == "NETSCAPE2.0" && m_data.size() >= 3) {
        // The count is little-endian after the sub-block's first byte: bytes 01 05 00 give 5
        // loops.
        const int loops = m_data[1] + 256 * m_data[2];
        if (loops < 32768) m_loops = static_cast<int16_t>(loops);
    }
}

// The graphic control block: four bytes and a terminator, describing the next image.
void GifFrameReader::ReadGraphicControl() {
    Byte();  // the block size, 4
    // Bits 2-4: disposal method; bit 0: transparent index in force.
    const int packed = Byte();
    m_delay = static_cast<uint16_t>(Byte());
    m_delay = static_cast<uint16_t>(m_delay | (Byte() << 8));
    const auto transparent = static_cast<uint8_t>(Byte());
    Byte();  // the terminator
    // Mask 0x1C keeps bits 2-4: packed 0x09 gives disposal 2 with transparency in force.
    m_disposal = static_cast<uint8_t>((packed & 0x1C) >> 2);
    m_transparent.reset();
    if (packed & 0x01) m_transparent = transparent;
}

void GifFrameReader::ReadImage(GifImage& image, bool decode) {
    int32_t field[4] = {};
    for (int32_t& f : field) {
        f = Byte();
        f |= Byte() << 8;
    }
    // Bit 7: a local table follows; bit 6: interlaced rows.
    const int packed = Byte();
    if (packed & 0x80) ReadTable(2 << (packed & 7), image.palette);
    else image.palette = m_global.empty() ? std::vector<RGBQuad>(256) : m_global;
    const int k = Byte();
    if (decode) ReadSubBlocks(m_data);
    else SkipSubBlocks();
    image.left = field[0];
    image.top = field[1];
    image.delay = m_delay;
    image.disposal = m_disposal;
    image.transparent = m_transparent;
    // Reset so a control block describes one image only; an image without one gets delay 0,
    // disposal 0 and no transparency.
    m_delay = 0;
    m_disposal = 0;
    m_transparent.reset();
    // An image without pixels, or too large to hold, shows nothing, but
    // its time still counts.
    image.indices.Destroy();
    const int32_t width = field[2], height = field[3];
    // The data were already read or skipped, so the stream stays in step even when nothing is
    // decoded.
    if (!decode || width == 0 || height == 0 || int64_t{width} * height > kMaxImagePixels) return;
    CreateOrRaise(image.indices, width, height, 8);
    m_decoder.DecodeFrame(image.indices, (packed & 0x40) != 0, k, m_data);
}

bool GifFrameReader::Next(GifImage& image, bool decode) {
    for (;;) {
        const int block = Byte();
        // 0x3B is the trailer.
        if (End() || block == 0x3B) return false;
        // 0x21 starts an extension: 0xF9 is graphic control, 0xFF application; others are skipped
        // by their sub-blocks.
        if (block == 0x21) {
            const int label = Byte();
            if (label == 0xF9) ReadGraphicControl();
            else if (label == 0xFF) ReadApplication();
            else SkipSubBlocks();
        } else if (block == 0x2C) {
            // 0x2C is the image separator.
            ReadImage(image, decode);
            return true;
        }
        // Anything else is a stray byte and is stepped over.
    }
}

}  // namespace velmora
