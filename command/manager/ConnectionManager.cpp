/*
 * Keeps the stored addresses of a classroom's unconnected students current by looking up their
 * machine names, one at a time, for as long as the manager runs. Start posts a delay event to a
 * message queue; its handler waits, collects the students and posts a resolve event. Each resolve
 * event handles one student and posts the next event, and when the list is empty a new delay event
 * begins another pass. The list, the classroom and the retry delay are guarded by m_mutex, while
 * waits use the separate wake-up mutex; the two are never held together here. Stop raises a flag
 * that the handlers check after each wait.
 */
#include "command/manager/ConnectionManager.h"

#include <chrono>
#include <list>
#include <thread>

#include "command/messages/OrvelEventDelay.h"
#include "command/messages/OrvelEventGeneral.h"
#include "command/messages/OrvelMessageBase.h"
#include "command/messages/OrvelMessageFactory.h"
#include "command/repository/IOrvelClassroomManager.h"
#include "command/repository/IOrvelEntityInfo.h"
#include "common/OrvelNetworkHelpersWindows.h"
#include "platform/base/OrvelText.h"
#include "platform/log/OrvelLogger.h"

namespace {

// The factory is asked for a message by these numbers, and ProcessQueue chooses the handler by
// them, so both ends must agree.
constexpr int kTypeGeneral = 61;
constexpr int kTypeDelay = 77;

void Log(int level, const std::string& text) { orvel::log::Write(level, text); }

}  // namespace

CConnectionManager::CConnectionManager(const std::shared_ptr<IOrvelClassroomManager>& classroomManager)
    : CConnectionManager(classroomManager, Timing{}, GetComputerByName_win)
{
}

// An empty resolver falls back to GetComputerByName_win, so the lookup thread always has a
// function to call.
CConnectionManager::CConnectionManager(const std::shared_ptr<IOrvelClassroomManager>& classroomManager,
                                       Timing timing, NameResolver resolver)
    : m_wpClassroomManager(classroomManager),
      m_timing(std::move(timing)),
      m_fnResolver(resolver ? std::move(resolver) : NameResolver(GetComputerByName_win)),
      m_spWakeUp(std::make_shared<CWakeUp>())
{
    // The handler keeps a plain pointer to the manager, not a shared one. That is why the
    // destructor calls Stop: the worker has to be finished before the members go.
    m_spQueue = std::make_shared<COrvelBaseQueue<COrvelMessageBase>>(
        [this](const std::shared_ptr<COrvelMessageBase>& message) { ProcessQueue(message); });
}

CConnectionManager::~CConnectionManager() { Stop(); }

void CConnectionManager::Start(const std::shared_ptr<IOrvelEntityClassroom>& classroom)
{
    try {
        if (!classroom) {
            Log(orvel::log::Error, "CConnectionManager::Start - null classroom");
            return;
        }
        if (!m_bStopped)
            return;
        // The flag is read once without the lock, for a quick return when already running, and
        // again under it, so that of two simultaneous calls only one starts the queue.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_bStopped)
            return;
        m_wpClassroom = classroom;
        // Cleared before the first event is posted, because the handlers return at once while the
        // flag is set. The retry delay also starts over here, and nowhere else.
        m_bStopped.exchange(false);
        m_nStartDelay = m_timing.nStartDelay;
        m_nRetryDelay = m_timing.nRetryDelay;
        m_spQueue->Start();
        CreateEventStartWithDelay(m_nStartDelay);
    }
    ORVEL_CATCH_ALL()
}

void CConnectionManager::Stop()
{
    try {
        // The exchange lets only the first of several calls go on. The flag must be up before the
        // join below, or a worker in a long pause would hold it up until the pause ended.
        if (m_bStopped.exchange(true))
            return;
        {
            // Under the wake-up mutex, so that a waiting worker cannot miss the flag.
            std::lock_guard<std::mutex> lock(m_spWakeUp->mutex);
        }
        m_spWakeUp->condition.notify_all();
        // Joined without m_mutex: the worker's handlers take it.
        m_spQueue->Stop();
        // Declared outside the locked block, so the references to the students are dropped after
        // m_mutex is released.
        std::deque<std::shared_ptr<IOrvelEntityUser>> students;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            students.swap(m_studentQueue);
        }
    }
    ORVEL_CATCH_ALL()
}

