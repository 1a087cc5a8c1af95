/*
 * Reads an SWF movie and pulls out its JPEG images. DecompressMovie checks the 8-byte header, then
 * takes the body as stored, zlib-inflated or LZMA-decoded into a buffer that grows only as data
 * arrives, capped by the declared size and kMaxBodySize. CollectJpegImages walks the tags, keeping
 * the latest shared table tag for images that need it. It takes out stray end and start markers
 * with StripLeadingEndStart and CleanJpeg, and names each image by its character id, with a count
 * suffix when an id is defined again.
 */
#include "SwfReader.h"

#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <map>

#include "imaging/ByteOrder.h"

namespace swf {

namespace {

using velmora::ReadLe16;
using velmora::ReadLe32;

// Drops a leading end marker FF D9 and start marker FF D8 while another start marker follows, so
// FF D9 FF D8 FF D8 xx becomes FF D8 xx; needing six bytes means a start marker is always left.
std::span<const uint8_t> StripLeadingEndStart(std::span<const uint8_t> data) {
    while (data.size() >= 6 && data[0] == 0xFF && data[1] == 0xD9 && data[2] == 0xFF && data[3] == 0xD8 &&
           data[4] == 0xFF && data[5] == 0xD8)
        data = data.subspan(4);
    return data;
}

// What one decompression step did: bytes written, and whether to go on.
struct StepResult {
    size_t written = 0;
    bool more = false;
};

// Decompresses into out, which starts at `initial` bytes and doubles as it
// fills, never beyond `bound`: the declared size of a body is only a bound,
// so memory grows with the data actually there. step(room, size) decompresses
// into the room given. Returns the bytes produced; out holds exactly them.
template <typename Step>
size_t GrowToBound(std::vector<uint8_t>& out, size_t initial, size_t bound, Step step) {
    // Example: with initial 4096 and bound 10000, the buffer is 4096 bytes, then 8192 once full,
    // then capped at 10000. A bound of 0 skips the loop and returns 0.
    out.resize(std::min(bound, initial));
    size_t produced = 0;
    while (produced < bound) {
        // The buffer grows only when the last step filled all the room it had.
        if (produced == out.size()) out.resize(std::min(bound, out.size() * 2));
        const StepResult r = step(out.data() + produced, out.size() - produced);
        produced += r.written;
        if (!r.more) break;
    }
    out.resize(produced);
    return produced;
}

bool UnLzma(std::span<const uint8_t> props, std::span<const uint8_t> in, uint64_t expected, size_t limit,
            std::vector<uint8_t>& out) {
    // The movie stores 5 property bytes and raw data; the "LZMA alone" format
    // wants those properties followed by the 8-byte uncompressed size.
    std::vector<uint8_t> alone(props.begin(), props.end());
    for (int i = 0; i < 8; ++i) alone.push_back(static_cast<uint8_t>(expected >> (8 * i)));
    alone.insert(alone.end(), in.begin(), in.end());
    lzma_stream z = LZMA_STREAM_INIT;
    // The decoder may use up to 1 GiB of memory and fails rather than go past it.
    if (lzma_alone_decoder(&z, uint64_t{1} << 30) != LZMA_OK) return false;
    z.next_in = alone.data();
    z.avail_in = alone.size();
    const size_t bound = static_cast<size_t>(std::min<uint64_t>(limit, expected));
    const size_t produced =
        GrowToBound(out, std::max<size_t>(in.size() * 4, 4096), bound, [&](uint8_t* room, size_t size) {
            z.next_out = room;
            z.avail_out = size;
            // Runs while input remains, then finishes. If the input ran out on this call with room
            // still free, a second call with LZMA_FINISH flushes what the decoder holds. Only
            // LZMA_OK asks for more, so the stream's end or any error stops the loop.
            lzma_ret status = lzma_code(&z, z.avail_in > 0 ? LZMA_RUN : LZMA_FINISH);
            if (z.avail_in == 0 && status == LZMA_OK && z.avail_out > 0) status = lzma_code(&z, LZMA_FINISH);
            return StepResult{static_cast<size_t>(z.next_out - room), status == LZMA_OK};
        });
    lzma_end(&z);
    // Any bytes produced count as success, even if decoding stopped on an error.
    return produced > 0;
}

}  // namespace

bool InflateBounded(std::span<const uint8_t> in, size_t limit, std::vector<uint8_t>& out) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(in.data());
    // zlib counts input in 32-bit units, so avail_in is capped and input beyond that is never
    // read.
    z.avail_in = static_cast<uInt>(std::min<size_t>(in.size(), UINT32_MAX));
    int status = Z_OK;
    const size_t produced =
        GrowToBound(out, std::max<size_t>(in.size() * 4, 4096), limit, [&](uint8_t* room, size_t size) {
            z.next_out = room;
            z.avail_out = static_cast<uInt>(std::min<size_t>(size, UINT32_MAX));
            status = inflate(&z, Z_NO_FLUSH);
            // Z_BUF_ERROR with no input left: the data ended early.
            return StepResult{static_cast<size_t>(z.next_out - room), status == Z_OK};
        });
    inflateEnd(&z);
    // An empty body is accepted when the stream ends cleanly, and partial output is kept when it
    // does not.
    return produced > 0 || status == Z_STREAM_END;
}

