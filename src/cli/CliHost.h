// The command-line host of the conversion core: the file list comes from the
// arguments, messages go to standard error as whole lines that name their
// file, and a progress line is drawn on a terminal. With several inputs
// converting at once the host takes calls from their threads; the progress
// line then counts finished files.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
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
    unsigned jobs = 1;  // inputs converted at once
    ConversionOptions gif;
    AviCompressionOptions aviCompression;
};

// Control characters (C0, DEL and C1) in text bound for a terminal, shown
// as \xNN so that a file name cannot move the cursor or retitle the window.
std::string EscapeForTerminal(const std::string& text);

class CliHost : public ConversionHost, private ProgressBar {
public:
    // stopSignal: set by a signal handler to the signal's number; the event
    // pump then ends the run (ConversionAborted), which removes what the run
    // has made so far.
    CliHost(CliOptions options, const std::atomic<int>* stopSignal = nullptr);

    int32_t EntryCount() override { return static_cast<int32_t>(m_options.files.size()); }
    std::string EntryText(int32_t nEntry) override;
    OutputPlace OutputPlaceChoice() override {
        return m_options.beside ? OutputPlace::BesideInput : OutputPlace::ChosenFolder;
    }
    std::string OutputFolderText() override { return m_options.outputFolder; }
    std::string FramesPerSecondText() override { return m_options.fps; }
    ConversionOptions GifOptions() override { return m_options.gif; }
    ProgressBar& Progress() override { return *this; }
    void SetBusy(bool busy) override { m_busy = busy; }  // by several conversions at once
    bool IsBusy() override { return m_busy; }
    void ShowMessage(const std::string& text, MessageIcon icon = MessageIcon::None) override;
    void ShowErrorReport(const std::string& text) override;
    std::string SupportAddress() override;
    bool ChooseAviCompression(AviCompressionOptions& options) override {
        options = m_options.aviCompression;
        return true;
    }
    void PumpEvents() override;
    void EntryStarted(int32_t nEntry, const std::string& inputPath) override;
    void EntryFinished(int32_t nEntry, const EntryOutcome& outcome) override;

    unsigned Jobs() const { return m_options.jobs; }

    // An entry being converted: what was said of it.
    struct EntryState {
        std::vector<std::string> said;
    };
    // True once an error report was shown.
    bool ReportedErrors() const { return m_reportedErrors; }

private:
    void SetCaption(const std::string& caption) override;
    void SetMax(int32_t value) override;
    void SetValue(int32_t value) override;
    void ShowIdle() override;
    std::string Caption() override {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_caption;
    }
    int32_t Value() override {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_value;
    }
    void DrawProgress();
    void ClearProgress();
    // Writes one whole line to standard error, escaped on a terminal.
    void PrintLine(const std::string& line);

    CliOptions m_options;
    const std::atomic<int>* m_stopSignal;
    // Several conversions at once share one line: it counts finished files.
    bool m_severalAtOnce = false;
    std::mutex m_mutex;  // one line at a time; the progress state
    std::atomic<bool> m_busy = false;
    std::atomic<bool> m_reportedErrors = false;
    std::map<int32_t, EntryState> m_entries;  // being converted, by number
    int32_t m_finished = 0;  // entries done, when several convert at once
    bool m_showProgress = false;
    bool m_progressShown = false;
    bool m_terminal = false;
    std::string m_caption;
    int32_t m_max = 0;
    int32_t m_value = 0;
};

}  // namespace velmora
