// Reading the JPEG images of an SWF movie: FWS (plain), CWS (zlib) and ZWS
// (LZMA) bodies, and the image tags DefineBits (with the movie's JPEGTables),
// DefineBitsJPEG2, DefineBitsJPEG3 and DefineBitsJPEG4. Images whose data is
// PNG or GIF are not JPEG images and are left out.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace swf {

// The body of a movie is never inflated beyond this many bytes.
inline constexpr size_t kMaxBodySize = size_t{256} << 20;

struct JpegImage {
    // The identifier the listing prints and extraction takes: the character
    // id, or for a later definition of an id already used "id.n" (its n-th).
    std::string token;
    uint16_t characterId = 0;
    int tagCode = 0;
    std::vector<uint8_t> jpeg;  // a complete JPEG file
};

struct Movie {
    int version = 0;
    std::vector<JpegImage> images;  // in the order of their tags
};

// Decompresses the body after the 8-byte header, bounded by the header's
// declared length and kMaxBodySize. False with a reason for files that are
// not SWF movies or whose body cannot be decompressed at all; a body cut
// short yields what could be read.
bool DecompressMovie(std::span<const uint8_t> file, std::vector<uint8_t>& body, int& version, std::string& error);

// Walks the tags of a decompressed body (frame header first) and collects the
// JPEG images. Never reads outside the body.
void CollectJpegImages(std::span<const uint8_t> body, Movie& movie);

bool ReadMovie(std::span<const uint8_t> file, Movie& movie, std::string& error);

// Inflates zlib data into out, which grows with the data actually there and
// never beyond `limit` bytes; out holds exactly what was inflated. False
// when nothing could be.
bool InflateBounded(std::span<const uint8_t> in, size_t limit, std::vector<uint8_t>& out);

// JPEG data as some writers store it, made a valid JPEG file: leading
// FF D9 FF D8 pairs removed, and an end-and-start marker pair (or a second
// start marker) between a tables block and the image taken out.
std::vector<uint8_t> CleanJpeg(std::span<const uint8_t> data);
// A DefineBits image completed with the movie's JPEGTables.
std::vector<uint8_t> MergeJpegTables(std::span<const uint8_t> tables, std::span<const uint8_t> image);
// Whether the data (after any leading FF D9 FF D8 pairs) starts a JPEG file.
bool LooksLikeJpeg(std::span<const uint8_t> data);

}  // namespace swf