bool LooksLikeJpeg(std::span<const uint8_t> data) {
    data = StripLeadingEndStart(data);
    return data.size() >= 4 && data[0] == 0xFF && data[1] == 0xD8;
}

std::vector<uint8_t> CleanJpeg(std::span<const uint8_t> data) {
    const auto start = StripLeadingEndStart(data);
    std::vector<uint8_t> v(start.begin(), start.end());
    if (v.size() < 2 || v[0] != 0xFF || v[1] != 0xD8) return v;
    // Walk the marker segments up to the start of scan, taking out the
    // stray end-and-start pairs and start markers.
    size_t pos = 2;
    // pos + 4 keeps the two length bytes readable; a byte other than FF at pos stops the walk.
    while (pos + 4 <= v.size()) {
        if (v[pos] != 0xFF) break;
        const uint8_t m = v[pos + 1];
        // FF FF is a fill byte, so step one byte and let the next FF start the marker.
        if (m == 0xFF) {
            ++pos;
        } else if (m == 0xD9 && v[pos + 2] == 0xFF && v[pos + 3] == 0xD8) {
            v.erase(v.begin() + static_cast<std::ptrdiff_t>(pos), v.begin() + static_cast<std::ptrdiff_t>(pos + 4));
        } else if (m == 0xD8) {
            v.erase(v.begin() + static_cast<std::ptrdiff_t>(pos), v.begin() + static_cast<std::ptrdiff_t>(pos + 2));
        } else if (m == 0xDA || m == 0xD9) {
            break;
        } else if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
            pos += 2;
        } else {
            pos += 2 + (size_t{v[pos + 2]} << 8 | v[pos + 3]);
        }
    }
    return v;
}

std::vector<uint8_t> MergeJpegTables(std::span<const uint8_t> tables, std::span<const uint8_t> image) {
    const auto t = StripLeadingEndStart(tables);
    const auto i = StripLeadingEndStart(image);
    std::vector<uint8_t> merged(t.begin(), t.end());
    merged.insert(merged.end(), i.begin(), i.end());
    // Cleaning the joined bytes takes out the tables' end marker and the image's start marker
    // where they meet, leaving one start marker in front.
    return CleanJpeg(merged);
}

