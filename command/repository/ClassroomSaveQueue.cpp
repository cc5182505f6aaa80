/*
 * Runs write callbacks one at a time on a worker thread that the first queued post starts. Posts
 * are merged per id in m_mapWaiting while m_dequeTurns keeps the order; Run takes the front entry,
 * writes it with the mutex released, then settles its tickets and may keep a failure in
 * m_mapFailed. All waiting goes through m_changed, so a change of state wakes everyone and each
 * waiter checks its own condition. Post numbers let Flush tell the states it must wait for from
 * later ones.
 */
#include "command/repository/ClassroomSaveQueue.h"

#include <algorithm>

#include "platform/log/OrvelLogger.h"

namespace {

// An empty function counts as a failed write. The catch matters on the worker, where an escaping
// exception would end the process.
bool RunWrite(const CClassroomSaveQueue::Write& write)
{
    try {
        return write && write();
    } ORVEL_CATCH_ALL(false)
}

}  // namespace

CClassroomSaveQueue::CClassroomSaveQueue() = default;

CClassroomSaveQueue::~CClassroomSaveQueue()
{
    Stop();
}

void CClassroomSaveQueue::Post(const std::string& id, Write write)
{
    std::unique_lock lock(m_mutex);
    if (m_bStopping) {
        // The worker may still be draining older writes; waiting for it to end keeps this newer
        // state from being overwritten by one of them.
        m_changed.wait(lock, [this] { return m_bStopped; });
        lock.unlock();
        RunWrite(write);
        return;
    }
    Replace(id, std::move(write), true);
}

CClassroomSaveQueue::Ticket CClassroomSaveQueue::PostForResult(const std::string& id, Write write)
{
    std::unique_lock lock(m_mutex);
    if (m_bStopping) {
        m_changed.wait(lock, [this] { return m_bStopped; });
        lock.unlock();
        // The write has already run when this ticket is handed out, so Await returns at once.
        auto done = std::make_shared<Waiter>();
        done->bResult = RunWrite(write);
        done->bDone = true;
        return done;
    }
    return Replace(id, std::move(write), false);
}

bool CClassroomSaveQueue::Await(const Ticket& ticket)
{
    if (!ticket)
        return false;
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&ticket] { return ticket->bDone; });
    return ticket->bResult;
}

void CClassroomSaveQueue::Cancel(const std::string& id)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this, &id] { return !m_bWriting || m_strWriting != id; });
    // Erased only after the wait, because the write just awaited may itself have left an entry
    // here.
    m_mapFailed.erase(id);
    const auto waiting = m_mapWaiting.find(id);
    if (waiting == m_mapWaiting.end())
        return;
    // Without this, a caller in Await on the dropped write would wait forever.
    Finish(waiting->second.waiters, false);
    m_mapWaiting.erase(waiting);
    // An id stands in m_dequeTurns exactly once while it is in m_mapWaiting, so the find succeeds;
    // Run relies on the same pairing.
    m_dequeTurns.erase(std::find(m_dequeTurns.begin(), m_dequeTurns.end(), id));
    m_changed.notify_all();
}

bool CClassroomSaveQueue::Flush()
{
    std::unique_lock lock(m_mutex);
    // Bounds the wait: with posted = 5, a new classroom's post 6 does not prolong it.
    const std::uint64_t posted = m_nPosts;
    if (!m_bStopping) {
        for (auto& [id, entry] : m_mapFailed) {
            m_mapWaiting.emplace(id, std::move(entry));
            m_dequeTurns.push_back(id);
        }
        m_mapFailed.clear();
        m_changed.notify_all();
        m_changed.wait(lock, [this, posted] { return !Covers(posted); });
    }
    return !HasFailedUpTo(posted);
}

