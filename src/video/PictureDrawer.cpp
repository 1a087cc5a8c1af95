#include "video/PictureDrawer.h"

#include <array>

#include "imaging/cDIB.h"
#include "video/FfmpegHandles.h"

namespace velmora {

struct PictureDrawer::Impl {
    ScalerPtr scaler;
    std::array<int, 7> key{};
};

PictureDrawer::PictureDrawer() : m(std::make_unique<Impl>()) {}
PictureDrawer::~PictureDrawer() = default;

bool PictureDrawer::Draw(const DecodedPicture* picture, cDIB& target) {
    if (target.IsEmpty() || target.BPP() != 32) return false;
    if (!picture) {
        target.Cls(0);
        return true;
    }
    const AVFrame* f = picture->frame.get();
    // A scaler per picture format and size; the YUV matrix and range are set
    // when it is made, since setting them rebuilds its tables.
    const std::array<int, 7> key = {f->width, f->height, f->format, target.Width(), target.Height(),
                                    f->color_range == AVCOL_RANGE_JPEG, f->colorspace == AVCOL_SPC_BT709};
    if (!m->scaler || key != m->key) {
        m->scaler.reset(sws_getContext(f->width, f->height, static_cast<AVPixelFormat>(f->format), target.Width(),
                                       target.Height(), AV_PIX_FMT_BGR0, SWS_POINT, nullptr, nullptr, nullptr));
        if (!m->scaler) return false;
        m->key = key;
        const int* coefficients = sws_getCoefficients(key[6] ? SWS_CS_ITU709 : SWS_CS_DEFAULT);
        sws_setColorspaceDetails(m->scaler.get(), coefficients, key[5], sws_getCoefficients(SWS_CS_DEFAULT), 1, 0,
                                 1 << 16, 1 << 16);
    }
    uint8_t* dst[4] = {target.lpBits(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {target.BytesPerScanline(), 0, 0, 0};
    return sws_scale(m->scaler.get(), f->data, f->linesize, 0, f->height, dst, dstStride) > 0;
}

}  // namespace velmora
