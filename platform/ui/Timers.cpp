/*
 * Sets, kills and queries window timers through one shared source, which is built on Qt unless
 * another has been installed. The free functions turn a window into its id and forward to that
 * source; timers are kept per pair of window and id. Both sources here report a tick the same way,
 * by sending kWmTimer to the window. The scripted one has no real time: its clock moves only in
 * Advance, which sends the ticks before it returns.
 */
#include "platform/ui/Timers.h"

#include <algorithm>
#include <map>
#include <utility>

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QWidget>

#include "platform/log/OrvelLogger.h"
#include "platform/ui/Messages.h"
#include "platform/ui/WindowRegistry.h"

namespace orvel::ui {
namespace {

// Qt timers owned by their window's widget, so that they end with it.
class QtTimers : public ITimerSource {
public:
    bool Set(WindowId window, unsigned id, unsigned milliseconds) override
    {
        detail::WindowEntry entry;
        if (!detail::LookUp(window, entry) || !entry.widget)
            return false;
        // Entries of windows that are gone (their timers went with them) are dropped here.
        std::erase_if(m_timers, [](const auto& entry) { return !entry.second; });
        auto& slot = m_timers[{window, id}];
        if (!slot) {
            slot = new QTimer(entry.widget);
            // Connected only when the timer is made, so setting a running id again changes its
            // period without doubling its messages. The window is captured by id, not by pointer.
            QObject::connect(slot, &QTimer::timeout, slot, [window, id] { Send(window, kWmTimer, id, 0); });
        }
        // QTimer takes an int; a larger unsigned value would turn negative.
        slot->start(int(std::min<unsigned>(milliseconds, 0x7FFFFFFF)));
        return true;
    }
    bool Kill(WindowId window, unsigned id) override
    {
        const auto found = m_timers.find({window, id});
        if (found == m_timers.end())
            return false;
        // Read before the delete. The pointer is null if the widget has already destroyed the
        // timer, and the delete then does nothing.
        const bool running = found->second && found->second->isActive();
        delete found->second.data();
        m_timers.erase(found);
        return running;
    }
    bool IsRunning(WindowId window, unsigned id) const override
    {
        const auto found = m_timers.find({window, id});
        return found != m_timers.end() && found->second && found->second->isActive();
    }

private:
    std::map<std::pair<WindowId, unsigned>, QPointer<QTimer>> m_timers;
};

std::mutex g_sourceMutex;
std::shared_ptr<ITimerSource> g_source;

// Hands out a shared pointer, so a source replaced during a call lives until that call ends.
std::shared_ptr<ITimerSource> Source()
{
    std::lock_guard lock(g_sourceMutex);
    if (!g_source)
        g_source = std::make_shared<QtTimers>();
    return g_source;
}

}  // namespace

bool ScriptedTimers::Set(WindowId window, unsigned id, unsigned milliseconds)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_timers, [&](const Timer& t) { return t.window == window && t.id == id; });
    m_timers.push_back(Timer{window, id, milliseconds, m_now + milliseconds});
    return true;
}

bool ScriptedTimers::Kill(WindowId window, unsigned id)
{
    std::lock_guard lock(m_mutex);
    return std::erase_if(m_timers, [&](const Timer& t) { return t.window == window && t.id == id; }) > 0;
}

bool ScriptedTimers::IsRunning(WindowId window, unsigned id) const
{
    std::lock_guard lock(m_mutex);
    return std::any_of(m_timers.begin(), m_timers.end(),
                       [&](const Timer& t) { return t.window == window && t.id == id; });
}

std::uint64_t ScriptedTimers::Now() const
{
    std::lock_guard lock(m_mutex);
    return m_now;
}

// A timer of period 10 set at 0 fires at 10, 20 and 30 during Advance(35); the clock then stands
// at 35 and the next tick is due at 40.
void ScriptedTimers::Advance(unsigned milliseconds)
{
    std::unique_lock lock(m_mutex);
    const std::uint64_t end = m_now + milliseconds;
    for (;;) {
        auto next = std::min_element(m_timers.begin(), m_timers.end(),
                                     [](const Timer& a, const Timer& b) { return a.due < b.due; });
        if (next == m_timers.end() || next->due > end)
            break;
        // The clock stops at each due time, so a timer set by the handler counts from that tick
        // and can still fire within this same call.
        m_now = next->due;
        // A copy, because the handler may change the vector and leave the iterator dangling.
        const Timer fired = *next;
        // Rescheduled before the send, so that a Kill or Set in the handler has the last word. The
        // step of at least 1 keeps a period of 0 from looping here forever.
        next->due += std::max(1u, fired.period);
        // The handler may set or kill timers, so it runs without the lock.
        lock.unlock();
        const bool delivered = Send(fired.window, kWmTimer, fired.id, 0);
        lock.lock();
        if (!delivered)
            std::erase_if(m_timers, [&](const Timer& t) { return t.window == fired.window; });
    }
    m_now = end;
}

// Only the pointer changes; timers already set are not handed to the new source.
void SetTimerSource(std::shared_ptr<ITimerSource> source)
{
    std::lock_guard lock(g_sourceMutex);
    g_source = std::move(source);
}

bool SetTimer(const MessageTarget& window, unsigned id, unsigned milliseconds)
{
    try {
        if (!IsGuiThread())
            return false;
        // As on the desktop the design was made for, a shorter period is raised to the minimum.
        return Source()->Set(window.GetWindowId(), id, std::max(milliseconds, kMinimumTimerPeriod));
    }
    ORVEL_CATCH_ALL(false)
}

bool KillTimer(const MessageTarget& window, unsigned id)
{
    try {
        if (!IsGuiThread())
            return false;
        return Source()->Kill(window.GetWindowId(), id);
    }
    ORVEL_CATCH_ALL(false)
}

bool IsTimerRunning(const MessageTarget& window, unsigned id)
{
    try {
        return Source()->IsRunning(window.GetWindowId(), id);
    }
    ORVEL_CATCH_ALL(false)
}

}  // namespace orvel::ui
