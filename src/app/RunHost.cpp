/*
 * Carries a run's host calls from the run's thread to the window's thread. WindowCalls keeps a
 * first-in, first-out queue of closures under its mutex and wakes the window through an eventfd,
 * or through a queued meta-call when no eventfd exists. RunHost answers entry texts and progress
 * reads from its own copies. It sends notifications through Post without waiting, and sends
 * questions through OnWindow, which blocks only the run until the window has answered.
 */
#include "app/RunHost.h"

#include <QMetaObject>
#include <QSocketNotifier>

#include <sys/eventfd.h>
#include <unistd.h>

#include <condition_variable>
#include <memory>
#include <type_traits>

#include "app/Form1.h"

namespace velmora {

WindowCalls::WindowCalls(Form1& window) : m_window(window) {
    m_wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wake < 0) return;
    m_woken = std::make_unique<QSocketNotifier>(m_wake, QSocketNotifier::Read);
    QObject::connect(m_woken.get(), &QSocketNotifier::activated, [this] {
        uint64_t count = 0;
        // The read resets the counter to zero, so many writes between two wakes bring one
        // activation, and one RunQueued drains them all. Without the read the notifier would keep
        // firing.
        [[maybe_unused]] const ssize_t read = ::read(m_wake, &count, sizeof count);
        RunQueued();
    });
}

// The notifier goes first, so it never watches a descriptor that has already been closed.
WindowCalls::~WindowCalls() {
    m_woken.reset();
    if (m_wake >= 0) ::close(m_wake);
}

void WindowCalls::Post(std::function<void()> call) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back(std::move(call));
    if (m_wake >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
    } else {
        // RunQueuedCalls is Q_INVOKABLE on Form1, so it can be reached by name.
        QMetaObject::invokeMethod(&m_window, "RunQueuedCalls", Qt::QueuedConnection);
    }
}

void WindowCalls::RunQueued() {
    // One at a time: a call may run an event loop of its own (a message
    // box), which takes the next ones in order.
    for (;;) {
        std::function<void()> call;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (m_calls.empty()) return;
            call = std::move(m_calls.front());
            m_calls.pop_front();
        }
        // The call runs after the lock is released, so it may Post further calls without
        // deadlocking on the mutex, and those calls run in this same loop.
        call();
    }
}

RunHost::RunHost(Form1& window, WindowCalls& calls, std::vector<RunEntry> entries, const std::atomic<bool>& stop,
                 bool keepGoing)
    : m_window(&window), m_calls(calls), m_entries(std::move(entries)), m_stop(stop), m_keepGoing(keepGoing) {}

// Call this only from the run's thread: on the window's thread the wait would never end, because
// that thread is the one that has to run f.
template <typename F>
auto RunHost::OnWindow(F f) -> decltype(f()) {
    using Result = decltype(f());
    struct Answer {
        std::mutex mutex;
        std::condition_variable done;
        bool answered = false;
        std::optional<std::conditional_t<std::is_void_v<Result>, bool, Result>> value;
        std::exception_ptr failure;  // thrown on the window's thread, rethrown on the run's
    };
    // The answer is shared, so it outlives whichever side finishes last. A void result keeps a
    // placeholder bool, and an exception thrown by f is caught there and rethrown here.
    auto answer = std::make_shared<Answer>();
    m_calls.Post([answer, f] {
        std::optional<std::conditional_t<std::is_void_v<Result>, bool, Result>> value;
        std::exception_ptr failure;
        try {
            if constexpr (std::is_void_v<Result>) {
                f();
            } else {
                value = f();
            }
        } catch (...) {
            failure = std::current_exception();
        }
        const std::lock_guard<std::mutex> lock(answer->mutex);
        answer->value = std::move(value);
        answer->failure = failure;
        answer->answered = true;
        answer->done.notify_one();
    });
    std::unique_lock<std::mutex> lock(answer->mutex);
    // The predicate covers a notify that comes before the wait starts, and it also covers spurious
    // wakeups.
    answer->done.wait(lock, [&] { return answer->answered; });
    if (answer->failure) std::rethrow_exception(answer->failure);
    if constexpr (!std::is_void_v<Result>) return std::move(*answer->value);
}

template <typename F>
void RunHost::Post(F f) {
    m_calls.Post(std::move(f));
}

int32_t RunHost::EntryCount() { return static_cast<int32_t>(m_entries.size()); }

// Entries are numbered from 1. at() throws on 0 or on a number past the count.
std::string RunHost::EntryText(int32_t nEntry) { return m_entries.at(static_cast<size_t>(nEntry) - 1).path; }

OutputPlace RunHost::OutputPlaceChoice() {
    return OnWindow([w = m_window] { return w->OutputPlaceChoice(); });
}

