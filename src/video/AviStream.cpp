#include "video/AviStream.h"

#include <algorithm>
#include <array>
#include <deque>
#include <sys/stat.h>

#include <vector>

#include "imaging/cDIB.h"
#include "video/AviHeader.h"
#include "video/PictureDrawer.h"
#include "video/FfmpegHandles.h"

namespace velmora {

namespace {

struct FormatDeleter {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};

}  // namespace

struct AviStream::Impl {
    std::string path;
    DecoderDamage damage;  // errors the decoder reports (before it: outlives it)
    std::unique_ptr<AVFormatContext, FormatDeleter> format;
    AVStream* stream = nullptr;
    CodecPtr decoder;
    PacketPtr packet;
    PictureDrawer drawer;
    // What the container declares, kept from the first opening. Packets are
    // stamped start + sample; frames are numbered by sample from 0.
    int64_t length = 0;
    int64_t start = 0;
    int64_t heldSamples = -1;  // frame chunks the file holds; -1 when unknown
    int threads = 0;           // the decoder's threads (0: one per core; 1: the calling thread only)
    int32_t shownWidth = 0;    // the widest the pictures are shown; 0: as decoded
    bool damaged = false;      // the decoder met damaged data
    AVRational timeBase{1, 1};
    AviFrameRect declaredRect;

    // Reading position. Packets arrive in sample order; every packet that
    // holds a coded picture is a slot, and the decoder's pictures, in the
    // order it delivers them, fill the slots in sample order.
    std::vector<int64_t> slots;
    std::vector<int64_t> failedSamples;
    int64_t lastSample = -1;
    bool readEnd = false;
    bool flushed = false;
    std::deque<FramePtr> pictures;  // delivered, not yet current
    int64_t picturesOut = 0;
    std::shared_ptr<const DecodedPicture> current;  // the picture of the current frame; null shows black
    int64_t currentIndex = -1;
    int32_t lastRequested = -1;
    bool lastResult = false;
    // Pictures before `framesFrom` that no frame asked for shows are not
    // decoded, where each picture is coded on its own: the last such packet
    // is held until a later one, or the end, shows whether it is needed.
    int64_t framesFrom = 0;
    PacketPtr held;
    int64_t heldSample = -1;

    bool OpenFormat() {
        AVFormatContext* raw = nullptr;
        if (avformat_open_input(&raw, path.c_str(), av_find_input_format("avi"), nullptr) < 0) return false;
        format.reset(raw);
        for (unsigned i = 0; i < raw->nb_streams; ++i) {
            if (!stream && raw->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) stream = raw->streams[i];
            else raw->streams[i]->discard = AVDISCARD_ALL;
        }
        return stream != nullptr;
    }

    bool OpenDecoder() {
        packet.reset(av_packet_alloc());
        decoder = OpenVideoDecoder(stream, threads, stream->codecpar->width, shownWidth, &damage);
        return decoder && packet;
    }

    // Starts reading again from the first sample with a fresh demuxer and decoder.
    bool Restart() {
        decoder.reset();
        format.reset();
        stream = nullptr;
        slots.clear();
        failedSamples.clear();
        lastSample = -1;
        readEnd = flushed = false;
        pictures.clear();
        picturesOut = 0;
        current.reset();
        currentIndex = -1;
        lastRequested = -1;
        held.reset();
        heldSample = -1;
        return OpenFormat() && OpenDecoder();
    }

    void ReceivePictures() {
        for (;;) {
            FramePtr frame(av_frame_alloc());
            if (!frame || avcodec_receive_frame(decoder.get(), frame.get()) != 0) return;
            if (frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT)) damaged = true;
            pictures.push_back(std::move(frame));
            ++picturesOut;
        }
    }

    bool EachPictureOnItsOwn() const {
        const AVCodecDescriptor* codec = avcodec_descriptor_get(stream->codecpar->codec_id);
        return codec && (codec->props & AV_CODEC_PROP_INTRA_ONLY);
    }

    // Hands a packet of `sample` to the decoder, or marks the sample failed.
    void Decode(AVPacket* coded, int64_t sample) {
        int status = avcodec_send_packet(decoder.get(), coded);
        while (status == AVERROR(EAGAIN)) {
            ReceivePictures();
            status = avcodec_send_packet(decoder.get(), coded);
        }
        if (status >= 0) {
            slots.push_back(sample);
        } else {
            failedSamples.push_back(sample);
            damaged = true;
        }
    }

    // A picture before the frames asked for that a later one hides: its
    // slot keeps the place, with no picture.
    void PassOver(int64_t sample) {
        slots.push_back(sample);
        pictures.push_back(nullptr);
        ++picturesOut;
    }

    // The packet held back is needed after all (the frames asked for start
    // on it, or the stream ends): it is decoded.
    void DecodeHeld() {
        if (!held) return;
        Decode(held.get(), heldSample);
        held.reset();
    }

    // Reads the stream's next packet and hands it to the decoder; false at the end.
    bool ReadPacket() {
        if (readEnd) return false;
        for (;;) {
            if (av_read_frame(format.get(), packet.get()) < 0) {
                DecodeHeld();
                ReceivePictures();
                readEnd = true;
                return false;
            }
            if (packet->stream_index == stream->index) break;
            av_packet_unref(packet.get());
        }
        const int64_t sample = packet->dts != AV_NOPTS_VALUE ? packet->dts - start : lastSample + 1;
        lastSample = std::max(lastSample, sample);
        if (packet->flags & AV_PKT_FLAG_CORRUPT) {
            failedSamples.push_back(sample);
            damaged = true;
        } else if (packet->size > 0) {
            if (sample < framesFrom && picturesOut == static_cast<int64_t>(slots.size()) && EachPictureOnItsOwn()) {
                // Held until a later picture shows it is not needed.
                if (held) PassOver(heldSample);
                held.reset(av_packet_clone(packet.get()));
                heldSample = sample;
                if (!held) Decode(packet.get(), sample);
            } else {
                if (held) {
                    if (sample <= framesFrom) PassOver(heldSample);
                    else DecodeHeld();
                    held.reset();
                }
                Decode(packet.get(), sample);
            }
        }
        av_packet_unref(packet.get());
        ReceivePictures();
        return true;
    }

