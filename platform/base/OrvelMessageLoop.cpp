/*
 * Keeps a mutex-guarded queue and timer table, and lets a waiting thread sleep in poll on an
 * eventfd that posting makes readable. Both blocking waits follow one cycle: look under the lock,
 * sleep until a wake or the nearest tick, drain the eventfd, look again. Messages are taken in a
 * fixed order: a signalled quit, then the queue, then due timers.
 */
#include "platform/base/OrvelMessageLoop.h"

#include <cerrno>
#include <climits>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {

namespace {

// Rounds up, so a timer due in 0.4 ms gives 1, not 0; a 0 would make HasInputLocked report a tick
// that TakeLocked then finds not yet due.
int MillisecondsUntil(MessageLoop::Clock::time_point due)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - MessageLoop::Clock::now()).count();
    if (left <= 0)
        return 0;
    return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

}  // namespace

MessageLoop::MessageLoop() : m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

MessageLoop::~MessageLoop()
{
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

bool MessageLoop::Post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
{
    if (m_wakeFd < 0)
        return false;
    {
        std::lock_guard lock(m_mutex);
        // Queued before the write, so a thread woken by it finds the message.
        m_queue.push_back({message, wParam, lParam});
    }
    const std::uint64_t one = 1;
    // EAGAIN means the counter is full, so the descriptor is already readable and a waiter wakes
    // anyway.
    return ::write(m_wakeFd, &one, sizeof one) == sizeof one || errno == EAGAIN;
}

void MessageLoop::PostQuitFromSignal()
{
    // An atomic flag rather than a queue entry, because a signal handler must not take the mutex.
    m_bQuitSignalled = true;
    const std::uint64_t one = 1;
    if (m_wakeFd >= 0 && ::write(m_wakeFd, &one, sizeof one) < 0) {
    }
}

std::uintptr_t MessageLoop::SetTimer(std::chrono::milliseconds period)
{
    if (period.count() <= 0)
        return 0;
    std::lock_guard lock(m_mutex);
    const std::uintptr_t id = m_nextTimerId++;
    m_timers[id] = {period, Clock::now() + period};
    return id;
}

bool MessageLoop::KillTimer(std::uintptr_t id)
{
    std::lock_guard lock(m_mutex);
    return m_timers.erase(id) == 1;
}

bool MessageLoop::HasInputLocked(int& timeoutMs)
{
    timeoutMs = -1;
    if (!m_queue.empty() || m_bQuitSignalled)
        return true;
    for (const auto& [id, timer] : m_timers) {
        const int left = MillisecondsUntil(timer.due);
        if (left == 0)
            return true;
        if (timeoutMs < 0 || left < timeoutMs)
            timeoutMs = left;
    }
    return false;
}

bool MessageLoop::TakeLocked(ThreadMessage& out, int& timeoutMs)
{
    // The exchange clears the flag, so several signals before one take yield a single kMsgQuit.
    if (m_bQuitSignalled.exchange(false)) {
        out = {kMsgQuit, 0, 0};
        return true;
    }
    if (!m_queue.empty()) {
        out = m_queue.front();
        m_queue.pop_front();
        return true;
    }
    if (HasInputLocked(timeoutMs)) {
        const auto now = Clock::now();
        for (auto& [id, timer] : m_timers)
            if (timer.due <= now) {
                // Counted from now, not from due: a 100 ms timer due at 1000 and taken at 1350 is
                // next due at 1450.
                timer.due = now + timer.period;
                out = {kMsgTimer, id, 0};
                return true;
            }
    }
    return false;
}

void MessageLoop::DrainWake()
{
    std::uint64_t count = 0;
    while (::read(m_wakeFd, &count, sizeof count) == sizeof count) {
    }
}

bool MessageLoop::PeekMessage(ThreadMessage& out)
{
    std::lock_guard lock(m_mutex);
    int ignored = 0;
    return TakeLocked(out, ignored);
}

int MessageLoop::GetMessage(ThreadMessage& out)
{
    if (m_wakeFd < 0)
        return -1;
    while (true) {
        int timeoutMs = -1;
        {
            std::lock_guard lock(m_mutex);
            if (TakeLocked(out, timeoutMs))
                return out.message == kMsgQuit ? 0 : 1;
        }
        pollfd wake{m_wakeFd, POLLIN, 0};
        if (::poll(&wake, 1, timeoutMs) < 0 && errno != EINTR)
            return -1;
        // Drained before the queue is looked at again; draining after that look could swallow the
        // wake of a message posted in between.
        DrainWake();
    }
}

MessageLoop::WaitResult MessageLoop::WaitForObjectOrInput(int fd)
{
    if (m_wakeFd < 0)
        return WaitResult::Failed;
    while (true) {
        int timeoutMs = -1;
        {
            std::lock_guard lock(m_mutex);
            if (HasInputLocked(timeoutMs))
                return WaitResult::Input;
        }
        pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {fd, POLLIN, 0}};
        const int count = ::poll(fds, fd >= 0 ? 2 : 1, timeoutMs);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return WaitResult::Failed;
        }
        // Hang-up and error conditions count as Object too; only a descriptor that is not open
        // gives Failed.
        if (fd >= 0 && fds[1].revents != 0)
            return (fds[1].revents & POLLNVAL) ? WaitResult::Failed : WaitResult::Object;
        if (fds[0].revents != 0)
            DrainWake();
    }
}

}  // namespace platform
