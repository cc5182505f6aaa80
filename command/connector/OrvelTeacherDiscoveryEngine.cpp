/*
 * Makes a running classroom known over a UDP socket and passes on what other computers send to it.
 * Start opens the socket and sends a first round of invitations and an announcement, and OnTimer
 * repeats both at the announce period. Incoming datagrams are stripped of repeats, parsed and
 * handed to the listeners. The socket's life hangs on m_nSocketUserCount: one hold for the run
 * itself and one for each datagram in flight. A graceful Stop gives up the run's hold and sends a
 * leaving datagram, and whichever completion drops the last hold closes the socket. m_mutex guards
 * the socket, the classroom and the running flag, while receiving works without it.
 */
#include "command/connector/OrvelTeacherDiscoveryEngine.h"

#include <chrono>
#include <string_view>

#include <list>
#include <vector>

#include "command/ITeacherDataRequest.h"
#include "command/mcs/OrvelPacketParser.h"
#include "command/messages/OrvelMemStorage.h"
#include "command/messages/OrvelMessageFactory.h"
#include "command/messages/OrvelMessageTeacherAnnounce.h"
#include "command/messages/OrvelMessageTeacherConnectRequest.h"
#include "command/messages/OrvelMessageTeacherLeaving.h"
#include "command/network/OrvelBaseSocket.h"
#include "command/network/OrvelConnectionDoor.h"
#include "command/network/OrvelSocketFactory.h"
#include "command/repository/IOrvelEntityClassroom.h"
#include "command/repository/IOrvelEntityInfo.h"
#include "platform/log/OrvelLogger.h"

namespace {

using orvel::log::Error;
using orvel::log::Info;
using orvel::log::Warning;

// Null both when the factory makes nothing and when it makes another class for the number, so
// callers need a single check before they fill in fields.
template <class T> std::shared_ptr<T> CreateTyped(std::uint32_t type)
{
    return std::dynamic_pointer_cast<T>(COrvelMessageFactory::CreateMessage(type));
}

// The datagram of one message; empty when it cannot be written. Sized to
// the message: a tick makes hundreds of these, and the storage's default
// step would allocate 4 KiB for each.
std::shared_ptr<COrvelMemStorage> Serialise(COrvelMessageBase& message)
{
    auto storage = std::make_shared<COrvelMemStorage>();
    std::uint32_t size = 0;
    // The size is only a hint for the allocation: when it cannot be told, the save still goes
    // ahead and its result alone decides whether there is a datagram.
    if (message.GetSerializedSize(size) && size != 0)
        storage->Grow(size);
    return message.Save(*storage) ? storage : nullptr;
}

}  // namespace

// The network layer is taken here and given back in the destructor, so the hold spans several
// Start and Stop runs. The socket's events cannot be set yet, as shared_from_this needs a
// shared_ptr that already owns the object.
COrvelTeacherDiscoveryEngine::COrvelTeacherDiscoveryEngine(const std::shared_ptr<ITeacherDataRequest>& teacherData)
    : m_wpTeacherData(teacherData), m_bNetworkUser(AddNetworkLayerUser())
{
}

COrvelTeacherDiscoveryEngine::~COrvelTeacherDiscoveryEngine()
{
    try {
        // A socket still open would go on receiving on its own for the life
        // of the process and keep the discovery port bound: close it, so the
        // close runs at the latest when the layer starts again.
        if (m_spSocket) {
            // Events are detached before the close so that closing raises nothing into an object
            // already being destroyed.
            m_spSocket->ResetEvents();
            m_spSocket->Close();
        }
    } catch (...) {
        orvel::log::LogExceptionCaught(__FILE__, __LINE__);
    }
    // Counted: an engine that goes after the next one came (a completion
    // held it) leaves the network running for the next.
    if (m_bNetworkUser)
        ReleaseNetworkLayerUser();
}

