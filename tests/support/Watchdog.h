// Aborts the process when the guarded scope lasts too long: a deadlock must
// fail the run with a line saying so, not hang it until the test time-out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace orvel::test {

class CWatchdog {
public:
    CWatchdog(std::chrono::seconds limit, std::string what)
        : m_strWhat(std::move(what)), m_thread([this, limit] {
              std::unique_lock lock(m_mutex);
              if (!m_done.wait_for(lock, limit, [this] { return m_bDisarmed; })) {
                  std::fprintf(stderr, "watchdog: %s did not end in time (deadlock)\n", m_strWhat.c_str());
                  std::abort();
              }
          })
    {
    }
    ~CWatchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_bDisarmed = true;
        }
        m_done.notify_all();
        m_thread.join();
    }
    CWatchdog(const CWatchdog&) = delete;
    CWatchdog& operator=(const CWatchdog&) = delete;

private:
    std::string m_strWhat;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_bDisarmed = false;
    std::thread m_thread;
};

}  // namespace orvel::test
