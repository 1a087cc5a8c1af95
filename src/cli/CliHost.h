// The command-line host of the conversion core: the file list comes from the
// arguments, messages go to standard error, and a progress line is drawn on
// a terminal.
#pragma once

#include <string>
#include <vector>

#include "conversion/ConversionHost.h"

namespace velmora {

struct CliOptions {
    std::vector<std::string> files;
    std::string outputFolder = ".";
    bool beside = false;
    std::string fps = "5";
    bool quiet = false;
    AviCompressionOptions aviCompression;
};

class CliHost : public ConversionHost, private ProgressBar {
public:
    explicit CliHost(CliOptions options);

    int32_t EntryCount() override { return static_cast<int32_t>(m_options.files.size()); }
    std::string EntryText(int32_t nEntry) override;
    OutputPlace OutputPlaceChoice() override {
        return m_options.beside ? OutputPlace::BesideInput : OutputPlace::ChosenFolder;
    }
    std::string OutputFolderText() override { return m_options.outputFolder; }
    std::string FramesPerSecondText() override { return m_options.fps; }
    ProgressBar& Progress() override { return *this; }
    void SetBusy(bool busy) override { m_busy = busy; }
    bool IsBusy() override { return m_busy; }
    void ShowMessage(const std::string& text, MessageIcon icon = MessageIcon::None) override;
    void ShowErrorReport(const std::string& text) override;
    std::string SupportAddress() override;
    bool ChooseAviCompression(AviCompressionOptions& options) override {
        options = m_options.aviCompression;
        return true;
    }
    void PumpEvents() override {}

    // True once an error report was shown.
    bool ReportedErrors() const { return m_reportedErrors; }

private:
    void SetCaption(const std::string& caption) override;
    void SetMax(int32_t value) override;
    void SetValue(int32_t value) override;
    void ShowIdle() override;
    std::string Caption() override { return m_caption; }
    int32_t Value() override { return m_value; }
    void DrawProgress();
    void ClearProgress();

    CliOptions m_options;
    bool m_busy = false;
    bool m_reportedErrors = false;
    bool m_showProgress = false;
    bool m_progressShown = false;
    std::string m_caption;
    int32_t m_max = 0;
    int32_t m_value = 0;
};

}  // namespace velmora