// Opens a run for the classroom, which is held weakly, so the caller must keep it alive. A socket
// still draining after a graceful Stop counts as open and makes this refuse; a caller that wants
// to restart at once has to stop with `immediately`.
bool COrvelTeacherDiscoveryEngine::Start(const std::shared_ptr<IOrvelEntityClassroom>& classroom)
{
    try {
        std::lock_guard lock(m_mutex);
        if (!classroom) {
            orvel::log::Write(Error, "COrvelTeacherDiscoveryEngine::Start - Invalid active classroom object.");
            return false;
        }
        if (SocketOpen()) {
            orvel::log::Write(Warning, "COrvelTeacherDiscoveryEngine::Start - connection is still alive; stop it first");
            return false;
        }
        m_spSocket = CreateSocket(SocketType::eUDP);
        if (!m_spSocket) {
            orvel::log::Write(Error, "COrvelTeacherDiscoveryEngine::Start - cannot create socket.");
            return false;
        }
        m_spSocket->SetEvents(std::static_pointer_cast<IOrvelSocketEvents>(shared_from_this()));
        const auto teacherData = m_wpTeacherData.lock();
        if (!teacherData) {
            orvel::log::Write(Error, "COrvelTeacherDiscoveryEngine::Start - teacher data interface not found.");
            return false;
        }
        m_wpClassroom = classroom;
        // A failed bind reaches OnNetworkError and closes the socket, so the
        // sends below fail and say so.
        m_spSocket->Listen(teacherData->GetDiscoveryPort());
        // The run's own hold, set before the first send. It keeps completions from bringing the
        // count to zero during the run: with three datagrams out the count is 4, and their
        // completions bring it back to 1, which leaves the socket open.
        m_nSocketUserCount.store(1);
        m_bRunning = true;
        // The three results are gathered first and combined at the end, so a failed invitation
        // round stops neither the announcement nor the timer. A false result undoes nothing:
        // m_bRunning stays set.
        const bool requested = SendTeacherConnectRequest();
        const bool announced = SendTeacherAnnounce();
        const bool timed = m_spSocket->SetTimer(m_nAnnouncePeriod.load());
        return requested && announced && timed;
    }
    ORVEL_CATCH_ALL(false)
}

