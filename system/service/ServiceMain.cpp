/*
 * Runs the service from handler registration to the stopped state. RunService sets up the message
 * loop and the named stop event on its own thread and hands each received message to a CRunBroker,
 * while SvcCtrlHandlerEx turns controls into messages posted to that loop. The two meet in the
 * globals below, under g_mutex. At the end the subscription, the runner and the event go before
 * the stopped state is reported.
 */
#include "system/service/ServiceMain.h"

#include <cerrno>
#include <mutex>

#include "common/ModuleInfo.h"
#include "platform/base/OrvelMessageLoop.h"
#include "platform/ipc/OrvelNamedEvent.h"
#include "platform/log/OrvelLogger.h"
#include "platform/service/OrvelEventLog.h"
#include "platform/session/OrvelSession.h"
#include "system/service/RunBroker.h"
#include "system/service/ServiceEventLog.h"
#include "system/service/ServiceNames.h"

namespace orvel::service {

namespace ps = platform::service;

namespace {

// The service's globals. The handler runs on the control side's thread,
// the loop on the service's own; the mutex keeps a late control from
// reaching a loop or event that is gone.
std::mutex g_mutex;
ps::ServiceStatus g_status;
ps::IServiceControl* g_pControl = nullptr;
platform::ipc::NamedEvent g_stopEvent;
bool g_bStopEventOpen = false;
// Borrowed: the loop itself is a local of RunService.
platform::MessageLoop* g_pLoop = nullptr;

// The caller holds g_mutex. The mutex is not recursive, so code already under it, such as the
// handler, must call this and not ReportStatus.
void ReportStatusLocked(std::uint32_t state, std::uint32_t accepted)
{
    g_status.currentState = state;
    g_status.controlsAccepted = accepted;
    if (g_pControl)
        g_pControl->SetStatus(g_status);
}

void ReportStatus(std::uint32_t state, std::uint32_t accepted)
{
    std::lock_guard lock(g_mutex);
    ReportStatusLocked(state, accepted);
}

// The stopped state ends the control side's delivery, which waits for a
// running handler: it is reported without the mutex that handlers take.
void ReportStopped()
{
    ps::IServiceControl* control = nullptr;
    ps::ServiceStatus status;
    {
        std::lock_guard lock(g_mutex);
        g_status.currentState = ps::kServiceStopped;
        g_status.controlsAccepted = 0;
        status = g_status;
        control = g_pControl;
        // From here a late handler still updates g_status but sends nothing, so stop pending
        // cannot follow the stopped report.
        g_pControl = nullptr;
    }
    if (control)
        control->SetStatus(status);
}

}  // namespace

std::uint32_t SvcCtrlHandlerEx(std::uint32_t control, std::uint32_t eventType, void* eventData, void*)
{
    try {
        std::lock_guard lock(g_mutex);
        if (control == ps::kControlStop || control == ps::kControlPreshutdown || control == kControlUninstall) {
            // The accepted mask stays as it was. The handler keeps the mutex until the quit
            // message is posted, and the teardown needs the same mutex, so this report comes
            // before the stopped one.
            ReportStatusLocked(ps::kServiceStopPending, g_status.controlsAccepted);
            // Every broker relays the close request before the service is gone.
            if (g_bStopEventOpen)
                g_stopEvent.Set();
            if (g_pLoop)
                g_pLoop->Post(platform::kMsgQuit);
        } else if (control == ps::kControlSessionChange && eventData &&
                   (eventType == ps::kSessionLogon || eventType == ps::kSessionLogoff)) {
            // Only the session id goes into the message, by value: eventData may point at a local
            // of the caller, as in RunService's subscription.
            const auto* notification = static_cast<const ps::SessionNotification*>(eventData);
            if (notification->sessionId != 0 && g_pLoop)
                g_pLoop->Post(eventType == ps::kSessionLogon ? CRunBroker::kMsgSessionLogon
                                                             : CRunBroker::kMsgSessionLogoff,
                              notification->sessionId);
        }
    } catch (...) {
        orvel::log::LogExceptionCaught(__FILE__, __LINE__);
    }
    return ps::kNoError;
}

void RunService(const ServiceEnvironment& environment)
{
    try {
        int error = 0;
        // After a failed registration g_pControl is not set, so the error goes to the event log
        // and no status is sent.
        if (!environment.control.RegisterHandler(kServiceName, &SvcCtrlHandlerEx, nullptr, error)) {
            ReportFailure(environment.eventLog, "RegisterServiceCtrlHandler", error);
            return;
        }
        {
            std::lock_guard lock(g_mutex);
            g_pControl = &environment.control;
            g_status = {};
        }
        ReportStatus(ps::kServiceStartPending, 0);

        platform::MessageLoop loop;
        {
            std::lock_guard lock(g_mutex);
            // The event is created only for a valid loop. Running is reported and g_pLoop set
            // under one lock, so a control prompted by the running state waits and then finds the
            // loop.
            g_bStopEventOpen = loop.IsValid() && g_stopEvent.Create(kStopEventName);
            if (g_bStopEventOpen) {
                ReportStatusLocked(ps::kServiceRunning, ps::kAcceptSessionChange | ps::kAcceptPreshutdown);
                g_pLoop = &loop;
            }
        }
        if (!g_bStopEventOpen) {
            ReportStopped();
            return;
        }

        std::wstring folder = environment.brokerFolder, ignored;
        // The address of RunService stands for the module that holds it, so the folder is the
        // library's, whatever program loaded it.
        if (folder.empty())
            orvel::GetModuleFileInfo(reinterpret_cast<const void*>(&RunService), folder, ignored);
        CRunBroker runner(loop, environment.sessions, environment.eventLog, environment.retryPeriod);
        runner.m_strBrokerFolder = folder;
        runner.m_strBrokerFileName = kBrokerFileName;

        // Logons and logoffs reach the handler as session-change controls.
        const int subscription = environment.sessions.Subscribe([](platform::session::SessionEvent event,
                                                                   std::uint32_t sessionId) {
            ps::SessionNotification notification;
            notification.sessionId = sessionId;
            SvcCtrlHandlerEx(ps::kControlSessionChange,
                             event == platform::session::SessionEvent::Logon ? ps::kSessionLogon
                                                                             : ps::kSessionLogoff,
                             &notification, nullptr);
        });

        platform::ThreadMessage message;
        int got;
        while ((got = loop.GetMessage(message)) != 0) {
            // Zero ends the loop. A negative result is a failure: it is logged and the wait is
            // tried again, unless the loop itself is no longer valid.
            if (got < 0) {
                ReportFailure(environment.eventLog, "GetMessage", errno);
                if (!loop.IsValid())
                    break;
                continue;
            }
            runner.OnMessage(message.message, message.wParam, message.lParam);
        }

        // New logons are cut off first; then the runner stops while the stop event is still open.
        if (subscription != 0)
            environment.sessions.Unsubscribe(subscription);
        runner.Stop();
        {
            std::lock_guard lock(g_mutex);
            g_stopEvent.Close();
            g_bStopEventOpen = false;
            g_pLoop = nullptr;
        }
        ReportStopped();
    } catch (...) {
        orvel::log::LogExceptionCaught(__FILE__, __LINE__);
    }
}

}  // namespace orvel::service
