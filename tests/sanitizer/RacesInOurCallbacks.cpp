// Deliberate races in code of ours that a library calls, for the thread
// sanitizer's check of its own suppressions: each must be reported. "posted":
// a window's posted-message handler, run from Qt's event loop, reads what a
// worker thread writes after posting. "idle": a callback that GLib's loop
// (the one Qt's runs on) calls itself, so that GLib is the frame under ours.
// "continuation": a continuation of an HTTP-client-library task, run on that
// library's threads below its frames.
// The reading side waits for the write through a relaxed flag, which orders
// nothing.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <QtWidgets/QApplication>
#include <pplx/pplxtasks.h>

#include "platform/ui/AppBase.h"
#include "platform/ui/Messages.h"

// GLib's own interface, whose headers are not installed here.
extern "C" unsigned int g_idle_add(int (*function)(void* data), void* data);

namespace {

int g_nWritten = 0;
std::atomic<bool> g_bWritten{false};

void WriteAfterHandingOff()
{
    g_nWritten = 1;
    g_bWritten.store(true, std::memory_order_relaxed);
}

__attribute__((noinline)) int ReadWhatTheOtherThreadWrote()
{
    while (!g_bWritten.load(std::memory_order_relaxed))
        std::this_thread::yield();
    return g_nWritten;
}

class RacingWindow final : public orvel::ui::MessageTarget {
public:
    void OnPostedMessage(UINT, WPARAM, std::unique_ptr<orvel::ui::IPayload>) override
    {
        m_nRead = ReadWhatTheOtherThreadWrote();
        QCoreApplication::quit();
    }
    int m_nRead = 0;
};

int RaceInAPostedMessageHandler(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    orvel::ui::PrepareGuiProcess();
    QApplication app(argc, argv);
    RacingWindow window;
    const auto message = orvel::ui::RegisterMessage("orvel.tsan.race");
    std::thread worker([id = window.GetWindowId(), message] {
        orvel::ui::Post(id, message, 0);
        WriteAfterHandingOff();
    });
    QApplication::exec();
    worker.join();
    return window.m_nRead == 1 ? 0 : 1;
}

int g_nReadWhenIdle = 0;

int OnIdle(void*)
{
    g_nReadWhenIdle = ReadWhatTheOtherThreadWrote();
    QCoreApplication::quit();
    return 0;  // once
}

int RaceInAGLibCallback(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    std::thread worker([] {
        g_idle_add(&OnIdle, nullptr);
        WriteAfterHandingOff();
    });
    QApplication::exec();
    worker.join();
    return g_nReadWhenIdle == 1 ? 0 : 1;
}

int g_nReadInContinuation = 0;

void ReadInAContinuation()
{
    g_nReadInContinuation = ReadWhatTheOtherThreadWrote();
}

int RaceInAContinuation()
{
    std::thread worker(WriteAfterHandingOff);
    pplx::create_task([] {}).then(&ReadInAContinuation).wait();
    worker.join();
    return g_nReadInContinuation == 1 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "posted") == 0)
        return RaceInAPostedMessageHandler(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "idle") == 0)
        return RaceInAGLibCallback(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "continuation") == 0)
        return RaceInAContinuation();
    std::fprintf(stderr, "usage: %s posted|idle|continuation\n", argv[0]);
    return 2;
}
