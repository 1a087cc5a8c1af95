#include "conversion/BatchConverter.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "conversion/ErrorReport.h"
#include "conversion/FileRoutines.h"
#include "engine/AviToGif.h"

namespace velmora {

namespace {

const std::string kRunContext = ErrorContext("Form1", "PushButton2_Click");
const std::string kAviContext = ErrorContext("Form1", "ConvertAVIToGIF");

// The text after the last "." of the whole path, upper-cased (the whole path
// when it has no dot).
std::string ExtensionOf(const std::string& path) {
    const auto dot = path.find_last_of('.');
    std::string ext = dot == std::string::npos ? path : path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::toupper(c); });
    return ext;
}

// The output path, or when a result of this run already has that name, the
// first free "name (2).gif", "name (3).gif", ...: a run never overwrites its
// own results (two inputs of one name going to one folder).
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

RunSummary BatchConverter::Run() {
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
    std::set<std::string> written;  // the results of this run
    for (int32_t i = 1; i <= n; ++i) {
        std::string input, output, extension;
        EntryOutcome outcome = EntryOutcome::Failed("Unexpected error creating GIF file.");
        guard.Run(112, [&] { m_host.SetBusy(true); });
        guard.Run(114, [&] {
            input = m_host.EntryText(i);
            m_host.EntryStarted(i, input);
        });
        guard.Run(116, [&] { m_host.Progress().SetCaption("Processing: " + FileNameOf(input)); });
        guard.Run(118, pump);
        guard.Run(120, [&] { extension = ExtensionOf(input); });
        guard.Run(122, [&] {
            output = FreeOutputPath(
                DeriveOutputBase(input, m_host.OutputPlaceChoice(), ExpandHomeFolder(m_host.OutputFolderText())),
                written);
        });
        guard.Run(124, [&] {
            if (extension == "AVI") outcome = ConvertAVIToGIF(input, output);
            else if (extension == "SWF") outcome = ConvertSWFToGIF(input, output);
            else outcome = EntryOutcome::Skipped("not an AVI or SWF file");
        });
        if (outcome.kind == EntryOutcome::Kind::Converted) written.insert(output);
        Count(summary, outcome);
        guard.Run(124, [&] { m_host.EntryFinished(i, outcome); });
    }
    guard.Run(126, [&] { m_host.SetBusy(false); });
    guard.Run(128, [&] { m_host.Progress().ShowIdle(); });
    guard.Run(130, [&] { m_host.ShowMessage("Done."); });
    return summary;
}

EntryOutcome BatchConverter::Fail(ProcedureGuard& guard, int label, const char* message) {
    guard.Run(label, [&] { m_host.ShowMessage(message); });
    return EntryOutcome::Failed(message);
}

EntryOutcome BatchConverter::ConvertAVIToGIF(const std::string& inputPath, const std::string& outputPath) {
    ProcedureGuard guard(m_host, kAviContext);
    const EventPump pump = [this] { m_host.PumpEvents(); };
    guard.Run(102, [&] { GIF().Destroy(); });
    // Decoded, dithered, compressed and written frame by frame.
    StreamResult result = StreamResult::ReadFailed;
    guard.Run(104, [&] { result = ConvertAviToGif(inputPath, outputPath, m_options, &m_host.Progress(), pump); });
    if (result == StreamResult::ReadFailed) {
        EntryOutcome failed = Fail(guard, 106, "Unexpected error creating GIF file.");
        if (const std::string problem = InputProblem(inputPath); !problem.empty()) failed.reason = problem;
        return failed;
    }
    if (result == StreamResult::Converted) return EntryOutcome::Converted(outputPath);
    guard.Run(118, [&] { m_host.SetBusy(false); });
    return Fail(guard, 120, "Unexpected error saving GIF file.");
}

}  // namespace velmora
