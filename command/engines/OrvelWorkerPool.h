// Long-lived worker threads for work that fans out at every frame: starting
// threads per frame would cost more than an idle screen does.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class COrvelWorkerPool {
public:
    // The caller is worker 0; `workers` - 1 threads are started.
    explicit COrvelWorkerPool(std::size_t workers);
    ~COrvelWorkerPool();
    COrvelWorkerPool(const COrvelWorkerPool&) = delete;
    COrvelWorkerPool& operator=(const COrvelWorkerPool&) = delete;

    std::size_t GetWorkerCount() const { return m_vThreads.size() + 1; }

    // Runs job(0) here and job(1) .. job(workers - 1) on the threads, and
    // returns when all have returned. An exception of any of them is
    // rethrown here afterwards. One Run at a time.
    void Run(std::size_t workers, const std::function<void(std::size_t)>& job);

private:
    void Loop(std::size_t worker);

    std::vector<std::thread> m_vThreads;
    std::mutex m_mutex;
    std::condition_variable m_start;
    std::condition_variable m_done;
    const std::function<void(std::size_t)>* m_pJob = nullptr;
    std::size_t m_nActive = 0;       // threads taking part in the current run
    std::size_t m_nRunning = 0;      // of those, not finished yet
    std::uint64_t m_nGeneration = 0;
    std::exception_ptr m_error;
    bool m_bStop = false;
};
