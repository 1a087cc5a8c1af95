#include "engine/VideoToGif.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "gif/GifFrameReader.h"
#include "gif/GifStreamWriter.h"
#include "imaging/PathText.h"
#include "imaging/cDIB.h"
#include "video/AviHeader.h"
#include "video/VideoSource.h"

namespace velmora {

namespace {

// Hundredths of a second, rounded.
int64_t Hundredths(double seconds) { return std::llround(seconds * 100.0); }

// A video stream's pictures with their display times as GIF delays. One
// picture is held back until the next one says when it ends.
class VideoFrameSource : public FrameSource {
public:
    explicit VideoFrameSource(std::unique_ptr<VideoSource> video) : m_owned(std::move(video)), m_video(*m_owned) {}

    int32_t Width() const override { return m_video.DisplayWidth(); }
    int32_t Height() const override { return m_video.DisplayHeight(); }
    DrawStyle Style() const override { return {true, true, m_video.Rotation()}; }

    bool Next(SourceFrame& frame) override {
        if (m_done) return false;
        std::shared_ptr<const DecodedPicture> picture;
        double time = 0;
        if (!m_held) {
            if (!m_video.Next(picture, time)) return Finish();
            Hold(std::move(picture), time);
        }
        while (m_video.Next(picture, time)) {
            const int64_t start = Hundredths(time);
            if (start < m_heldStart + 2) continue;  // too soon after the held picture: dropped
            Give(frame, start - m_heldStart);
            Hold(std::move(picture), time);
            return true;
        }
        if (m_video.Failed()) return Finish();
        // The last picture lasts to the end of the range.
        Give(frame, std::max<int64_t>(Hundredths(m_video.EndTime()) - m_heldStart, 2));
        m_held.reset();
        m_done = true;
        return true;
    }
    bool Failed() const override { return m_video.Failed(); }
    std::string Problem() const override { return m_video.Problem(); }
    int64_t ProgressValue() const override { return m_video.PicturesRead(); }

    bool Unsteady() const override { return m_video.Damaged() && m_video.DecodesOnSeveralThreads(); }
    bool RestartSteadily() override {
        m_held.reset();
        m_done = false;
        return m_video.RestartOnOneThread();
    }

private:
    void Hold(std::shared_ptr<const DecodedPicture> picture, double time) {
        m_held = std::move(picture);
        m_heldStart = Hundredths(time);
    }
    void Give(SourceFrame& frame, int64_t delay) {
        frame.picture = m_held;
        frame.painter.reset();
        frame.pixels.reset();
        frame.delay = GifDelay(delay);
    }
    bool Finish() {
        m_done = true;
        return false;
    }

    std::unique_ptr<VideoSource> m_owned;
    VideoSource& m_video;
    std::shared_ptr<const DecodedPicture> m_held;
    int64_t m_heldStart = 0;
    bool m_done = false;
};

// An animated GIF read by our own reader one image at a time, each composed
// onto the screen as a viewer shows it: at its position, with its
// transparency, and what it leaves for the next one by its disposal method
// (1: stays, 2: its area back to the background, 3: the screen as it was
// before it). Only the part from `start` for `duration` is given out (in
// hundredths of a second, by the GIF's own delays).
class GifFrameSource : public FrameSource {
public:
    GifFrameSource(const std::string& path, double start, double duration) {
        m_start = std::max<int64_t>(0, Hundredths(start));
        m_end = duration >= 0 ? m_start + Hundredths(duration) : INT64_MAX;
        if (!m_reader.Open(path)) {
            m_problem = "the file cannot be read as a GIF";
            return;
        }
        m_width = m_reader.ScreenWidth();
        m_height = m_reader.ScreenHeight();
        if (m_width == 0 || m_height == 0) {
            // No screen: the first image's size.
            m_held = m_reader.Next(m_image);
            m_width = m_image.indices.Width();
            m_height = m_image.indices.Height();
        }
        m_background = m_reader.BackgroundColour();
        m_ok = m_width > 0 && m_height > 0 && m_screen.Create(m_width, m_height, 32);
        if (m_ok) m_screen.Cls(m_background);
        else m_problem = "no frames in this GIF";
    }

    bool Ok() const { return m_ok; }
    std::string Problem() const override { return m_problem; }
    int32_t Width() const override { return m_width; }
    int32_t Height() const override { return m_height; }
    DrawStyle Style() const override { return {}; }
    int16_t LoopCount() const override { return m_reader.LoopCount(); }
    // Kilobytes read: the number of images is not known before the end.
    int64_t ProgressValue() const override { return m_reader.Position() / 1024; }
    int64_t FileKilobytes() const { return m_reader.FileSize() / 1024; }

    bool Next(SourceFrame& frame) override {
        while (m_ok && m_at < m_end) {
            if (!m_held && !m_reader.Next(m_image)) return Finish();
            m_held = false;
            ++m_images;
            if (m_images > 1) Dispose();
            if (m_image.disposal == 3) CloneOrRaise(m_screen, m_saved);
            Draw();
            m_last = {m_image.left, m_image.top, m_image.indices.Width(), m_image.indices.Height(), m_image.disposal};
            const int64_t from = m_at, to = m_at + m_image.delay;
            m_at = to;
            // An image shown before the start, or for no time before it, is
            // only drawn.
            if (to <= m_start && !(from == m_start && to == from)) continue;
            auto pixels = std::make_shared<cDIB>();
            CloneOrRaise(m_screen, *pixels);
            frame.pixels = std::move(pixels);
            frame.painter.reset();
            frame.picture.reset();
            frame.delay = static_cast<int32_t>(std::min(to, m_end) - std::max(from, m_start));
            m_given = true;
            return true;
        }
        return false;
    }
    bool Failed() const override { return !m_ok; }

private:
    bool Finish() {
        if (!m_given) {
            if (m_start > 0 && m_images > 0) {
                char text[160];
                std::snprintf(text, sizeof text, "the start (%.2f s) is after the end of the GIF, which lasts %.2f s",
                              m_start / 100.0, m_at / 100.0);
                m_problem = text;
            } else {
                m_problem = "no frames in this GIF";
            }
        }
        return false;
    }

