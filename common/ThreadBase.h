// Base of every object that owns a worker thread with a thread-message loop.
// The owner starts the thread with Begin, talks to it only through
// PostThreadMsg and stops it with End; derived classes handle the messages in
// ProcessThreadMsg and hook the loop's start and end.
//
// Compiled from this one source into each deliverable that starts or runs
// such a thread, so the layout and the order of the virtual operations below
// must not change.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/thread/OrvelThreadQueue.h"

constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;
// Tries (10 ms apart) that the application uses for its thread messages.
constexpr unsigned int kThreadMsgTries = 50;

class CThreadBase {
public:
    CThreadBase() = default;
    CThreadBase(const CThreadBase&) = delete;
    CThreadBase& operator=(const CThreadBase&) = delete;

    virtual ~CThreadBase();

    // Posts to the worker, trying up to `tries` times 10 ms apart. False when
    // every try failed, for 0 tries, and when the message went to
    // ProcessMsgWhenStopped (no thread, or End in progress); the caller then
    // keeps whatever lParam points to.
    virtual bool PostThreadMsg(UINT message, WPARAM wParam, LPARAM lParam, unsigned int tries);

    // True when a thread was started; false when one runs already or none could be made.
    bool Begin();
    // Asks the thread to quit and waits up to `milliseconds`. False only when
    // another End is in progress. A thread that does not quit in time is left
    // running; it ends on its own later, holding GetThisShared meanwhile.
    bool End(std::uint32_t milliseconds);

    std::uint32_t GetThreadId() const { return m_nThreadId.load(); }
    // True while an End is in progress; posts other than the quit message are refused meanwhile.
    bool IsEnding() const { return m_nEnding.load() != 0; }

protected:
    struct Handle;

    // The thread's body: 0 after a normal end, -1 when PreMessageLoop failed
    // or an exception ended the loop.
    virtual int Run();
    // A message that no thread could take; runs on the caller's thread.
    virtual int ProcessMsgWhenStopped(UINT message, WPARAM wParam, LPARAM lParam);
    // On the worker before the loop; false ends the thread at once.
    virtual bool PreMessageLoop();
    // On the worker after the loop.
    virtual bool PostMessageLoop();
    // A derived class that must outlive its owner's release while its thread
    // runs returns shared_from_this(); the thread holds it for its whole run.
    virtual std::shared_ptr<CThreadBase> GetThisShared();
    virtual bool ProcessThreadMsg(UINT message, WPARAM wParam, LPARAM lParam);

private:
    static int ThreadProc(CThreadBase* pThis, std::uint64_t nRun);

    std::atomic<std::uint32_t> m_nThreadId{0};
    std::atomic<std::shared_ptr<Handle>> m_hThread;
    std::atomic<int> m_nEnding{0};
    // Counts the runs Begin started. A worker that outlived an End that timed
    // out clears the members only while its run is still the current one, so
    // it never clears those of a thread a later Begin started. The mutex
    // guards only these hand-overs (store, clear); nothing waits under it.
    std::uint64_t m_nRun = 0;
    std::mutex m_runMutex;
};
