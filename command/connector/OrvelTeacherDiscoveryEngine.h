// The teacher's UDP endpoint on the discovery port while a classroom runs.
// It broadcasts the teacher announce, sends a connect request (an
// invitation) to the stored address of every student of the classroom that
// is not connected and to each further computer its owner names (an absent
// student at an address it announced from lately), repeats both every 2
// seconds, broadcasts the teacher leaving when the class stops, and hands
// every discovery datagram it receives to its listeners.
//
// The engine is a user of the process's network layer: making it starts the
// layer, destroying it stops the layer unless another user (the engine of
// the next controller) still relies on it.
//
// The socket is closed when the last send of a stopped run has completed: a
// count of holds keeps it open, one for the running engine and one per send
// in flight. A send is counted before it starts, so its completion releases
// its hold without the engine mutex; only the release of the last hold takes
// the mutex, to close the socket. While the engine runs, completions never
// wait for a tick in progress.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "command/connector/OrvelClassroomDispatcher.h"
#include "command/manager/RecentRequests.h"
#include "command/network/IOrvelSocketEvents.h"

class COrvelBaseSocket;
class COrvelMemStorage;
class COrvelMessageTeacherConnectRequest;
class IOrvelEntityClassroom;
class IOrvelStorage;
class ITeacherDataRequest;

class COrvelTeacherDiscoveryEngine : public IOrvelSocketEvents,
                                     public COrvelClassroomDispatcher,
                                     public std::enable_shared_from_this<COrvelTeacherDiscoveryEngine> {
public:
    static constexpr std::uint16_t kAnnouncePeriod = 2;  // seconds
    static constexpr std::int64_t kCopyWindow = 500LL * 1000000;  // nanoseconds

    explicit COrvelTeacherDiscoveryEngine(const std::shared_ptr<ITeacherDataRequest>& teacherData);
    ~COrvelTeacherDiscoveryEngine() override;
    COrvelTeacherDiscoveryEngine(const COrvelTeacherDiscoveryEngine&) = delete;
    COrvelTeacherDiscoveryEngine& operator=(const COrvelTeacherDiscoveryEngine&) = delete;

    // A computer invited beside the absent students at their stored
    // addresses: where it is, and the computer the invitation names.
    struct CInvitee {
        std::uint32_t nAddress = 0;  // network order
        std::string strMachineId;
        std::wstring strMachineName;
    };
    // The further computers to invite in the cycle that calls it.
    using Invitees = std::function<std::vector<CInvitee>()>;
    // Asked each cycle; none when unset.
    void SetInvitees(Invitees invitees);

    bool Start(const std::shared_ptr<IOrvelEntityClassroom>& classroom);
    // Immediately: the socket closes now, nothing more is sent. Otherwise the
    // timer stops, the leaving datagram goes out and the socket closes once
    // the last send completed.
    bool Stop(bool immediately);

    bool SendTeacherAnnounce();
    bool SendTeacherConnectRequest();
    // The invitation of one computer waiting for its join, now, as a cycle
    // sends it; false when the engine is not running or cannot send it.
    bool InviteNow(const CInvitee& invitee);
    bool SendTeacherLeaving();
    // One serialised message as one datagram; address 0 broadcasts.
    bool SendMessage(const std::shared_ptr<COrvelMemStorage>& storage, std::uint32_t address);

    // IOrvelSocketEvents
    void OnConnected(bool& startReceiving) override;
    std::uint32_t GetCompletionCondition(std::uint32_t bytesSoFar, const COrvelAsioReadBuffer& buffer) override;
    bool OnDataReceived(std::uint32_t bytes, const COrvelAsioReadBuffer& buffer,
                        const std::shared_ptr<COrvelBaseSocket>& socket) override;
    bool OnDataSent(std::uint32_t bytes, const std::shared_ptr<IOrvelStorage>& sent) override;
    void OnTimer() override;
    bool OnNetworkError(NetworkErrorCategory category, ErrorCode code, const std::string& text) override;

    // The seconds between two announce cycles of the runs started from now
    // on; tests shorten it.
    void SetAnnouncePeriod(std::uint16_t seconds) { m_nAnnouncePeriod.store(seconds ? seconds : 1); }
    // Holds on the socket: 1 for a running engine plus one per send in flight.
    std::int32_t GetSocketUserCount() const { return m_nSocketUserCount.load(); }
    // Whether the socket of the current run is open (running or draining).
    bool IsSocketOpen();

private:
    bool SocketOpen();
    // The invitation with the teacher's and the classroom's fields set, to
    // be addressed to each computer in turn; empty when it cannot be made.
    // The engine mutex is held by the callers of this.
    std::shared_ptr<COrvelMessageTeacherConnectRequest> NewInvitation(const IOrvelEntityClassroom& classroom);
    // The invitation of `message`, to one computer; false when the socket
    // refused it.
    bool Invite(COrvelMessageBase& message, std::uint32_t address);
    bool DispatchDiscoveryMessage(const std::shared_ptr<COrvelMessageBase>& message);
    // The engine mutex is held by the callers of this.
    bool ReleaseSocket();
    // Takes one hold away; the last one closes the socket. Without the mutex.
    bool ReleaseHold();

    std::mutex m_mutex;
    std::shared_ptr<COrvelBaseSocket> m_spSocket;
    std::weak_ptr<ITeacherDataRequest> m_wpTeacherData;
    // Counted among the network layer's users, to be released at the end.
    const bool m_bNetworkUser;
    std::weak_ptr<IOrvelEntityClassroom> m_wpClassroom;
    // Under m_mutex.
    Invitees m_fnInvitees;
    std::atomic<std::int32_t> m_nSocketUserCount{0};
    // From Start to Stop; a stopped engine may still hold its socket while
    // the leaving datagram goes out. Under m_mutex.
    bool m_bRunning = false;
    std::atomic<std::uint16_t> m_nAnnouncePeriod{kAnnouncePeriod};
    // The datagrams read in the last half second (up to a second), by source
    // and bytes: one that comes again meanwhile, byte for byte, is a copy,
    // and is dropped before it is read. A student repeats its datagrams
    // every few seconds; a forger that sends each of its datagrams twice
    // costs the teacher one.
    std::mutex m_copiesMutex;
    CRecentRequests m_copies{kCopyWindow, std::size_t{1} << 18};
};
