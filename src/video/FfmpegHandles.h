// Owners of FFmpeg handles, so that no path leaks one, and the one way
// decoders are opened. Included only by the .cpp files of this folder.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <thread>

#include "video/DecoderDamage.h"

namespace velmora {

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

// An open decoder for the stream on `threads` threads (0: one per core; on
// one when threads cannot be made, as under a process limit). The
// pictures are shown at most `shown` pixels wide of `full` (0: as they are):
// each lowres step halves the decoded picture, the codec's inverse DCT doing
// the averaging, as long as it stays at least that wide (MPEG-4, MPEG-2 and
// Motion JPEG can; H.264 and newer cannot). Null when no decoder fits. The
// errors it meets are noted in `damage`, where given.
inline CodecPtr OpenVideoDecoder(const AVStream* stream, int threads, int full = 0, int shown = 0,
                                 DecoderDamage* damage = nullptr) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) return nullptr;
    CodecPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0) return nullptr;
    decoder->pkt_timebase = stream->time_base;
    decoder->thread_count = threads == 0 ? static_cast<int>(std::max(1u, std::thread::hardware_concurrency())) : threads;
    decoder->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (damage) damage->Watch(decoder.get());
    if (shown > 0)
        while (decoder->lowres < codec->max_lowres && (full >> (decoder->lowres + 1)) >= shown) ++decoder->lowres;
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return threads == 1 ? nullptr : OpenVideoDecoder(stream, 1, full, shown, damage);
    return decoder;
}

}  // namespace velmora