void CConnectionManager::ProcessQueue(const std::shared_ptr<COrvelMessageBase>& message)
{
    try {
        if (!message) {
            Log(orvel::log::Error, "CConnectionManager::ProcessQueue - message is invalid.");
            return;
        }
        if (message->m_nMsgType == kTypeGeneral) {
            const auto general = std::dynamic_pointer_cast<COrvelEventGeneral>(message);
            if (!general) {
                Log(orvel::log::Error, "CConnectionManager::ProcessQueue - null event general message");
                return;
            }
            if (general->nType == eGeneralResolveHostName)
                OnPerformHostNameResolution();
            else
                Log(orvel::log::Warning, "CConnectionManager::ProcessQueue - received event not processed");
        } else if (message->m_nMsgType == kTypeDelay) {
            const auto delay = std::dynamic_pointer_cast<COrvelEventDelay>(message);
            if (!delay) {
                Log(orvel::log::Error, "CConnectionManager::ProcessQueue - null event delay message");
                return;
            }
            OnStartWithDelay(delay->m_nDelay);
        } else {
            Log(orvel::log::Warning, "CConnectionManager::ProcessQueue - received message not processed");
        }
    }
    ORVEL_CATCH_ALL()
}

// Waits in whole slices and drops the remainder: a delay of 1000 with a slice of 300 gives three
// waits, 900 ms in all, and a delay shorter than one slice gives none. Stop ends the wait early.
void CConnectionManager::OnStartWithDelay(std::uint32_t delay)
{
    try {
        if (m_timing.fnOnPause)
            m_timing.fnOnPause(delay);
        // A slice of zero would divide by zero below, so it counts as 1 ms.
        const std::uint32_t slice = m_timing.nSlice == 0 ? 1 : m_timing.nSlice;
        {
            std::unique_lock<std::mutex> lock(m_spWakeUp->mutex);
            for (std::uint32_t n = delay / slice; n > 0 && !m_bStopped; --n)
                m_spWakeUp->condition.wait_for(lock, std::chrono::milliseconds(slice), [this] { return m_bStopped.load(); });
        }
        if (m_bStopped)
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        // Stop may have raised the flag while this thread waited for the mutex; without the second
        // look a new pass would begin during shutdown.
        if (m_bStopped)
            return;
        PopulateStudentQueue();
        ScheduleNextResolution();
    }
    ORVEL_CATCH_ALL()
}

// The caller holds m_mutex. If the classroom is gone the list stays as it is, and an empty one
// makes ScheduleNextResolution try again later.
void CConnectionManager::PopulateStudentQueue()
{
    std::shared_ptr<IOrvelEntityClassroom> classroom;
    if (!LockClassroom(classroom)) {
        Log(orvel::log::Error, "CConnectionManager::PopulateStudentQueue - cannot get classroom");
        return;
    }
    std::list<std::shared_ptr<IOrvelEntityUser>> users;
    classroom->GetUsers(eUserFilterNotConnected, users);
    for (auto& user : users)
        if (user)
            m_studentQueue.push_back(std::move(user));
}

// The caller holds m_mutex. With three students waiting, three resolve events run in turn, and the
// third finds the list empty and posts the delay event instead.
void CConnectionManager::ScheduleNextResolution()
{
    if (!m_studentQueue.empty()) {
        CreateEventPerformHostNameResolution();
        return;
    }
    CreateEventStartWithDelay(m_nRetryDelay);
    // The pause just posted uses the old value; the growth applies to the next one, whether or not
    // names were resolved. With a maximum of 100, a delay of 30 becomes 60 and then 100, since 60
    // is more than half. Comparing with the half first keeps the doubling from overflowing.
    if (m_nRetryDelay < m_timing.nMaxRetryDelay)
        m_nRetryDelay = m_nRetryDelay > m_timing.nMaxRetryDelay / 2 ? m_timing.nMaxRetryDelay : m_nRetryDelay * 2;
}

// Returns false only when Stop came before the result. The caller must not hold m_mutex, as a
// lookup may take long.
bool CConnectionManager::WaitForLookup(const std::shared_ptr<CLookup>& lookup)
{
    const auto slice = std::chrono::milliseconds(m_timing.nSlice == 0 ? 1 : m_timing.nSlice);
    std::unique_lock<std::mutex> lock(m_spWakeUp->mutex);
    while (!lookup->bDone && !m_bStopped)
        m_spWakeUp->condition.wait_for(lock, slice, [&] { return lookup->bDone || m_bStopped.load(); });
    return lookup->bDone;
}

