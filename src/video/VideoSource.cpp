#include "video/VideoSource.h"

#include <sys/stat.h>

#include <cmath>
#include <optional>

#include "video/FfmpegHandles.h"

extern "C" {
#include <libavutil/display.h>
}

namespace velmora {

namespace {

struct InputDeleter {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};

// The clockwise turn, in whole quarter turns, that shows the stream upright.
int RotationOf(const AVStream* stream) {
    const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (!matrix) return 0;
    const double counterclockwise = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (std::isnan(counterclockwise)) return 0;
    const long quarters = std::lround(-counterclockwise / 90.0);
    return static_cast<int>(((quarters % 4) + 4) % 4) * 90;
}

}  // namespace

struct VideoSource::Impl {
    std::string path;
    double start = 0;
    double duration = -1;
    std::unique_ptr<AVFormatContext, InputDeleter> format;
    AVStream* stream = nullptr;
    CodecPtr decoder;
    PacketPtr packet;
    bool oneThread = false;
    int32_t shownWidth = 0;  // the widest the pictures are shown; 0: as decoded
    bool damaged = false;
    bool failed = false;
    bool readEnd = false;
    bool drained = false;
    double zero = 0;  // the stream time of the file's beginning

    // The picture before the start, shown at the start when no picture falls
    // on it exactly; and a picture read ahead.
    struct Timed {
        FramePtr frame;
        double time = 0;    // from the start of the range
        double length = 0;  // how long it lasts when the next picture does not say
    };
    std::optional<Timed> beforeStart;
    std::optional<Timed> ahead;
    bool emitted = false;
    double lastTime = 0;
    double lastLength = 0;
    double endTime = 0;

    // The picture's width as shown: square pixels, turned upright.
    int32_t TurnedWidth() const {
        const AVCodecParameters* p = stream->codecpar;
        if (RotationOf(stream) % 180 != 0) return p->height;
        const AVRational sar = stream->sample_aspect_ratio.num > 0 ? stream->sample_aspect_ratio : p->sample_aspect_ratio;
        const int32_t width =
            sar.num > 0 && sar.den > 0 ? static_cast<int32_t>(std::lround(p->width * av_q2d(sar))) : p->width;
        return std::max(width, 1);
    }

    bool OpenAll() {
        AVFormatContext* raw = nullptr;
        if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return false;
        format.reset(raw);
        if (avformat_find_stream_info(raw, nullptr) < 0) return false;
        stream = nullptr;
        for (unsigned i = 0; i < raw->nb_streams; ++i) {
            AVStream* s = raw->streams[i];
            const bool video = s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
            if (!stream && video && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC)) stream = s;
            else s->discard = AVDISCARD_ALL;
        }
        if (!stream) return false;
        zero = raw->start_time == AV_NOPTS_VALUE ? 0 : static_cast<double>(raw->start_time) / AV_TIME_BASE;
        packet.reset(av_packet_alloc());
        decoder = OpenVideoDecoder(stream, oneThread, TurnedWidth(), shownWidth);
        if (!decoder || !packet) return false;
        if (start > 0) {
            // The demuxer goes to the key frame at or before the start.
            const int64_t target = static_cast<int64_t>((zero + start) * AV_TIME_BASE);
            if (av_seek_frame(raw, -1, target, AVSEEK_FLAG_BACKWARD) < 0) av_seek_frame(raw, -1, 0, AVSEEK_FLAG_BACKWARD);
        }
        readEnd = drained = false;
        beforeStart.reset();
        ahead.reset();
        emitted = false;
        lastTime = lastLength = endTime = 0;
        return true;
    }