bool DecompressMovie(std::span<const uint8_t> file, std::vector<uint8_t>& body, int& version, std::string& error) {
    if (file.size() < 8) {
        error = "file is too short to be an SWF movie";
        return false;
    }
    const char kind = static_cast<char>(file[0]);
    if ((kind != 'F' && kind != 'C' && kind != 'Z') || file[1] != 'W' || file[2] != 'S') {
        error = "not an SWF movie";
        return false;
    }
    version = file[3];
    const uint32_t declared = ReadLe32(&file[4]);
    // The declared length counts the 8-byte header, so 1000 gives a body limit of 992, and a value
    // of 8 or less gives 0.
    const size_t limit = std::min<size_t>(declared > 8 ? declared - 8 : 0, kMaxBodySize);
    const auto rest = file.subspan(8);
    if (kind == 'F') {
        body.assign(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(std::min(limit, rest.size())));
        return true;
    }
    if (kind == 'C') {
        if (!InflateBounded(rest, limit, body)) {
            error = "the zlib-compressed body cannot be inflated";
            return false;
        }
        return true;
    }
    // After the 8-byte header, the LZMA form has 4 more bytes, then 5 property bytes at offset 4
    // and compressed data from offset 9. The limit serves both as the size written into the header
    // and as the output bound.
    if (rest.size() < 9 || !UnLzma(rest.subspan(4, 5), rest.subspan(9), limit, limit, body)) {
        error = "the LZMA-compressed body cannot be decompressed";
        return false;
    }
    return true;
}

void CollectJpegImages(std::span<const uint8_t> body, Movie& movie) {
    if (body.empty()) return;
    // Frame size (a bit-packed rectangle), frame rate and frame count.
    const size_t rectBits = 5 + 4 * size_t{static_cast<uint8_t>(body[0] >> 3)};
    size_t pos = (rectBits + 7) / 8 + 4;
    std::vector<uint8_t> tables;
    std::map<uint16_t, int> definitions;
    while (pos + 2 <= body.size()) {
        const uint16_t header = ReadLe16(&body[pos]);
        pos += 2;
        // A tag header holds the code in its upper 10 bits and a length in its lower 6; a length
        // of 0x3F means a 32-bit length follows.
        const int code = header >> 6;
        size_t length = header & 0x3F;
        if (length == 0x3F) {
            if (pos + 4 > body.size()) break;
            length = ReadLe32(&body[pos]);
            pos += 4;
        }
        if (code == 0 || length > body.size() - pos) break;  // End, or a tag cut short
        const auto data = body.subspan(pos, length);
        pos += length;

        // A table tag replaces any earlier one and applies to later code 6 images.
        if (code == 8) {
            tables.assign(data.begin(), data.end());
            continue;
        }
        if (code != 6 && code != 21 && code != 35 && code != 90) continue;
        if (data.size() < 2) continue;
        const uint16_t id = ReadLe16(&data[0]);
        std::span<const uint8_t> jpeg = data.subspan(2);
        if (code == 35 || code == 90) {
            // For codes 35 and 90 the JPEG is the alphaOffset bytes after the fixed fields; the
            // alpha data after it is dropped.
            const size_t fixed = code == 35 ? 4 : 6;  // alpha offset, and deblocking for JPEG4
            if (jpeg.size() < fixed) continue;
            const uint32_t alphaOffset = ReadLe32(&jpeg[0]);
            jpeg = jpeg.subspan(fixed);
            jpeg = jpeg.first(std::min<size_t>(alphaOffset, jpeg.size()));
        }
        JpegImage image;
        if (code == 6 && !tables.empty()) {
            // The image is merged when either part looks like JPEG, since the start marker may sit
            // only in the tables.
            if (!LooksLikeJpeg(jpeg) && !LooksLikeJpeg(tables)) continue;
            image.jpeg = MergeJpegTables(tables, jpeg);
        } else {
            if (!LooksLikeJpeg(jpeg)) continue;  // PNG, GIF or nothing
            image.jpeg = CleanJpeg(jpeg);
        }
        const int n = ++definitions[id];
        // The first image of id 12 is named "12" and a second "12.2".
        image.token = n == 1 ? std::to_string(id) : std::to_string(id) + "." + std::to_string(n);
        image.characterId = id;
        image.tagCode = code;
        movie.images.push_back(std::move(image));
    }
}

bool ReadMovie(std::span<const uint8_t> file, Movie& movie, std::string& error) {
    std::vector<uint8_t> body;
    // Once the signature is accepted, movie.version is set even if decompression then fails.
    // Images are appended to movie.images, not replaced.
    if (!DecompressMovie(file, body, movie.version, error)) return false;
    CollectJpegImages(body, movie);
    return true;
}

}  // namespace swf
