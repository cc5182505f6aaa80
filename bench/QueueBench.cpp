// Push-to-callback throughput of COrvelBaseQueue against a plain mutex and
// condition-variable queue with one worker, both moving the same shared items.
// "ratio" is the queue's rate over the plain queue's rate (1 = as fast).
//
// The fair store (the classroom queue's) against the same base queue in push
// order, both with an empty handler: "ratio" is its rate over the push-order
// queue's, with items from 1 and from 200 sources; and the latency of the
// other sources' frames while one source floods, in "empty-handler items":
// the latency times the push-order queue's rate (how many items an empty
// handler would have taken meanwhile). The flood comes from one source, or
// from one computer that opens a new source for each item (a reconnect
// storm: its sources share the computer's turn).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "command/messages/OrvelBaseQueue.h"
#include "command/messages/OrvelFairQueue.h"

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
template <typename TQueue, typename TItem>
double TimeBatch(TQueue& queue, std::atomic<long>& delivered, const std::vector<TItem>& items, int producers)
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

// ---------------------------------------------------------------------------
// The fair store

struct Sourced {
    std::uint32_t source = 0;
    COrvelFairPlacement::Rule rule = COrvelFairPlacement::eBounded;
    std::chrono::steady_clock::time_point pushed{};
    std::uint64_t group = COrvelFairPlacement::kOwnGroup;
};
using SourcedItem = std::shared_ptr<Sourced>;
using FairStore = COrvelFairStore<Sourced>;
using FairQueue = COrvelFairQueue<Sourced>;

FairStore MakeFairStore(std::size_t bound)
{
    return FairStore(
        [](const Sourced& item) { return COrvelFairPlacement{item.source, item.rule, 1, item.group}; }, {}, bound);
}

// Items per second of the push-order base queue with an empty handler.
double EmptyHandlerRate()
{
    static const double rate = [] {
        std::vector<SourcedItem> items;
        for (int i = 0; i < kBatch; ++i)
            items.push_back(std::make_shared<Sourced>());
        std::atomic<long> delivered{0};
        COrvelBaseQueue<Sourced> queue([&](const SourcedItem&) { ++delivered; });
        queue.Start();
        // Measured as the fair store is, over the same number of batches.
        double seconds = 0;
        for (int round = 0; round < 20; ++round)
            seconds += TimeBatch(queue, delivered, items, 1);
        queue.Stop();
        return 20 * kBatch / seconds;
    }();
    return rate;
}

void BM_FairQueueFromSources(benchmark::State& state)
{
    const int sources = static_cast<int>(state.range(0));
    std::vector<SourcedItem> items;
    for (int i = 0; i < kBatch; ++i)
        items.push_back(std::make_shared<Sourced>(Sourced{static_cast<std::uint32_t>(i % sources)}));
    std::atomic<long> delivered{0};
    FairQueue queue([&](const SourcedItem&) { ++delivered; }, MakeFairStore(kBatch));
    queue.Start();
    const double ceiling = EmptyHandlerRate();
    double seconds = 0;
    for (auto _ : state) {
        const double taken = TimeBatch(queue, delivered, items, 1);
        seconds += taken;
        state.SetIterationTime(taken);
    }
    queue.Stop();
    const double rate = static_cast<double>(state.iterations()) * kBatch / seconds;
    state.counters["items_per_s"] = rate;
    state.counters["empty_handler_items_per_s"] = ceiling;
    state.counters["ratio"] = rate / ceiling;
}

BENCHMARK(BM_FairQueueFromSources)->Arg(1)->Arg(200)->UseManualTime()->Unit(benchmark::kMillisecond);

// Source 0 pushes as fast as it can (beyond its bound it is refused), or with
// argument 1 one computer pushes each item from a source of its own; each of
// the 199 others pushes one replaceable frame at a time and waits for it.
void BM_FairQueueOthersLatencyWhileOneFloods(benchmark::State& state)
{
    const bool storm = state.range(0) == 1;
    constexpr int kOthers = 199;
    std::atomic<long> othersDone{0};
    std::atomic<double> latencySum{0};
    FairQueue queue(
        [&](const SourcedItem& item) {
            if (item->source == 0 || item->source >= 1000)
                return;
            const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - item->pushed;
            latencySum = latencySum + waited.count();
            ++othersDone;
        },
        MakeFairStore(FairStore::kDefaultBound));
    queue.Start();
    std::atomic<bool> flooding{true};
    std::thread flooder([&] {
        const auto item = std::make_shared<Sourced>(Sourced{0});
        for (std::uint32_t session = 0; flooding; ++session) {
            if (!storm) {
                queue.Push(item);
                continue;
            }
            Sourced own{1000 + session % 50000, COrvelFairPlacement::eReplace};
            own.group = 0;
            queue.Push(std::make_shared<Sourced>(own));
        }
    });
    const double ceiling = EmptyHandlerRate();
    long frames = 0;
    for (auto _ : state) {
        const long target = othersDone + kOthers;
        for (int other = 1; other <= kOthers; ++other)
            queue.Push(std::make_shared<Sourced>(
                Sourced{static_cast<std::uint32_t>(other), COrvelFairPlacement::eReplace, std::chrono::steady_clock::now()}));
        while (othersDone < target)
            std::this_thread::yield();
        frames += kOthers;
    }
    flooding = false;
    flooder.join();
    queue.Stop();
    const double latency = latencySum / static_cast<double>(std::max<long>(frames, 1));
    state.counters["others_latency_us"] = latency * 1e6;
    state.counters["others_latency_in_empty_handler_items"] = latency * ceiling;
}

BENCHMARK(BM_FairQueueOthersLatencyWhileOneFloods)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
