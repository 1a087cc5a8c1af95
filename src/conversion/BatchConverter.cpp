#include "conversion/BatchConverter.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <thread>

#include "conversion/ErrorReport.h"
#include "conversion/FileRoutines.h"
#include "engine/AviToGif.h"
#include "engine/VideoToGif.h"

namespace velmora {

namespace {

const std::string kRunContext = ErrorContext("Form1", "PushButton2_Click");
const std::string kAviContext = ErrorContext("Form1", "ConvertAVIToGIF");
const std::string kVideoContext = ErrorContext("Form1", "ConvertVideoToGIF");

// The text after the last "." of the whole path, upper-cased (the whole path
// when it has no dot).
std::string ExtensionOf(const std::string& path) {
    const auto dot = path.find_last_of('.');
    std::string ext = dot == std::string::npos ? path : path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::toupper(c); });
    return ext;
}

// The output path, or when a result of this run already has that name, the
// first free "name (2).gif", "name (3).gif", ... (two inputs of one name
// going to one folder).
std::string FreeOutputPath(const std::string& base, const std::set<std::string>& written) {
    std::string path = base + "gif";
    const std::string stem = base.substr(0, base.size() - 1);  // without the final "."
    for (int n = 2; written.count(path); ++n) path = stem + " (" + std::to_string(n) + ").gif";
    return path;
}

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
    int32_t n = 0;
    guard.Run(110, [&] { n = m_host.EntryCount(); });
    OutputNames names;
    if (workers <= 1) {
        for (int32_t i = 1; i <= n; ++i) Count(summary, ConvertEntry(guard, PrepareEntry(guard, i, names), names));
    } else {
        RunOnWorkers(workers, n, names, summary);
    }
    guard.Run(126, [&] { m_host.SetBusy(false); });
    guard.Run(128, [&] { m_host.Progress().ShowIdle(); });
    guard.Run(130, [&] { m_host.ShowMessage("Done."); });
    return summary;
}

std::string BatchConverter::OutputNames::Reserve(const std::string& base, const std::string& input) {
    const std::lock_guard<std::mutex> lock(mutex);
    std::set<std::string> unavailable = taken;
    std::error_code ec;
    const auto canonical = [&](const std::string& p) { return std::filesystem::weakly_canonical(p, ec).string(); };
    if (canonical(base + "gif") == canonical(input)) unavailable.insert(base + "gif");
    const std::string path = FreeOutputPath(base, unavailable);
    taken.insert(path);
    return path;
}

const std::vector<std::string>& VideoExtensions() {
    static const std::vector<std::string> extensions = {"MP4", "M4V", "MOV", "MKV", "WEBM", "MPG", "MPEG", "TS",
                                                        "M2TS", "WMV", "ASF", "FLV", "OGV", "3GP", "GIF"};
    return extensions;
}

void BatchConverter::OutputNames::Release(const std::string& path) {
    const std::lock_guard<std::mutex> lock(mutex);
    taken.erase(path);
}

BatchConverter::Entry BatchConverter::PrepareEntry(ProcedureGuard& guard, int32_t i, OutputNames& names) {
    const EventPump pump = [this] { m_host.PumpEvents(); };
    Entry entry;
    entry.number = i;
    guard.Run(112, [&] { m_host.SetBusy(true); });
    guard.Run(114, [&] {
        entry.input = m_host.EntryText(i);
        m_host.EntryStarted(i, entry.input);
    });
    guard.Run(116, [&] { m_host.Progress().SetCaption("Processing: " + FileNameOf(entry.input)); });
    guard.Run(118, pump);
    guard.Run(120, [&] {
        entry.extension = ExtensionOf(entry.input);
        entry.options = m_host.GifOptions();
    });
    // The name is taken for the entry while it converts, and kept when a
    // GIF was written: a run never overwrites its own results.
    guard.Run(122, [&] {
        entry.output = names.Reserve(
            DeriveOutputBase(entry.input, m_host.OutputPlaceChoice(), ExpandHomeFolder(m_host.OutputFolderText())),
            entry.input);
    });
    return entry;
}

