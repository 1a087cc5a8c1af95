#include "video/DecoderDamage.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdarg>
#include <mutex>
#include <set>

namespace velmora {

namespace {

// The watches alive: a decoder's opaque pointer is only taken for one of
// them while it is registered here, so a watch gone (or another user's
// pointer) is never touched.
std::mutex& WatchesLock() {
    static std::mutex lock;
    return lock;
}
std::set<const void*>& Watches() {
    static std::set<const void*> watches;
    return watches;
}

void ListenToLog(void* object, int level, const char*, va_list) {
    if (level > AV_LOG_ERROR || !object) return;
    // Every object FFmpeg logs for starts with its class.
    if (*static_cast<const AVClass* const*>(object) != avcodec_get_class()) return;
    void* watch = static_cast<AVCodecContext*>(object)->opaque;
    if (!watch) return;
    const std::lock_guard<std::mutex> hold(WatchesLock());
    if (Watches().contains(watch)) static_cast<DecoderDamage*>(watch)->Note();
}

}  // namespace

DecoderDamage::DecoderDamage() {
    const std::lock_guard<std::mutex> hold(WatchesLock());
    Watches().insert(this);
}

DecoderDamage::~DecoderDamage() {
    const std::lock_guard<std::mutex> hold(WatchesLock());
    Watches().erase(this);
}

void DecoderDamage::Watch(AVCodecContext* decoder) {
    if (decoder) decoder->opaque = this;
}

void QuietFfmpeg() {
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_QUIET);
        av_log_set_callback(ListenToLog);
    });
}

}  // namespace velmora
