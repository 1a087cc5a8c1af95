#include "engine/VideoToGif.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "gif/cGIF.h"
#include "imaging/cDIB.h"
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
        frame.pixels.reset();
        frame.delay = static_cast<int32_t>(std::min<int64_t>(delay, 65535));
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

// An animated GIF read by our own reader, each frame composed onto the
// screen as a viewer shows it: at its position, with its transparency, and
// what it leaves for the next one by its disposal method (1: stays, 2: its
// area back to the background, 3: the screen as it was before it).
class GifFrameSource : public FrameSource {
public:
    explicit GifFrameSource(const std::string& path) {
        m_ok = m_gif.LoadFromFile(path) && m_gif.FramesCount() > 0;
        if (!m_ok) return;
        m_width = m_gif.ScreenWidth() > 0 ? m_gif.ScreenWidth() : m_gif.FrameDIBXOR(1)->Width();
        m_height = m_gif.ScreenHeight() > 0 ? m_gif.ScreenHeight() : m_gif.FrameDIBXOR(1)->Height();
        // The background: the screen's background colour, black without a global table.
        const uint32_t colour = m_gif.GlobalPaletteRGBEntry(m_gif.ScreenBackgroundColorIndex());
        m_background = colour;
        m_ok = m_screen.Create(m_width, m_height, 32);
        if (m_ok) m_screen.Cls(m_background);
    }

    bool Ok() const { return m_ok; }
    int32_t Width() const override { return m_width; }
    int32_t Height() const override { return m_height; }
    DrawStyle Style() const override { return {}; }
    int16_t LoopCount() const override { return m_gif.AnimationLoops(); }
    int32_t FrameCount() const { return m_gif.FramesCount(); }

    bool Next(SourceFrame& frame) override {
        if (!m_ok || m_next > m_gif.FramesCount()) return false;
        if (m_next > 1) Dispose(static_cast<int16_t>(m_next - 1));
        const auto n = static_cast<int16_t>(m_next++);
        if (m_gif.FrameDisposalMethod(n) == 3) m_screen.CloneTo(m_saved);
        m_gif.FrameDraw(m_screen, n, 0, 0, 1.0f, true);
        auto pixels = std::make_shared<cDIB>();
        m_screen.CloneTo(*pixels);
        frame.pixels = std::move(pixels);
        frame.picture.reset();
        frame.delay = static_cast<uint16_t>(m_gif.FrameDelay(n));
        return true;
    }
    bool Failed() const override { return !m_ok; }

private:
    void Dispose(int16_t n) {
        switch (m_gif.FrameDisposalMethod(n)) {
            case 2: {
                // The frame's area, cut to the screen, back to the background.
                cDIB fill;
                const cDIB& image = *m_gif.FrameDIBXOR(n);
                if (fill.Create(image.Width(), image.Height(), 32)) {
                    fill.Cls(m_background);
                    fill.Stretch(m_screen, m_gif.FrameLeft(n), m_gif.FrameTop(n), image.Width(), image.Height());
                }
                break;
            }
            case 3:
                if (!m_saved.IsEmpty()) m_saved.CloneTo(m_screen);
                break;
            default: break;
        }
    }

    cGIF m_gif;
    cDIB m_screen, m_saved;
    int32_t m_width = 0, m_height = 0;
    uint32_t m_background = 0;
    int32_t m_next = 1;
    bool m_ok = false;
};

bool IsGif(const std::string& path) {
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos) return false;
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == "gif";
}

}  // namespace

StreamResult ConvertVideoToGif(const std::string& input, const std::string& output, const ConversionOptions& options,
                               ProgressSink* progress, const EventPump& pump) {
    StreamResult result = StreamResult::ReadFailed;
    if (IsGif(input)) {
        GifFrameSource source(input);
        if (!source.Ok()) return StreamResult::ReadFailed;
        if (progress) progress->SetMax(source.FrameCount());
        const SourceFactory again = [&]() -> std::unique_ptr<FrameSource> {
            auto second = std::make_unique<GifFrameSource>(input);
            return second->Ok() ? std::move(second) : nullptr;
        };
        result = ConvertFrames(source, output, options, progress, pump, again);
    } else {
        auto video = VideoSource::Open(input, options.start, options.duration, options.maxWidth);
        if (!video) return StreamResult::ReadFailed;
        if (progress) progress->SetMax(static_cast<int32_t>(std::min<int64_t>(video->FrameCountEstimate(), INT32_MAX)));
        VideoFrameSource source(std::move(video));
        const SourceFactory again = [&]() -> std::unique_ptr<FrameSource> {
            auto second = VideoSource::Open(input, options.start, options.duration, options.maxWidth);
            return second ? std::make_unique<VideoFrameSource>(std::move(second)) : nullptr;
        };
        result = ConvertFrames(source, output, options, progress, pump, again);
    }
    if (progress) progress->SetValue(0);
    return result;
}

}  // namespace velmora