    // Reads and decodes until picture `index` (0-based, delivery order) has
    // been delivered; false when the stream ends first.
    bool DeliverPicture(int64_t index) {
        while (picturesOut <= index) {
            if (ReadPacket()) continue;
            if (flushed) return false;
            avcodec_send_packet(decoder.get(), nullptr);  // drain the pictures held back
            flushed = true;
            ReceivePictures();
        }
        return true;
    }

    bool GetFrame(int32_t k) {
        if (!decoder || !stream || k < 0 || k >= length) return false;
        if (k == lastRequested) return lastResult;
        if (k < lastRequested && !Restart()) return false;
        lastRequested = k;
        lastResult = false;
        while (!readEnd && lastSample <= k) ReadPacket();
        if (std::find(failedSamples.begin(), failedSamples.end(), k) != failedSamples.end()) return false;
        // Only samples the file holds are frames: a header that promises more
        // than the file's chunks (a cut-off file, or a damaged length) does
        // not make frames up. Empty chunks after the last picture are
        // dropped frames that repeat it; FFmpeg does not pass them on, so
        // the file's own chunk count tells them from missing samples.
        if (k > lastSample && k >= heldSamples) return false;
        const int64_t shown = std::upper_bound(slots.begin(), slots.end(), int64_t{k}) - slots.begin();
        if (shown > 0) {
            if (!DeliverPicture(shown - 1)) return false;
            while (currentIndex < shown - 1) {
                current = pictures.front() ? SharePicture(std::move(pictures.front())) : nullptr;
                pictures.pop_front();
                ++currentIndex;
            }
        }
        lastResult = true;
        return true;
    }

    AviFrameRect FirstPictureSize() {
        if (!stream || (!decoder && !OpenDecoder())) return {};
        if (current) return {current->frame->width, current->frame->height};
        // The first picture decoded: a slot passed over before it holds none.
        for (;;) {
            for (const FramePtr& picture : pictures)
                if (picture) return {picture->width, picture->height};
            if (!DeliverPicture(picturesOut)) return {};
        }
    }
};

AviStream::AviStream(std::unique_ptr<Impl> impl) : m(std::move(impl)) {}
AviStream::~AviStream() = default;

std::unique_ptr<AviStream> AviStream::AVIStreamOpenFromFile(const std::string& path) {
    // Only regular files: a FIFO or a device would block or never end.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
    QuietFfmpeg();
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    if (!impl->OpenFormat()) return nullptr;
    const AVStream* st = impl->stream;
    impl->length = std::max<int64_t>(st->nb_frames, 0);
    impl->timeBase = st->time_base.num > 0 && st->time_base.den > 0 ? st->time_base : AVRational{1, 1};
    impl->declaredRect = {st->codecpar->width, st->codecpar->height};
    // The stream header's first sample and frame rectangle, which FFmpeg does
    // not pass on; the rectangle gives the frame size unless it is empty.
    const auto header = ReadAviHeader(path);
    const auto index = static_cast<size_t>(st->index);
    if (header && index < header->streams.size() && header->streams[index].type == "vids") {
        const AviStreamHeaderFields& h = header->streams[index];
        impl->start = h.start;
        if (h.right > h.left && h.bottom > h.top) impl->declaredRect = {h.right, h.bottom};
    }
    impl->heldSamples = CountFrameChunks(path, st->index).value_or(-1);
    return std::unique_ptr<AviStream>(new AviStream(std::move(impl)));
}

int32_t AviStream::AVIStreamLength() const { return static_cast<int32_t>(std::min<int64_t>(m->length, INT32_MAX)); }

int32_t AviStream::AVIStreamStart() const { return static_cast<int32_t>(std::min<int64_t>(m->start, INT32_MAX)); }

int64_t AviStream::AVIStreamSampleToTime(int64_t sample) const {
    return av_rescale_rnd(sample, int64_t{1000} * m->timeBase.num, m->timeBase.den, AV_ROUND_NEAR_INF);
}

AviFrameRect AviStream::AVIStreamInfo() {
    if (m->declaredRect.Width > 0 && m->declaredRect.Height > 0) return m->declaredRect;
    return m->FirstPictureSize();
}

void AviStream::ShowAtMostWide(int32_t width) { m->shownWidth = width; }

bool AviStream::AVIStreamGetFrameOpen() { return m->decoder || (m->stream && m->OpenDecoder()); }

bool AviStream::AVIStreamGetFrame(int32_t k) { return m->GetFrame(k); }

void AviStream::FramesFrom(int32_t sample) { m->framesFrom = std::max(sample, 0); }

bool AviStream::Damaged() const { return m->damaged || m->damage.Seen(); }

bool AviStream::DecodesOnSeveralThreads() const { return m->threads != 1; }

void AviStream::UseThreads(int threads) { m->threads = std::max(threads, 0); }

bool AviStream::RestartOnOneThread() {
    m->threads = 1;
    m->damaged = false;
    m->damage.Forget();
    return m->Restart();
}

bool AviStream::DrawDibDraw(cDIB& target) { return m->drawer.Draw(m->current.get(), target); }

std::shared_ptr<const DecodedPicture> AviStream::CurrentPicture() const { return m->current; }

}  // namespace velmora