    // The next decoded frame in presentation order; null at the end.
    FramePtr Decode() {
        for (;;) {
            FramePtr frame(av_frame_alloc());
            if (!frame) {
                failed = true;
                return nullptr;
            }
            const int status = avcodec_receive_frame(decoder.get(), frame.get());
            if (status == 0) {
                if (frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT)) damaged = true;
                return frame;
            }
            if (status == AVERROR_EOF) return nullptr;
            if (status != AVERROR(EAGAIN)) {
                failed = true;
                return nullptr;
            }
            if (readEnd) {
                if (drained) return nullptr;
                avcodec_send_packet(decoder.get(), nullptr);
                drained = true;
                continue;
            }
            if (av_read_frame(format.get(), packet.get()) < 0) {
                readEnd = true;
                continue;
            }
            if (packet->stream_index == stream->index && avcodec_send_packet(decoder.get(), packet.get()) < 0) {
                damaged = true;  // a packet the decoder refuses is damage it works around
            }
            av_packet_unref(packet.get());
        }
    }

    double SecondsOf(int64_t ticks) const { return static_cast<double>(ticks) * av_q2d(stream->time_base); }

    // How long a frame is shown when the next one does not say.
    double LengthOf(const AVFrame* frame) const {
        if (frame->pkt_duration > 0) return SecondsOf(frame->pkt_duration);
        const AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
        return rate.num > 0 ? av_q2d(av_inv_q(rate)) : 0.1;
    }

    // The next frame of the stream with its time from the range's start.
    std::optional<Timed> NextTimed() {
        if (ahead) {
            std::optional<Timed> t = std::move(ahead);
            ahead.reset();
            return t;
        }
        FramePtr frame = Decode();
        if (!frame) return std::nullopt;
        const int64_t pts = frame->best_effort_timestamp;
        const double time = pts == AV_NOPTS_VALUE ? lastTime + start + lastLength : SecondsOf(pts) - zero;
        const double length = LengthOf(frame.get());
        Timed t{std::move(frame), time - start, length};
        return t;
    }

    bool Next(std::shared_ptr<const DecodedPicture>& picture, double& time) {
        for (;;) {
            std::optional<Timed> t = NextTimed();
            const bool pastEnd = t && duration >= 0 && t->time >= duration - 1e-9;
            if (!t || pastEnd) {
                // The picture on screen at the start, when nothing came after it.
                if (!emitted && beforeStart) {
                    t = std::move(beforeStart);
                    beforeStart.reset();
                    t->time = 0;
                } else {
                    endTime = emitted ? lastTime + lastLength : 0;
                    if (duration >= 0) endTime = std::min(endTime, duration);
                    if (pastEnd) endTime = std::min(duration, std::max(endTime, lastTime));
                    return false;
                }
            } else if (t->time < -1e-9) {
                beforeStart = std::move(t);
                continue;
            } else if (!emitted && beforeStart && t->time > 1e-9) {
                // Something was on screen at the start: that picture first.
                ahead = std::move(t);
                t = std::move(beforeStart);
                beforeStart.reset();
                t->time = 0;
            }
            if (emitted && t->time < lastTime) t->time = lastTime;  // never back in time
            emitted = true;
            lastTime = std::max(t->time, 0.0);
            lastLength = t->length;
            picture = SharePicture(std::move(t->frame));
            time = lastTime;
            return true;
        }
    }
};

VideoSource::VideoSource(std::unique_ptr<Impl> impl) : m(std::move(impl)) {}
VideoSource::~VideoSource() = default;

std::unique_ptr<VideoSource> VideoSource::Open(const std::string& path, double start, double duration,
                                               int32_t shownWidth) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
    QuietFfmpeg();
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->start = std::max(start, 0.0);
    impl->duration = duration;
    impl->shownWidth = shownWidth;
    if (!impl->OpenAll()) return nullptr;
    return std::unique_ptr<VideoSource>(new VideoSource(std::move(impl)));
}

int32_t VideoSource::DisplayWidth() const { return m->TurnedWidth(); }

int32_t VideoSource::DisplayHeight() const {
    const AVCodecParameters* p = m->stream->codecpar;
    if (Rotation() % 180 == 0) return p->height;
    const AVRational sar = m->stream->sample_aspect_ratio.num > 0 ? m->stream->sample_aspect_ratio : p->sample_aspect_ratio;
    return sar.num > 0 && sar.den > 0 ? std::max(1, static_cast<int32_t>(std::lround(p->width * av_q2d(sar)))) : p->width;
}

int VideoSource::Rotation() const { return RotationOf(m->stream); }

int64_t VideoSource::FrameCountEstimate() const {
    const AVRational rate = m->stream->avg_frame_rate.num > 0 ? m->stream->avg_frame_rate : m->stream->r_frame_rate;
    double seconds = m->format->duration > 0 ? static_cast<double>(m->format->duration) / AV_TIME_BASE - m->start : 0;
    if (m->duration >= 0) seconds = seconds > 0 ? std::min(seconds, m->duration) : m->duration;
    if (rate.num <= 0 || seconds <= 0) return 0;
    return static_cast<int64_t>(std::ceil(seconds * av_q2d(rate)));
}

bool VideoSource::Next(std::shared_ptr<const DecodedPicture>& picture, double& time) { return m->Next(picture, time); }
double VideoSource::EndTime() const { return m->endTime; }
bool VideoSource::Failed() const { return m->failed; }
bool VideoSource::Damaged() const { return m->damaged; }
bool VideoSource::DecodesOnSeveralThreads() const { return !m->oneThread; }

bool VideoSource::RestartOnOneThread() {
    m->oneThread = true;
    m->damaged = m->failed = false;
    m->decoder.reset();
    m->format.reset();
    return m->OpenAll();
}

}  // namespace velmora
