#include "conversion/BatchConverter.h"

#include <algorithm>
#include <cctype>

#include "conversion/ErrorReport.h"
#include "conversion/FileRoutines.h"
#include "imaging/mDither8bpp.h"
#include "video/mAVIImp.h"

namespace velmora {

namespace {

constexpr const char* kRunContext = "in Quorvane2021/08/31.Form1.PushButton2_Click ";
constexpr const char* kAviContext = "in Quorvane2021/08/31.Form1.ConvertAVIToGIF ";

// The text after the last "." of the whole path, upper-cased (the whole path
// when it has no dot).
std::string ExtensionOf(const std::string& path) {
    const auto dot = path.find_last_of('.');
    std::string ext = dot == std::string::npos ? path : path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::toupper(c); });
    return ext;
}

}  // namespace

std::string DeriveOutputBase(const std::string& inputPath, bool option1, bool option2, const std::string& text1,
                             const std::string& previousBase) {
    const std::string name = StripExtension(FileNameOf(inputPath));
    if (option1) return CollapseBackslashes(text1 + "/" + name + ".");
    if (option2) {
        // A bare file name lies in the current folder, not in "/".
        const std::string folder = FolderOf(inputPath);
        return folder.empty() ? name + "." : CollapseBackslashes(folder + "/" + name + ".");
    }
    return previousBase;
}

cGIF& BatchConverter::GIF() {
    if (!m_cGIF) {
        m_cGIF = std::make_unique<cGIF>();
        m_cGIF->Destroy();
    }
    return *m_cGIF;
}

void BatchConverter::PushButton2_Click() {
    if (m_Converting) return;
    m_Converting = true;
    // An aborted run unwinds through here: the flag must not stay set.
    struct ClearFlag {
        bool& flag;
        ~ClearFlag() { flag = false; }
    } clearFlag{m_Converting};
    ProcedureGuard guard(m_host, kRunContext);
    const EventPump pump = [this] { m_host.PumpEvents(); };

    bool stop = false;
    guard.Run(100, pump);
    if (guard.Test(102, [&] { return m_host.EntryCount() == 0; })) {
        guard.Run(104, [&] { m_host.ShowMessage("No files added."); });
        stop = true;
    }
    if (!stop && guard.Test(106, [&] { return !(IsFolder(m_host.Text1Text()) || m_host.IsOption2Selected()); })) {
        guard.Run(108, [&] { m_host.ShowMessage("Folder does not exist. Please select another folder."); });
        stop = true;
    }
    if (!stop) {
        int32_t n = 0;
        guard.Run(110, [&] { n = m_host.EntryCount(); });
        std::string outputBase;  // kept from the previous entry when neither option is selected
        for (int32_t i = 1; i <= n; ++i) {
            std::string input, output, extension;
            guard.Run(112, [&] { m_host.SetBusy(true); });
            guard.Run(114, [&] { input = m_host.EntryText(i); });
            guard.Run(116, [&] { m_host.Progress().SetCaption("Processing: " + FileNameOf(input)); });
            guard.Run(118, pump);
            guard.Run(120, [&] { extension = ExtensionOf(input); });
            guard.Run(122, [&] {
                outputBase = DeriveOutputBase(input, m_host.IsOption1Selected(), m_host.IsOption2Selected(),
                                              m_host.Text1Text(), outputBase);
                output = outputBase + "gif";
            });
            guard.Run(124, [&] {
                if (extension == "AVI") ConvertAVIToGIF(input, output);
                else if (extension == "SWF") ConvertSWFToGIF(input, output);
            });
        }
        guard.Run(126, [&] { m_host.SetBusy(false); });
        guard.Run(128, [&] {
            m_host.Progress().SetValue(0);
            m_host.Progress().SetCaption("Progress Bar");
        });
        guard.Run(130, [&] { m_host.ShowMessage("Done."); });
    }
}

void BatchConverter::ConvertAVIToGIF(const std::string& inputPath, const std::string& outputPath) {
    ProcedureGuard guard(m_host, kAviContext);
    const EventPump pump = [this] { m_host.PumpEvents(); };
    guard.Run(100, [&] { SetDitherMethod(m_jobDitherMethod); });
    guard.Run(102, [&] { GIF().Destroy(); });
    bool imported = false;
    guard.Run(104, [&] { imported = ImportAVI(inputPath, GIF(), &m_host.Progress(), pump); });
    if (!imported) {
        guard.Run(106, [&] { m_host.ShowMessage("Unexpected error creating GIF file."); });
        return;
    }
    if (guard.Test(108, [&] { return GIF().FramesCount() == 0; })) {
        guard.Run(110, [&] { m_host.ShowMessage("Nothing to save"); });
        return;
    }
    guard.Run(112, pump);
    guard.Run(114, [&] { m_host.SetBusy(true); });
    bool saved = false;
    guard.Run(116, [&] { saved = GIF().Save(outputPath, &m_host.Progress(), pump); });
    if (saved) return;
    guard.Run(118, [&] { m_host.SetBusy(false); });
    guard.Run(120, [&] { m_host.ShowMessage("Unexpected error saving GIF file."); });
}

}  // namespace velmora
