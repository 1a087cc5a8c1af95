// Any video a user has, read through FFmpeg's own probing of the container:
// the first video stream's pictures in presentation order, each with its
// time, from an optional start for an optional length (the demuxer seeks to
// the start). It also says how the pictures are to be shown: turned as the
// file's display matrix says (phone clips filmed upright) and stretched to
// square pixels. No FFmpeg type appears here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "imaging/Progress.h"

namespace velmora {

struct DecodedPicture;

// What to read of a video, and how.
struct VideoReading {
    // Seconds from the stream's beginning (0: from it); seconds to read
    // (negative: the rest).
    double start = 0;
    double duration = -1;
    // The widest the pictures will be shown (0: as they are); the decoder may
    // then make them smaller, never narrower than that.
    int32_t shownWidth = 0;
    // The decoder's threads (0: one per core).
    int threads = 0;
    // Runs while pictures before the start are decoded and dropped; what it
    // throws ends the reading.
    EventPump pump;
};

class VideoSource {
public:
    // Opens the first video stream (not a cover picture); null when the file
    // cannot be read, is not a regular file, has no video stream or no
    // decoder for it, or when the start lies after the clip's end; `problem`
    // then says which in plain words.
    static std::unique_ptr<VideoSource> Open(const std::string& path, const VideoReading& reading = {},
                                             std::string* problem = nullptr);
    ~VideoSource();
    VideoSource(const VideoSource&) = delete;
    VideoSource& operator=(const VideoSource&) = delete;

    // The picture as shown: the decoded size with square pixels (the width
    // scaled by the pixel aspect ratio), then turned by Rotation().
    int32_t DisplayWidth() const;
    int32_t DisplayHeight() const;
    // Quarter turns clockwise to show the picture upright: 0, 90, 180 or 270.
    int Rotation() const;
    // About how many pictures the range holds, for progress; 0 when unknown.
    int64_t FrameCountEstimate() const;
    // The file's length in seconds (0 when unknown), its average frame rate
    // (0 when unknown), and its container's and codec's names as people know
    // them ("QuickTime / MOV", "H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10").
    double FileSeconds() const;
    double FrameRate() const;
    std::string ContainerName() const;
    std::string CodecName() const;
    // The pictures read from the stream so far, those before the start too.
    int64_t PicturesRead() const;

    // The next picture and the time it is shown, in seconds from the start
    // of the range (the first picture at 0: the one on screen at the start).
    // Times keep going where a stream that may jump in time (joined
    // transport streams) starts counting again. False at the end of the
    // range or of the stream, or when reading failed (Failed() then).
    bool Next(std::shared_ptr<const DecodedPicture>& picture, double& time);
    // The end of the range in seconds from its start: the last picture's
    // time plus how long it lasts, or the range's own end. Known once Next
    // has returned false.
    double EndTime() const;
    bool Failed() const;
    // What went wrong, in plain words ("a read error: ..."); empty when
    // nothing did.
    std::string Problem() const;

    // As for AVI streams: damaged data decoded on several threads may look
    // different on every run; on one thread it does not.
    bool Damaged() const;
    bool DecodesOnSeveralThreads() const;
    // Decodes on one thread from now on, reading again from the start.
    bool RestartOnOneThread();

private:
    struct Impl;
    explicit VideoSource(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m;
};

}  // namespace velmora
