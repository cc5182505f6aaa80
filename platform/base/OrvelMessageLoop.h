// A thread's message queue with thread timers, in place of the Windows
// thread-message loop: any thread posts, the owning thread takes messages
// one at a time and may wait for a file descriptor and its queue together.
// Timer periods are given by the caller, so that tests run them short.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>

namespace platform {

// The message numbers the loops of this system use.
constexpr std::uint32_t kMsgQueryEndSession = 0x0011;
constexpr std::uint32_t kMsgQuit = 0x0012;
constexpr std::uint32_t kMsgTimer = 0x0113;
constexpr std::uint32_t kMsgUser = 0x0400;

struct ThreadMessage {
    std::uint32_t message = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
};

class MessageLoop {
public:
    using Clock = std::chrono::steady_clock;

    MessageLoop();
    ~MessageLoop();
    MessageLoop(const MessageLoop&) = delete;
    MessageLoop& operator=(const MessageLoop&) = delete;

    // False when the loop could not get its wake-up descriptor.
    bool IsValid() const { return m_wakeFd >= 0; }

    // Any thread. False when the loop is not valid.
    bool Post(std::uint32_t message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);
    // From a signal handler: the next message taken is kMsgQuit.
    void PostQuitFromSignal();

    // A timer that yields kMsgTimer (wParam = its id) once per period while
    // the queue has nothing else; ticks missed while busy are not made up.
    // The id is never 0; 0 means failure.
    std::uintptr_t SetTimer(std::chrono::milliseconds period);
    bool KillTimer(std::uintptr_t id);

    // Blocks until a message is there: 1 for a message, 0 for kMsgQuit,
    // -1 when waiting failed.
    int GetMessage(ThreadMessage& out);
    // Takes a waiting message without blocking.
    bool PeekMessage(ThreadMessage& out);

    enum class WaitResult { Object, Input, Failed };
    // Blocks until `fd` is readable (Object) or a message or timer tick is
    // waiting (Input). A negative `fd` waits for input only.
    WaitResult WaitForObjectOrInput(int fd);

private:
    struct Timer {
        std::chrono::milliseconds period;
        Clock::time_point due;
    };

    // Under the mutex: a message, or the time to wait for the next tick.
    bool TakeLocked(ThreadMessage& out, int& timeoutMs);
    bool HasInputLocked(int& timeoutMs);
    void DrainWake();

    mutable std::mutex m_mutex;
    std::deque<ThreadMessage> m_queue;
    std::map<std::uintptr_t, Timer> m_timers;
    std::uintptr_t m_nextTimerId = 1;
    int m_wakeFd = -1;
    std::atomic<bool> m_bQuitSignalled{false};
};

}  // namespace platform
