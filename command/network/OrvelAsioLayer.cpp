#include "command/network/OrvelAsioLayer.h"

#include <algorithm>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "platform/log/OrvelLogger.h"

namespace {

// The layer whose worker the calling thread is, if any.
thread_local const COrvelAsioLayer* t_pWorkerOf = nullptr;

}  // namespace

struct COrvelAsioLayer::WorkGuard {
    explicit WorkGuard(boost::asio::io_context& io) : guard(boost::asio::make_work_guard(io)) {}
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard;
};

COrvelAsioLayer::COrvelAsioLayer() : m_spIoService(std::make_unique<boost::asio::io_context>())
{
    // Stopped as a Stop leaves it, so that the first start restarts it.
    m_spIoService->stop();
}

COrvelAsioLayer::~COrvelAsioLayer()
{
    // Every worker ever started is gone before the io_context: one still
    // returning from its handler may free a socket or a timer, and that
    // reaches into the context's services. A handler that restarts the layer
    // meanwhile only makes another round.
    const bool onWorker = t_pWorkerOf == this;
    while (StopAndJoin(!onWorker)) {
        std::lock_guard lock(m_mutex);
        if (m_vecThreads.empty() && (onWorker || m_vecLeftWorkers.empty()))
            break;
    }
    // Left only when the process ends from inside a handler: a worker that
    // stopped the layer earlier may be joining this very thread.
    for (auto& thread : m_vecLeftWorkers) {
        if (thread->joinable())
            thread->detach();
    }
    m_vecThreads.clear();
    m_spWork.reset();
}

bool COrvelAsioLayer::Start()
{
    try {
        std::lock_guard lock(m_mutex);
        StartLocked();
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelAsioLayer::StartLocked()
{
    if (!m_spIoService->stopped())
        return;
    // A worker of the stopped run asking from its handler stays counted:
    // it is still inside the service until that handler is back.
    if (m_vecRetiredInService.empty())
        Restart();
    else
        m_bRestartPending = true;
}

bool COrvelAsioLayer::AddUser()
{
    try {
        std::lock_guard lock(m_mutex);
        // Also when others use it: a layer stopped from outside the count
        // runs again for the one that comes now.
        StartLocked();
        ++m_nUsers;
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelAsioLayer::ReleaseUser()
{
    try {
        Threads threads;
        bool released = false;
        {
            // The count and the stop under one lock: a user that comes while
            // the last one goes either keeps the layer running or starts it
            // again after this stop.
            std::lock_guard lock(m_mutex);
            released = m_nUsers > 0;
            if (released && --m_nUsers == 0)
                threads = StopLocked(t_pWorkerOf != this);
        }
        if (!released)
            orvel::log::Write(orvel::log::Warning,
                              "COrvelAsioLayer::ReleaseUser - the layer has no user to release; nothing stopped.");
        Join(threads);
        return released;
    }
    ORVEL_CATCH_ALL(false)
}

std::size_t COrvelAsioLayer::GetUserCount()
{
    std::lock_guard lock(m_mutex);
    return m_nUsers;
}

void COrvelAsioLayer::Restart()
{
    m_bRestartPending = false;
    // The guard first: once restarted, the service stops itself whenever
    // its work runs out.
    m_spWork = std::make_shared<WorkGuard>(*m_spIoService);
    m_spIoService->restart();
    StartWorkerThreads();
}

bool COrvelAsioLayer::Stop()
{
    return StopAndJoin(t_pWorkerOf != this);
}

bool COrvelAsioLayer::StopAndJoin(bool joinLeftWorkers)
{
    try {
        Threads threads;
        {
            std::lock_guard lock(m_mutex);
            threads = StopLocked(joinLeftWorkers);
        }
        Join(threads);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

COrvelAsioLayer::Threads COrvelAsioLayer::StopLocked(bool joinLeftWorkers)
{
    const auto self = std::this_thread::get_id();
    Threads threads;
    m_bRestartPending = false;
    if (!m_spIoService->stopped()) {
        m_spWork.reset();
        m_spIoService->stop();
        ++m_nGeneration;
        for (const auto& thread : m_vecThreads)
            m_vecRetiredInService.push_back(thread->get_id());
    }
    threads.swap(m_vecThreads);
    const auto own =
        std::find_if(threads.begin(), threads.end(), [&](const auto& thread) { return thread->get_id() == self; });
    if (own != threads.end()) {
        // The calling worker returns from its handler, then sees the stop.
        m_vecLeftWorkers.push_back(*own);
        threads.erase(own);
    }
    if (joinLeftWorkers) {
        threads.insert(threads.end(), m_vecLeftWorkers.begin(), m_vecLeftWorkers.end());
        m_vecLeftWorkers.clear();
    }
    return threads;
}

void COrvelAsioLayer::Join(Threads& threads)
{
    // Joined outside the mutex: a worker may be calling Stop itself right
    // now and would wait for the mutex while we wait for it.
    for (auto& thread : threads) {
        if (thread->joinable())
            thread->join();
    }
}

std::size_t COrvelAsioLayer::GetWorkerThreadCount()
{
    std::lock_guard lock(m_mutex);
    return m_vecThreads.size();
}

bool COrvelAsioLayer::IsRunning()
{
    std::lock_guard lock(m_mutex);
    return !m_spIoService->stopped();
}

void COrvelAsioLayer::StartWorkerThreads()
{
    try {
        const std::uint64_t generation = m_nGeneration.load();
        for (std::size_t i = 0; i < kWorkerThreads; ++i)
            m_vecThreads.push_back(std::make_shared<std::thread>(&COrvelAsioLayer::WorkerThreadMain, this, generation));
    }
    ORVEL_CATCH_ALL()
}

void COrvelAsioLayer::WorkerThreadMain(std::uint64_t generation)
{
    t_pWorkerOf = this;
    Serve(generation);
    try {
        std::lock_guard lock(m_mutex);
        std::erase(m_vecRetiredInService, std::this_thread::get_id());
        if (m_bRestartPending && m_vecRetiredInService.empty())
            Restart();
    }
    ORVEL_CATCH_ALL()
}

void COrvelAsioLayer::Serve(std::uint64_t generation)
{
    // One handler at a time, so that a worker of a stopped generation leaves
    // even when the service was restarted before it got back from its handler.
    while (m_nGeneration.load() == generation) {
        boost::system::error_code error;
        std::size_t ran = 0;
        try {
            ran = m_spIoService->run_one(error);
        } catch (...) {
            // Handlers catch their own; this keeps a stray one from ending the thread.
            orvel::log::LogExceptionCaught(__FILE__, __LINE__);
            continue;
        }
        if (error) {
            orvel::log::Write(orvel::log::Error,
                              "COrvelAsioLayer::WorkerThreadMain - ioService.run failed with: " + error.message());
            return;
        }
        if (ran == 0)
            return;  // stopped
    }
}

COrvelAsioLayer& GetNetworkLayer()
{
    static COrvelAsioLayer layer;
    return layer;
}
