// The wake-up state that the tracker shares with its sender. The sender may
// be destroyed on a task thread after the tracker stopped waiting for it, so
// the state belongs to neither: both hold it, and the last one frees it.
#pragma once

#include <condition_variable>
#include <mutex>

class CAppTrackerReleaseState {
public:
    // Called once, by the sender's destructor.
    void SetReleased()
    {
        {
            std::lock_guard lock(m_mutex);
            m_bReleased = true;
        }
        m_cvReleased.notify_all();
    }

    // True once the sender is gone; waits at most `step`.
    template <class Duration>
    bool WaitReleased(Duration step)
    {
        std::unique_lock lock(m_mutex);
        return m_cvReleased.wait_for(lock, step, [this] { return m_bReleased; });
    }

    bool IsReleased()
    {
        std::lock_guard lock(m_mutex);
        return m_bReleased;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cvReleased;
    bool m_bReleased = false;
};
