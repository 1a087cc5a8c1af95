#include "video/PictureDrawer.h"

#include <array>

#include "imaging/cDIB.h"
#include "video/FfmpegHandles.h"

namespace velmora {

namespace {

// The scaler's matrix for the frame's colour space.
int MatrixOf(const AVFrame* f, bool everyMatrix) {
    switch (f->colorspace) {
        case AVCOL_SPC_BT709: return SWS_CS_ITU709;
        case AVCOL_SPC_BT2020_NCL:
        case AVCOL_SPC_BT2020_CL: return everyMatrix ? SWS_CS_BT2020 : SWS_CS_DEFAULT;
        case AVCOL_SPC_SMPTE240M: return everyMatrix ? SWS_CS_SMPTE240M : SWS_CS_DEFAULT;
        case AVCOL_SPC_FCC: return everyMatrix ? SWS_CS_FCC : SWS_CS_DEFAULT;
        default: return SWS_CS_DEFAULT;
    }
}

// Copies source into target turned clockwise by quarter turns (90 or 270;
// 180 as two halves of a turn): target is source's size with the sides
// swapped for a quarter turn.
void Turn(const cDIB& source, cDIB& target, int rotation) {
    const int32_t w = source.Width(), h = source.Height();
    const ConstPixelView from = MapPixelView(source);
    PixelView to = MapPixelView(target);
    for (int32_t y = 0; y < h; ++y) {
        const RGBQuad* row = from.Row(y);
        for (int32_t x = 0; x < w; ++x) {
            switch (rotation) {
                case 90: to(h - 1 - y, x) = row[x]; break;
                case 180: to(w - 1 - x, h - 1 - y) = row[x]; break;
                default: to(y, w - 1 - x) = row[x]; break;  // 270
            }
        }
    }
}

}  // namespace

struct PictureDrawer::Impl {
    DrawStyle style;
    ScalerPtr scaler;
    std::array<int, 7> key{};
    ScalerPtr surfaceScaler;
    std::array<int, 4> surfaceKey{};
    cDIB upright;  // the picture before it is turned
};

PictureDrawer::PictureDrawer(DrawStyle style) : m(std::make_unique<Impl>()) { m->style = style; }
PictureDrawer::~PictureDrawer() = default;

bool PictureDrawer::Draw(const DecodedPicture* picture, cDIB& target) {
    if (target.IsEmpty() || target.BPP() != 32) return false;
    if (!picture) {
        target.Cls(0);
        return true;
    }
    const AVFrame* f = picture->frame.get();
    const int rotation = m->style.rotation;
    cDIB& canvas = rotation == 0 ? target : m->upright;
    if (rotation != 0) {
        const bool quarter = rotation % 180 != 0;
        const int32_t w = quarter ? target.Height() : target.Width(), h = quarter ? target.Width() : target.Height();
        if (canvas.Width() != w || canvas.Height() != h || canvas.BPP() != 32) canvas.Create(w, h, 32);
        if (canvas.IsEmpty()) return false;
    }
    // A scaler per picture format and size; the YUV matrix and range are set
    // when it is made, since setting them rebuilds its tables.
    const std::array<int, 7> key = {f->width, f->height, f->format, canvas.Width(), canvas.Height(),
                                    f->color_range == AVCOL_RANGE_JPEG, MatrixOf(f, m->style.everyMatrix)};
    if (!m->scaler || key != m->key) {
        // At the picture's own size, the conversion the ffmpeg tool makes by
        // default (its chroma taken as it stands, not interpolated), so that
        // a GIF is judged against the frames every other tool shows: an
        // interpolated chroma blurs each sharp colour edge by a pixel.
        const bool smaller = canvas.Width() < f->width || canvas.Height() < f->height;
        const bool same = canvas.Width() == f->width && canvas.Height() == f->height;
        const int flags = !m->style.smooth ? SWS_POINT
                          : smaller        ? SWS_LANCZOS | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT
                          : same           ? SWS_BICUBIC
                                           : SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT;
        m->scaler.reset(sws_getContext(f->width, f->height, static_cast<AVPixelFormat>(f->format), canvas.Width(),
                                       canvas.Height(), AV_PIX_FMT_BGR0, flags, nullptr, nullptr, nullptr));
        if (!m->scaler) return false;
        m->key = key;
        sws_setColorspaceDetails(m->scaler.get(), sws_getCoefficients(key[6]), key[5],
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    }
    uint8_t* dst[4] = {canvas.lpBits(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {canvas.BytesPerScanline(), 0, 0, 0};
    if (sws_scale(m->scaler.get(), f->data, f->linesize, 0, f->height, dst, dstStride) <= 0) return false;
    if (rotation != 0) Turn(canvas, target, rotation);
    return true;
}

bool PictureDrawer::Scale(const cDIB& source, cDIB& target) {
    if (source.IsEmpty() || target.IsEmpty() || source.BPP() != 32 || target.BPP() != 32) return false;
    const std::array<int, 4> key = {source.Width(), source.Height(), target.Width(), target.Height()};
    if (!m->surfaceScaler || key != m->surfaceKey) {
        m->surfaceScaler.reset(sws_getContext(key[0], key[1], AV_PIX_FMT_BGR0, key[2], key[3], AV_PIX_FMT_BGR0,
                                              SWS_LANCZOS | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
        if (!m->surfaceScaler) return false;
        m->surfaceKey = key;
    }
    const uint8_t* src[4] = {source.lpBits(), nullptr, nullptr, nullptr};
    const int srcStride[4] = {source.BytesPerScanline(), 0, 0, 0};
    uint8_t* dst[4] = {target.lpBits(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {target.BytesPerScanline(), 0, 0, 0};
    return sws_scale(m->surfaceScaler.get(), src, srcStride, 0, key[1], dst, dstStride) > 0;
}

}  // namespace velmora
