/*
 * Runs jobs one at a time on a single worker thread started in the constructor. Request fills a
 * single waiting slot, replacing any job not yet taken. The worker runs each job outside the lock
 * with m_working set. The destructor drops any waiting job and joins, blocking until the current
 * job returns.
 */
#include "app/BackgroundReader.h"

namespace velmora {

// m_thread is declared last, so the mutex, condition and flags are all constructed before Work can
// touch them.
BackgroundReader::BackgroundReader() : m_thread([this] { Work(); }) {}

BackgroundReader::~BackgroundReader() {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        m_waiting.reset();
    }
    m_wake.notify_all();
    m_thread.join();
}

void BackgroundReader::Request(std::function<void()> job) {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_waiting = std::move(job);
    }
    m_wake.notify_all();
}

bool BackgroundReader::Busy() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_working || m_waiting.has_value();
}

void BackgroundReader::Work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // The predicate guards against spurious wakeups. Stopping wins over a waiting job.
            m_wake.wait(lock, [&] { return m_stopping || m_waiting.has_value(); });
            if (m_stopping) return;
            job = std::move(*m_waiting);
            m_waiting.reset();
            m_working = true;
        }
        try {
            // The lock is released here, so Request and Busy stay responsive while a job runs.
            job();
        } catch (...) {
            // A job reports its own failures; nothing may end the thread.
        }
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_working = false;
    }
}

}  // namespace velmora
