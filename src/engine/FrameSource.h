// Where the streaming conversion's frames come from: a video stream, an
// animated GIF. A source hands out each frame's picture (decoded, drawn by a
// worker) or its pixels (already drawn), with how long it is shown.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "video/PictureDrawer.h"

namespace velmora {

class cDIB;

// A picture drawn when it is needed, on whichever worker reduces the frame
// (a movie's frame drawn from a copy of its display list).
class FramePainter {
public:
    virtual ~FramePainter() = default;
    // The picture's size: the source's.
    virtual int32_t Width() const = 0;
    virtual int32_t Height() const = 0;
    // Draws the picture into canvas, made a 32-bit surface of its size.
    virtual void Paint(cDIB& canvas) const = 0;
};

struct SourceFrame {
    std::shared_ptr<const DecodedPicture> picture;  // drawn with the source's style; or
    std::shared_ptr<const cDIB> pixels;             // a 32-bit surface of the source's size; or
    std::shared_ptr<const FramePainter> painter;    // a picture drawn by a worker
    int32_t delay = 0;                              // hundredths of a second
};

class FrameSource {
public:
    virtual ~FrameSource() = default;

    // The frames' size, as shown.
    virtual int32_t Width() const = 0;
    virtual int32_t Height() const = 0;
    virtual DrawStyle Style() const = 0;
    // How often the animation plays again (0: for ever).
    virtual int16_t LoopCount() const { return 0; }

    // The next frame; false at the end or when reading failed (Failed()).
    virtual bool Next(SourceFrame& frame) = 0;
    virtual bool Failed() const = 0;
    // Why reading failed or gave no frame, in plain words; empty when that
    // is not known.
    virtual std::string Problem() const { return {}; }
    // How far reading has come, in the unit of the maximum the caller gave
    // the progress sink (the source's own pictures, dropped ones too); -1:
    // the frames given out count.
    virtual int64_t ProgressValue() const { return -1; }

    // Whether the frames may differ from one run to the next (damaged data
    // decoded on several threads), and reading again from the start in a way
    // that gives the same frames every time.
    virtual bool Unsteady() const { return false; }
    virtual bool RestartSteadily() { return false; }
};

// A stage over another source that changes only which frames come and how
// long they last: everything else is the inner source's.
class FrameStage : public FrameSource {
public:
    explicit FrameStage(FrameSource& inner) : m_inner(inner) {}

    int32_t Width() const override { return m_inner.Width(); }
    int32_t Height() const override { return m_inner.Height(); }
    DrawStyle Style() const override { return m_inner.Style(); }
    int16_t LoopCount() const override { return m_inner.LoopCount(); }
    bool Failed() const override { return m_inner.Failed(); }
    std::string Problem() const override { return m_inner.Problem(); }
    int64_t ProgressValue() const override { return m_inner.ProgressValue(); }
    bool Unsteady() const override { return m_inner.Unsteady(); }

protected:
    FrameSource& m_inner;
};

}  // namespace velmora
