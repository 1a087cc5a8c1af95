// Workers that run jobs while the caller goes on, and hand the results back
// in the order the jobs were given, so that a writer can append them as they
// come. Each worker has tools of its own (an encoder, a drawer), made when it
// takes its first job; a job runs with the tools of the worker that takes it.
// Workers run at a lower priority than the thread that made the pool.
//
// A thread that cannot be made (a process's limit on threads or on address
// space) leaves fewer workers; with none at all, each job runs on the caller
// as it is submitted. Dropping the pool stops its workers; jobs not yet done
// are dropped with it.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace velmora {

// Lowers the calling thread's scheduling priority (each worker calls it
// first): see the .cpp.
void WorkAtLowerPriority();

template <typename Result, typename Tools>
class OrderedPool {
public:
    using Job = std::function<Result(Tools&)>;
    using ToolMaker = std::function<std::unique_ptr<Tools>()>;

    // workers 0: one per core.
    OrderedPool(unsigned workers, ToolMaker makeTools) : m_makeTools(std::move(makeTools)) {
        if (workers == 0) workers = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < workers; ++i) {
            try {
                m_threads.emplace_back([this] { Work(); });
            } catch (...) {
                break;
            }
        }
    }
    ~OrderedPool() {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_work.notify_all();
        for (std::thread& t : m_threads) t.join();
    }
    OrderedPool(const OrderedPool&) = delete;
    OrderedPool& operator=(const OrderedPool&) = delete;

    // The workers: the threads that could be made, or the caller alone.
    unsigned Workers() const { return std::max(1u, static_cast<unsigned>(m_threads.size())); }

    // Queues a job; returns at once (or when it is done, without workers).
    void Submit(Job job) {
        auto task = std::make_shared<Task>();
        task->job = std::move(job);
        if (m_threads.empty()) {
            Run(*task, m_callerTools);
            task->done = true;
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_tasks.push_back(std::move(task));
            return;
        }
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_tasks.push_back(std::move(task));
        }
        m_work.notify_one();
    }

    // Jobs submitted and not yet taken.
    size_t Pending() const {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_tasks.size();
    }

    // The result of the oldest job not yet taken, waiting until it is done;
    // rethrows what the job threw.
    Result TakeOldest() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock, [&] { return !m_tasks.empty() && m_tasks.front()->done; });
        const std::shared_ptr<Task> task = std::move(m_tasks.front());
        m_tasks.pop_front();
        lock.unlock();
        if (task->failure) std::rethrow_exception(task->failure);
        return std::move(*task->result);
    }

private:
    struct Task {
        Job job;
        bool started = false;
        bool done = false;
        std::optional<Result> result;
        std::exception_ptr failure;
    };

    // Runs a task with a worker's tools, making them first when it has none.
    void Run(Task& task, std::unique_ptr<Tools>& tools) {
        try {
            if (!tools) tools = m_makeTools();
            task.result.emplace(task.job(*tools));
        } catch (...) {
            task.failure = std::current_exception();
        }
        task.job = nullptr;  // what the job holds (its picture, its image) is no longer needed
    }

    void Work() {
        WorkAtLowerPriority();
        std::unique_ptr<Tools> tools;
        for (;;) {
            std::shared_ptr<Task> task;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                const auto waiting = [](const auto& t) { return !t->started; };
                m_work.wait(lock, [&] { return m_stopping || std::any_of(m_tasks.begin(), m_tasks.end(), waiting); });
                if (m_stopping) return;
                task = *std::find_if(m_tasks.begin(), m_tasks.end(), waiting);
                task->started = true;
            }
            Run(*task, tools);
            {
                const std::lock_guard<std::mutex> lock(m_mutex);
                task->done = true;
            }
            m_done.notify_all();
        }
    }

    ToolMaker m_makeTools;
    mutable std::mutex m_mutex;
    std::condition_variable m_work;  // a job is waiting, or the workers must stop
    std::condition_variable m_done;  // a job is finished
    std::deque<std::shared_ptr<Task>> m_tasks;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
    std::unique_ptr<Tools> m_callerTools;  // the caller's, when no thread could be made
};

}  // namespace velmora
