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
#include "conversion/SwfJob.h"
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
    explicit BatchConverter(ConversionHost& host) : m_host(host), m_swf(host) {}

    // What "Start Converting" does: converts the entries top to bottom,
    // telling the host each entry's outcome, and ends with "Done."; a run
    // asked for while one is under way does nothing. With several workers,
    // that many entries convert at once, each with a converter of its own;
    // the host must then take calls from several threads.
    RunSummary Run(unsigned workers = 1);

    // The jobs of the entries, each with the entry's GIF options; each
    // reports its own failures to the user. One AVI file to one GIF file:
    EntryOutcome ConvertAVIToGIF(const std::string& inputPath, const std::string& outputPath,
                                 const ConversionOptions& options = {});
    // any other video (VideoExtensions()), with the video's own timing:
    EntryOutcome ConvertVideoToGIF(const std::string& inputPath, const std::string& outputPath,
                                   const ConversionOptions& options = {});
    // one SWF movie (SwfJob):
    EntryOutcome ConvertSWFToGIF(const std::string& inputPath, const std::string& outputPath,
                                 const ConversionOptions& options = {});

    // The SWF job, with what it knows of the last movie.
    SwfJob& Swf() { return m_swf; }
    // The extraction tool; by default "swfextract" in the program folder.
    void SetSwfExtractPath(std::string path) {
        m_swfExtract = path;
        m_swf.SetToolPath(std::move(path));
    }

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

    ConversionHost& m_host;
    bool m_Converting = false;
    std::unique_ptr<cGIF> m_cGIF;
    int m_entryThreads = 0;  // the threads of each entry's conversion (0: one per core)
    std::string m_swfExtract;
    SwfJob m_swf;
};


}  // namespace velmora
