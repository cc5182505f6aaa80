// Thread message queues in place of the system's per-thread queues: a thread
// gets its queue the first time it waits for a message, a post to a thread
// without one fails, and WM_QUIT ends the waiting loop. Message numbers are
// those the window layer uses. One shared library, so that every module of a
// process posts into and reads from the same queues.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/base/OrvelExport.h"
#include "platform/base/WindowMessages.h"

namespace orvel::platform {

// Posts beyond this many waiting messages fail, as the system's queues do.
constexpr std::size_t kThreadQueueLimit = 10000;

struct ThreadMessage {
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// A non-zero id of the calling thread, fixed for its life.
ORVEL_EXPORT std::uint32_t GetCurrentThreadId();

// False when thread `threadId` has no queue (not started, not yet waiting,
// or ended) or its queue is full; the caller keeps whatever lParam points to.
ORVEL_EXPORT bool PostThreadMessage(std::uint32_t threadId, UINT message, WPARAM wParam, LPARAM lParam);

// Makes the calling thread's queue now, when it has none: a thread that
// must take messages before it first waits (a stop posted while it is still
// setting up) calls this at its start.
ORVEL_EXPORT void CreateThreadQueue();

// Waits for the next message of the calling thread, making its queue first
// when it has none. Returns false for WM_QUIT, true for any other message.
ORVEL_EXPORT bool GetMessage(ThreadMessage& msg);

// Drops the calling thread's queue; later posts to it fail. Messages still
// waiting are dropped unread (what they carry belongs to the thread that
// owned the queue). Also happens when the thread ends.
ORVEL_EXPORT void DestroyThreadQueue();

// Drops the calling thread's queue as DestroyThreadQueue does and hands back
// the messages still waiting, so that the thread can free what they carry. A
// post racing with this either is among them or fails.
ORVEL_EXPORT std::vector<ThreadMessage> CloseThreadQueue();

}  // namespace orvel::platform
