/*
 * Hands work to the GUI thread, with or without waiting. The waiting form shares a Completion with
 * the queued call: running it reports true, destroying it unrun reports false through
 * FinishOnDrop, and either wakes the waiter. On the GUI thread the work runs in place, since
 * waiting there would block the thread that must run it.
 */
#include "platform/ui/GuiWork.h"

#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/log/OrvelLogger.h"
#include "platform/ui/Messages.h"

namespace orvel::ui {
namespace {

// Tells the waiter once: ran, or dropped (the queued call destroyed unrun
// when the application ends).
struct Completion {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool ran = false;

    void Finish(bool hasRun)
    {
        {
            std::lock_guard lock(mutex);
            // The first report wins: after a run, the guard's destructor still calls
            // Finish(false), which must not overwrite it.
            if (finished)
                return;
            finished = true;
            ran = hasRun;
        }
        done.notify_all();
    }
};

struct FinishOnDrop {
    std::shared_ptr<Completion> completion;
    ~FinishOnDrop()
    {
        if (completion)
            completion->Finish(false);
    }
};

}  // namespace

bool RequestWindowWork(std::function<void()> work)
{
    return RunOnGuiThread(std::move(work));
}

bool RunWindowWorkAndWait(std::function<void()> work)
{
    if (!work)
        return false;
    if (IsGuiThread()) {
        try {
            work();
        } catch (...) {
            // Work that throws is logged and still counts as run.
            log::LogExceptionCaught(__FILE__, __LINE__);
        }
        return true;
    }
    auto completion = std::make_shared<Completion>();
    // Copies of the queued function share this guard, so only the last one destroyed reports a
    // drop.
    auto guard = std::make_shared<FinishOnDrop>();
    guard->completion = completion;
    const bool queued = RunOnGuiThread([work = std::move(work), guard] {
        try {
            work();
        } catch (...) {
            log::LogExceptionCaught(__FILE__, __LINE__);
        }
        guard->completion->Finish(true);
    });
    // Without this the waiter's own reference would keep the guard alive, and a dropped call would
    // never wake it.
    guard.reset();
    if (!queued)
        return false;
    std::unique_lock lock(completion->mutex);
    completion->done.wait(lock, [&] { return completion->finished; });
    return completion->ran;
}

}  // namespace orvel::ui
