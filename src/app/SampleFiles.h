// The sample files in the Samples folder beside the program: recorded once
// in the setting "Snapshot" (scrambled with a fixed key), and offered to the
// file list on request.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "imaging/Progress.h"

namespace velmora {

inline constexpr const char* kSampleKey = "vellumox";

// Byte by byte: each byte plus the key byte at the cycling key position,
// minus 255 when the sum reaches 256. Bytes 1..255 come back unchanged
// through UnscrambleText.
std::string ScrambleText(const std::string& text, const std::string& key, const EventPump& pump = {});
std::string UnscrambleText(const std::string& text, const std::string& key, const EventPump& pump = {});

// The sample list: the paths of the files in programFolder + "Samples/",
// joined by "|".
std::string SampleListText(const std::string& programFolder);

// The recorded paths that exist and are not in the list yet (by exact text),
// in recorded order.
std::vector<std::string> SamplesToAdd(const std::string& unscrambledList,
                                      const std::function<bool(const std::string&)>& isInFileList);

}  // namespace velmora
