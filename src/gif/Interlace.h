// GIF interlacing: an interlaced image stores its rows in four passes, every
// 8th row from row 0, every 8th from row 4, every 4th from row 2 and every
// 2nd from row 1.
#pragma once

#include <cstdint>

namespace velmora {

inline constexpr int32_t kInterlaceStart[4] = {0, 4, 2, 1};
inline constexpr int32_t kInterlaceStep[4] = {8, 8, 4, 2};

}  // namespace velmora