void CConnectionManager::OnPerformHostNameResolution()
{
    try {
        auto classroomManager = m_wpClassroomManager.lock();
        if (!classroomManager) {
            Log(orvel::log::Error, "CConnectionManager::OnPerformHostNameResolution - null classroom manager object.");
            return;
        }
        if (m_bStopped)
            return;
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_bStopped)
            return;
        if (m_studentQueue.empty()) {
            Log(orvel::log::Error, "CConnectionManager::OnPerformHostNameResolution - student queue empty");
            return;
        }
        // Taken off the list before the lookup, so each student is tried once per pass, whatever
        // the result.
        const auto student = std::move(m_studentQueue.front());
        m_studentQueue.pop_front();
        const auto info = std::dynamic_pointer_cast<IOrvelEntityInfo>(student);
        if (!info) {
            Log(orvel::log::Error, "CConnectionManager::OnPerformHostNameResolution - null entity info object");
            return;
        }
        std::shared_ptr<IOrvelEntityClassroom> classroom;
        if (!LockClassroom(classroom)) {
            Log(orvel::log::Error, "CConnectionManager::OnPerformHostNameResolution - cannot get classroom");
            return;
        }
        // A student that joined since the pass began keeps the address its
        // session connection came from: bans go by that address.
        if (!student->IsConnected()) {
            const std::wstring wideName = info->GetMachineName();
            // A name that is not valid text is not looked up. Any computer
            // names itself, and a pass comes again and again: only traced.
            std::string name;
            const bool valid = orvel::text::WideToUtf8(wideName, name);
            if (!valid)
                Log(orvel::log::Trace, "CConnectionManager::OnPerformHostNameResolution - a machine name is not "
                                       "valid text; not looked up.");
            if (valid) {
                // Released for the length of the lookup; what was checked under it has to be
                // checked again afterwards.
                lock.unlock();
                auto lookup = std::make_shared<CLookup>();
                // The thread is detached because a lookup cannot be interrupted and Stop must not
                // wait for it. It may outlive the manager, so it captures its own copies and
                // shared pointers and never `this`.
                std::thread([resolver = m_fnResolver, wakeUp = m_spWakeUp, lookup, name] {
                    std::uint32_t address = 0;
                    bool resolved = false;
                    // An exception leaving a thread's function would end the process, so a
                    // throwing resolver counts as an unresolved name.
                    try {
                        resolved = resolver(name, address);
                    } catch (...) {
                        resolved = false;
                    }
                    {
                        // Result and done flag change under one lock, so the waiter that sees
                        // bDone also sees the address.
                        std::lock_guard<std::mutex> guard(wakeUp->mutex);
                        lookup->bDone = true;
                        lookup->bResolved = resolved;
                        lookup->nAddress = address;
                    }
                    wakeUp->condition.notify_all();
                }).detach();
                if (!WaitForLookup(lookup))
                    return;
                lock.lock();
                if (m_bStopped)
                    return;
                // The student may have connected during the lookup, so this is asked again. A
                // failed lookup keeps the old address, and an unchanged one causes no save.
                if (lookup->bResolved && !student->IsConnected() && lookup->nAddress != info->GetIPAddress()) {
                    info->SetIPAddress(lookup->nAddress);
                    classroomManager->SaveClassroomLater(classroom);
                }
            }
        }
        ScheduleNextResolution();
    }
    ORVEL_CATCH_ALL()
}

void CConnectionManager::CreateEventPerformHostNameResolution()
{
    const auto general =
        std::dynamic_pointer_cast<COrvelEventGeneral>(COrvelMessageFactory::CreateMessage(kTypeGeneral));
    if (!general) {
        Log(orvel::log::Error,
            "CConnectionManager::CreateEventPerformHostNameResolution - could not create genereal event message.");
        return;
    }
    general->nType = eGeneralResolveHostName;
    m_spQueue->Push(general);
}

void CConnectionManager::CreateEventStartWithDelay(std::uint32_t delay)
{
    const auto event = std::dynamic_pointer_cast<COrvelEventDelay>(COrvelMessageFactory::CreateMessage(kTypeDelay));
    if (!event) {
        Log(orvel::log::Error, "CConnectionManager::CreateEventStartWithDelay - could not create event message.");
        return;
    }
    // Set before the push, since the worker may take the message at once.
    event->m_nDelay = delay;
    m_spQueue->Push(event);
}

// The manager holds the classroom only weakly; the caller's pointer keeps it alive while it is
// used. The caller holds m_mutex, under which Start replaces the weak pointer.
bool CConnectionManager::LockClassroom(std::shared_ptr<IOrvelEntityClassroom>& classroom)
{
    classroom = m_wpClassroom.lock();
    return static_cast<bool>(classroom);
}
