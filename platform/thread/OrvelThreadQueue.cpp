/*
 * Gives each thread a message queue that other threads reach by thread id through a process-wide
 * registry. PostThreadMessage looks the queue up, appends under the queue's lock and wakes the
 * owner, which blocks in GetMessage. The owner and the registry share ownership, and a poster
 * joins them for the length of its post. The registry lock is released before a queue's lock is
 * taken, so the two cannot deadlock.
 */
#include "platform/thread/OrvelThreadQueue.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace orvel::platform {
namespace {

struct Queue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<ThreadMessage> messages;
    bool closed = false;  // posts fail once the owner has let go
};

class Registry {
public:
    // Returns a shared owner and not a bare pointer, so the queue stays valid for a poster even if
    // its thread removes it right afterwards.
    std::shared_ptr<Queue> Find(std::uint32_t id)
    {
        std::lock_guard lock(m_mutex);
        auto it = m_queues.find(id);
        return it == m_queues.end() ? nullptr : it->second;
    }
    void Add(std::uint32_t id, const std::shared_ptr<Queue>& queue)
    {
        std::lock_guard lock(m_mutex);
        m_queues[id] = queue;
    }
    void Remove(std::uint32_t id)
    {
        std::lock_guard lock(m_mutex);
        m_queues.erase(id);
    }

private:
    std::mutex m_mutex;
    std::unordered_map<std::uint32_t, std::shared_ptr<Queue>> m_queues;
};

Registry& Queues()
{
    static Registry* registry = new Registry;  // outlives threads still ending at exit
    return *registry;
}

// The calling thread's queue; unregistered when the thread ends.
struct ThreadState {
    std::shared_ptr<Queue> queue;
    ~ThreadState()
    {
        if (queue)
            Queues().Remove(GetCurrentThreadId());
    }
};
thread_local ThreadState t_state;

}  // namespace

std::uint32_t GetCurrentThreadId()
{
    static std::atomic<std::uint32_t> next{1};
    thread_local const std::uint32_t id = [] {
        std::uint32_t value;
        // 0 means "no thread" to PostThreadMessage, so it is skipped when the counter wraps
        // around.
        do
            value = next.fetch_add(1);
        while (value == 0);
        return value;
    }();
    return id;
}

bool PostThreadMessage(std::uint32_t threadId, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (threadId == 0)
        return false;
    const auto queue = Queues().Find(threadId);
    if (!queue)
        return false;
    {
        std::lock_guard lock(queue->mutex);
        // Both tests need the lock. `closed` catches a poster that found the queue just before its
        // removal; with 10000 messages waiting, the next post fails.
        if (queue->closed || queue->messages.size() >= kThreadQueueLimit)
            return false;
        queue->messages.push_back({message, wParam, lParam});
    }
    // One wake-up is enough because only the owning thread waits on its queue. The lock is already
    // released, so that thread can take it at once.
    queue->ready.notify_one();
    return true;
}

void CreateThreadQueue()
{
    // A repeated call keeps the existing queue and whatever is waiting in it.
    if (!t_state.queue) {
        t_state.queue = std::make_shared<Queue>();
        Queues().Add(GetCurrentThreadId(), t_state.queue);
    }
}

bool GetMessage(ThreadMessage& msg)
{
    CreateThreadQueue();
    Queue& queue = *t_state.queue;
    std::unique_lock lock(queue.mutex);
    // The predicate covers messages posted before the wait began as well as wake-ups without a
    // message.
    queue.ready.wait(lock, [&] { return !queue.messages.empty(); });
    msg = queue.messages.front();
    queue.messages.pop_front();
    // `msg` is filled in for the quit message too, so the caller can still read its parameters.
    // Quit has no priority: messages posted earlier come out first.
    return msg.message != kWmQuit;
}

void DestroyThreadQueue()
{
    CloseThreadQueue();
}

std::vector<ThreadMessage> CloseThreadQueue()
{
    std::vector<ThreadMessage> left;
    if (!t_state.queue)
        return left;
    // Unregistering first stops new lookups; closing under the lock then settles the posts that
    // already hold the queue.
    Queues().Remove(GetCurrentThreadId());
    {
        // A post that found the queue before its removal lands here or fails.
        std::lock_guard lock(t_state.queue->mutex);
        t_state.queue->closed = true;
        left.assign(t_state.queue->messages.begin(), t_state.queue->messages.end());
        t_state.queue->messages.clear();
    }
    // Done after the lock's scope has ended, since this may destroy the mutex. A later GetMessage
    // starts with a new, empty queue.
    t_state.queue.reset();
    return left;
}

}  // namespace orvel::platform
