#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

#include "imaging/OrderedPool.h"

namespace velmora {
namespace {

// A worker's tools: which worker made them.
struct Tools {
    int id = 0;
};

OrderedPool<int, Tools>::ToolMaker Counting(std::atomic<int>& made) {
    return [&made] {
        auto tools = std::make_unique<Tools>();
        tools->id = ++made;
        return tools;
    };
}

TEST(OrderedPool, ResultsComeInTheOrderGivenWhoeverFinishesFirst) {
    for (const unsigned workers : {1u, 3u}) {
        std::atomic<int> made = 0;
        OrderedPool<int, Tools> pool(workers, Counting(made));
        for (int i = 0; i < 20; ++i) {
            pool.Submit([i](Tools&) {
                // Early jobs take longest.
                std::this_thread::sleep_for(std::chrono::milliseconds(20 - i));
                return i * i;
            });
        }
        EXPECT_EQ(pool.Pending(), 20u);
        for (int i = 0; i < 20; ++i) EXPECT_EQ(pool.TakeOldest(), i * i) << workers;
        EXPECT_EQ(pool.Pending(), 0u);
        EXPECT_LE(made.load(), static_cast<int>(workers));  // tools are made once per worker
    }
}

// The thread that feeds the pool must keep its core when the workers
// outnumber the cores: workers run at a lower priority (a higher nice value).
TEST(OrderedPool, WorkersYieldToTheThreadThatFeedsThem) {
    const auto nice = [] { return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); };
    const int caller = nice();
    if (caller >= 19) GTEST_SKIP() << "the tests run at the lowest priority already";
    std::atomic<int> made = 0;
    OrderedPool<int, Tools> pool(2, Counting(made));
    for (int i = 0; i < 4; ++i) pool.Submit([&nice](Tools&) { return nice(); });
    for (int i = 0; i < 4; ++i) EXPECT_GT(pool.TakeOldest(), caller);
    EXPECT_EQ(nice(), caller);  // the caller's own is untouched
}

TEST(OrderedPool, AFailedJobFailsItsOwnTakeOnly) {
    std::atomic<int> made = 0;
    OrderedPool<int, Tools> pool(2, Counting(made));
    pool.Submit([](Tools&) { return 1; });
    pool.Submit([](Tools&) -> int { throw std::runtime_error("no"); });
    pool.Submit([](Tools&) { return 3; });
    EXPECT_EQ(pool.TakeOldest(), 1);
    EXPECT_THROW(pool.TakeOldest(), std::runtime_error);
    EXPECT_EQ(pool.TakeOldest(), 3);
}

TEST(OrderedPool, ToolsThatCannotBeMadeFailTheJobs) {
    OrderedPool<int, Tools> pool(1, []() -> std::unique_ptr<Tools> { throw std::bad_alloc(); });
    pool.Submit([](Tools&) { return 1; });
    EXPECT_THROW(pool.TakeOldest(), std::bad_alloc);
}

TEST(OrderedPool, DroppedWithJobsWaitingItStops) {
    std::atomic<int> made = 0, ran = 0;
    {
        OrderedPool<int, Tools> pool(1, Counting(made));
        for (int i = 0; i < 50; ++i) {
            pool.Submit([&ran](Tools&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                return ++ran;
            });
        }
    }
    EXPECT_LT(ran.load(), 50);  // the jobs not started were dropped
}

}  // namespace
}  // namespace velmora
