// Push-to-callback throughput of COrvelBaseQueue against a plain mutex and
// condition-variable queue with one worker, both moving the same shared items.
// "ratio" is the queue's rate over the plain queue's rate (1 = as fast).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "command/messages/OrvelBaseQueue.h"

namespace {

struct Payload {
    int value = 0;
};
using Item = std::shared_ptr<Payload>;
using Callback = std::function<void(const Item&)>;

// The ceiling: the least a one-worker queue must do.
class CPlainQueue {
public:
    explicit CPlainQueue(Callback fnCallback) : m_fnCallback(std::move(fnCallback)), m_worker([this] { Run(); }) {}
    ~CPlainQueue()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bStop = true;
        }
        m_wakeUp.notify_one();
        m_worker.join();
    }
    bool Push(const Item& spItem)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_items.push_back(spItem);
        }
        m_wakeUp.notify_one();
        return true;
    }

private:
    void Run()
    {
        for (;;) {
            Item spItem;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wakeUp.wait(lock, [this] { return m_bStop || !m_items.empty(); });
                if (m_bStop)
                    return;
                spItem = std::move(m_items.front());
                m_items.pop_front();
            }
            m_fnCallback(spItem);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wakeUp;
    std::deque<Item> m_items;
    bool m_bStop = false;
    Callback m_fnCallback;
    std::thread m_worker;
};

constexpr int kBatch = 20000;

// Seconds to push the batch from `producers` threads until the last callback ran.
template <typename TQueue>
double TimeBatch(TQueue& queue, std::atomic<long>& delivered, const std::vector<Item>& items, int producers)
{
    const long target = delivered + static_cast<long>(items.size());
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back([&, p] {
            for (std::size_t i = p; i < items.size(); i += producers)
                queue.Push(items[i]);
        });
    for (auto& thread : threads)
        thread.join();
    while (delivered < target)
        std::this_thread::yield();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_QueuePushToCallback(benchmark::State& state)
{
    const int producers = static_cast<int>(state.range(0));
    std::vector<Item> items;
    for (int i = 0; i < kBatch; ++i)
        items.push_back(std::make_shared<Payload>(Payload{i}));

    std::atomic<long> ourDelivered{0}, plainDelivered{0};
    COrvelBaseQueue<Payload> queue([&](const Item& spItem) {
        benchmark::DoNotOptimize(spItem->value);
        ++ourDelivered;
    });
    queue.Start();
    CPlainQueue plain([&](const Item& spItem) {
        benchmark::DoNotOptimize(spItem->value);
        ++plainDelivered;
    });

    double ourSeconds = 0, plainSeconds = 0;
    for (auto _ : state) {
        const double ours = TimeBatch(queue, ourDelivered, items, producers);
        plainSeconds += TimeBatch(plain, plainDelivered, items, producers);
        ourSeconds += ours;
        state.SetIterationTime(ours);
    }
    queue.Stop();

    const double moved = static_cast<double>(state.iterations()) * kBatch;
    state.counters["items_per_s"] = moved / ourSeconds;
    state.counters["plain_items_per_s"] = moved / plainSeconds;
    state.counters["ratio"] = plainSeconds / ourSeconds;
}

BENCHMARK(BM_QueuePushToCallback)->Arg(1)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