std::string RunHost::OutputFolderText() {
    return OnWindow([w = m_window] { return w->OutputFolderText(); });
}

std::string RunHost::FramesPerSecondText() {
    return OnWindow([w = m_window] { return w->FramesPerSecondText(); });
}

ConversionOptions RunHost::GifOptions() {
    ConversionOptions options = OnWindow([w = m_window] { return w->GifOptions(); });
    // The part of the entry being converted.
    if (m_entry >= 1 && static_cast<size_t>(m_entry) <= m_entries.size()) {
        options.start = m_entries[static_cast<size_t>(m_entry) - 1].start;
        options.duration = m_entries[static_cast<size_t>(m_entry) - 1].duration;
    }
    return options;
}

std::string RunHost::SupportAddress() {
    return OnWindow([w = m_window] { return w->SupportAddress(); });
}

void RunHost::SetBusy(bool busy) {
    m_busy = busy;
    Post([w = m_window, busy] { w->SetBusy(busy); });
}

void RunHost::ShowMessage(const std::string& text, MessageIcon icon) {
    const int32_t entry = m_entry;
    // When keepGoing is set during an entry, the text becomes the entry's note and the run does
    // not wait. Otherwise, including between entries, the run waits until the box is dismissed.
    if (m_keepGoing && entry > 0) {
        Post([w = m_window, entry, text] { w->NoteForEntry(entry, text); });
        return;
    }
    OnWindow([w = m_window, text, icon] { w->ShowMessage(text, icon); });
}

void RunHost::ShowErrorReport(const std::string& text) {
    const int32_t entry = m_entry;
    if (m_keepGoing && entry > 0) {
        Post([w = m_window, entry, text] { w->NoteForEntry(entry, text); });
        return;
    }
    OnWindow([w = m_window, text] { w->ShowErrorReport(text); });
}

bool RunHost::ChooseAviCompression(AviCompressionOptions& options) {
    // Once "every movie" has been chosen, later movies of this run skip the dialog.
    if (m_everyMovie) {
        options = *m_everyMovie;
        return true;
    }
    struct Answer {
        bool chosen = false, everyMovie = false;
        AviCompressionOptions options;
    };
    const Answer answer = OnWindow([w = m_window] {
        Answer a;
        a.chosen = w->ChooseAviCompressionForRun(a.options, a.everyMovie);
        return a;
    });
    if (!answer.chosen) return false;
    options = answer.options;
    if (answer.everyMovie) m_everyMovie = answer.options;
    return true;
}

void RunHost::PumpEvents() {
    // This is the only place the stop flag is checked. The throw unwinds out of the conversion, so
    // a stop takes effect at the next pump.
    if (m_stop) throw ConversionAborted{};
}

void RunHost::EntryStarted(int32_t nEntry, const std::string&) {
    m_entry = nEntry;
    Post([w = m_window, nEntry] { w->EntryIsConverting(nEntry); });
}

void RunHost::EntryNamed(int32_t nEntry, const std::string& outputPath, bool replacing) {
    Post([w = m_window, nEntry, outputPath, replacing] { w->EntryIsNamed(nEntry, outputPath, replacing); });
}

void RunHost::EntryFinished(int32_t nEntry, const EntryOutcome& outcome) {
    // With m_entry reset, later messages go to boxes and progress is no longer credited to the
    // finished entry.
    m_entry = 0;
    Post([w = m_window, nEntry, outcome] { w->EntryHasFinished(nEntry, outcome); });
}

void RunHost::SetCaption(const std::string& caption) {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_caption = caption;
    }
    Post([w = m_window, caption] { w->Progress().SetCaption(caption); });
}

void RunHost::SetMax(int32_t value) {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_max = value;
    }
    Post([w = m_window, value] { w->Progress().SetMax(value); });
}

void RunHost::SetValue(int32_t value) {
    int32_t max = 0;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_value = value;
        // max is read under the same lock as value, so the percent is worked out from a matching
        // pair.
        max = m_max;
    }
    const int32_t entry = m_entry;
    Post([w = m_window, value, max, entry] {
        w->Progress().SetValue(value);
        // Example: value 30 of max 120 gives 25 percent, and 150 of 120 is clamped to 100. A max
        // of 0 is skipped, which avoids dividing by zero.
        if (entry > 0 && max > 0 && value > 0) w->EntryProgress(entry, 100 * std::min(value, max) / max);
    });
}

// Answered from the run's own copy, with no trip to the window.
std::string RunHost::Caption() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_caption;
}

int32_t RunHost::Value() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_value;
}

void RunHost::ShowIdle() {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_value = 0;
        m_caption = kIdleCaption;
    }
    Post([w = m_window] { w->Progress().ShowIdle(); });
}

}  // namespace velmora
