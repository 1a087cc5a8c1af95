#include "gif/FrameCompressor.h"

#include <algorithm>

#include "gif/GifLzwEncoder.h"
#include "imaging/cDIB.h"

namespace velmora {

FrameCompressor::FrameCompressor(unsigned workers) {
    if (workers == 0) workers = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < workers; ++i) m_threads.emplace_back([this] { Work(); });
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
    auto job = std::make_shared<Job>();
    job->image = std::move(image);
    job->initBits = initBits;
    job->interlaced = interlaced;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_work.notify_one();
}

size_t FrameCompressor::Pending() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_jobs.size();
}

std::vector<uint8_t> FrameCompressor::TakeOldest() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [&] { return !m_jobs.empty() && m_jobs.front()->done; });
    const std::shared_ptr<Job> job = std::move(m_jobs.front());
    m_jobs.pop_front();
    lock.unlock();
    if (job->failure) std::rethrow_exception(job->failure);
    return std::move(job->data);
}

void FrameCompressor::Work() {
    GifLzwEncoder encoder;
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_work.wait(lock, [&] {
                return m_stopping || std::any_of(m_jobs.begin(), m_jobs.end(), [](const auto& j) { return !j->started; });
            });
            if (m_stopping) return;
            job = *std::find_if(m_jobs.begin(), m_jobs.end(), [](const auto& j) { return !j->started; });
            job->started = true;
        }
        try {
            encoder.EncodeFrame(job->data, *job->image, job->initBits, job->interlaced);
        } catch (...) {
            job->failure = std::current_exception();
        }
        job->image.reset();  // the index image is no longer needed
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            job->done = true;
        }
        m_done.notify_all();
    }
}

}  // namespace velmora
