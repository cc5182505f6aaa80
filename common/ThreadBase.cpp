#include "common/ThreadBase.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/log/OrvelLogger.h"

namespace thread_queue = orvel::platform;

// The thread as its waiters see it. It reports its id, then waits until
// Begin has stored the members (so that a thread that ends at once cannot
// clear them before they are written), and is ended once the thread
// procedure has returned.
struct CThreadBase::Handle {
    std::mutex mutex;
    std::condition_variable changed;
    std::uint32_t threadId = 0;
    bool resumed = false;
    bool ended = false;

    void SetThreadId(std::uint32_t id)
    {
        {
            std::lock_guard lock(mutex);
            threadId = id;
        }
        changed.notify_all();
    }
    std::uint32_t WaitForThreadId()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return threadId != 0; });
        return threadId;
    }
    void Resume()
    {
        {
            std::lock_guard lock(mutex);
            resumed = true;
        }
        changed.notify_all();
    }
    void WaitUntilResumed()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return resumed; });
    }
    void SetEnded()
    {
        {
            std::lock_guard lock(mutex);
            ended = true;
        }
        changed.notify_all();
    }
    bool WaitEnded(std::uint32_t milliseconds)
    {
        std::unique_lock lock(mutex);
        if (milliseconds == kInfinite) {
            changed.wait(lock, [this] { return ended; });
            return true;
        }
        return changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return ended; });
    }
};

CThreadBase::~CThreadBase() { End(kInfinite); }

bool CThreadBase::Begin()
{
    try {
        std::unique_lock run(m_runMutex);
        if (m_hThread.load())
            return false;
        auto handle = std::make_shared<Handle>();
        const std::uint64_t nRun = m_nRun + 1;
        try {
            std::thread worker([this, handle, nRun] {
                handle->SetThreadId(thread_queue::GetCurrentThreadId());
                handle->WaitUntilResumed();
                ThreadProc(this, nRun);
                handle->SetEnded();
            });
            worker.detach();
        } catch (const std::system_error&) {
            orvel::log::Write(orvel::log::Trace, "CThreadBase::Begin - Could not create thread");
            return false;
        }
        m_nRun = nRun;
        m_hThread.store(handle);
        m_nThreadId.store(handle->WaitForThreadId());
        run.unlock();
        handle->Resume();
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool CThreadBase::End(std::uint32_t milliseconds)
{
    int idle = 0;
    if (!m_nEnding.compare_exchange_strong(idle, 1))
        return false;
    try {
        if (const auto handle = m_hThread.load()) {
            // Never wait for ourselves: the worker may end its own object.
            const bool onWorker = m_nThreadId.load() == thread_queue::GetCurrentThreadId();
            if (CThreadBase::PostThreadMsg(thread_queue::kWmQuit, 0, 0, kThreadMsgTries) && !onWorker)
                handle->WaitEnded(milliseconds);
        }
    } catch (...) {
        orvel::log::LogExceptionCaught(__FILE__, __LINE__);
    }
    {
        std::lock_guard run(m_runMutex);
        m_hThread.store(nullptr);
        m_nThreadId.store(0);
    }
    int ending = 1;
    m_nEnding.compare_exchange_strong(ending, 0);
    return true;
}

bool CThreadBase::PostThreadMsg(UINT message, WPARAM wParam, LPARAM lParam, unsigned int tries)
{
    try {
        if (m_nThreadId.load() == 0 || m_nEnding.load() != 0) {
            if (message != thread_queue::kWmQuit) {
                ProcessMsgWhenStopped(message, wParam, lParam);
                return false;
            }
        }
        bool posted = false;
        for (unsigned int i = 0; i < tries && !posted; ++i) {
            posted = thread_queue::PostThreadMessage(m_nThreadId.load(), message, wParam, lParam);
            if (!posted)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return posted;
    }
    ORVEL_CATCH_ALL(false)
}

int CThreadBase::ThreadProc(CThreadBase* pThis, std::uint64_t nRun)
{
    try {
        std::shared_ptr<CThreadBase> keepAlive = pThis->GetThisShared();
        const int result = pThis->Run();
        // Nothing posted from now on can be read: posts fail and their
        // senders keep what they carry.
        thread_queue::DestroyThreadQueue();
        {
            // After an End that timed out, a later Begin may have started a
            // new run on this object: its members are not ours to clear.
            std::lock_guard run(pThis->m_runMutex);
            if (pThis->m_nRun == nRun) {
                int ending = 1;
                pThis->m_nEnding.compare_exchange_strong(ending, 0);
                pThis->m_hThread.store(nullptr);
                pThis->m_nThreadId.store(0);
            }
        }
        // May destroy the object here; its End finds no thread and returns at once.
        keepAlive.reset();
        return result;
    }
    ORVEL_CATCH_ALL(0)
}

int CThreadBase::Run()
{
    try {
        if (!PreMessageLoop())
            return -1;
        thread_queue::ThreadMessage msg;
        while (thread_queue::GetMessage(msg))
            ProcessThreadMsg(msg.message, msg.wParam, msg.lParam);
        PostMessageLoop();
        return 0;
    }
    ORVEL_CATCH_ALL(-1)
}

int CThreadBase::ProcessMsgWhenStopped(UINT, WPARAM, LPARAM) { return 0; }

bool CThreadBase::PreMessageLoop() { return true; }

bool CThreadBase::PostMessageLoop() { return true; }

std::shared_ptr<CThreadBase> CThreadBase::GetThisShared() { return {}; }

bool CThreadBase::ProcessThreadMsg(UINT, WPARAM, LPARAM) { return false; }
