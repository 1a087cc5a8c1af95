// The conversion side of the main window: "Start Converting" walks the file
// list and converts every AVI (and SWF) entry into an animated GIF, through
// one host that stands for the window.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "conversion/ConversionHost.h"
#include "engine/ConversionOptions.h"
#include "engine/StreamingConversion.h"
#include "gif/cGIF.h"

namespace velmora {

class ProcedureGuard;

// The output base of one entry ("folder/name."): in the output folder, or
// beside the input, separators collapsed.
std::string DeriveOutputBase(const std::string& inputPath, OutputPlace place, const std::string& outputFolder);

// The extensions, upper-case, of the files that take the video road (every
// container FFmpeg reads that people keep clips in, and animated GIF).
const std::vector<std::string>& VideoExtensions();

// What a run did: whether it got to its entries (not when the list was
// empty, the output folder missing, or a run already under way), and how
// many entries ended each way.
struct RunSummary {
    bool started = false;
    int32_t converted = 0;
    int32_t failed = 0;
    int32_t skipped = 0;
};

class BatchConverter {
public:
    explicit BatchConverter(ConversionHost& host) : m_host(host) {}

    // What "Start Converting" does: converts the entries top to bottom,
    // telling the host each entry's outcome, and ends with "Done."; a run
    // asked for while one is under way does nothing. With several workers,
    // that many entries convert at once, each with a converter of its own;
    // the host must then take calls from several threads.
    RunSummary Run(unsigned workers = 1);

    // One AVI file to one GIF file; reports its own failures to the user.
    EntryOutcome ConvertAVIToGIF(const std::string& inputPath, const std::string& outputPath);
    // Any other video (VideoExtensions()) to one GIF file, with the video's
    // own timing; reports its failures as the AVI job does.
    EntryOutcome ConvertVideoToGIF(const std::string& inputPath, const std::string& outputPath);
    // One SWF movie to one GIF file: the swfextract tool beside the program
    // lists and extracts the movie's JPEG images into a private working
    // folder, which are assembled into an AVI at the frames-per-second text's
    // rate and converted like any AVI. The working folder is removed at the end.
    EntryOutcome ConvertSWFToGIF(const std::string& inputPath, const std::string& outputPath);
    // Writes the images SWF_1.jpg .. SWF_n.jpg of `folder` (n =
    // m_TotalImageCount) into a new AVI file at frameRate (clamped to 1..30),
    // one key frame each, deleting each image once written. An image that
    // cannot be read is left out and noted in m_leftOutImages.
    void WriteImagesToAVI(const std::string& folder, const std::string& aviPath, int16_t frameRate);

    // The number of images the last SWF job extracted, and those of them
    // that could not be read (numbered from 1), left out of its GIF.
    int32_t m_TotalImageCount = 0;
    std::vector<int32_t> m_leftOutImages;
    // The extraction tool; by default "swfextract" in the program folder.
    void SetSwfExtractPath(std::string path) { m_swfExtract = std::move(path); }

    // The window's GIF document, created on first use.
    cGIF& GIF();
    void ReleaseGIFDocument() { m_cGIF.reset(); }

    bool IsConverting() const { return m_Converting; }


private:
    // The output names taken in one run: no result of a run overwrites
    // another, nor any input of the run (a GIF in the list).
    struct OutputNames {
        explicit OutputNames(const std::vector<std::string>& inputs);
        // The base's GIF path, or the first free "base (n).gif"; taken now.
        std::string Reserve(const std::string& base);

        std::mutex mutex;
        std::set<std::string> taken;
        std::set<std::string> inputs;  // canonical paths
    };
    // One entry of the list: its input, the output named for it, the road.
    struct Entry {
        int32_t number = 0;
        std::string input, output, extension;
        ConversionOptions options;
    };
    Entry PrepareEntry(ProcedureGuard& guard, int32_t nEntry, const std::vector<std::string>& inputs,
                       OutputNames& names);
    EntryOutcome ConvertEntry(ProcedureGuard& guard, const Entry& entry);
    void RunOnWorkers(unsigned workers, const std::vector<std::string>& inputs, OutputNames& names,
                      RunSummary& summary);

    // What a job says of a streaming conversion's result, under its labels:
    // the message of a failure (the default pointer back first when saving
    // failed), with the problem the conversion found, or the converted outcome.
    struct FailureLabels {
        int creating, pointer, saving;
    };
    EntryOutcome OutcomeOf(ProcedureGuard& guard, StreamResult result, const std::string& inputPath,
                           const std::string& outputPath, const FailureLabels& labels,
                           const std::string& problem = {});
    // Shows a job's failure message under the label and returns the outcome.
    EntryOutcome Fail(ProcedureGuard& guard, int label, const char* message);

    ConversionHost& m_host;
    bool m_Converting = false;
    std::unique_ptr<cGIF> m_cGIF;
    ConversionOptions m_options;  // the host's GIF options for the entry being converted
    int m_entryThreads = 0;       // the threads of each entry's conversion (0: one per core)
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
