/*
 * Writes one video stream of key frames into an AVI file through FFmpeg's AVI muxer. The calls go
 * in order: AVIFileOpen creates the muxer and the file, AVIFileCreateStream records the stream
 * header, AVIMakeCompressedStream opens a Motion JPEG or raw BGR24 encoder with its reusable
 * frame, AVIStreamSetFormat checks the bitmap format and writes the file header, AVIStreamWrite
 * converts each bitmap through a cached scaler and encodes it, and AVIFileRelease flushes, writes
 * the trailer and closes the file. Steps after the first return false until the step before them
 * has succeeded. Impl holds every FFmpeg handle in owners that free it on any path.
 */
#include "video/AviWriter.h"

#include <algorithm>

#include "imaging/BmpFile.h"
#include "video/FfmpegHandles.h"

namespace velmora {

namespace {

// Closes the file's I/O context, when one is open, before freeing the muxer. avio_closep sets pb
// to null, so a file that AVIFileRelease has already closed is skipped here.
struct OutputDeleter {
    void operator()(AVFormatContext* c) const {
        if (c->pb) avio_closep(&c->pb);
        avformat_free_context(c);
    }
};

}  // namespace

struct AviWriter::Impl {
    std::string path;
    std::unique_ptr<AVFormatContext, OutputDeleter> format;
    AVStream* stream = nullptr;
    AviStreamHeader header;
    CodecPtr encoder;
    FramePtr frame;
    PacketPtr packet;
    ScalerPtr scaler;
    // The width, row count and bit count of the last source bitmap; the scaler is rebuilt when any
    // of them changes.
    int scalerKey[3] = {0, 0, 0};
    AviCompressionOptions options;
    int quantiser = 2;  // Motion JPEG's, from the quality
    int64_t trials = 0;  // encodings so far: each needs a later time stamp
    bool headerWritten = false;
    bool released = false;

    // With flush, sends the end-of-stream signal first. It then writes every packet the encoder
    // has ready; EAGAIN (more input needed) and EOF (fully flushed) both end the loop with
    // success.
    bool Drain(bool flush) {
        if (flush && avcodec_send_frame(encoder.get(), nullptr) < 0) return false;
        for (;;) {
            const int r = avcodec_receive_packet(encoder.get(), packet.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r < 0) return false;
            // Packets carry the encoder's scale/rate ticks, and the muxer may change the stream's
            // time base when it writes the header, so each packet is rescaled.
            av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // Every frame is intra coded (gop_size is 1), so every packet is marked as a key
            // frame.
            packet->flags |= AV_PKT_FLAG_KEY;
            if (av_interleaved_write_frame(format.get(), packet.get()) < 0) return false;
        }
    }

