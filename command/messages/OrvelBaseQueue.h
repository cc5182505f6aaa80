// A first-in first-out queue of shared items with exactly one worker thread
// that hands every item, in push order, to the owner's callback. Producers only
// append under the mutex; the worker takes one item at a time and runs the
// callback without the mutex, so a slow callback never holds up a producer.
//
// Owners either hold a queue or derive from it. An owner that derives from it
// must call Stop in its own destructor: by the time this destructor runs, the
// derived part that the callback uses is already gone.
//
// What waits, and which item comes next, is the store's business: the default
// keeps plain push order; COrvelFairStore (OrvelFairQueue.h) serves sources in
// turn with bounds per source. A store is used only under the queue's mutex and
// offers:
//   bool Add(const std::shared_ptr<T>&)  false: refused, nothing kept
//   bool Empty() const
//   std::shared_ptr<T> Take()            only when not empty
//   Dropped TakeAll()                    empties the store
//   Reports TakeReports()                what the store has to tell; its
//                                        Deliver() runs once the mutex is
//                                        released, so that no producer waits
//                                        on what the store writes
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/log/OrvelLogger.h"

// Plain push order, no bound.
template <typename T>
class COrvelFifoStore {
public:
    using Dropped = std::deque<std::shared_ptr<T>>;

    bool Add(const std::shared_ptr<T>& spItem)
    {
        m_items.push_back(spItem);
        return true;
    }
    bool Empty() const { return m_items.empty(); }
    std::shared_ptr<T> Take()
    {
        auto spItem = std::move(m_items.front());
        m_items.pop_front();
        return spItem;
    }
    Dropped TakeAll()
    {
        Dropped dropped;
        dropped.swap(m_items);
        return dropped;
    }
    struct Reports {
        void Deliver() const {}
    };
    Reports TakeReports() { return {}; }

private:
    std::deque<std::shared_ptr<T>> m_items;
};

template <typename T, typename Store = COrvelFifoStore<T>>
class COrvelBaseQueue {
public:
    using Callback = std::function<void(const std::shared_ptr<T>&)>;

    // Items pushed before Start wait for the worker.
    explicit COrvelBaseQueue(Callback fnCallback, Store store = Store())
        : m_store(std::move(store)), m_fnCallback(std::move(fnCallback))
    {
    }

    virtual ~COrvelBaseQueue() { Stop(); }

    COrvelBaseQueue(const COrvelBaseQueue&) = delete;
    COrvelBaseQueue& operator=(const COrvelBaseQueue&) = delete;

    // False while a worker thread is held. A stopped queue can be started again.
    bool Start()
    {
        try {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_worker.joinable())
                return false;
            auto spRun = std::make_shared<CWorkerRun>();
            // Made under the mutex: the worker cannot take an item (and its
            // callback cannot call Stop) before m_worker names the thread.
            m_worker = std::thread(&COrvelBaseQueue::WorkerLoop, this, spRun, m_spRun, m_fnCallback);
            m_spRun = std::move(spRun);
            m_bStopped = false;
            return true;
        } ORVEL_CATCH_ALL(false)
    }

    // Drops the queued items, lets a running callback finish and joins the
    // worker. Pushes are refused until the next Start.
    void Stop()
    {
        try {
            if (m_bStopped)
                return;
            std::thread worker;
            typename Store::Dropped dropped;
            typename Store::Reports reports;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_bStopped)
                    return;
                // Released after the mutex: an item's destructor may come back to this queue.
                dropped = m_store.TakeAll();
                reports = m_store.TakeReports();
                m_bBusy = false;
                m_bStopped = true;
                if (m_spRun)
                    m_spRun->bStop = true;
                worker = std::move(m_worker);
                m_wakeUp.notify_all();
            }
            DeliverReports(reports);
            if (!worker.joinable())
                return;
            if (worker.get_id() == std::this_thread::get_id()) {
                // Called from the callback, perhaps by the owner's destructor: joining
                // would wait for ourselves. The worker ends by itself once the callback
                // returns and touches nothing of this object on the way out.
                orvel::log::Write(orvel::log::Error,
                                  "COrvelBaseQueue::Stop - called on the queue's own worker thread, the thread is detached.");
                worker.detach();
                return;
            }
            worker.join();
        } ORVEL_CATCH_ALL()
    }

    // False, nothing kept, once the queue is stopped or when the store
    // refuses the item.
    bool Push(const std::shared_ptr<T>& spItem)
    {
        try {
            if (m_bStopped)
                return false;
            bool added = false;
            typename Store::Reports reports;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_bStopped)
                    return false;
                added = m_store.Add(spItem);
                reports = m_store.TakeReports();
                // Woken under the mutex: once the item is visible the worker may run a
                // callback that destroys this queue, so nothing of it is touched after
                // unlocking (the reports are the push's own).
                if (added)
                    m_wakeUp.notify_one();
            }
            DeliverReports(reports);
            return added;
        } ORVEL_CATCH_ALL(false)
    }

    // Nothing waits and the worker is not inside a callback (it may be on its
    // way back from one). For tests and owners that wait for the queue to
    // settle.
    bool IsIdle()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_store.Empty() && !m_bBusy;
    }

