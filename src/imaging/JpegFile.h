// Decoding JPEG files with libjpeg-turbo.
#pragma once

#include <string>

namespace velmora {

// Decodes a JPEG file and writes it as an uncompressed 24-bit bottom-up
// bitmap file. Raises the file-not-found error when the JPEG file is missing,
// and the invalid-picture error when it cannot be decoded (damaged data, a
// format that is not JPEG, or a picture too large to hold in memory).
void JpegFileToBitmapFile(const std::string& jpegPath, const std::string& bitmapPath);

}  // namespace velmora
