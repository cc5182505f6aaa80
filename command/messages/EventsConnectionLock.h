// A listener list with a mutex of its own, for event sources whose listeners
// subscribe and unsubscribe from other threads. The mutex is held only to
// change the list or copy the snapshot, never while a listener is called.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "command/messages/EventsConnectionBase.h"
#include "platform/log/OrvelLogger.h"

template <typename I, typename TMutex = std::mutex, typename TLock = std::lock_guard<TMutex>>
class CEventsConnectionLock : public CEventsConnectionBase<I> {
    using Base = CEventsConnectionBase<I>;

public:
    void AddListener(const std::shared_ptr<I>& spListener)
    {
        try {
            TLock lock(m_mutex);
            Base::AddListener(spListener);
        } ORVEL_CATCH_ALL()
    }

    void RemoveListener(I* pListener)
    {
        try {
            std::vector<std::shared_ptr<I>> held;  // outlives the lock
            TLock lock(m_mutex);
            Base::EraseListener(pListener, held);
        } ORVEL_CATCH_ALL()
    }

    // Under the mutex, so expired entries are erased on the way.
    void GetListeners(std::vector<std::shared_ptr<I>>& listeners)
    {
        try {
            TLock lock(m_mutex);
            Base::GetAndPruneListeners(listeners);
        } ORVEL_CATCH_ALL()
    }

private:
    TMutex m_mutex;
};
