// FFmpeg's own log stays quiet: the program reports failures its own way.
#pragma once

extern "C" {
#include <libavutil/log.h>
}

#include <mutex>

namespace velmora {

inline void QuietFfmpeg() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

}  // namespace velmora
