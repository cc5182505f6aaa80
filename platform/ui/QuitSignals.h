// SIGTERM, SIGINT and SIGHUP (a logout, a shutdown, a service manager, the
// terminal) end a program the way its own close does, instead of killing it
// with whatever it still holds in memory. A signal handler may do almost
// nothing safely, so the handler only writes the signal's number into a
// pipe; a watch on the GUI thread reads it there and calls the program back
// in whichever event loop runs, a message box's included.
//
// The two parts live apart because they start apart: the handlers go in
// before the Qt application exists (so a signal during its start is held,
// not fatal), the watch once the program is ready to act on one.
#pragma once

#include <functional>
#include <memory>

#include "platform/base/OrvelExport.h"

class QSocketNotifier;

namespace orvel::ui {

// While it lives, the three signals no longer end the process: each waits
// for a QuitSignalWatch. One at a time per process; a second one holds
// nothing (IsHolding false). Its end puts back the handlers it found.
class ORVEL_EXPORT QuitSignals {
public:
    QuitSignals();
    ~QuitSignals();
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    bool IsHolding() const { return m_bHolding; }

    // For a program that has begun to end on a signal: the handlers the
    // hold found are back at once, so that the next signal does what it
    // would without the hold (by default, ends the process), should that
    // end hang. Signals that came before still reach the watch. Nothing
    // while no hold lives. GUI thread.
    static void LetGo();

private:
    bool m_bHolding = false;
};

// Calls `onSignal` with each held signal's number, on the GUI thread, for
// the signals that waited before it was made and those that come while it
// lives. One at a time per process; made and ended on the GUI thread.
class ORVEL_EXPORT QuitSignalWatch {
public:
    explicit QuitSignalWatch(std::function<void(int signal)> onSignal);
    ~QuitSignalWatch();
    QuitSignalWatch(const QuitSignalWatch&) = delete;
    QuitSignalWatch& operator=(const QuitSignalWatch&) = delete;

private:
    void Deliver();

    std::function<void(int)> m_fnOnSignal;
    std::unique_ptr<QSocketNotifier> m_spNotifier;
};

}  // namespace orvel::ui
