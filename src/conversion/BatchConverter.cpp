#include "conversion/BatchConverter.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <thread>

#include "conversion/ErrorReport.h"
#include "conversion/FileRoutines.h"
#include "conversion/SizeLimit.h"
#include "conversion/TextParsing.h"
#include "engine/AviToGif.h"
#include "engine/MovieToGif.h"
#include "engine/VideoToGif.h"

namespace velmora {

namespace {

const std::string kRunContext = ErrorContext("Form1", "PushButton2_Click");
const std::string kAviContext = ErrorContext("Form1", "ConvertAVIToGIF");
const std::string kVideoContext = ErrorContext("Form1", "ConvertVideoToGIF");
const std::string kMovieContext = ErrorContext("Form1", "RenderSWFToGIF");

void Count(RunSummary& summary, const EntryOutcome& outcome) {
    switch (outcome.kind) {
        case EntryOutcome::Kind::Converted: ++summary.converted; break;
        case EntryOutcome::Kind::Failed: ++summary.failed; break;
        case EntryOutcome::Kind::Skipped: ++summary.skipped; break;
    }
}

}  // namespace

std::string DeriveOutputBase(const std::string& inputPath, OutputPlace place, const std::string& outputFolder) {
    const std::string name = StripExtension(FileNameOf(inputPath));
    if (place == OutputPlace::ChosenFolder) return CollapseBackslashes(outputFolder + "/" + name + ".");
    // A bare file name lies in the current folder, not in "/".
    const std::string folder = FolderOf(inputPath);
    return folder.empty() ? name + "." : CollapseBackslashes(folder + "/" + name + ".");
}

cGIF& BatchConverter::GIF() {
    if (!m_cGIF) {
        m_cGIF = std::make_unique<cGIF>();
        m_cGIF->Destroy();
    }
    return *m_cGIF;
}

RunSummary BatchConverter::Run(unsigned workers) {
    RunSummary summary;
    if (m_Converting) return summary;
    m_Converting = true;
    // An aborted run unwinds through here: the flag must not stay set.
    struct ClearFlag {
        bool& flag;
        ~ClearFlag() { flag = false; }
    } clearFlag{m_Converting};
    ProcedureGuard guard(m_host, kRunContext);
    const EventPump pump = [this] { m_host.PumpEvents(); };

    guard.Run(100, pump);
    if (guard.Test(102, [&] { return m_host.EntryCount() == 0; })) {
        guard.Run(104, [&] { m_host.ShowMessage("No files added."); });
        return summary;
    }
    if (guard.Test(106, [&] {
            return !(IsFolder(ExpandHomeFolder(m_host.OutputFolderText())) ||
                     m_host.OutputPlaceChoice() == OutputPlace::BesideInput);
        })) {
        guard.Run(108, [&] { m_host.ShowMessage("Folder does not exist. Please select another folder."); });
        return summary;
    }
    summary.started = true;
    // The run converts the list as it is now: an entry moved or removed
    // while it goes on changes nothing of it.
    std::vector<std::string> inputs;
    guard.Run(110, [&] {
        const int32_t n = m_host.EntryCount();
        for (int32_t i = 1; i <= n; ++i) inputs.push_back(m_host.EntryText(i));
    });
    OutputNames names(inputs);
    const auto n = static_cast<int32_t>(inputs.size());
    // Entries converting at once share the cores: their workers and
    // decoders take a share each, so that the threads of a run stay bounded.
    const unsigned atOnce = std::min<unsigned>(std::max(workers, 1u), static_cast<unsigned>(std::max(n, 1)));
    m_entryThreads = atOnce > 1 ? static_cast<int>(std::max(1u, std::thread::hardware_concurrency() / atOnce)) : 0;
    if (workers <= 1) {
        for (int32_t i = 1; i <= n; ++i) Count(summary, ConvertEntry(guard, PrepareEntry(guard, i, inputs, names)));
    } else {
        RunOnWorkers(workers, inputs, names, summary);
    }
    guard.Run(126, [&] { m_host.SetBusy(false); });
    guard.Run(128, [&] { m_host.Progress().ShowIdle(); });
    guard.Run(130, [&] { m_host.ShowMessage("Done."); });
    return summary;
}

namespace {

// The path with links and dot folders resolved, so that two spellings of one
// file compare equal.
std::string CanonicalPath(const std::string& path) {
    std::error_code ec;
    const std::string canonical = std::filesystem::weakly_canonical(path, ec).string();
    return ec ? path : canonical;
}

}  // namespace

BatchConverter::OutputNames::OutputNames(const std::vector<std::string>& inputs) {
    for (const std::string& input : inputs) this->inputs.insert(CanonicalPath(input));
}

std::string BatchConverter::OutputNames::Reserve(const std::string& base) {
    const std::lock_guard<std::mutex> lock(mutex);
    std::string path = base + "gif";
    const std::string stem = base.substr(0, base.size() - 1);  // without the final "."
    for (int n = 2; taken.count(path) || inputs.count(CanonicalPath(path)); ++n)
        path = stem + " (" + std::to_string(n) + ").gif";
    taken.insert(path);
    return path;
}

const std::vector<std::string>& VideoExtensions() {
    static const std::vector<std::string> extensions = {"MP4", "M4V", "MOV", "MKV", "WEBM", "MPG", "MPEG", "TS",
                                                        "M2TS", "WMV", "ASF", "FLV", "OGV", "3GP", "GIF"};
    return extensions;
}

BatchConverter::Entry BatchConverter::PrepareEntry(ProcedureGuard& guard, int32_t i,
                                                   const std::vector<std::string>& inputs, OutputNames& names) {
    const EventPump pump = [this] { m_host.PumpEvents(); };
    Entry entry;
    entry.number = i;
    guard.Run(112, [&] { m_host.SetBusy(true); });
    guard.Run(114, [&] {
        entry.input = inputs.at(static_cast<size_t>(i) - 1);
        m_host.EntryStarted(i, entry.input);
    });
    guard.Run(116, [&] { m_host.Progress().SetCaption("Processing: " + FileNameOf(entry.input)); });
    guard.Run(118, pump);
    guard.Run(120, [&] {
        entry.extension = ExtensionOf(entry.input);
        entry.options = m_host.GifOptions();
        entry.options.threads = m_entryThreads;
    });
    // The name is the entry's for the whole run, whatever becomes of it, so
    // that names follow the list's order however many entries convert at once.
    guard.Run(122, [&] {
        entry.output = names.Reserve(
            DeriveOutputBase(entry.input, m_host.OutputPlaceChoice(), ExpandHomeFolder(m_host.OutputFolderText())));
        std::error_code ec;
        m_host.EntryNamed(i, entry.output, std::filesystem::exists(entry.output, ec));
    });
    return entry;
}

EntryOutcome BatchConverter::ConvertEntry(ProcedureGuard& guard, const Entry& entry) {
    EntryOutcome outcome = EntryOutcome::Failed("Unexpected error creating GIF file.");
    guard.Run(124, [&] {
        const auto& video = VideoExtensions();
        // A file named .avi that is another kind of video takes the video road.
        if (entry.extension == "AVI")
            outcome = TakesAviRoad(entry.input, entry.options) ? ConvertAVIToGIF(entry.input, entry.output, entry.options)
                                                : ConvertVideoToGIF(entry.input, entry.output, entry.options);
        else if (entry.extension == "SWF") outcome = ConvertSWFToGIF(entry.input, entry.output, entry.options);
        else if (std::find(video.begin(), video.end(), entry.extension) != video.end())
            outcome = ConvertVideoToGIF(entry.input, entry.output, entry.options);
        else outcome = EntryOutcome::Skipped("not an AVI, SWF or video file");
    });
    guard.Run(124, [&] { m_host.EntryFinished(entry.number, outcome); });
    return outcome;
}

void BatchConverter::RunOnWorkers(unsigned workers, const std::vector<std::string>& inputs, OutputNames& names,
                                  RunSummary& summary) {
    const auto n = static_cast<int32_t>(inputs.size());
    // Each worker has a converter of its own (its document, its SWF job's
    // count) and takes the next entry when it is done with one. Entries are
    // taken and named one at a time, in list order, so that the names of a
    // run do not depend on which worker is quicker.
    int32_t next = 1;
    std::mutex dispatchMutex, summaryMutex;
    std::exception_ptr abort, failure;
    const auto work = [&] {
        try {
            // Even making a worker's converter may run out of memory.
            BatchConverter worker(m_host);
            worker.SetSwfExtractPath(m_swfExtract);
            worker.m_entryThreads = m_entryThreads;
            ProcedureGuard guard(m_host, kRunContext);
            for (;;) {
                Entry entry;
                {
                    const std::lock_guard<std::mutex> lock(dispatchMutex);
                    if (next > n) return;
                    entry = worker.PrepareEntry(guard, next++, inputs, names);
                }
                const EntryOutcome outcome = worker.ConvertEntry(guard, entry);
                const std::lock_guard<std::mutex> lock(summaryMutex);
                Count(summary, outcome);
            }
        } catch (const ConversionAborted&) {
            // The run is being stopped: no worker starts another entry.
            {
                const std::lock_guard<std::mutex> lock(dispatchMutex);
                next = n + 1;
            }
            const std::lock_guard<std::mutex> lock(summaryMutex);
            if (!abort) abort = std::current_exception();
        } catch (...) {
            // This worker cannot go on (memory ran out outside any entry):
            // the others take the entries left.
            const std::lock_guard<std::mutex> lock(summaryMutex);
            failure = std::current_exception();
        }
    };
    // A thread that cannot be made (a process's limit) leaves fewer workers;
    // with none, the entries convert on this thread.
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < std::min<unsigned>(workers, static_cast<unsigned>(n)); ++w) {
        try {
            threads.emplace_back(work);
        } catch (...) {
            break;
        }
    }
    if (threads.empty()) work();
    for (std::thread& t : threads) t.join();
    if (abort) std::rethrow_exception(abort);
    // Entries that workers which could not go on left: this thread takes
    // them, and when it cannot either, the run ends with what stopped it.
    if (next <= n) {
        failure = nullptr;
        work();
        if (abort) std::rethrow_exception(abort);
        if (next <= n && failure) std::rethrow_exception(failure);
    }
}

