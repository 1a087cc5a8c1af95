// Owners of FFmpeg handles, so that no path leaks one, and FFmpeg's own log
// kept quiet: the program reports failures its own way. Included only by
// the .cpp files of this folder.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <mutex>

namespace velmora {

// The decoder's lowres setting for pictures shown at most `shown` pixels wide
// out of `full`: each step halves the decoded picture, the codec's inverse
// DCT doing the averaging, and the picture never gets narrower than shown.
// 0 when nothing is shrunk or the codec cannot (H.264 and newer).
inline int LowresFor(const AVCodec* codec, int full, int shown) {
    int steps = 0;
    if (shown > 0)
        while (steps < codec->max_lowres && (full >> (steps + 1)) >= shown) ++steps;
    return steps;
}

struct CodecDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
    void operator()(const AVFrame* f) const { operator()(const_cast<AVFrame*>(f)); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsDeleter {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
using CodecPtr = std::unique_ptr<AVCodecContext, CodecDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using ScalerPtr = std::unique_ptr<SwsContext, SwsDeleter>;

// A decoded picture, shared by reference (see PictureDrawer.h).
struct DecodedPicture {
    std::shared_ptr<const AVFrame> frame;
};

inline std::shared_ptr<const DecodedPicture> SharePicture(FramePtr frame) {
    return std::make_shared<const DecodedPicture>(DecodedPicture{std::shared_ptr<const AVFrame>(frame.release(), FrameDeleter())});
}

inline void QuietFfmpeg() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

}  // namespace velmora
