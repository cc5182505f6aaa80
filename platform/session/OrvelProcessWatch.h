// Calls back once when a process ends, in place of a thread-pool wait on a
// process handle. The process is watched through a pidfd, so its id cannot
// be taken by another process meanwhile; a child of the caller is reaped.
#pragma once

#include <sys/types.h>

#include <functional>
#include <thread>

namespace platform::session {

class ProcessWatch {
public:
    ProcessWatch() = default;
    // Ends the watch; a callback that runs already is finished first,
    // unless the watch is ended from inside its own callback.
    ~ProcessWatch();
    ProcessWatch(const ProcessWatch&) = delete;
    ProcessWatch& operator=(const ProcessWatch&) = delete;

    // Opens the process (false with an errno value when it cannot be).
    bool Open(pid_t pid, int& error);
    // Starts waiting; `onExit` runs once, on the watch's own thread.
    bool Start(std::function<void()> onExit, int& error);
    void Stop();

private:
    pid_t m_pid = 0;
    int m_pidFd = -1;
    int m_stopFd = -1;
    std::thread m_thread;
};

}  // namespace platform::session
