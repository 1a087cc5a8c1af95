/*
 * Runs frame jobs on worker threads, each with its own LZW encoder, and hands results back in
 * submission order. Submit appends a shared Task to m_tasks under m_mutex and wakes one worker. A
 * worker claims the first task not yet started, runs it outside the lock, marks it done and wakes
 * TakeOldest. TakeOldest waits only on the front task, so results leave in order even when later
 * tasks finish first. With no threads, Submit runs each job at once with the caller's encoder.
 */
#include "gif/FrameCompressor.h"

#include <algorithm>

#include "gif/GifLzwEncoder.h"
#include "imaging/cDIB.h"

namespace velmora {

FrameCompressor::FrameCompressor(unsigned workers) {
    // hardware_concurrency may report 0 when it cannot tell, so at least one worker is asked for.
    if (workers == 0) workers = std::max(1u, std::thread::hardware_concurrency());
    // A thread that cannot be made (a process's limit on threads or on
    // address space) leaves fewer workers; with none, jobs run on the caller.
    for (unsigned i = 0; i < workers; ++i) {
        try {
            m_threads.emplace_back([this, i] { Work(i); });
        } catch (...) {
            break;
        }
    }
    // Submit checks this encoder to choose between running the job at once and queueing it.
    if (m_threads.empty()) m_callerEncoder = std::make_unique<GifLzwEncoder>();
}

FrameCompressor::~FrameCompressor() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_work.notify_all();
    for (std::thread& t : m_threads) t.join();
}

void FrameCompressor::Submit(std::shared_ptr<const cDIB> image, int initBits, bool interlaced) {
    Submit([image = std::move(image), initBits, interlaced](unsigned, GifLzwEncoder& encoder) {
        std::vector<uint8_t> data;
        encoder.EncodeFrame(data, *image, initBits, interlaced);
        return data;
    });
}

void FrameCompressor::Submit(Job job) {
    auto task = std::make_shared<Task>();
    task->job = std::move(job);
    if (m_callerEncoder) {
        // The task is queued already done, so TakeOldest takes it without waiting and no worker is
        // woken.
        Run(*task, 0, *m_callerEncoder);
        task->done = true;
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_tasks.push_back(std::move(task));
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_work.notify_one();
}

size_t FrameCompressor::Pending() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tasks.size();
}

std::vector<uint8_t> FrameCompressor::TakeOldest() {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Only the front task is waited on: a later task that is done stays queued until every task
    // before it is taken.
    m_done.wait(lock, [&] { return !m_tasks.empty() && m_tasks.front()->done; });
    const std::shared_ptr<Task> task = std::move(m_tasks.front());
    m_tasks.pop_front();
    lock.unlock();
    // The task is popped before rethrowing, so the next TakeOldest moves on to the following
    // frame.
    if (task->failure) std::rethrow_exception(task->failure);
    return std::move(task->data);
}

void FrameCompressor::Run(Task& task, unsigned worker, GifLzwEncoder& encoder) {
    try {
        task.data = task.job(worker, encoder);
    } catch (...) {
        task.failure = std::current_exception();
    }
    task.job = nullptr;  // what the job holds (its picture, its image) is no longer needed
}

void FrameCompressor::Work(unsigned worker) {
    GifLzwEncoder encoder;
    for (;;) {
        std::shared_ptr<Task> task;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            const auto waiting = [](const auto& t) { return !t->started; };
            m_work.wait(lock, [&] { return m_stopping || std::any_of(m_tasks.begin(), m_tasks.end(), waiting); });
            // Stopping is checked before the queue, so workers leave even with tasks waiting;
            // those are dropped.
            if (m_stopping) return;
            // The first unstarted task is the oldest, and claiming it under the lock keeps two
            // workers from running the same task.
            task = *std::find_if(m_tasks.begin(), m_tasks.end(), waiting);
            task->started = true;
        }
        Run(*task, worker, encoder);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Set under the lock because TakeOldest reads it in its wait predicate.
            task->done = true;
        }
        m_done.notify_all();
    }
}

}  // namespace velmora
