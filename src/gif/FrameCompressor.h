// Compresses frames' index images on worker threads while the caller goes on,
// and hands the image data back in the order the frames were given, so that
// a writer can append them as they come. Each worker has its own LZW encoder.
// A frame's job may do more than compress (draw and dither it first): it runs
// on a worker, which it is told, so that it can use that worker's own tools.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora {

class cDIB;
class GifLzwEncoder;

class FrameCompressor {
public:
    // workers 0: one per core. Fewer when threads cannot be made; with none
    // at all, each job runs on the caller as it is submitted.
    explicit FrameCompressor(unsigned workers = 0);
    // Stops the workers; frames not yet compressed are dropped.
    ~FrameCompressor();
    FrameCompressor(const FrameCompressor&) = delete;
    FrameCompressor& operator=(const FrameCompressor&) = delete;

    // Queues an index image for compression with initial code width initBits
    // (the LZW minimum code size plus one); returns at once.
    void Submit(std::shared_ptr<const cDIB> image, int initBits, bool interlaced);
    // Queues a job that makes a frame's image data on worker `worker` (0 ..
    // Workers() - 1) with that worker's encoder.
    using Job = std::function<std::vector<uint8_t>(unsigned worker, GifLzwEncoder& encoder)>;
    void Submit(Job job);
    // Frames submitted and not yet taken.
    size_t Pending() const;
    // The data sub-blocks of the oldest frame not yet taken, waiting until it
    // is compressed; rethrows a failure of its compression (out of memory).
    std::vector<uint8_t> TakeOldest();

    // The workers: the threads that could be made, or the caller alone.
    unsigned Workers() const { return std::max(1u, static_cast<unsigned>(m_threads.size())); }

private:
    struct Task {
        Job job;
        bool started = false;
        bool done = false;
        std::vector<uint8_t> data;
        std::exception_ptr failure;
    };
    void Work(unsigned worker);
    static void Run(Task& task, unsigned worker, GifLzwEncoder& encoder);

    mutable std::mutex m_mutex;
    std::condition_variable m_work;  // a job is waiting, or the workers must stop
    std::condition_variable m_done;  // a job is finished
    std::deque<std::shared_ptr<Task>> m_tasks;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
    std::unique_ptr<GifLzwEncoder> m_callerEncoder;  // when no thread could be made
};

}  // namespace velmora
