// Keeps the addresses of the started classroom's absent members current: it
// resolves their computer names in passes, one student at a time, on its own
// queue thread, and saves the classroom when an address changed. A member
// saved without a machine id is recognised by its name only at a join from
// that address, so this is what lets such a member in after its computer moved.
//
// A pass starts 2000 ms after Start; the pause after each pass starts at
// 5000 ms and doubles up to 60000 ms. Pauses are waited in 100 ms slices that
// Stop cuts short. A name look-up runs on a thread of its own that the worker
// waits for in the same slices, so Stop never waits for a slow resolver: an
// abandoned look-up finishes alone and its answer is dropped.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "command/messages/OrvelBaseQueue.h"

class COrvelMessageBase;
class IOrvelClassroomManager;
class IOrvelEntityClassroom;
class IOrvelEntityUser;

class CConnectionManager {
public:
    // Resolves a computer name (UTF-8) to its first IPv4 address, in network
    // byte order; false when it does not resolve. May block; may be called
    // again before an earlier call returned, and may outlive the manager.
    using NameResolver = std::function<bool(const std::string& name, std::uint32_t& address)>;

    // Milliseconds. Tests shorten them; production keeps the defaults.
    struct Timing {
        std::uint32_t nStartDelay = 2000;
        std::uint32_t nRetryDelay = 5000;
        std::uint32_t nMaxRetryDelay = 60000;
        std::uint32_t nSlice = 100;
        // Told the length of every pause as it begins (tests follow the
        // schedule with it); called on the worker thread.
        std::function<void(std::uint32_t)> fnOnPause;
    };

    explicit CConnectionManager(const std::shared_ptr<IOrvelClassroomManager>& classroomManager);
    CConnectionManager(const std::shared_ptr<IOrvelClassroomManager>& classroomManager, Timing timing,
                       NameResolver resolver);
    ~CConnectionManager();

    CConnectionManager(const CConnectionManager&) = delete;
    CConnectionManager& operator=(const CConnectionManager&) = delete;

    void Start(const std::shared_ptr<IOrvelEntityClassroom>& classroom);
    void Stop();

private:
    // Shared with the look-up threads, which may finish after the manager is gone.
    struct CWakeUp {
        std::mutex mutex;
        std::condition_variable condition;
    };
    struct CLookup {
        bool bDone = false;
        bool bResolved = false;
        std::uint32_t nAddress = 0;
    };

    void ProcessQueue(const std::shared_ptr<COrvelMessageBase>& message);
    void OnStartWithDelay(std::uint32_t delay);
    void OnPerformHostNameResolution();
    void PopulateStudentQueue();
    void ScheduleNextResolution();
    void CreateEventPerformHostNameResolution();
    void CreateEventStartWithDelay(std::uint32_t delay);
    bool LockClassroom(std::shared_ptr<IOrvelEntityClassroom>& classroom);
    // Waits for the look-up to finish; false when Stop came first.
    bool WaitForLookup(const std::shared_ptr<CLookup>& lookup);

    std::mutex m_mutex;
    std::atomic<bool> m_bStopped{true};
    std::uint32_t m_nStartDelay = 0;
    std::uint32_t m_nRetryDelay = 0;
    std::shared_ptr<COrvelBaseQueue<COrvelMessageBase>> m_spQueue;
    std::deque<std::shared_ptr<IOrvelEntityUser>> m_studentQueue;
    std::weak_ptr<IOrvelEntityClassroom> m_wpClassroom;
    std::weak_ptr<IOrvelClassroomManager> m_wpClassroomManager;
    Timing m_timing;
    NameResolver m_fnResolver;
    std::shared_ptr<CWakeUp> m_spWakeUp;
};
