#include "video/VideoSource.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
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
    VideoReading reading;
    DecoderDamage damage;  // errors the decoder reports (before it: outlives it)
    std::unique_ptr<AVFormatContext, InputDeleter> format;
    AVStream* stream = nullptr;
    CodecPtr decoder;
    PacketPtr packet;
    int threads = 0;
    bool damaged = false;
    bool failed = false;
    std::string problem;
    bool readEnd = false;
    bool drained = false;
    double zero = 0;             // the stream time of the file's beginning
    bool discontinuous = false;  // the format allows times to jump (transport streams)
    int64_t picturesRead = 0;

    // The last picture decoded, on the time line that goes on across jumps.
    bool havePrevious = false;
    double previousTime = 0, previousLength = 0;
    double rebase = 0;  // added to the stream's own times since its last jump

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

    double Start() const { return reading.start; }

    // The picture's width as shown: square pixels, turned upright.
    int32_t TurnedWidth() const {
        const AVCodecParameters* p = stream->codecpar;
        if (RotationOf(stream) % 180 != 0) return p->height;
        const AVRational sar = stream->sample_aspect_ratio.num > 0 ? stream->sample_aspect_ratio : p->sample_aspect_ratio;
        const int32_t width =
            sar.num > 0 && sar.den > 0 ? static_cast<int32_t>(std::lround(p->width * av_q2d(sar))) : p->width;
        return std::max(width, 1);
    }

    bool Fail(std::string why) {
        failed = true;
        if (problem.empty()) problem = std::move(why);
        return false;
    }

    void ResetReading() {
        readEnd = drained = false;
        havePrevious = false;
        rebase = 0;
        beforeStart.reset();
        ahead.reset();
        emitted = false;
        lastTime = lastLength = endTime = 0;
    }

    // Opens the file, its first video stream and a decoder, reading from the beginning.
    bool OpenFile() {
        decoder.reset();
        format.reset();
        stream = nullptr;
        AVFormatContext* raw = nullptr;
        if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return Fail("the file cannot be read as a video");
        format.reset(raw);
        if (avformat_find_stream_info(raw, nullptr) < 0) return Fail("the file cannot be read as a video");
        for (unsigned i = 0; i < raw->nb_streams; ++i) {
            AVStream* s = raw->streams[i];
            const bool video = s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
            if (!stream && video && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC)) stream = s;
            else s->discard = AVDISCARD_ALL;
        }
        if (!stream) return Fail("no video frames");
        zero = raw->start_time == AV_NOPTS_VALUE ? 0 : static_cast<double>(raw->start_time) / AV_TIME_BASE;
        discontinuous = (raw->iformat->flags & AVFMT_TS_DISCONT) != 0;
        packet.reset(av_packet_alloc());
        decoder = OpenVideoDecoder(stream, threads, TurnedWidth(), reading.shownWidth, &damage);
        if (!packet) return Fail("out of memory");
        if (!decoder) return Fail("no decoder for its video");
        ResetReading();
        return true;
    }

    // Opens the file at the start of the range: the demuxer seeks to a key
    // frame at or before the start, and the pictures before it are decoded
    // and dropped. Containers without an index (MPEG streams) may land past
    // a key frame, and an index may be damaged: a seek that lands after the
    // start goes further back, and the last resort is the beginning.
    bool OpenAll() {
        if (!OpenFile()) return false;
        if (Start() <= 0) return true;
        for (const double back : {0.0, 2.0, 8.0, 30.0}) {
            const double target = Start() - back;
            if (target <= 0) break;
            // In the stream's own ticks, rounded down: a time between two
            // frames rounded to the nearest tick can name the later frame,
            // and the seek then lands after the start.
            const auto at = static_cast<int64_t>(std::floor((zero + target) / av_q2d(stream->time_base)));
            if (av_seek_frame(format.get(), stream->index, at, AVSEEK_FLAG_BACKWARD) < 0) break;
            avcodec_flush_buffers(decoder.get());
            ResetReading();
            std::optional<Timed> first = NextTimed();
            if (failed) return false;
            if (first && first->time <= 1e-9) {
                ahead = std::move(first);
                return true;
            }
        }
        return OpenFile();
    }

    // The next decoded frame in presentation order; null at the end.
    FramePtr Decode() {
        for (;;) {
            FramePtr frame(av_frame_alloc());
            if (!frame) {
                Fail("out of memory");
                return nullptr;
            }
            const int status = avcodec_receive_frame(decoder.get(), frame.get());
            if (status == 0) {
                if (frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT)) damaged = true;
                return frame;
            }
            if (status == AVERROR_EOF) return nullptr;
            if (status != AVERROR(EAGAIN)) {
                Fail("the video cannot be decoded");
                return nullptr;
            }
            if (readEnd) {
                if (drained) return nullptr;
                avcodec_send_packet(decoder.get(), nullptr);
                drained = true;
                continue;
            }
            if (const int read = av_read_frame(format.get(), packet.get()); read < 0) {
                // The end of the file ends the stream; any other failure to
                // read is no end, and what was read is not all of it.
                if (read != AVERROR_EOF) {
                    char text[AV_ERROR_MAX_STRING_SIZE] = {};
                    av_strerror(read, text, sizeof text);
                    Fail(std::string("a read error (") + text + ")");
                    return nullptr;
                }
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
        ++picturesRead;
        const int64_t pts = frame->best_effort_timestamp;
        const double length = LengthOf(frame.get());
        const double expected = havePrevious ? previousTime + previousLength : 0;
        double time = pts == AV_NOPTS_VALUE ? expected : SecondsOf(pts) - zero + rebase;
        // Where the format allows it, a time that goes back, or forward by
        // more than a pause could be, is a new count (files joined end to
        // end): the pictures go on from the one before.
        constexpr double kLongestPause = 10;
        if (havePrevious && discontinuous && pts != AV_NOPTS_VALUE &&
            (time < previousTime - previousLength || time > expected + kLongestPause)) {
            rebase += expected - time;
            time = expected;
        }
        havePrevious = true;
        previousTime = time;
        previousLength = length;
        return Timed{std::move(frame), time - Start(), length};
    }

    bool Next(std::shared_ptr<const DecodedPicture>& picture, double& time) {
        for (;;) {
            std::optional<Timed> t = NextTimed();
            const double duration = reading.duration;
            const bool pastEnd = t && duration >= 0 && t->time >= duration - 1e-9;
            if (!t || pastEnd) {
                // The picture on screen at the start, when nothing came after
                // it, unless it ended before the start.
                if (!emitted && beforeStart && !failed && beforeStart->time + beforeStart->length > 1e-9) {
                    t = std::move(beforeStart);
                    beforeStart.reset();
                    t->time = 0;
                } else {
                    if (!emitted && !failed) NothingInRange();
                    endTime = emitted ? lastTime + lastLength : 0;
                    if (duration >= 0) endTime = std::min(endTime, duration);
                    if (pastEnd) endTime = std::min(duration, std::max(endTime, lastTime));
                    return false;
                }
            } else if (t->time < -1e-9) {
                beforeStart = std::move(t);
                Pump(reading.pump);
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

    // Why the range holds no picture.
    void NothingInRange() {
        if (!beforeStart) {
            problem = "no video frames";
            return;
        }
        const double end = Start() + beforeStart->time + beforeStart->length;
        char text[160];
        std::snprintf(text, sizeof text, "the start (%.2f s) is after the end of the video, which lasts %.2f s",
                      Start(), end);
        problem = text;
    }
};

VideoSource::VideoSource(std::unique_ptr<Impl> impl) : m(std::move(impl)) {}
VideoSource::~VideoSource() = default;

std::unique_ptr<VideoSource> VideoSource::Open(const std::string& path, const VideoReading& reading,
                                               std::string* problem) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
    QuietFfmpeg();
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->reading = reading;
    impl->reading.start = std::max(reading.start, 0.0);
    impl->threads = std::max(reading.threads, 0);
    if (!impl->OpenAll()) {
        if (problem) *problem = impl->problem;
        return nullptr;
    }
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
    double seconds = m->format->duration > 0 ? static_cast<double>(m->format->duration) / AV_TIME_BASE - m->Start() : 0;
    if (m->reading.duration >= 0) seconds = seconds > 0 ? std::min(seconds, m->reading.duration) : m->reading.duration;
    if (rate.num <= 0 || seconds <= 0) return 0;
    return static_cast<int64_t>(std::ceil(seconds * av_q2d(rate)));
}

double VideoSource::FileSeconds() const {
    return m->format->duration > 0 ? static_cast<double>(m->format->duration) / AV_TIME_BASE : 0;
}

double VideoSource::FrameRate() const {
    const AVRational rate = m->stream->avg_frame_rate.num > 0 ? m->stream->avg_frame_rate : m->stream->r_frame_rate;
    return rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
}

std::string VideoSource::ContainerName() const {
    const AVInputFormat* f = m->format->iformat;
    return f->long_name ? f->long_name : f->name;
}

std::string VideoSource::CodecName() const {
    const AVCodecDescriptor* codec = avcodec_descriptor_get(m->stream->codecpar->codec_id);
    return codec ? (codec->long_name ? codec->long_name : codec->name) : std::string();
}

bool VideoSource::Next(std::shared_ptr<const DecodedPicture>& picture, double& time) { return m->Next(picture, time); }
double VideoSource::EndTime() const { return m->endTime; }
bool VideoSource::Failed() const { return m->failed; }
std::string VideoSource::Problem() const { return m->problem; }
int64_t VideoSource::PicturesRead() const { return m->picturesRead; }
bool VideoSource::Damaged() const { return m->damaged || m->damage.Seen(); }
bool VideoSource::DecodesOnSeveralThreads() const { return m->threads != 1; }

bool VideoSource::RestartOnOneThread() {
    m->threads = 1;
    m->damaged = m->failed = false;
    m->damage.Forget();
    m->problem.clear();
    m->picturesRead = 0;
    return m->OpenAll();
}

}  // namespace velmora