EntryOutcome BatchConverter::ConvertVideoToGIF(const std::string& inputPath, const std::string& outputPath,
                                               const ConversionOptions& options) {
    ProcedureGuard guard(m_host, kVideoContext);
    const EventPump pump = [this] { m_host.PumpEvents(); };
    StreamResult result = StreamResult::ReadFailed;
    std::string problem;
    if (options.maxBytes > 0) {
        FittedGif fitted;
        guard.Run(100, [&] { fitted = VideoFileToGifWithin(inputPath, outputPath, options, &m_host.Progress(), pump); });
        if (fitted.result == StreamResult::Converted && !fitted.fits) {
            return EntryOutcome::Failed("the GIF does not fit within " + SizeInWords(options.maxBytes) +
                                        ": the smallest it came to is " + SizeInWords(fitted.bytes));
        }
        EntryOutcome outcome = OutcomeOf(guard, fitted.result, inputPath, outputPath, {102, 104, 106}, fitted.problem);
        if (outcome.kind == EntryOutcome::Kind::Converted && !fitted.chosen.empty())
            outcome.warning = "made to fit within " + SizeInWords(options.maxBytes) + ": " + fitted.chosen;
        return outcome;
    }
    guard.Run(100, [&] {
        result = VideoFileToGif(inputPath, outputPath, options, &m_host.Progress(), pump, &problem);
    });
    return OutcomeOf(guard, result, inputPath, outputPath, {102, 104, 106}, problem);
}

