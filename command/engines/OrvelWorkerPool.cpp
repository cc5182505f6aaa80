#include "command/engines/OrvelWorkerPool.h"

#include <algorithm>

COrvelWorkerPool::COrvelWorkerPool(std::size_t workers)
{
    try {
        for (std::size_t i = 1; i < workers; ++i)
            m_vThreads.emplace_back([this, i] { Loop(i); });
    }
    catch (...) {
        // Fewer threads than asked; the work is shared among those there are.
    }
}

COrvelWorkerPool::~COrvelWorkerPool()
{
    {
        std::lock_guard lock(m_mutex);
        m_bStop = true;
    }
    m_start.notify_all();
    for (auto& thread : m_vThreads)
        thread.join();
}

void COrvelWorkerPool::Run(std::size_t workers, const std::function<void(std::size_t)>& job)
{
    const std::size_t helpers = std::min(workers > 0 ? workers - 1 : 0, m_vThreads.size());
    if (helpers > 0) {
        {
            std::lock_guard lock(m_mutex);
            m_pJob = &job;
            m_nActive = helpers;
            m_nRunning = helpers;
            m_error = nullptr;
            ++m_nGeneration;
        }
        m_start.notify_all();
    }
    std::exception_ptr mine;
    try {
        job(0);
    }
    catch (...) {
        mine = std::current_exception();
    }
    if (helpers > 0) {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [this] { return m_nRunning == 0; });
        m_pJob = nullptr;
        if (!mine)
            mine = m_error;
    }
    if (mine)
        std::rethrow_exception(mine);
}

void COrvelWorkerPool::Loop(std::size_t worker)
{
    std::uint64_t seen = 0;
    for (;;) {
        const std::function<void(std::size_t)>* job = nullptr;
        {
            std::unique_lock lock(m_mutex);
            m_start.wait(lock, [&] { return m_bStop || m_nGeneration != seen; });
            if (m_bStop)
                return;
            seen = m_nGeneration;
            if (worker > m_nActive)
                continue;
            job = m_pJob;
        }
        std::exception_ptr error;
        try {
            (*job)(worker);
        }
        catch (...) {
            error = std::current_exception();
        }
        std::lock_guard lock(m_mutex);
        if (error && !m_error)
            m_error = error;
        if (--m_nRunning == 0)
            m_done.notify_one();
    }
}
