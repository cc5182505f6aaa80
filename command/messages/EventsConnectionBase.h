// The listeners of one interface, held weakly so that an event source never
// keeps its listeners alive. CEventsConnectionLock guards the list with a mutex
// of its own, CEventsConnectionNolock leaves that to its owner; the operations
// here are reached through those two.
//
// An event source raises an event by taking a snapshot with GetListeners and
// calling every listener of it outside any list lock: the snapshot keeps each
// listener alive while it is called.
//
// Expired entries are pruned only where the list is held exclusively: the
// lockless form's snapshots are taken by several threads at once, and erasing
// there would change the list under the other readers.
#pragma once

#include <memory>
#include <vector>

#include "platform/log/OrvelLogger.h"

template <typename I>
class CEventsConnectionBase {
public:
    virtual ~CEventsConnectionBase() = default;

protected:
    // Appended as a weak reference; a listener added twice is called twice.
    void AddListener(const std::shared_ptr<I>& spListener)
    {
        try {
            m_listeners.emplace_back(spListener);
        } ORVEL_CATCH_ALL()
    }

    // Erases the first entry of pListener and every expired entry before it.
    void RemoveListener(I* pListener)
    {
        std::vector<std::shared_ptr<I>> held;
        EraseListener(pListener, held);
    }

    // Appends the live listeners, in the order they were added, as strong
    // references. It only reads the list, so several threads may take
    // snapshots at once without a lock; expired entries stay until a walk that
    // may change the list (RemoveListener, GetAndPruneListeners) meets them.
    void GetListeners(std::vector<std::shared_ptr<I>>& listeners) const
    {
        try {
            listeners.reserve(listeners.size() + m_listeners.size());
            for (const auto& wpListener : m_listeners)
                if (auto spListener = wpListener.lock())
                    listeners.push_back(std::move(spListener));
        } ORVEL_CATCH_ALL()
    }

    // GetListeners that also erases the expired entries; needs the list to itself.
    void GetAndPruneListeners(std::vector<std::shared_ptr<I>>& listeners)
    {
        try {
            listeners.reserve(listeners.size() + m_listeners.size());
            for (auto it = m_listeners.begin(); it != m_listeners.end();) {
                if (auto spListener = it->lock()) {
                    listeners.push_back(std::move(spListener));
                    ++it;
                } else {
                    it = m_listeners.erase(it);
                }
            }
        } ORVEL_CATCH_ALL()
    }

    // RemoveListener's walk. Every listener it locks on the way is kept in
    // `held`, so that one whose last other owner lets go meanwhile is destroyed
    // by the caller after any list lock is released, not under it: its
    // destructor may unsubscribe from this very list.
    void EraseListener(I* pListener, std::vector<std::shared_ptr<I>>& held)
    {
        try {
            for (auto it = m_listeners.begin(); it != m_listeners.end();) {
                auto spListener = it->lock();
                if (!spListener) {
                    it = m_listeners.erase(it);
                    continue;
                }
                const bool bFound = spListener.get() == pListener;
                held.push_back(std::move(spListener));
                if (bFound) {
                    m_listeners.erase(it);
                    return;
                }
                ++it;
            }
        } ORVEL_CATCH_ALL()
    }

    std::vector<std::weak_ptr<I>> m_listeners;
};
