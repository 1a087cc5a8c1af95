// Writing AVI files through FFmpeg's AVI muxer (which switches to the
// OpenDML layout past 1 GiB): one video stream of key frames, uncompressed
// ("Full Frames (Uncompressed)") or Motion JPEG. No FFmpeg type appears here.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace velmora {

// What the compression dialog chooses.
struct AviCompressionOptions {
    enum class Compressor { FullFrames, MotionJpeg };
    Compressor compressor = Compressor::FullFrames;
    int quality = 85;        // 1..100, for Motion JPEG
    int keyFrameEvery = 1;   // every written frame is a key frame; kept for the dialog
    int dataRateKBps = 0;    // an upper bound for Motion JPEG; 0 for none
};

// The stream header: frames last scale/rate seconds; the frame rectangle's size.
struct AviStreamHeader {
    int32_t scale = 1;
    int32_t rate = 1;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t suggestedBufferSize = 0;
};

// An uncompressed bitmap in memory: rows bottom-up when height is positive,
// top-down when negative, each padded to 4 bytes; 24 or 32 bits per pixel.
struct BitmapView {
    std::span<const uint8_t> bits;
    int32_t width = 0;
    int32_t height = 0;
    int bitCount = 0;
};

class AviWriter {
public:
    // Creates the file for writing; null when it cannot be created.
    static std::unique_ptr<AviWriter> AVIFileOpen(const std::string& path);
    ~AviWriter();
    AviWriter(const AviWriter&) = delete;
    AviWriter& operator=(const AviWriter&) = delete;

    bool AVIFileCreateStream(const AviStreamHeader& header);
    bool AVIMakeCompressedStream(const AviCompressionOptions& options);
    // The format of the frames, from a bitmap information block (40-byte
    // header and colour table); only 24- and 32-bit uncompressed formats.
    bool AVIStreamSetFormat(std::span<const uint8_t> bitmapInfo);
    // Writes one key frame at `position`; a bitmap of another size than the
    // stream's is stretched to it by nearest neighbour.
    bool AVIStreamWrite(int64_t position, const BitmapView& image);
    // Completes the file (index, headers) and closes it; false when that fails.
    bool AVIFileRelease();

private:
    struct Impl;
    explicit AviWriter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m;
};

}  // namespace velmora