    // The image's pixels onto the screen, its transparent index leaving the
    // screen as it is; what lies off the screen is cut.
    void Draw() {
        const cDIB& image = m_image.indices;
        if (image.IsEmpty()) return;
        const int32_t right = std::min(m_width, m_image.left + image.Width());
        const int32_t bottom = std::min(m_height, m_image.top + image.Height());
        for (int32_t y = m_image.top; y < bottom; ++y) {
            const uint8_t* from = MapByteView(image).Row(y - m_image.top);
            RGBQuad* to = MapPixelView(m_screen).Row(y);
            for (int32_t x = m_image.left; x < right; ++x) {
                const uint8_t index = from[x - m_image.left];
                if (m_image.transparent && index == *m_image.transparent) continue;
                const RGBQuad& c = m_image.palette[index];
                to[x] = RGBQuad{c.Blue, c.Green, c.Red, 0};
            }
        }
    }

    // What the image before leaves for the next one.
    void Dispose() {
        if (m_last.disposal == 3) {
            if (!m_saved.IsEmpty()) m_saved.CloneTo(m_screen);
            return;
        }
        if (m_last.disposal != 2) return;
        // Its area, cut to the screen, back to the background.
        const RGBQuad background{static_cast<uint8_t>(m_background >> 16), static_cast<uint8_t>(m_background >> 8),
                                 static_cast<uint8_t>(m_background), 0};
        const int32_t right = std::min(m_width, m_last.left + m_last.width);
        const int32_t bottom = std::min(m_height, m_last.top + m_last.height);
        for (int32_t y = m_last.top; y < bottom; ++y) {
            RGBQuad* row = MapPixelView(m_screen).Row(y);
            for (int32_t x = m_last.left; x < right; ++x) row[x] = background;
        }
    }

    // Where the image before lay, and its disposal.
    struct Placed {
        int32_t left = 0, top = 0, width = 0, height = 0;
        uint8_t disposal = 0;
    };

    mutable GifFrameReader m_reader;  // its position is read for progress
    GifImage m_image;
    bool m_held = false;  // m_image is read and not yet shown
    cDIB m_screen, m_saved;
    Placed m_last;
    int32_t m_width = 0, m_height = 0;
    uint32_t m_background = 0;
    int64_t m_images = 0;  // read so far
    int64_t m_at = 0;      // where the next image starts, in hundredths
    int64_t m_start = 0, m_end = INT64_MAX;
    bool m_given = false;
    bool m_ok = false;
    std::string m_problem;
};

}  // namespace

bool IsOtherVideoThanAvi(const std::string& path) {
    return !ReadAviHeader(path) && VideoSource::Open(path) != nullptr;
}

bool TakesAviRoad(const std::string& path, const ConversionOptions& options) {
    if (options.quality > 0 || options.maxBytes > 0) return false;
    return ExtensionOf(path) == "AVI" && !IsOtherVideoThanAvi(path);
}

namespace {

// How a video file is read for a conversion with these options.
VideoReading ReadingFor(const ConversionOptions& options, const EventPump& pump) {
    return {options.start, options.duration, options.maxWidth, options.threads, pump};
}

}  // namespace

ClipPaletteSet VideoFilePalettes(const std::string& input, const ConversionOptions& options, const EventPump& pump) {
    if (options.palette != PaletteKind::WholeClip || ExtensionOf(input) == "GIF") return {};
    auto video = VideoSource::Open(input, ReadingFor(options, pump));
    if (!video) return {};
    VideoFrameSource source(std::move(video));
    return ClipPalettesOf(source, options, pump);
}

StreamResult VideoFileToGif(const std::string& input, const std::string& output, const ConversionOptions& options,
                               ProgressSink* progress, const EventPump& pump, std::string* problem,
                               const ClipPaletteSet* palettes) {
    StreamResult result = StreamResult::ReadFailed;
    std::string why;
    if (ExtensionOf(input) == "GIF") {
        GifFrameSource source(input, options.start, options.duration);
        if (source.Ok()) {
            if (progress) progress->SetMax(static_cast<int32_t>(std::min<int64_t>(source.FileKilobytes(), INT32_MAX)));
            const SourceFactory again = [&]() -> std::unique_ptr<FrameSource> {
                auto second = std::make_unique<GifFrameSource>(input, options.start, options.duration);
                return second->Ok() ? std::move(second) : nullptr;
            };
            result = FramesToGif(source, output, options, progress, pump, again, &why);
        } else {
            why = source.Problem();
        }
    } else {
        const VideoReading reading = ReadingFor(options, pump);
        if (auto video = VideoSource::Open(input, reading, &why)) {
            if (progress) progress->SetMax(static_cast<int32_t>(std::min<int64_t>(video->FrameCountEstimate(), INT32_MAX)));
            VideoFrameSource source(std::move(video));
            const SourceFactory again = [&]() -> std::unique_ptr<FrameSource> {
                auto second = VideoSource::Open(input, reading);
                return second ? std::make_unique<VideoFrameSource>(std::move(second)) : nullptr;
            };
            result = FramesToGif(source, output, options, progress, pump, again, &why, palettes);
        }
    }
    if (progress) progress->SetValue(0);
    if (problem) *problem = why;
    return result;
}

}  // namespace velmora
