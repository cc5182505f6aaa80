#include "platform/ui/QuitSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <vector>

#include <QtCore/QSocketNotifier>

#include "platform/log/OrvelLogger.h"

namespace orvel::ui {
namespace {

constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kSignalCount = sizeof kQuitSignals / sizeof kQuitSignals[0];

// The pipe is never closed: a handler running on another thread while the
// handlers are put back may still write to it, and must not hit a number
// that meanwhile names some other file.
struct SignalPipe {
    int read = -1;
    int write = -1;
};

const SignalPipe& Pipe()
{
    static const SignalPipe pipe = [] {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
            return SignalPipe{};
        return SignalPipe{ends[0], ends[1]};
    }();
    return pipe;
}

// Read by the handler: a lock-free atomic is all it may touch.
std::atomic<int> g_writeEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<bool> g_holding{false};
std::atomic<bool> g_watching{false};
struct sigaction g_former[kSignalCount];

void OnQuitSignal(int signal)
{
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // A full pipe already holds requests enough to end the program.
    [[maybe_unused]] const ssize_t written = ::write(g_writeEnd.load(std::memory_order_relaxed), &number, 1);
    errno = savedErrno;
}

// Whatever an earlier holder left unread is no request to this one.
void DrainPipe(int fd, std::vector<int>* received)
{
    unsigned char buffer[64];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count > 0) {
            if (received)
                received->insert(received->end(), buffer, buffer + count);
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        return;
    }
}

void PutBackFormerHandlers()
{
    for (int i = 0; i < kSignalCount; ++i)
        ::sigaction(kQuitSignals[i], &g_former[i], nullptr);
}

}  // namespace

QuitSignals::QuitSignals()
{
    const SignalPipe& pipe = Pipe();
    if (pipe.write < 0) {
        orvel::log::Write(orvel::log::Error, "QuitSignals - could not make the signal pipe");
        return;
    }
    if (g_holding.exchange(true))
        return;
    DrainPipe(pipe.read, nullptr);
    g_writeEnd.store(pipe.write);
    struct sigaction action {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : kQuitSignals)
        sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < kSignalCount; ++i)
        ::sigaction(kQuitSignals[i], &action, &g_former[i]);
    m_bHolding = true;
}

QuitSignals::~QuitSignals()
{
    if (!m_bHolding)
        return;
    PutBackFormerHandlers();
    g_holding.store(false);
}

void QuitSignals::LetGo()
{
    if (g_holding.load())
        PutBackFormerHandlers();
}

QuitSignalWatch::QuitSignalWatch(std::function<void(int signal)> onSignal) : m_fnOnSignal(std::move(onSignal))
{
    const SignalPipe& pipe = Pipe();
    if (pipe.read < 0 || g_watching.exchange(true))
        return;
    // Level-triggered: signals that waited before the watch are seen as
    // soon as an event loop runs.
    m_spNotifier = std::make_unique<QSocketNotifier>(pipe.read, QSocketNotifier::Read);
    QObject::connect(m_spNotifier.get(), &QSocketNotifier::activated, [this] { Deliver(); });
}

QuitSignalWatch::~QuitSignalWatch()
{
    if (!m_spNotifier)
        return;
    m_spNotifier.reset();
    g_watching.store(false);
}

void QuitSignalWatch::Deliver()
{
    try {
        // All read before the first call: a call may open an event loop of
        // its own, in which this runs again.
        std::vector<int> received;
        DrainPipe(Pipe().read, &received);
        for (const int signal : received)
            if (m_fnOnSignal)
                m_fnOnSignal(signal);
    }
    ORVEL_CATCH_ALL()
}

}  // namespace orvel::ui
