#include "command/network/OrvelAsioLayer.h"

#include <algorithm>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "platform/log/OrvelLogger.h"

struct COrvelAsioLayer::WorkGuard {
    explicit WorkGuard(boost::asio::io_context& io) : guard(boost::asio::make_work_guard(io)) {}
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard;
};

COrvelAsioLayer::COrvelAsioLayer() : m_spIoService(std::make_unique<boost::asio::io_context>())
{
    std::lock_guard lock(m_mutex);
    StartWorkerThreads();
}

COrvelAsioLayer::~COrvelAsioLayer()
{
    Stop();
    // The io_context goes last: destroying it abandons the handlers still queued.
    m_vecThreads.clear();
    m_spWork.reset();
}

bool COrvelAsioLayer::Start()
{
    try {
        std::lock_guard lock(m_mutex);
        if (m_spIoService->stopped()) {
            m_spIoService->restart();
            StartWorkerThreads();
        }
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelAsioLayer::Stop()
{
    try {
        std::vector<std::shared_ptr<std::thread>> threads;
        {
            std::lock_guard lock(m_mutex);
            if (m_spIoService->stopped())
                return true;
            m_spWork.reset();
            m_spIoService->stop();
            ++m_nGeneration;
            threads.swap(m_vecThreads);
        }
        // Joined outside the mutex: a worker may be calling Stop itself right
        // now and would wait for the mutex while we wait for it.
        const auto self = std::this_thread::get_id();
        for (auto& thread : threads) {
            if (thread->get_id() == self)
                thread->detach();  // returns from its handler, then sees the stop
            else if (thread->joinable())
                thread->join();
        }
        return true;
    }
    ORVEL_CATCH_ALL(false)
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
        m_spWork = std::make_shared<WorkGuard>(*m_spIoService);
        const std::uint64_t generation = m_nGeneration.load();
        for (std::size_t i = 0; i < kWorkerThreads; ++i)
            m_vecThreads.push_back(std::make_shared<std::thread>(&COrvelAsioLayer::WorkerThreadMain, this, generation));
    }
    ORVEL_CATCH_ALL()
}

void COrvelAsioLayer::WorkerThreadMain(std::uint64_t generation)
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
