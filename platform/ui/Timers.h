// Timers of a window, as numbered messages: SetTimer(window, id, ms) makes the
// window receive kWmTimer with wParam = id every `ms` milliseconds until
// KillTimer; setting an id that runs restarts it with the new period, which
// is how a one-shot timer is made (its handler kills it). A timer dies with its
// window. Tests install a scripted source and move its clock by hand.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/OrvelExport.h"
#include "platform/ui/UiTypes.h"

namespace orvel::ui {

class MessageTarget;

constexpr unsigned kWmTimer = 0x0113;
constexpr unsigned kMinimumTimerPeriod = 10;

class ORVEL_EXPORT ITimerSource {
public:
    virtual ~ITimerSource() = default;
    virtual bool Set(WindowId window, unsigned id, unsigned milliseconds) = 0;
    virtual bool Kill(WindowId window, unsigned id) = 0;
    virtual bool IsRunning(WindowId window, unsigned id) const = 0;
};

// Timers that fire only when the test moves their clock, in order of their
// due time, each as a kWmTimer sent on the calling (GUI) thread.
class ORVEL_EXPORT ScriptedTimers : public ITimerSource {
public:
    bool Set(WindowId window, unsigned id, unsigned milliseconds) override;
    bool Kill(WindowId window, unsigned id) override;
    bool IsRunning(WindowId window, unsigned id) const override;
    // Moves the clock by `milliseconds`, firing every timer that falls due.
    void Advance(unsigned milliseconds);
    std::uint64_t Now() const;

private:
    struct Timer {
        WindowId window;
        unsigned id;
        unsigned period;
        std::uint64_t due;
    };
    mutable std::mutex m_mutex;
    std::vector<Timer> m_timers;
    std::uint64_t m_now = 0;
};

// Replaces the source of every window's timers; nullptr goes back to Qt's.
ORVEL_EXPORT void SetTimerSource(std::shared_ptr<ITimerSource> source);

// GUI thread. False for a window that is gone. Periods below kMinimumTimerPeriod get that.
ORVEL_EXPORT bool SetTimer(const MessageTarget& window, unsigned id, unsigned milliseconds);
ORVEL_EXPORT bool KillTimer(const MessageTarget& window, unsigned id);
ORVEL_EXPORT bool IsTimerRunning(const MessageTarget& window, unsigned id);

}  // namespace orvel::ui