// With `immediately` the socket closes here and no leaving datagram goes out. Otherwise the close
// is left to the last completion: with two datagrams in flight the count goes from 3 to 2, the
// leaving makes it 3, and the third completion closes the socket.
bool COrvelTeacherDiscoveryEngine::Stop(bool immediately)
{
    try {
        std::lock_guard lock(m_mutex);
        if (!SocketOpen()) {
            orvel::log::Write(Info, "COrvelTeacherDiscoveryEngine::Stop() - no running socket");
            return true;
        }
        // The old value tells a first stop from a repeated one. A second graceful stop must not
        // take the running hold again, as it would then take that of a datagram still in flight
        // and close the socket too early. An immediate stop during the draining still closes at
        // once.
        const bool running = m_bRunning;
        m_bRunning = false;
        if (immediately)
            return ReleaseSocket();
        // Already stopped and sending its leaving datagram: the running hold
        // is gone and the leaving went out once.
        if (!running)
            return true;
        --m_nSocketUserCount;  // the running hold
        const bool timerStopped = m_spSocket->SetTimer(0);
        const bool left = SendTeacherLeaving();
        // Dropped only after the leaving datagram is built, as that reads the classroom's id. From
        // here on a timer tick that was waiting for the lock finds no classroom and sends nothing.
        m_wpClassroom.reset();
        // Nothing in flight and the leaving datagram not sent: no completion
        // will come to close the socket, so close it now rather than stay
        // draining for ever.
        if (m_nSocketUserCount.load() <= 0)
            ReleaseSocket();
        return timerStopped && left;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelTeacherDiscoveryEngine::IsSocketOpen()
{
    try {
        std::lock_guard lock(m_mutex);
        return SocketOpen();
    }
    ORVEL_CATCH_ALL(false)
}

// For callers that already hold m_mutex; IsSocketOpen is the same question for everyone else.
bool COrvelTeacherDiscoveryEngine::SocketOpen()
{
    try {
        return m_spSocket && m_spSocket->IsConnected();
    }
    ORVEL_CATCH_ALL(false)
}

// The caller holds m_mutex. Events are detached before the close, so the close raises nothing back
// into the engine, and the socket is dropped even when either step reports failure. Having no
// socket counts as success.
bool COrvelTeacherDiscoveryEngine::ReleaseSocket()
{
    if (!m_spSocket)
        return true;
    const bool reset = m_spSocket->ResetEvents();
    const bool closed = m_spSocket->Close();
    m_spSocket.reset();
    return reset && closed;
}

// Gives back the hold of one finished datagram. The count goes down without the lock, so a
// completion during a run does not wait for a Start, Stop or tick that holds m_mutex; only the one
// that reaches zero takes it.
bool COrvelTeacherDiscoveryEngine::ReleaseHold()
{
    // A completion of a run that was closed at once, or of a datagram sent
    // before the count was set for a new run, finds nothing to release.
    std::int32_t holds = m_nSocketUserCount.load();
    // A failed exchange reloads `holds`, so the zero check runs again on the fresh value and two
    // completions racing for the last hold cannot push the count below zero.
    do {
        if (holds <= 0)
            return true;
    } while (!m_nSocketUserCount.compare_exchange_weak(holds, holds - 1));
    // `holds` is the value before the decrement, so 1 means that this call released the last one;
    // 3 going to 2 leaves the close to a later completion.
    if (holds != 1)
        return true;
    // The last hold: close the socket, unless a new run has taken the count
    // up again meanwhile.
    std::lock_guard lock(m_mutex);
    if (m_nSocketUserCount.load() != 0)
        return true;
    return ReleaseSocket();
}

// Built afresh on each call, so a changed classroom name or enrolment setting shows in the next
// announcement. The callers hold m_mutex.
bool COrvelTeacherDiscoveryEngine::SendTeacherAnnounce()
{
    try {
        const auto classroom = m_wpClassroom.lock();
        if (!classroom) {
            orvel::log::Write(Error, "COrvelTeacherDiscoveryEngine::SendTeacherAnnounce - classroom interface not found.");
            return false;
        }
        const auto teacherData = m_wpTeacherData.lock();
        if (!teacherData) {
            orvel::log::Write(Error,
                              "COrvelTeacherDiscoveryEngine::SendTeacherAnnounce - teacher data interface not found.");
            return false;
        }
        auto message = CreateTyped<COrvelMessageTeacherAnnounce>(1);
        if (!message) {
            orvel::log::Write(Error, "COrvelTeacherDiscoveryEngine::SendTeacherAnnounce - failed to create message.");
            return false;
        }
        message->m_nConnectionFlag =
            classroom->IsOpenEnrollment() ? COrvelMessageTeacherAnnounce::kOpenEnrolment : 0;
        message->m_strMachineId = teacherData->GetMachineId();
        message->m_strMachineName = teacherData->GetMachineName();
        message->m_strClassroomId = classroom->GetId();
        message->m_strClassroomName = classroom->GetName();
        message->m_strAppVersion = teacherData->GetAppVersion();
        message->m_nAppBuild = teacherData->GetBuildNumber();
        message->m_eAppType = teacherData->GetAppType();
        message->m_nSessionId = 0;
        const auto storage = Serialise(*message);
        if (!storage) {
            orvel::log::Write(Error, "COrvelTeacherDiscoveryEngine::SendTeacherAnnounce - failed to save message in "
                                     "memory storage.");
            return false;
        }
        return SendMessage(storage, 0);
    }
    ORVEL_CATCH_ALL(false)
}

// Invites the classroom's users that are not connected, then those the invitee source names. The
// callers hold m_mutex, and the source is called under it, so it must not wait for a thread that
// needs this engine.
bool COrvelTeacherDiscoveryEngine::SendTeacherConnectRequest()
{
    try {
        const auto classroom = m_wpClassroom.lock();
        if (!classroom) {
            orvel::log::Write(Error,
                              "COrvelTeacherDiscoveryEngine::SendTeacherConnectRequest - classroom interface not found.");
            return false;
        }
        std::list<std::shared_ptr<IOrvelEntityUser>> users;
        if (!classroom->GetUsers(eUserFilterNotConnected, users)) {
            orvel::log::Write(Error, "COrvelTeacherDiscoveryEngine::SendTeacherConnectRequest - failed to get "
                                     "classroom unconnected users.");
            return false;
        }
        const auto invitees = m_fnInvitees ? m_fnInvitees() : std::vector<CInvitee>();
        // Nobody left to invite is a success, and no message is built for it.
        if (users.empty() && invitees.empty())
            return true;
        // One message serves the whole round: only the machine id and name change between sends.
        // That works because Invite serialises into a new storage each time, so a datagram in
        // flight does not see the next user's values.
        const auto message = NewInvitation(*classroom);
        if (!message)
            return false;
        bool result = true;
        for (const auto& user : users) {
            const auto info = std::dynamic_pointer_cast<IOrvelEntityInfo>(user);
            if (!info) {
                orvel::log::Write(Error,
                                  "COrvelTeacherDiscoveryEngine::SendTeacherConnectRequest - can't get info object.");
                continue;
            }
            const std::uint32_t address = info->GetIPAddress();
            // Address 0 makes SendMessage use the socket's send without an address, so an
            // invitation meant for one computer must not get that far. A user skipped here is
            // logged but does not turn the result false.
            if (address == 0) {
                orvel::log::Write(Error, "COrvelTeacherDiscoveryEngine::SendTeacherConnectRequest - invalid IP address.");
                continue;
            }
            message->m_strUserMachineId = info->GetMachineId();
            message->m_strUserMachineName = info->GetMachineName();
            // Invite stands first in the expression so that it still runs after an earlier
            // failure; with `result` first, one refused datagram would leave the remaining users
            // uninvited.
            result = Invite(*message, address) && result;
        }
        for (const auto& invitee : invitees) {
            message->m_strUserMachineId = invitee.strMachineId;
            message->m_strUserMachineName = invitee.strMachineName;
            result = Invite(*message, invitee.nAddress) && result;
        }
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

// Invites one computer without waiting for the next tick. Refused once a stop has begun, even
// while the socket is still draining, so no new datagram prolongs the close.
bool COrvelTeacherDiscoveryEngine::InviteNow(const CInvitee& invitee)
{
    try {
        std::lock_guard lock(m_mutex);
        if (!m_bRunning)
            return false;
        const auto classroom = m_wpClassroom.lock();
        if (!classroom) {
            orvel::log::Write(Error, "COrvelTeacherDiscoveryEngine::InviteNow - classroom interface not found.");
            return false;
        }
        const auto message = NewInvitation(*classroom);
        if (!message)
            return false;
        message->m_strUserMachineId = invitee.strMachineId;
        message->m_strUserMachineName = invitee.strMachineName;
        return Invite(*message, invitee.nAddress);
    }
    ORVEL_CATCH_ALL(false)
}

// Fills in what is the same for everyone invited. The invited computer's machine id and name are
// left for the caller to set before each Invite.
std::shared_ptr<COrvelMessageTeacherConnectRequest> COrvelTeacherDiscoveryEngine::NewInvitation(
    const IOrvelEntityClassroom& classroom)
{
    const auto teacherData = m_wpTeacherData.lock();
    if (!teacherData) {
        orvel::log::Write(Error, "COrvelTeacherDiscoveryEngine::NewInvitation - teacher data interface not found.");
        return nullptr;
    }
    auto message = CreateTyped<COrvelMessageTeacherConnectRequest>(78);
    if (!message) {
        orvel::log::Write(Error, "COrvelTeacherDiscoveryEngine::NewInvitation - failed to create message.");
        return nullptr;
    }
    message->m_strMachineId = teacherData->GetMachineId();
    message->m_strMachineName = teacherData->GetMachineName();
    message->m_strClassroomId = classroom.GetId();
    message->m_strClassroomName = classroom.GetName();
    message->m_strAppVersion = teacherData->GetAppVersion();
    message->m_nAppBuild = teacherData->GetBuildNumber();
    message->m_eAppType = teacherData->GetAppType();
    message->m_nSessionId = 0;
    return message;
}

// The door is told before the datagram leaves, so a student that answers at once is already
// expected. It is told even if the socket then refuses the send.
bool COrvelTeacherDiscoveryEngine::Invite(COrvelMessageBase& message, std::uint32_t address)
{
    const auto storage = Serialise(message);
    if (!storage) {
        orvel::log::Write(Error, "COrvelTeacherDiscoveryEngine::Invite - failed to save message in memory storage.");
        return false;
    }
    // A seat may come from there: the door lets the address hold as much more.
    COrvelConnectionDoor::Process()->Invited(address);
    return SendMessage(storage, address);
}

// The lock keeps the function from being replaced while a round is calling it. An empty function
// is allowed and means no further invitees.
void COrvelTeacherDiscoveryEngine::SetInvitees(Invitees invitees)
{
    std::lock_guard lock(m_mutex);
    m_fnInvitees = std::move(invitees);
}

// Has to run while the classroom is still set and the socket open, which is why Stop calls it
// before dropping either. Its datagram takes a hold like any other, and that hold keeps the socket
// open until the leaving has gone out.
bool COrvelTeacherDiscoveryEngine::SendTeacherLeaving()
{
    try {
        const auto classroom = m_wpClassroom.lock();
        if (!classroom) {
            orvel::log::Write(Error, "COrvelTeacherDiscoveryEngine::SendTeacherLeaving - classroom interface not found.");
            return false;
        }
        const auto teacherData = m_wpTeacherData.lock();
        if (!teacherData) {
            orvel::log::Write(Error,
                              "COrvelTeacherDiscoveryEngine::SendTeacherLeaving - teacher data interface not found.");
            return false;
        }
        auto message = CreateTyped<COrvelMessageTeacherLeaving>(3);
        if (!message) {
            orvel::log::Write(Error, "COrvelTeacherDiscoveryEngine::SendTeacherLeaving - failed to create message.");
            return false;
        }
        message->m_strMachineId = teacherData->GetMachineId();
        message->m_strClassroomId = classroom->GetId();
        const auto storage = Serialise(*message);
        if (!storage) {
            orvel::log::Write(Error, "COrvelTeacherDiscoveryEngine::SendTeacherLeaving - failed to save message in "
                                     "memory storage.");
            return false;
        }
        return SendMessage(storage, 0);
    }
    ORVEL_CATCH_ALL(false)
}

// The caller holds m_mutex. True means only that the socket took the datagram; how it ended comes
// later through OnDataSent or OnNetworkError, which release its hold.
bool COrvelTeacherDiscoveryEngine::SendMessage(const std::shared_ptr<COrvelMemStorage>& storage, std::uint32_t address)
{
    try {
        if (!SocketOpen()) {
            orvel::log::Write(Error, "COrvelTeacherDiscoveryEngine::SendMessage - no connection.");
            return false;
        }
        // Counted before the send starts, so that its completion always finds
        // the hold it releases; taken back when the socket refuses the datagram.
        ++m_nSocketUserCount;
        const bool sent = address != 0 ? m_spSocket->SendTo(storage, address) : m_spSocket->Send(storage);
        if (!sent)
            --m_nSocketUserCount;
        return sent;
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelTeacherDiscoveryEngine::OnConnected(bool&) {}

// By Asio's convention 0 asks for no further bytes, so a read ends with what has arrived instead
// of waiting to fill the buffer.
std::uint32_t COrvelTeacherDiscoveryEngine::GetCompletionCondition(std::uint32_t, const COrvelAsioReadBuffer&)
{
    return 0;
}

// Takes one datagram from receipt to the listeners without m_mutex, so a listener may call back
// into InviteNow without already holding that lock.
bool COrvelTeacherDiscoveryEngine::OnDataReceived(std::uint32_t bytes, const COrvelAsioReadBuffer& buffer,
                                                  const std::shared_ptr<COrvelBaseSocket>& socket)
{
    try {
        // Both the view and the parser below trust `bytes`, so a count larger than the buffer has
        // to be turned away before either reads.
        if (!socket || bytes > buffer.size())
            return false;
        const std::uint32_t sender = socket->GetIPAddress(true);
        {
            const std::string_view datagram(reinterpret_cast<const char*>(buffer.data()), bytes);
            const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
            // The look-up and the note share one lock, so of two equal datagrams arriving together
            // only one gets through. The lock ends before parsing, and listeners run without it.
            std::lock_guard lock(m_copiesMutex);
            // A repeat from the same sender counts as handled, not as an error. Datagrams are
            // noted before parsing, so a repeat of an unreadable one is dropped here as well.
            if (m_copies.Has(sender, datagram, now))
                return true;
            m_copies.Note(sender, datagram, now);
        }
        std::shared_ptr<COrvelMessageBase> message;
        if (!ParseDiscoveryPacket(message, sender, bytes, buffer.data()) || !message)
            return false;
        return DispatchDiscoveryMessage(message);
    }
    ORVEL_CATCH_ALL(false)
}

// Works on its own list of the listeners. Each is called even after another has returned false,
// and the result is true only if all accept; with no listeners it is true.
bool COrvelTeacherDiscoveryEngine::DispatchDiscoveryMessage(const std::shared_ptr<COrvelMessageBase>& message)
{
    if (!message)
        return false;
    std::vector<std::shared_ptr<IOrvelClassroomEvents>> listeners;
    GetListeners(listeners);
    bool result = true;
    for (const auto& listener : listeners)
        result = listener->OnDiscoveryMessageReceived(message) && result;
    return result;
}

bool COrvelTeacherDiscoveryEngine::OnDataSent(std::uint32_t, const std::shared_ptr<IOrvelStorage>&)
{
    try {
        return ReleaseHold();
    }
    ORVEL_CATCH_ALL(false)
}

// One round of invitations and announcement under the lock, so a Stop waits for a round in
// progress. The results are ignored, since the next tick sends both again.
void COrvelTeacherDiscoveryEngine::OnTimer()
{
    try {
        std::lock_guard lock(m_mutex);
        if (m_wpClassroom.expired())
            return;
        SendTeacherConnectRequest();
        SendTeacherAnnounce();
    }
    ORVEL_CATCH_ALL()
}

// A failed send ends its datagram just as a completed one does, so its hold is given back here.
// Otherwise the count would never reach zero, and a graceful stop would leave the socket open.
bool COrvelTeacherDiscoveryEngine::OnNetworkError(NetworkErrorCategory category, ErrorCode, const std::string&)
{
    try {
        if (category != NetworkErrorCategory::eSend)
            return true;
        return ReleaseHold();
    }
    ORVEL_CATCH_ALL(false)
}
