#include "system/broker/BrokerMain.h"

#include <csignal>

#include <atomic>

#include "common/ModuleInfo.h"
#include "platform/base/OrvelMessageLoop.h"
#include "platform/base/OrvelKnownFolders.h"
#include "platform/ipc/OrvelBroadcastMessage.h"
#include "platform/ipc/OrvelNamedEvent.h"
#include "platform/log/OrvelLogger.h"
#include "platform/session/OrvelSession.h"
#include "system/broker/OrvelTeacherWatcherWnd.h"
#include "system/settings/TeacherRegSettings.h"

namespace orvel::broker {

namespace {

constexpr std::uint64_t kRotationSize = 0xA00000;
constexpr std::uint64_t kMaxFilesSize = 0x3200000;
constexpr std::uint64_t kMinFreeSpace = 0x6400000;

std::atomic<::platform::MessageLoop*> g_pSignalLoop{nullptr};

void OnQuitSignal(int)
{
    if (::platform::MessageLoop* loop = g_pSignalLoop.load())
        loop->PostQuitFromSignal();
}

// SIGTERM, SIGINT and SIGHUP quit the loop, as WM_QUIT would, while it lives.
class QuitSignals {
public:
    QuitSignals(::platform::MessageLoop& loop, bool enabled) : m_bEnabled(enabled)
    {
        if (!m_bEnabled)
            return;
        g_pSignalLoop = &loop;
        struct sigaction action {};
        action.sa_handler = OnQuitSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int i = 0; i < 3; ++i)
            ::sigaction(kSignals[i], &action, &m_old[i]);
    }
    ~QuitSignals()
    {
        if (!m_bEnabled)
            return;
        for (int i = 0; i < 3; ++i)
            ::sigaction(kSignals[i], &m_old[i], nullptr);
        g_pSignalLoop = nullptr;
    }

private:
    static constexpr int kSignals[3] = {SIGTERM, SIGINT, SIGHUP};
    bool m_bEnabled;
    struct sigaction m_old[3] {};
};

// The wait of the running broker; true when the stop event was seen set.
bool Serve(::platform::MessageLoop& loop, COrvelTeacherWatcherWnd& watcher, ::platform::ipc::NamedEvent* stopEvent)
{
    const int eventFd = stopEvent ? stopEvent->WaitFd() : -1;
    while (true) {
        ::platform::ThreadMessage message;
        while (loop.PeekMessage(message)) {
            if (message.message == ::platform::kMsgQuit)
                return false;
            watcher.OnMessage(message);
        }
        // The event may have been set before it was opened, when no change
        // is left to see.
        if (stopEvent && stopEvent->IsSet())
            return true;
        switch (loop.WaitForObjectOrInput(eventFd)) {
        case ::platform::MessageLoop::WaitResult::Object:
            stopEvent->Drain();
            if (stopEvent->IsSet())
                return true;
            break;
        case ::platform::MessageLoop::WaitResult::Input:
            break;
        case ::platform::MessageLoop::WaitResult::Failed:
            orvel::log::Write(orvel::log::Error, "wWinMain - MsgWaitForMultipleObjects returned " +
                                                     std::to_string(0xFFFFFFFFu));
            return false;
        }
    }
}

}  // namespace

int RunBroker(const BrokerEnvironment& environment)
{
    try {
        std::wstring folder, fileName;
        orvel::GetModuleFileInfo(nullptr, folder, fileName);
        if (!environment.applicationFolder.empty())
            folder = environment.applicationFolder;

        // The broker runs as the session's user: its log goes where that
        // user may write, never into the machine-wide folders.
        const std::string stateFolder = ::orvel::platform::GetStateFolder();
        if (stateFolder.empty())
            return 0;
        const std::string logFolder = stateFolder + "/orvel/OrvelSystemBrokerTeacher/Log/";
        // The logger starts at the default level before the level is read, so
        // that a damaged or refused logger setting is itself logged.
        auto& logger = orvel::log::GetOrvelLogger();
        logger.Start(static_cast<int>(log_severity_level::warning), logFolder, kRotationSize, kMaxFilesSize,
                     kMinFreeSpace);
        logger.SetLevel(static_cast<int>(CTeacherRegSettings(true).GetLoggingLevel()));

        {
            ::platform::MessageLoop loop;
            QuitSignals signals(loop, environment.quitOnSignals);
            COrvelTeacherWatcherWnd watcher(loop, environment.sessions, folder, environment.launchPeriod);
            if (watcher.Start()) {
                // The end of the broker's session ends the broker, without a close request.
                const std::uint32_t ownSession = watcher.SessionId();
                const int subscription = environment.sessions.Subscribe(
                    [&loop, ownSession](::platform::session::SessionEvent event, std::uint32_t sessionId) {
                        if (event == ::platform::session::SessionEvent::Logoff && sessionId == ownSession)
                            loop.Post(::platform::kMsgQueryEndSession);
                    });
                ::platform::ipc::NamedEvent stopEvent;
                const bool opened = stopEvent.Open(kStopEventName);
                const bool stopSeen = Serve(loop, watcher, opened ? &stopEvent : nullptr);
                if (subscription != 0)
                    environment.sessions.Unsubscribe(subscription);
                watcher.Stop();
                if (stopSeen)
                    ::platform::ipc::BroadcastMessage(kCloseMessageName, environment.closeTimeout);
                stopEvent.Close();
            }
        }
        logger.Stop();
        return 0;
    }
    ORVEL_CATCH_ALL(0)
}

}  // namespace orvel::broker