EntryOutcome BatchConverter::ConvertEntry(ProcedureGuard& guard, const Entry& entry, OutputNames& names) {
    EntryOutcome outcome = EntryOutcome::Failed("Unexpected error creating GIF file.");
    m_options = entry.options;
    try {
        guard.Run(124, [&] {
            const auto& video = VideoExtensions();
            if (entry.extension == "AVI") outcome = ConvertAVIToGIF(entry.input, entry.output);
            else if (entry.extension == "SWF") outcome = ConvertSWFToGIF(entry.input, entry.output);
            else if (std::find(video.begin(), video.end(), entry.extension) != video.end())
                outcome = ConvertVideoToGIF(entry.input, entry.output);
            else outcome = EntryOutcome::Skipped("not an AVI, SWF or video file");
        });
    } catch (...) {
        names.Release(entry.output);
        throw;
    }
    if (outcome.kind != EntryOutcome::Kind::Converted) names.Release(entry.output);
    guard.Run(124, [&] { m_host.EntryFinished(entry.number, outcome); });
    return outcome;
}

void BatchConverter::RunOnWorkers(unsigned workers, int32_t n, OutputNames& names, RunSummary& summary) {
    // Each worker has a converter of its own (its document, its SWF job's
    // count) and takes the next entry when it is done with one. Entries are
    // taken and named one at a time, in list order, so that the names of a
    // run do not depend on which worker is quicker.
    int32_t next = 1;
    std::mutex dispatchMutex, summaryMutex;
    std::exception_ptr abort;
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < std::min<unsigned>(workers, static_cast<unsigned>(n)); ++w) {
        threads.emplace_back([&] {
            BatchConverter worker(m_host);
            worker.m_swfExtract = m_swfExtract;
            ProcedureGuard guard(m_host, kRunContext);
            try {
                for (;;) {
                    Entry entry;
                    {
                        const std::lock_guard<std::mutex> lock(dispatchMutex);
                        if (next > n) return;
                        entry = worker.PrepareEntry(guard, next++, names);
                    }
                    const EntryOutcome outcome = worker.ConvertEntry(guard, entry, names);
                    const std::lock_guard<std::mutex> lock(summaryMutex);
                    Count(summary, outcome);
                }
            } catch (...) {
                // The run is being stopped: no worker starts another entry.
                {
                    const std::lock_guard<std::mutex> lock(dispatchMutex);
                    next = n + 1;
                }
                const std::lock_guard<std::mutex> lock(summaryMutex);
                if (!abort) abort = std::current_exception();
            }
        });
    }
    for (std::thread& t : threads) t.join();
    if (abort) std::rethrow_exception(abort);
}

EntryOutcome BatchConverter::Fail(ProcedureGuard& guard, int label, const char* message) {
    guard.Run(label, [&] { m_host.ShowMessage(message); });
    return EntryOutcome::Failed(message);
}

EntryOutcome BatchConverter::ConvertVideoToGIF(const std::string& inputPath, const std::string& outputPath) {
    ProcedureGuard guard(m_host, kVideoContext);
    const EventPump pump = [this] { m_host.PumpEvents(); };
    StreamResult result = StreamResult::ReadFailed;
    guard.Run(100, [&] { result = ConvertVideoToGif(inputPath, outputPath, m_options, &m_host.Progress(), pump); });
    return OutcomeOf(guard, result, inputPath, outputPath, {102, 104, 106});
}

EntryOutcome BatchConverter::OutcomeOf(ProcedureGuard& guard, StreamResult result, const std::string& inputPath,
                                       const std::string& outputPath, const FailureLabels& labels) {
    if (result == StreamResult::ReadFailed) {
        EntryOutcome failed = Fail(guard, labels.creating, "Unexpected error creating GIF file.");
        if (const std::string problem = InputProblem(inputPath); !problem.empty()) failed.reason = problem;
        return failed;
    }
    if (result == StreamResult::Converted) return EntryOutcome::Converted(outputPath);
    guard.Run(labels.pointer, [&] { m_host.SetBusy(false); });
    return Fail(guard, labels.saving, "Unexpected error saving GIF file.");
}

EntryOutcome BatchConverter::ConvertAVIToGIF(const std::string& inputPath, const std::string& outputPath) {
    ProcedureGuard guard(m_host, kAviContext);
    const EventPump pump = [this] { m_host.PumpEvents(); };
    guard.Run(102, [&] { GIF().Destroy(); });
    // Decoded, dithered, compressed and written frame by frame.
    StreamResult result = StreamResult::ReadFailed;
    guard.Run(104, [&] { result = ConvertAviToGif(inputPath, outputPath, m_options, &m_host.Progress(), pump); });
    return OutcomeOf(guard, result, inputPath, outputPath, {106, 118, 120});
}

}  // namespace velmora
