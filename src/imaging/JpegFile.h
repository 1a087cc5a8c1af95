// Decoding JPEG files with libjpeg-turbo.
#pragma once

#include <string>

namespace velmora {

// Decodes a JPEG file and writes it as an uncompressed 24-bit bottom-up
// bitmap file. Raises the file-not-found error when the JPEG file is missing,
// and the invalid-picture error when it cannot be decoded (damaged data, a
// format that is not JPEG, or a picture too large to hold in memory).
// A picture that would not fit in the memory or the bitmap's file system
// left now raises the out-of-memory or disk-full error before it is decoded.
void JpegFileToBitmapFile(const std::string& jpegPath, const std::string& bitmapPath);

// The size a JPEG file declares, read from its header alone; false when the
// file is missing or is no JPEG file.
bool JpegDimensions(const std::string& jpegPath, int& width, int& height);

}  // namespace velmora
