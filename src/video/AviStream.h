// The first video stream of an AVI file, read through FFmpeg: frames numbered
// from 0 in stream samples, times in milliseconds, and decoded frames drawn
// into 32-bit surfaces. No FFmpeg type appears here.
//
// Frame k is the picture on screen at the stream's sample k, counted from
// the stream's first sample: a dropped frame (an empty chunk) shows the
// picture before it, samples before the first picture show black, decoders
// that delay or reorder pictures still give frame k for sample k, and a
// sample past the file's last chunk is no frame. Frames are read sequentially; asking for an earlier frame than the
// last one restarts from the beginning.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace velmora {

class cDIB;
struct DecodedPicture;

struct AviFrameRect {
    int32_t Width = 0;
    int32_t Height = 0;
};

class AviStream {
public:
    // Opens the first video stream; null when the file is missing, is not a
    // regular file, is not an AVI file, or has no video stream.
    static std::unique_ptr<AviStream> AVIStreamOpenFromFile(const std::string& path);
    ~AviStream();
    AviStream(const AviStream&) = delete;
    AviStream& operator=(const AviStream&) = delete;

    // The stream's declared number of frames, dropped frames included.
    int32_t AVIStreamLength() const;
    // The stream's first sample.
    int32_t AVIStreamStart() const;
    // Milliseconds from time 0 to the start of sample, rounded to the nearest.
    int64_t AVIStreamSampleToTime(int64_t sample) const;
    // The frame size: the right and bottom edges of the stream header's frame
    // rectangle, or when that is empty the bitmap format's size, or when that
    // is 0 x 0 the size of the first decoded picture (0 x 0 without one).
    AviFrameRect AVIStreamInfo();

    // Pictures are to be shown at most width pixels wide: the decoder opened
    // after this may decode them smaller, though never narrower. 0: full size.
    void ShowAtMostWide(int32_t width);
    // The decoder opened after this works on at most `threads` threads (0:
    // one per core).
    void UseThreads(int threads);
    // Opens the decoder; false when no decoder fits the stream.
    bool AVIStreamGetFrameOpen();
    // Makes frame k the current frame; false when it cannot be decoded or lies
    // beyond the end of a truncated file.
    bool AVIStreamGetFrame(int32_t k);
    // No frame before `sample` will be asked for (also after a restart): where
    // every picture is coded on its own (Motion JPEG, raw frames), the ones
    // before it that no later frame shows are read past, not decoded.
    void FramesFrom(int32_t sample);
    // Whether the decoder has met damaged data so far. Decoders that work on
    // several frames at once hide damage in ways that vary from run to run;
    // on one thread the result is always the same.
    bool Damaged() const;
    bool DecodesOnSeveralThreads() const;
    // Decodes on one thread from now on, reading again from the first sample.
    bool RestartOnOneThread();

    // Draws the current frame into a 32-bit surface, stretched to the
    // surface's size by nearest neighbour. False when nothing can be drawn.
    bool DrawDibDraw(cDIB& target);
    // The current frame's picture, to be drawn elsewhere (PictureDrawer);
    // null when the frame is black.
    std::shared_ptr<const DecodedPicture> CurrentPicture() const;

private:
    struct Impl;
    explicit AviStream(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m;
};

}  // namespace velmora