    // Encodes `frame` and writes its packet. With a data rate, a Motion JPEG
    // frame whose bytes exceed the rate's share of one frame is encoded again
    // with a coarser quantiser until it fits (or the coarsest is reached):
    // the rate is an upper bound, and every frame still gets written.
    bool EncodeFrame() {
        const bool bounded = encoder->codec_id == AV_CODEC_ID_MJPEG && options.dataRateKBps > 0;
        if (!bounded) return avcodec_send_frame(encoder.get(), frame.get()) >= 0 && Drain(false);
        // The budget is the bytes of one frame: for example, 1000 KB/s at scale 1 and rate 25
        // gives 1000 * 1024 / 25 = 40960 bytes.
        const double budget = options.dataRateKBps * 1024.0 * header.scale / header.rate;
        // The frame's pts is overwritten by the trial counter on each attempt, and the real
        // position is put back on the packet afterwards.
        const int64_t position = frame->pts;
        for (int q = quantiser;; ++q) {
            frame->quality = q * FF_QP2LAMBDA;
            frame->pts = trials++;
            if (avcodec_send_frame(encoder.get(), frame.get()) < 0) return false;
            if (avcodec_receive_packet(encoder.get(), packet.get()) < 0) return false;
            // The loop stops at quantiser 31, the coarsest, and writes that packet even when it is
            // over budget. Starting from quantiser 2, this means at most 30 encodings.
            if (packet->size <= budget || q >= 31) break;
            av_packet_unref(packet.get());
        }
        packet->pts = packet->dts = position;
        av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
        packet->stream_index = stream->index;
        packet->flags |= AV_PKT_FLAG_KEY;
        return av_interleaved_write_frame(format.get(), packet.get()) >= 0;
    }
};

AviWriter::AviWriter(std::unique_ptr<Impl> impl) : m(std::move(impl)) {}

AviWriter::~AviWriter() {
    // A writer dropped without AVIFileRelease still closes its file.
    if (m->headerWritten && !m->released) av_write_trailer(m->format.get());
}

std::unique_ptr<AviWriter> AviWriter::AVIFileOpen(const std::string& path) {
    QuietFfmpeg();
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    AVFormatContext* raw = nullptr;
    // Passing "avi" selects the AVI muxer whatever the path's extension is.
    if (avformat_alloc_output_context2(&raw, nullptr, "avi", path.c_str()) < 0 || !raw) return nullptr;
    impl->format.reset(raw);
    // On failure the Impl is destroyed and its deleter frees the context, since pb is still null.
    if (avio_open(&raw->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return nullptr;
    return std::unique_ptr<AviWriter>(new AviWriter(std::move(impl)));
}

bool AviWriter::AVIFileCreateStream(const AviStreamHeader& header) {
    // Only one stream is allowed. Rate, scale and size must be positive because they become the
    // encoder's time base and frame size.
    if (m->stream || header.rate <= 0 || header.scale <= 0 || header.width <= 0 || header.height <= 0) return false;
    m->stream = avformat_new_stream(m->format.get(), nullptr);
    if (!m->stream) return false;
    m->header = header;
    return true;
}

bool AviWriter::AVIMakeCompressedStream(const AviCompressionOptions& options) {
    if (!m->stream || m->encoder) return false;
    const bool jpeg = options.compressor == AviCompressionOptions::Compressor::MotionJpeg;
    const AVCodec* codec = avcodec_find_encoder(jpeg ? AV_CODEC_ID_MJPEG : AV_CODEC_ID_RAWVIDEO);
    if (!codec) return false;
    m->encoder.reset(avcodec_alloc_context3(codec));
    m->packet.reset(av_packet_alloc());
    m->frame.reset(av_frame_alloc());
    if (!m->encoder || !m->packet || !m->frame) return false;
    AVCodecContext* c = m->encoder.get();
    c->width = m->header.width;
    c->height = m->header.height;
    // One tick is one frame of scale/rate seconds (1/25 s at scale 1, rate 25), so write positions
    // are frame numbers.
    c->time_base = AVRational{m->header.scale, m->header.rate};
    c->framerate = AVRational{m->header.rate, m->header.scale};
    c->gop_size = 1;
    if (jpeg) {
        c->pix_fmt = AV_PIX_FMT_YUVJ420P;
        c->color_range = AVCOL_RANGE_JPEG;
        // A fixed quantiser, taken from each frame's quality, is used instead of a target bit
        // rate.
        c->flags |= AV_CODEC_FLAG_QSCALE;
        // Quality 100 is quantiser 2, quality 1 is 31.
        m->quantiser = 2 + (100 - std::clamp(options.quality, 1, 100)) * 29 / 99;
        c->global_quality = m->quantiser * FF_QP2LAMBDA;
    } else {
        c->pix_fmt = AV_PIX_FMT_BGR24;
    }
    if (m->format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(c, codec, nullptr) < 0) return false;
    if (avcodec_parameters_from_context(m->stream->codecpar, c) < 0) return false;
    m->stream->time_base = c->time_base;
    m->frame->format = c->pix_fmt;
    m->frame->width = c->width;
    m->frame->height = c->height;
    // The frame's buffers are allocated once here and reused for every write.
    if (av_frame_get_buffer(m->frame.get(), 0) < 0) return false;
    m->options = options;
    return true;
}

bool AviWriter::AVIStreamSetFormat(std::span<const uint8_t> bitmapInfo) {
    // The bitmap information is only checked: the encoder's parameters describe the file. The
    // header written here must come before any write.
    if (!m->encoder || m->headerWritten || bitmapInfo.size() < kInfoHeaderSize) return false;
    const BitmapInfoHeader info = ParseInfoHeader(bitmapInfo.first<kInfoHeaderSize>());
    // A negative height (top-down rows) is accepted; zero is not.
    if ((info.BitCount != 24 && info.BitCount != 32) || info.Compression != 0 || info.Width <= 0 || info.Height == 0)
        return false;
    if (avformat_write_header(m->format.get(), nullptr) < 0) return false;
    m->headerWritten = true;
    return true;
}

bool AviWriter::AVIStreamWrite(int64_t position, const BitmapView& image) {
    if (!m->headerWritten || image.width <= 0 || image.height == 0) return false;
    if (image.bitCount != 24 && image.bitCount != 32) return false;
    const int rows = image.height < 0 ? -image.height : image.height;
    const int64_t stride = BitmapRowBytes(image.width, image.bitCount);
    if (static_cast<int64_t>(image.bits.size()) < stride * rows) return false;

    const AVPixelFormat source = image.bitCount == 24 ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_BGR0;
    const int key[3] = {image.width, rows, image.bitCount};
    if (!m->scaler || !std::equal(key, key + 3, m->scalerKey)) {
        m->scaler.reset(sws_getContext(image.width, rows, source, m->encoder->width, m->encoder->height,
                                       m->encoder->pix_fmt, SWS_POINT, nullptr, nullptr, nullptr));
        if (!m->scaler) return false;
        std::copy(key, key + 3, m->scalerKey);
        // JPEG output is full range, matching the encoder's color_range, so the destination range
        // is set to 1.
        if (m->encoder->pix_fmt == AV_PIX_FMT_YUVJ420P) {
            const int* coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
            sws_setColorspaceDetails(m->scaler.get(), coefficients, 1, coefficients, 1, 0, 1 << 16, 1 << 16);
        }
    }
    // Bottom-up rows are read from the last row upwards with a negative stride.
    const uint8_t* first = image.bits.data();
    int sourceStride = static_cast<int>(stride);
    if (image.height > 0) {
        first += stride * (rows - 1);
        sourceStride = -sourceStride;
    }
    // The encoder may still hold a reference to the buffer, so a fresh one is made if needed
    // before it is overwritten.
    if (av_frame_make_writable(m->frame.get()) < 0) return false;
    const uint8_t* src[4] = {first, nullptr, nullptr, nullptr};
    const int srcStride[4] = {sourceStride, 0, 0, 0};
    if (sws_scale(m->scaler.get(), src, srcStride, 0, rows, m->frame->data, m->frame->linesize) <= 0) return false;
    m->frame->pts = position;
    m->frame->pict_type = AV_PICTURE_TYPE_I;
    // EncodeFrame may have left a coarser quality on the frame, so it is reset to the configured
    // quantiser.
    m->frame->quality = m->encoder->global_quality;
    return m->EncodeFrame();
}

bool AviWriter::AVIFileRelease() {
    // A second call does nothing and returns false.
    if (m->released) return false;
    m->released = true;
    bool ok = m->headerWritten;
    if (ok) ok = m->Drain(true);
    // The trailer is written even when flushing failed, so the file still gets its index; the
    // result reports any failure.
    if (m->headerWritten) ok = av_write_trailer(m->format.get()) == 0 && ok;
    // The file is closed here, so the deleter later finds pb null.
    if (m->format->pb) ok = avio_closep(&m->format->pb) == 0 && ok;
    return ok;
}

}  // namespace velmora
