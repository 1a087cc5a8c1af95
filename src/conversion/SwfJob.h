// The SWF road: the swfextract tool beside the program lists and extracts a
// movie's JPEG images into a private working folder; they are assembled into
// an AVI at the frames-per-second text's rate and converted like any AVI.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "conversion/ConversionHost.h"
#include "engine/ConversionOptions.h"

namespace velmora {

class cGIF;

class SwfJob {
public:
    explicit SwfJob(ConversionHost& host) : m_host(host) {}
    // The extraction tool; empty (the default): "swfextract" in the program folder.
    void SetToolPath(std::string path) { m_swfExtract = std::move(path); }

    // One SWF movie to one GIF file; reports its own failures to the user.
    // The working folder is removed at the end. document: the window's GIF
    // document, emptied for the job.
    EntryOutcome Convert(const std::string& inputPath, const std::string& outputPath, const ConversionOptions& options,
                         cGIF& document);
    // Writes the images SWF_1.jpg .. SWF_n.jpg of `folder` (n =
    // TotalImageCount()) into a new AVI file at frameRate (clamped to 1..30),
    // one key frame each, deleting each image once written. An image that
    // cannot be read is left out and noted in LeftOutImages().
    void WriteImagesToAVI(const std::string& folder, const std::string& aviPath, int16_t frameRate);

    // The number of images the last movie had, and those of them that could
    // not be read (numbered from 1), left out of its GIF.
    int32_t TotalImageCount() const { return m_TotalImageCount; }
    const std::vector<int32_t>& LeftOutImages() const { return m_leftOutImages; }

private:
    int32_t m_TotalImageCount = 0;
    std::vector<int32_t> m_leftOutImages;
    bool m_cancelled = false;  // the compression dialog was cancelled
    ConversionHost& m_host;
    std::string m_swfExtract;
};

// The frames-per-second text as a whole number: decimals round to the
// nearest, halves to even; anything else is a type mismatch (VbError 13).
int16_t FrameRateOf(const std::string& text);

// The identifiers of a listing line's marker ("JPEGs: ID(s)" or "JPEG: ID(s)"),
// in order: empty pieces skipped, pieces of the form "a-b" expanded into the
// range a..b. Empty when the line has no marker.
std::vector<std::string> ListedImageIds(const std::string& line);

}  // namespace velmora
