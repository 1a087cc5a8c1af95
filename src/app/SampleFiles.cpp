/*
 * Keeps the list of sample files from the Samples folder beside the program. SampleListText builds
 * the list, and ScrambleText turns it into its stored form with a repeating key. UnscrambleText,
 * given the same key, restores it so that SamplesToAdd can split it into the paths still to offer.
 */
#include "app/SampleFiles.h"

#include <algorithm>
#include <sstream>

#include "conversion/FileRoutines.h"
#include "conversion/FolderScan.h"

namespace velmora {

std::string ScrambleText(const std::string& text, const std::string& key, const EventPump& pump) {
    std::string out;
    size_t k = 0;
    for (const char c : text) {
        // The sum wraps by 255, not 256. Byte 200 with key byte 100 gives 300, which is stored as
        // 45; UnscrambleText then takes 45 - 100 = -55 and adds 255 to get 200 back.
        int code = static_cast<unsigned char>(c) + static_cast<unsigned char>(key[k]);
        if (code >= 256) code -= 255;
        out.push_back(static_cast<char>(code));
        k = (k + 1) % key.size();
        Pump(pump);
    }
    return out;
}

std::string UnscrambleText(const std::string& text, const std::string& key, const EventPump& pump) {
    std::string out;
    size_t k = 0;
    for (const char c : text) {
        int code = static_cast<unsigned char>(c) - static_cast<unsigned char>(key[k]);
        if (code <= 0) code += 255;
        out.push_back(static_cast<char>(code));
        k = (k + 1) % key.size();
        Pump(pump);
    }
    return out;
}

std::string SampleListText(const std::string& programFolder) {
    std::string list;
    for (const std::string& name : ListFiles(programFolder + "Samples", "*.*"))
        list += programFolder + "Samples/" + name + "|";
    // Drops the trailing separator; an empty folder gives an empty list.
    if (!list.empty()) list.pop_back();
    return list;
}

std::vector<std::string> SamplesToAdd(const std::string& unscrambledList,
                                      const std::function<bool(const std::string&)>& isInFileList) {
    std::vector<std::string> out;
    std::istringstream pieces(unscrambledList);
    // Pieces are split on "|". A path already taken earlier in the same list is skipped, so
    // duplicates in the recorded text are offered once.
    for (std::string piece; std::getline(pieces, piece, '|');)
        if (FileIsPresent(piece) && !isInFileList(piece) &&
            std::find(out.begin(), out.end(), piece) == out.end())
            out.push_back(piece);
    return out;
}

}  // namespace velmora