void CClassroomSaveQueue::Stop()
{
    // Must come before m_bStopping is set, since Flush retries failures only until then.
    Flush();
    std::unique_lock lock(m_mutex);
    if (m_bStopping)
        return;
    m_bStopping = true;
    m_changed.notify_all();
    // Taken under the lock but joined without it, as Run needs the mutex to finish.
    std::thread thread = std::move(m_thread);
    lock.unlock();
    // Whatever came after the flush is written before the thread ends.
    if (thread.joinable())
        thread.join();
    lock.lock();
    m_bStopped = true;
    m_changed.notify_all();
}

CClassroomSaveQueue::Ticket CClassroomSaveQueue::Replace(const std::string& id, Write write, bool retry)
{
    const std::uint64_t post = ++m_nPosts;
    std::uint64_t firstPost = post;
    // A failed write is carried by this newer state.
    const auto failed = m_mapFailed.find(id);
    if (failed != m_mapFailed.end()) {
        // If post 3 failed and post 7 replaces it, the entry counts from 3, so a Flush waiting up
        // to 5 still waits for it.
        firstPost = failed->second.nFirstPost;
        m_mapFailed.erase(failed);
    }
    auto [waiting, added] = m_mapWaiting.try_emplace(id);
    Entry& entry = waiting->second;
    if (added) {
        entry.nFirstPost = firstPost;
        m_dequeTurns.push_back(id);
    } else {
        entry.nFirstPost = std::min(entry.nFirstPost, firstPost);
    }
    entry.write = std::move(write);
    // The latest post decides about the retry; tickets of replaced posts stay in the entry and get
    // this write's result.
    entry.bRetry = retry;
    Ticket waiter;
    if (!retry) {
        waiter = std::make_shared<Waiter>();
        entry.waiters.push_back(waiter);
    }
    if (!m_thread.joinable())
        m_thread = std::thread(&CClassroomSaveQueue::Run, this);
    m_changed.notify_all();
    return waiter;
}

void CClassroomSaveQueue::Run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_bStopping || !m_dequeTurns.empty(); });
        // Tests the line and not m_bStopping, so what is still waiting gets written before the
        // thread ends.
        if (m_dequeTurns.empty())
            return;
        const std::string id = m_dequeTurns.front();
        m_dequeTurns.pop_front();
        const auto waiting = m_mapWaiting.find(id);
        Entry entry = std::move(waiting->second);
        m_mapWaiting.erase(waiting);
        // The entry has left the map, so these fields are how Cancel and Covers still see it
        // during the unlocked write.
        m_bWriting = true;
        m_strWriting = id;
        m_nWritingFirstPost = entry.nFirstPost;
        lock.unlock();
        const bool result = RunWrite(entry.write);
        lock.lock();
        if (!result && entry.bRetry) {
            // A newer state waiting makes the retry needless, but it takes over the older post
            // number.
            const auto newer = m_mapWaiting.find(id);
            if (newer != m_mapWaiting.end())
                newer->second.nFirstPost = std::min(newer->second.nFirstPost, entry.nFirstPost);
            else
                m_mapFailed[id] = Entry{entry.write, entry.nFirstPost, true, {}};
        }
        m_bWriting = false;
        Finish(entry.waiters, result);
        m_changed.notify_all();
    }
}

bool CClassroomSaveQueue::Covers(std::uint64_t post) const
{
    if (m_bWriting && m_nWritingFirstPost <= post)
        return true;
    return std::any_of(m_mapWaiting.begin(), m_mapWaiting.end(),
                       [post](const auto& waiting) { return waiting.second.nFirstPost <= post; });
}

bool CClassroomSaveQueue::HasFailedUpTo(std::uint64_t post) const
{
    return std::any_of(m_mapFailed.begin(), m_mapFailed.end(),
                       [post](const auto& failed) { return failed.second.nFirstPost <= post; });
}

void CClassroomSaveQueue::Finish(std::vector<Ticket>& waiters, bool result)
{
    // Called with m_mutex held, so Await cannot see bDone before bResult is set.
    for (const auto& waiter : waiters) {
        waiter->bDone = true;
        waiter->bResult = result;
    }
    waiters.clear();
}
