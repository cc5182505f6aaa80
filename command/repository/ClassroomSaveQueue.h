// The writes of the classroom files, on a thread of their own, so that a
// caller never waits for the disk unless it asks to. Each classroom has at
// most one write waiting: a newer one replaces it, and keeps its place in
// the line, so a classroom saved again and again costs one write per turn
// and never holds up the others. Writes run one at a time in the order
// their classrooms first came, so an older state of a file never lands
// after a newer one.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CClassroomSaveQueue {
public:
    // Writes the file; true when it is on the disk.
    using Write = std::function<bool()>;
    struct Waiter;
    // A caller's hold on the result of its write.
    using Ticket = std::shared_ptr<Waiter>;

    CClassroomSaveQueue();
    ~CClassroomSaveQueue();
    CClassroomSaveQueue(const CClassroomSaveQueue&) = delete;
    CClassroomSaveQueue& operator=(const CClassroomSaveQueue&) = delete;

    // The write waiting for this classroom, if any, is dropped for this one.
    // A later write that fails stays for a retry: at the classroom's next
    // save, at Flush and at Stop.
    void Post(const std::string& id, Write write);
    // As Post, for a caller that waits for the write carrying this state
    // (this one, or a newer one that replaced it) through Await. A failure
    // is not kept for a retry: the caller learns of it.
    Ticket PostForResult(const std::string& id, Write write);
    bool Await(const Ticket& ticket);
    // Drops the write waiting for this classroom, as well as a failed one,
    // and waits for one of it that is under way.
    void Cancel(const std::string& id);
    // Waits until every state posted before is written; failed writes are
    // tried once more. False when one of them still failed.
    bool Flush();
    // Flushes and ends the thread; later posts are written by their caller.
    void Stop();

    struct Waiter {
        bool bDone = false;
        bool bResult = false;
    };

private:
    struct Entry {
        Write write;
        // The number of the oldest post whose state this write carries.
        std::uint64_t nFirstPost = 0;
        bool bRetry = true;
        std::vector<Ticket> waiters;
    };

    void Run();
    // With m_mutex held.
    Ticket Replace(const std::string& id, Write write, bool retry);
    bool Covers(std::uint64_t post) const;
    bool HasFailedUpTo(std::uint64_t post) const;
    static void Finish(std::vector<Ticket>& waiters, bool result);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, Entry> m_mapWaiting;
    // The classrooms of m_mapWaiting in the order they came.
    std::deque<std::string> m_dequeTurns;
    // Failed writes kept for a retry.
    std::map<std::string, Entry> m_mapFailed;
    std::string m_strWriting;
    std::uint64_t m_nWritingFirstPost = 0;
    bool m_bWriting = false;
    std::uint64_t m_nPosts = 0;
    bool m_bStopping = false;
    bool m_bStopped = false;
    std::thread m_thread;
};
