// Work the window hands to a thread of its own so that it stays live:
// reading an entry's details, converting a preview. One job at a time; a new
// request replaces one that has not started. Dropping the reader waits for
// the job under way.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace velmora {

class BackgroundReader {
public:
    BackgroundReader();
    ~BackgroundReader();
    BackgroundReader(const BackgroundReader&) = delete;
    BackgroundReader& operator=(const BackgroundReader&) = delete;

    // Runs job on the reader's thread after the one under way, in place of
    // any job still waiting.
    void Request(std::function<void()> job);
    // Whether a job is waiting or under way.
    bool Busy() const;

private:
    void Work();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<std::function<void()>> m_waiting;
    bool m_working = false;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace velmora