EntryOutcome BatchConverter::OutcomeOf(ProcedureGuard& guard, StreamResult result, const std::string& inputPath,
                                       const std::string& outputPath, const FailureLabels& labels,
                                       const std::string& problem) {
    if (result == StreamResult::ReadFailed) {
        EntryOutcome failed = FailWith(m_host, guard, labels.creating, "Unexpected error creating GIF file.");
        // What is wrong with the file itself comes first.
        if (const std::string fileProblem = InputProblem(inputPath); !fileProblem.empty()) failed.reason = fileProblem;
        else if (!problem.empty()) failed.reason = problem;
        return failed;
    }
    if (result == StreamResult::Converted) return EntryOutcome::Converted(outputPath);
    guard.Run(labels.pointer, [&] { m_host.SetBusy(false); });
    return FailWith(m_host, guard, labels.saving, "Unexpected error saving GIF file.");
}

EntryOutcome BatchConverter::ConvertAVIToGIF(const std::string& inputPath, const std::string& outputPath,
                                             const ConversionOptions& options) {
    ProcedureGuard guard(m_host, kAviContext);
    const EventPump pump = [this] { m_host.PumpEvents(); };
    guard.Run(102, [&] { GIF().Destroy(); });
    // Decoded, dithered, compressed and written frame by frame.
    StreamResult result = StreamResult::ReadFailed;
    guard.Run(104, [&] { result = AviFileToGif(inputPath, outputPath, options, &m_host.Progress(), pump); });
    const std::string problem = result == StreamResult::ReadFailed ? AviInputProblem(inputPath) : std::string();
    return OutcomeOf(guard, result, inputPath, outputPath, {106, 118, 120}, problem);
}

EntryOutcome BatchConverter::ConvertSWFToGIF(const std::string& inputPath, const std::string& outputPath,
                                             const ConversionOptions& options) {
    if (!options.renderMovies) return m_swf.Convert(inputPath, outputPath, options, GIF());
    ProcedureGuard guard(m_host, kMovieContext);
    const EventPump pump = [this] { m_host.PumpEvents(); };
    StreamResult result = StreamResult::ReadFailed;
    std::string problem, warning;
    guard.Run(100, [&] {
        result = MovieFileToGif(inputPath, outputPath, options, &m_host.Progress(), pump, &problem, &warning);
    });
    EntryOutcome outcome = OutcomeOf(guard, result, inputPath, outputPath, {102, 104, 106}, problem);
    if (outcome.kind == EntryOutcome::Kind::Converted && !warning.empty()) outcome.warning = warning;
    return outcome;
}

}  // namespace velmora