private:
    // One start of the worker. Shared by the thread and the queue, so that the
    // thread can learn it was stopped without touching the queue, which may be
    // gone by then.
    struct CWorkerRun {
        std::atomic<bool> bStop{false};
        std::atomic<bool> bFinished{false};
    };

    // Waits for an item or for the run to be stopped; false when stopped.
    bool WaitAndPop(const CWorkerRun& run, std::shared_ptr<T>& spItem)
    {
        typename Store::Reports reports;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // Back from the previous callback (or at the first wait).
            m_bBusy = false;
            m_wakeUp.wait(lock, [&] { return run.bStop || !m_store.Empty(); });
            if (run.bStop)
                return false;
            spItem = m_store.Take();
            reports = m_store.TakeReports();
            m_bBusy = true;
        }
        DeliverReports(reports);
        return true;
    }

    // The callback is the thread's own copy: the queue that holds the original
    // may be destroyed while the callback runs.
    void WorkerLoop(std::shared_ptr<CWorkerRun> spRun, std::shared_ptr<CWorkerRun> spPrevious, Callback fnCallback)
    {
        // A worker stopped from elsewhere (or from its own callback) may still be
        // in its callback; the new one starts only once it is out, so that
        // callbacks never overlap.
        if (spPrevious) {
            spPrevious->bFinished.wait(false);
            spPrevious.reset();
        }
        while (!spRun->bStop) {
            std::shared_ptr<T> spItem;
            if (!WaitAndPop(*spRun, spItem))
                break;
            if (fnCallback && !spRun->bStop)
                Deliver(fnCallback, spItem);
            // Released before the stop test: the last reference to the owner may go with it.
            spItem.reset();
        }
        spRun->bFinished = true;
        spRun->bFinished.notify_all();
    }

    // No exception may end the worker thread; the callback is meant to catch its own.
    static void Deliver(const Callback& fnCallback, const std::shared_ptr<T>& spItem)
    {
        try {
            fnCallback(spItem);
        } ORVEL_CATCH_ALL()
    }

    static void DeliverReports(const typename Store::Reports& reports)
    {
        try {
            reports.Deliver();
        } ORVEL_CATCH_ALL()
    }

    std::mutex m_mutex;
    std::atomic<bool> m_bStopped{false};
    std::thread m_worker;
    Store m_store;
    // An item has left the store and its callback may be running; changed
    // under m_mutex.
    bool m_bBusy = false;
    std::condition_variable m_wakeUp;
    const Callback m_fnCallback;
    std::shared_ptr<CWorkerRun> m_spRun;  // the latest run, stopped or not
};
