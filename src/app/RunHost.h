// The host of a conversion run that works on its own thread: every call that
// needs the window is carried to the window's thread, and a question (a
// message box, the compression dialog) blocks only the run until it is
// answered. The event pump becomes the point where the run checks whether
// it was asked to stop.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "conversion/ConversionHost.h"

class QSocketNotifier;

namespace velmora {

class Form1;

// Calls from a run's thread for the window's thread, in the order they were
// made. The calls pass under a mutex of our own, and the window's event loop
// is woken through an event counter it watches: the other threads never touch
// the toolkit's event queue, whose locks a thread checker cannot see.
class WindowCalls {
public:
    // Made on the window's thread.
    explicit WindowCalls(Form1& window);
    ~WindowCalls();
    WindowCalls(const WindowCalls&) = delete;
    WindowCalls& operator=(const WindowCalls&) = delete;
    // Queues a call and wakes the window's event loop; returns at once.
    void Post(std::function<void()> call);
    // Runs the queued calls, on the window's thread.
    void RunQueued();

private:
    Form1& m_window;
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_calls;
    int m_wake = -1;  // an eventfd; without one, a queued call of the toolkit wakes the window
    std::unique_ptr<QSocketNotifier> m_woken;
};

// An entry of a run: its path and the part of it to convert (seconds; a
// negative duration: to the end).
struct RunEntry {
    std::string path;
    double start = 0;
    double duration = -1;
};

class RunHost : public ConversionHost, private ProgressBar {
public:
    // stop: set by the window to end the run at the next pump. keepGoing:
    // messages and error reports go to the entry's status instead of boxes.
    // entries: what the run converts, as the window's list held them.
    RunHost(Form1& window, WindowCalls& calls, std::vector<RunEntry> entries, const std::atomic<bool>& stop,
            bool keepGoing);

    int32_t EntryCount() override;
    std::string EntryText(int32_t nEntry) override;
    OutputPlace OutputPlaceChoice() override;
    std::string OutputFolderText() override;
    std::string FramesPerSecondText() override;
    ConversionOptions GifOptions() override;
    ProgressBar& Progress() override { return *this; }
    void SetBusy(bool busy) override;
    bool IsBusy() override { return m_busy; }
    void ShowMessage(const std::string& text, MessageIcon icon = MessageIcon::None) override;
    void ShowErrorReport(const std::string& text) override;
    std::string SupportAddress() override;
    bool ChooseAviCompression(AviCompressionOptions& options) override;
    void PumpEvents() override;
    void EntryStarted(int32_t nEntry, const std::string& inputPath) override;
    void EntryNamed(int32_t nEntry, const std::string& outputPath, bool replacing) override;
    void EntryFinished(int32_t nEntry, const EntryOutcome& outcome) override;

private:
    void SetCaption(const std::string& caption) override;
    void SetMax(int32_t value) override;
    void SetValue(int32_t value) override;
    std::string Caption() override;
    int32_t Value() override;
    void ShowIdle() override;

    // Runs f on the window's thread and waits for its result.
    template <typename F>
    auto OnWindow(F f) -> decltype(f());
    // Runs f on the window's thread without waiting.
    template <typename F>
    void Post(F f);

    Form1* m_window;  // outlives the run: the window waits for it before it goes
    WindowCalls& m_calls;
    const std::vector<RunEntry> m_entries;
    const std::atomic<bool>& m_stop;
    const bool m_keepGoing;
    std::mutex m_mutex;
    std::string m_caption;
    int32_t m_max = 0, m_value = 0;
    int32_t m_entry = 0;  // the entry being converted
    bool m_busy = false;
    // The compression chosen for every movie of this run, once it is.
    std::optional<AviCompressionOptions> m_everyMovie;
};

}  // namespace velmora
