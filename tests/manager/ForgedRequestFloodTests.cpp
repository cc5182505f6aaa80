// Requests by the class code from forged sources, sent on loopback to the
// real controller and its discovery engine while newcomers ask as a student
// asks (every 2 s until invited, then it joins); announces naming an absent
// member from forged sources while the member announces as a student does;
// and what the controller lets wait of the datagrams it does not read. Random loopback sources
// outside 127.0.0.0/16 stand for the forged ones: the whole of 127.0.0.0/8
// is the namespace's own, so the teacher's invitations to them stay in it,
// where a packet socket counts them.
#include <arpa/inet.h>
#include <linux/filter.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "command/manager/AnnouncedAddresses.h"
#include "command/manager/InvitationBudget.h"
#include "command/manager/PendingAdmissions.h"
#include "command/manager/RecentRequests.h"
#include "command/messages/OrvelEventStudentJoin.h"
#include "command/messages/OrvelMessageStudentConnectRequest.h"
#include "command/repository/RepositoryUserTransient.h"
#include "tests/manager/StartedControllerFixture.h"
#include "tools/student-sim/DiscoveryWire.h"
#include "tools/student-sim/SimDiscoveryStudent.h"

using namespace orvel::test;
using namespace std::chrono_literals;
using orvel::sim::CSimDiscoveryStudent;
using SteadyClock = std::chrono::steady_clock;

namespace {

// A student asks again after this when it was not invited.
constexpr auto kAskPeriod = 2s;
// What a student takes from its invitation to its join (connecting, binding
// its session, telling who it is) on a slow network.
constexpr auto kJoinDelay = 300ms;
constexpr int kNewcomers = 5;

double SecondsBetween(SteadyClock::time_point from, SteadyClock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// An address (network order) as text.
std::string Dotted(std::uint32_t address)
{
    in_addr value{};
    value.s_addr = address;
    char text[INET_ADDRSTRLEN] = {};
    return inet_ntop(AF_INET, &value, text, sizeof text) ? text : "?";
}

// The longest of the latencies, one not in counting as endless.
double Slowest(const std::vector<std::optional<double>>& latency)
{
    double slowest = 0;
    for (const auto& l : latency)
        slowest = std::max(slowest, l.value_or(1e9));
    return slowest;
}

// Whether an address (network order) is one a flood may forge: 127.x.y.z
// with x not 0, the teacher and the newcomers being on 127.0.0.0/16.
bool IsForged(std::uint32_t address)
{
    const std::uint32_t host = ntohl(address);
    return (host >> 24) == 127 && ((host >> 16) & 0xFF) != 0;
}

// A well-spread number of `x`.
std::uint64_t Mix(std::uint64_t x)
{
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// How a forger repeats its requests.
enum class Repeat {
    eOnce,        // each forged request sent once
    eTwice,       // each sent twice in a row
    eEveryPeriod, // each asks again every kAskPeriod, as a student does
};

// Connect requests with the class code, each with a machine id of its own,
// sent by a thread of its own at `rate` requests a second in batches of one
// system call each: from a random source each, or all from `oneSource`, and
// repeated as `repeat` says (sent twice, a request makes two datagrams; asked
// again every period, a request is one of the rate's). The source is set per
// datagram, so one unbound socket sends them all. When the thread falls
// behind it does not make the delay up in one burst: Rate tells the rate of
// datagrams the flood reached.
class CForgedFlood {
public:
    CForgedFlood(std::uint16_t port, std::string code, int rate, std::optional<std::uint32_t> oneSource,
                 Repeat repeat = Repeat::eOnce)
        : m_nPort(port), m_strCode(std::move(code)), m_nRate(rate), m_oneSource(oneSource), m_repeat(repeat)
    {
    }
    ~CForgedFlood() { Stop(); }

    bool Start()
    {
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        if (m_fd < 0)
            return false;
        m_bStop = false;
        m_start = SteadyClock::now();
        m_thread = std::thread([this] { Run(); });
        return true;
    }
    void Stop()
    {
        m_bStop = true;
        if (m_thread.joinable()) {
            m_thread.join();
            m_end = SteadyClock::now();
        }
        if (m_fd >= 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    std::uint64_t Sent() const { return m_nSent.load(); }
    // The datagrams sent, by source and machine id; once stopped.
    const std::map<std::pair<std::uint32_t, std::string>, std::uint64_t>& SentByRequest() const
    {
        return m_mapSent;
    }
    SteadyClock::time_point Started() const { return m_start; }
    // Datagrams a second from Start to Stop.
    double Rate() const { return static_cast<double>(Sent()) / std::max(SecondsBetween(m_start, m_end), 1e-3); }

private:
    static constexpr int kBatch = 64;
    // The most the thread makes up after a delay: 50 ms of the flood.
    static constexpr double kMostBehind = 0.05;

    void Run()
    {
        sockaddr_in teacher{};
        teacher.sin_family = AF_INET;
        teacher.sin_port = htons(m_nPort);
        teacher.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int datagramRate = m_repeat == Repeat::eTwice ? 2 * m_nRate : m_nRate;
        // Asking every period, the forged computers are as many as ask in one.
        const std::uint64_t askers =
            static_cast<std::uint64_t>(m_nRate) * std::chrono::duration_cast<std::chrono::seconds>(kAskPeriod).count();
        std::array<orvel::sim::Bytes, kBatch> payloads;
        std::array<std::pair<std::uint32_t, std::string>, kBatch> requests;
        std::array<mmsghdr, kBatch> messages{};
        std::array<iovec, kBatch> parts{};
        std::array<std::array<char, CMSG_SPACE(sizeof(in_pktinfo))>, kBatch> controls{};
        double owed = 0;
        auto last = SteadyClock::now();
        std::uint64_t next = 0;
        while (!m_bStop) {
            const auto now = SteadyClock::now();
            owed = std::min(owed + datagramRate * SecondsBetween(last, now), datagramRate * kMostBehind);
            last = now;
            if (owed < 1) {
                std::this_thread::sleep_for(1ms);
                continue;
            }
            const int count = std::min(kBatch, static_cast<int>(owed));
            for (int i = 0; i < count; ++i, ++next) {
                const std::uint64_t forged = m_repeat == Repeat::eTwice         ? next / 2
                                             : m_repeat == Repeat::eEveryPeriod ? next % askers
                                                                                : next;
                requests[i].second = "FORGED-" + std::to_string(m_nRate) + "-" + std::to_string(forged);
                payloads[i] = orvel::sim::StudentConnectRequest(m_strCode, {requests[i].second, u"FORGED"});
                parts[i] = {payloads[i].data(), payloads[i].size()};
                messages[i] = {};
                auto& header = messages[i].msg_hdr;
                header.msg_name = &teacher;
                header.msg_namelen = sizeof teacher;
                header.msg_iov = &parts[i];
                header.msg_iovlen = 1;
                header.msg_control = controls[i].data();
                header.msg_controllen = controls[i].size();
                cmsghdr* control = CMSG_FIRSTHDR(&header);
                control->cmsg_level = IPPROTO_IP;
                control->cmsg_type = IP_PKTINFO;
                control->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
                in_pktinfo source{};
                // Each forged computer's source follows from its number.
                const std::uint64_t drawn = Mix(forged * 7919u + static_cast<std::uint64_t>(m_nRate));
                source.ipi_spec_dst.s_addr =
                    m_oneSource ? *m_oneSource
                                : htonl(static_cast<std::uint32_t>((127u << 24) | (1 + drawn % 255) << 16 |
                                                                   ((drawn >> 16) & 0xFFFF)));
                std::memcpy(CMSG_DATA(control), &source, sizeof source);
                requests[i].first = source.ipi_spec_dst.s_addr;
            }
            const int sent = sendmmsg(m_fd, messages.data(), static_cast<unsigned>(count), 0);
            if (sent > 0) {
                for (int i = 0; i < sent; ++i)
                    ++m_mapSent[requests[i]];
                m_nSent += static_cast<std::uint64_t>(sent);
                owed -= sent;
            }
        }
    }

    const std::uint16_t m_nPort;
    const std::string m_strCode;
    const int m_nRate;
    const std::optional<std::uint32_t> m_oneSource;
    const Repeat m_repeat;
    int m_fd = -1;
    std::atomic<bool> m_bStop{false};
    std::atomic<std::uint64_t> m_nSent{0};
    // The flood's thread's until it is stopped.
    std::map<std::pair<std::uint32_t, std::string>, std::uint64_t> m_mapSent;
    SteadyClock::time_point m_start;
    SteadyClock::time_point m_end;
    std::thread m_thread;
};

// Counts the invitations the teacher sends to forged sources, as they leave
// on loopback (before anything on the way could drop them): a packet socket
// whose filter keeps the outgoing datagrams from the discovery port.
class CInvitationCount {
public:
    ~CInvitationCount() { Stop(); }

    // An empty text when it runs, else why not.
    std::string Start(std::uint16_t port)
    {
        // Made for no protocol, it takes in nothing until it is bound, to
        // every protocol (a socket of one sees only what is received), on
        // the loopback link with its filter in place: one made for every
        // protocol at once queues whatever any process sends meanwhile,
        // unfiltered, and another test's invitations would count here.
        m_fd = socket(AF_PACKET, SOCK_DGRAM, 0);
        if (m_fd < 0)
            return std::string("packet socket: ") + std::strerror(errno);
        m_nPort = port;
        const std::array<sock_filter, 11> code = {{
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<std::uint32_t>(SKF_AD_OFF + SKF_AD_PKTTYPE)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, PACKET_OUTGOING, 0, 8),
            BPF_STMT(BPF_LD | BPF_H | BPF_ABS, static_cast<std::uint32_t>(SKF_AD_OFF + SKF_AD_PROTOCOL)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ETH_P_IP, 0, 6),
            BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 9),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, IPPROTO_UDP, 0, 4),
            BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),
            BPF_STMT(BPF_LD | BPF_H | BPF_IND, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, port, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, 0xFFFF),
            BPF_STMT(BPF_RET | BPF_K, 0),
        }};
        sock_fprog program{static_cast<unsigned short>(code.size()), const_cast<sock_filter*>(code.data())};
        if (setsockopt(m_fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) != 0)
            return std::string("filter: ") + std::strerror(errno);
        const int buffer = 4 << 20;
        if (setsockopt(m_fd, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer) != 0)
            setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        sockaddr_ll link{};
        link.sll_family = AF_PACKET;
        link.sll_protocol = htons(ETH_P_ALL);
        link.sll_ifindex = static_cast<int>(if_nametoindex("lo"));
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&link), sizeof link) != 0)
            return std::string("bind to lo: ") + std::strerror(errno);
        m_thread = std::thread([this] { Run(); });
        return {};
    }
    void Stop()
    {
        m_bStop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    // Invitations to forged sources so far, those the socket dropped counted
    // as such.
    std::uint64_t Total()
    {
        std::lock_guard lock(m_mutex);
        return m_nTotal + Dropped();
    }
    // The invitations to forged sources the socket saw (none of those it
    // dropped), by source and the machine id they name.
    std::map<std::pair<std::uint32_t, std::string>, std::uint64_t> SeenByRequest()
    {
        std::lock_guard lock(m_mutex);
        return m_mapByRequest;
    }
    // The most that went to one forged source, the same way as Total.
    std::uint64_t MostToOne()
    {
        std::lock_guard lock(m_mutex);
        std::uint64_t most = 0;
        for (const auto& [address, count] : m_mapToSource)
            most = std::max(most, count);
        return most + Dropped();
    }

private:
    // With m_mutex held.
    std::uint64_t Dropped()
    {
        tpacket_stats stats{};
        socklen_t length = sizeof stats;
        if (m_fd >= 0 && getsockopt(m_fd, SOL_PACKET, PACKET_STATISTICS, &stats, &length) == 0)
            m_nDropped += stats.tp_drops;
        return m_nDropped;
    }
    void Run()
    {
        std::array<std::uint8_t, 2048> packet{};
        while (!m_bStop) {
            pollfd ready{m_fd, POLLIN, 0};
            if (poll(&ready, 1, 20) <= 0)
                continue;
            const ssize_t got = recv(m_fd, packet.data(), packet.size(), 0);
            if (got < 20)
                continue;
            const std::size_t header = (packet[0] & 0x0F) * 4u;
            if (static_cast<std::size_t>(got) <= header + 8)
                continue;
            std::uint32_t to = 0;
            std::memcpy(&to, &packet[16], sizeof to);
            // The filter's choice, again: the teacher's own port.
            const auto from = static_cast<std::uint16_t>(packet[header] << 8 | packet[header + 1]);
            if (from != m_nPort || !IsForged(to) || packet[header + 8] != orvel::sim::kTeacherConnectRequest)
                continue;
            const auto fields = orvel::sim::ReadTeacherConnectRequest(
                orvel::sim::Bytes(packet.begin() + static_cast<std::ptrdiff_t>(header + 8), packet.begin() + got));
            std::lock_guard lock(m_mutex);
            ++m_nTotal;
            ++m_mapToSource[to];
            ++m_mapByRequest[{to, fields ? fields->userMachineId : std::string("(unreadable)")}];
        }
    }

    int m_fd = -1;
    std::uint16_t m_nPort = 0;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::uint64_t m_nTotal = 0;
    std::uint64_t m_nDropped = 0;
    std::map<std::uint32_t, std::uint64_t> m_mapToSource;
    std::map<std::pair<std::uint32_t, std::string>, std::uint64_t> m_mapByRequest;
};

std::shared_ptr<COrvelEventStudentJoin> Join(std::uint16_t mcsId, const std::string& machineId, std::uint32_t address)
{
    auto join = MakeMessage<COrvelEventStudentJoin>(MessageType::COrvelEventStudentJoin);
    join->m_nMCSId = mcsId;
    join->m_strMachineId = machineId;
    join->m_strMachineName = L"NEWCOMER";
    join->m_strUsername = L"anna";
    join->m_strAppVersion = "9.1";
    join->m_nAppBuild = 77;
    join->nAppType = 2;
    join->m_nIPAddress = address;
    return join;
}

// A student computer that asks by the code every kAskPeriod until it is in,
// and joins kJoinDelay after the first invitation that follows each of its
// requests, asking no more until it joined. A join that is refused, it
// asks again.
class CNewcomer {
public:
    CNewcomer(const std::string& machineId, std::uint8_t octet)
        : m_strMachineId(machineId),
          m_nAddress(Ip(127, 0, 0, octet)),
          m_sim({machineId, u"NEWCOMER"}, "127.0.0." + std::to_string(octet))
    {
        m_sim.OnArrival([this](const CSimDiscoveryStudent::Datagram& d) {
            const auto fields = orvel::sim::ReadTeacherConnectRequest(d.bytes);
            if (!fields || fields->userMachineId != m_strMachineId)
                return;
            std::lock_guard lock(m_mutex);
            if (!m_invited)
                m_invited = SteadyClock::now();
        });
    }
    bool Open(std::uint16_t port) { return m_sim.Open(port); }
    bool Ask(const std::string& code)
    {
        {
            std::lock_guard lock(m_mutex);
            m_invited.reset();
            m_bJoined = false;
        }
        return m_sim.RequestConnection(code, "127.0.0.1");
    }
    // Invited since its last request, and not joined yet: it does not ask
    // meanwhile.
    bool Joining()
    {
        std::lock_guard lock(m_mutex);
        return m_invited && !m_bJoined;
    }
    // Whether it joins now; then it joins no more until it asks again.
    bool JoinsAt(SteadyClock::time_point now)
    {
        std::lock_guard lock(m_mutex);
        if (!m_invited || m_bJoined || now < *m_invited + kJoinDelay)
            return false;
        m_bJoined = true;
        return true;
    }
    const std::string& MachineId() const { return m_strMachineId; }
    std::uint32_t Address() const { return m_nAddress; }
    std::size_t Announces() const { return m_sim.Count(orvel::sim::kTeacherAnnounce); }
    std::size_t Invitations() const { return m_sim.Count(orvel::sim::kTeacherConnectRequest); }

private:
    const std::string m_strMachineId;
    const std::uint32_t m_nAddress;
    std::mutex m_mutex;
    // Since its last request.
    std::optional<SteadyClock::time_point> m_invited;
    bool m_bJoined = false;
    CSimDiscoveryStudent m_sim;
};

// What became of the newcomers' requests (sources on 127.0.0.0/24) at the
// controller, as its discovery watch tells it: how many datagrams the
// discovery queue took and refused, and for each request of a newcomer the
// queue took, how many datagrams the controller handled between taking it
// and handling it, against how many waited ahead of it when it was taken;
// and whether a newcomer's first request the controller handled was
// invited. A teacher slower than the flood takes longer, and its full queue
// refuses datagrams of anybody; it fails here only when it lets datagrams
// that came after a newcomer's request pass it (starves it), or handles a
// newcomer's request without inviting it (refuses it). A request that comes
// while the newcomer's previous one still waits (a teacher slower than the
// newcomer's two seconds) waits for its own source's next turn by design,
// and is not judged so.
class CNewcomerLedger {
public:
    struct Newcomer {
        std::uint64_t taken = 0;
        std::uint64_t refused = 0;
        std::uint64_t handled = 0;
        std::optional<bool> firstInvited;  // once one was handled
        // Requests that datagrams which came after them passed, and by how many at most.
        std::uint64_t overtaken = 0;
        // Requests taken while one of its own still waited: the queue
        // serves a source one datagram a round, so such a request waits for
        // the round after its own, which later ones of other sources pass.
        std::uint64_t behindItsOwn = 0;
        // Its requests waiting in the queue.
        std::uint64_t waiting = 0;
        std::uint64_t mostOvertakenBy = 0;
    };

    explicit CNewcomerLedger(CTeacherController& controller) : m_controller(controller)
    {
        m_controller.SetDiscoveryWatch(
            [this](CTeacherController::DiscoveryStep step, const COrvelMessageBase& message) { On(step, message); });
    }
    ~CNewcomerLedger() { m_controller.SetDiscoveryWatch({}); }
    CNewcomerLedger(const CNewcomerLedger&) = delete;
    CNewcomerLedger& operator=(const CNewcomerLedger&) = delete;

    Newcomer Of(std::uint32_t address) const
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_mapNewcomers.find(address);
        return found == m_mapNewcomers.end() ? Newcomer{} : found->second;
    }
    // Datagrams the queue took, refused and the controller handled so far.
    std::uint64_t Taken() const { std::lock_guard lock(m_mutex); return m_nTaken; }
    std::uint64_t Refused() const { std::lock_guard lock(m_mutex); return m_nRefused; }
    std::uint64_t Handled() const { std::lock_guard lock(m_mutex); return m_nHandled; }

private:
    // A request of a newcomer between the queue and its handling.
    struct InQueue {
        bool taken = false;
        bool behindItsOwn = false;
        bool invited = false;
        std::uint64_t handledBefore = 0;  // by the controller, when it was taken
        std::uint64_t ahead = 0;          // waiting when it was taken
    };

    static bool IsNewcomers(const COrvelMessageBase& message)
    {
        if (message.m_nMsgType != MessageTypeCode(MessageType::COrvelMessageStudentConnectRequest))
            return false;
        return (ntohl(CDiscoveryQueueStore::SourceOf(message)) >> 8) == (127u << 16);
    }

    void On(CTeacherController::DiscoveryStep step, const COrvelMessageBase& message)
    {
        using Step = CTeacherController::DiscoveryStep;
        std::lock_guard lock(m_mutex);
        const bool newcomers = IsNewcomers(message);
        Newcomer* newcomer = newcomers ? &m_mapNewcomers[CDiscoveryQueueStore::SourceOf(message)] : nullptr;
        switch (step) {
        case Step::eQueued: {
            ++m_nTaken;
            if (!newcomer)
                break;
            ++newcomer->taken;
            // Told in the queue's order, before it is handled.
            InQueue& request = m_mapInQueue[&message];
            request.taken = true;
            request.behindItsOwn = newcomer->waiting++ > 0;
            newcomer->behindItsOwn += request.behindItsOwn;
            request.handledBefore = m_nHandled;
            request.ahead = m_nTaken - 1 - std::min(m_nTaken - 1, m_nHandled);
            break;
        }
        case Step::eRefused:
            ++m_nRefused;
            if (newcomer)
                ++newcomer->refused;
            break;
        case Step::eInvited:
            if (newcomer)
                m_mapInQueue[&message].invited = true;
            break;
        case Step::eHandled: {
            if (newcomer) {
                InQueue& request = m_mapInQueue[&message];
                ++newcomer->handled;
                if (!newcomer->firstInvited)
                    newcomer->firstInvited = request.invited;
                if (request.taken) {
                    --newcomer->waiting;
                }
                if (request.taken && !request.behindItsOwn) {
                    // Those ahead of it, and the one in hand as it came.
                    const std::uint64_t passed = m_nHandled - request.handledBefore;
                    if (passed > request.ahead + 1) {
                        ++newcomer->overtaken;
                        newcomer->mostOvertakenBy = std::max(newcomer->mostOvertakenBy, passed - request.ahead);
                    }
                }
                m_mapInQueue.erase(&message);
            }
            ++m_nHandled;
            break;
        }
        }
    }

    CTeacherController& m_controller;
    mutable std::mutex m_mutex;
    std::uint64_t m_nTaken = 0;
    std::uint64_t m_nRefused = 0;
    std::uint64_t m_nHandled = 0;
    std::map<std::uint32_t, Newcomer> m_mapNewcomers;
    // By the message's address: the engine's thread holds the message until
    // it told of its taking, so no other takes its address meanwhile.
    std::map<const COrvelMessageBase*, InQueue> m_mapInQueue;
};

struct FloodRow {
    const char* name;
    int rate;                          // forged requests a second
    std::optional<std::uint32_t> oneSource;  // else each from a random source
    Repeat repeat = Repeat::eOnce;
};

void PrintTo(const FloodRow& row, std::ostream* out)
{
    *out << row.name;
}

class ForgedRequestFloodTest : public StartedControllerTest, public ::testing::WithParamInterface<FloodRow> {
protected:
    // Five newcomers on 127.0.0.<first>... ask, each a fifth of the period
    // after the one before, until each is in or the deadline passes. The
    // seconds from each one's first request until it was in; none for those
    // not in. The deadline only ends a test whose teacher never takes a
    // newcomer in: how a newcomer's requests fared is judged by the ledger.
    std::vector<std::optional<double>> Admit(std::uint8_t first, const std::string& group)
    {
        const auto code = m_classroom->GetClassroomCode();
        std::vector<std::unique_ptr<CNewcomer>> newcomers;
        for (int i = 0; i < kNewcomers; ++i) {
            newcomers.push_back(std::make_unique<CNewcomer>(group + std::to_string(i), static_cast<std::uint8_t>(first + i)));
            EXPECT_TRUE(newcomers.back()->Open(m_data->discoveryPort));
        }
        const auto start = SteadyClock::now();
        const auto deadline = start + 150s;
        std::vector<SteadyClock::time_point> nextAsk;
        std::vector<std::optional<SteadyClock::time_point>> firstAsk(kNewcomers);
        std::vector<std::optional<double>> latency(kNewcomers);
        for (int i = 0; i < kNewcomers; ++i)
            nextAsk.push_back(start + kAskPeriod * i / kNewcomers);
        while (SteadyClock::now() < deadline &&
               std::any_of(latency.begin(), latency.end(), [](const auto& l) { return !l; })) {
            const auto now = SteadyClock::now();
            for (int i = 0; i < kNewcomers; ++i) {
                if (latency[i])
                    continue;
                if (IsIn(newcomers[i]->MachineId())) {
                    latency[i] = SecondsBetween(*firstAsk[i], now);
                    continue;
                }
                // As the session layer hands the joins of the newcomer's
                // session to the controller.
                if (newcomers[i]->JoinsAt(now))
                    Push(Join(static_cast<std::uint16_t>(++m_nSession), newcomers[i]->MachineId(),
                              newcomers[i]->Address()));
                if (now >= nextAsk[i]) {
                    if (!newcomers[i]->Joining())
                        newcomers[i]->Ask(code);
                    if (!firstAsk[i])
                        firstAsk[i] = now;
                    nextAsk[i] += kAskPeriod;
                }
            }
            std::this_thread::sleep_for(5ms);
        }
        return latency;
    }
    bool IsIn(const std::string& machineId)
    {
        for (const auto& call : m_events->Calls())
            if (call.name == "Join" && Info(call.user) && Info(call.user)->GetMachineId() == machineId)
                return true;
        return false;
    }
    int m_nSession = 2000;
};

// Each row: five newcomers first ask without a flood, then five others while
// it runs. However fast the teacher handles the flood, a request of a
// newcomer that its discovery queue took is passed by nothing that came
// after it, the first one the controller handled is invited, and each
// newcomer gets in (a full queue refuses a newcomer's datagram as it
// refuses any, and the newcomer asks again); what went to the forged
// sources kept to the budget; nothing of the flood became a member, and
// once its requests' life is over nothing more goes to them.
TEST_P(ForgedRequestFloodTest, NewcomersGetInWithinAFewRequestsAndTheForgedSourcesGetNoMoreThanTheBudget)
{
    const FloodRow row = GetParam();
    CInvitationCount invitations;
    const auto why = invitations.Start(m_data->discoveryPort);
    ASSERT_TRUE(why.empty()) << why;
    CNewcomerLedger ledger(*m_controller);
    const auto judge = [&](std::uint8_t first, const std::vector<std::optional<double>>& latency,
                           const char* when) {
        for (int i = 0; i < kNewcomers; ++i) {
            const auto newcomer = ledger.Of(Ip(127, 0, 0, static_cast<std::uint8_t>(first + i)));
            SCOPED_TRACE(std::string("newcomer ") + std::to_string(i) + " " + when + ": " +
                         std::to_string(newcomer.taken) + " requests taken, " + std::to_string(newcomer.refused) +
                         " refused by the full queue, " + std::to_string(newcomer.handled) + " handled, " +
                         std::to_string(newcomer.behindItsOwn) + " taken while one of its own waited");
            EXPECT_TRUE(latency[i]) << "not in";
            EXPECT_TRUE(newcomer.firstInvited.value_or(false)) << "the first request handled was not invited";
            EXPECT_EQ(newcomer.overtaken, 0u)
                << "requests passed by datagrams that came after them, by up to " << newcomer.mostOvertakenBy;
        }
    };

    const auto calm = Admit(11, "CALM");
    judge(11, calm, "without a flood");
    ASSERT_FALSE(HasFailure());
    const double calmSlowest = Slowest(calm);

    CForgedFlood flood(m_data->discoveryPort, m_classroom->GetClassroomCode(), row.rate, row.oneSource, row.repeat);
    ASSERT_TRUE(flood.Start());
    // A second of the flood before the newcomers ask: what waits is the
    // flood's.
    ASSERT_TRUE(WaitUntil([&] { return flood.Sent() >= static_cast<std::uint64_t>(row.rate); }, 30s));
    const auto handledBefore = ledger.Handled();
    const auto refusedBefore = ledger.Refused();
    const auto floodedFrom = SteadyClock::now();
    const auto flooded = Admit(21, "FLOODED");
    const double floodedSeconds = std::max(SecondsBetween(floodedFrom, SteadyClock::now()), 1e-3);
    const auto handled = ledger.Handled() - handledBefore;
    const auto refused = ledger.Refused() - refusedBefore;
    flood.Stop();
    std::printf("[ flood    ] %s: %.0f forged datagrams a second reached (%d requests meant), the teacher handled "
                "%.0f a second and its queue refused %llu; newcomers in after %.2f s at most without it, after",
                row.name, flood.Rate(), row.rate, static_cast<double>(handled) / floodedSeconds,
                static_cast<unsigned long long>(refused), calmSlowest);
    for (const auto& l : flooded)
        std::printf(l ? " %.2f s" : " (not in)", l.value_or(0));
    std::printf("\n");
    RecordProperty("forged_datagrams_a_second", static_cast<int>(flood.Rate()));
    judge(21, flooded, "during the flood");
    ASSERT_FALSE(HasFailure());

    // A request after the flood's last one is invited: the engine has read
    // every datagram of the flood, and once the queue is idle the controller
    // has handled them. Then the invitations to its sources are all counted.
    CNewcomer watcher("WATCHER", 31);
    ASSERT_TRUE(watcher.Open(m_data->discoveryPort));
    // It asks again until then: a repeat is invited even while what the
    // flood spent of the budget is still coming back.
    auto nextAsk = SteadyClock::now();
    ASSERT_TRUE(WaitUntil(
        [&] {
            if (watcher.Invitations() >= 1)
                return true;
            if (SteadyClock::now() >= nextAsk) {
                watcher.Ask(m_classroom->GetClassroomCode());
                nextAsk += 500ms;
            }
            return false;
        },
        30s));
    ASSERT_TRUE(WaitUntil([&] { return m_controller->IsDiscoveryQueueIdle(); }, 30s));
    // Counted before the time is taken: an invitation of a cycle between the
    // two can only make the bound wider.
    const auto total = invitations.Total();
    const auto mostToOne = invitations.MostToOne();
    const double seconds = SecondsBetween(flood.Started(), SteadyClock::now());
    std::printf("[ flood    ] %s: %llu invitations to forged sources in %.1f s\n", row.name,
                static_cast<unsigned long long>(total), seconds);
    // The count sees them: a forged request is invited as long as the
    // budget lasts, by one invitation at most, to its own source and naming
    // its own machine id. Held request by request, so that an invitation no
    // forged datagram asked for is named rather than lost in a sum.
    EXPECT_GT(total, 0u);
    const auto& sent = flood.SentByRequest();
    std::uint64_t unasked = 0;
    std::string which;
    for (const auto& [request, count] : invitations.SeenByRequest()) {
        const auto asked = sent.find(request);
        const std::uint64_t most = asked == sent.end() ? 0 : asked->second;
        if (count <= most)
            continue;
        unasked += count - most;
        which += "\n  " + std::to_string(count) + " to " + Dotted(request.first) + " naming " + request.second +
                 ", " + std::to_string(most) + " asked";
    }
    EXPECT_EQ(unasked, 0u) << "invitations no forged request asked for:" << which;
    EXPECT_LE(static_cast<double>(total), CInvitationBudget::kRate * seconds + CInvitationBudget::kBurst)
        << "over " << seconds << " s";
    if (row.oneSource) {
        EXPECT_LE(static_cast<double>(mostToOne),
                  CInvitationBudget::kAddressRate * seconds + CInvitationBudget::kAddressBurst)
            << "over " << seconds << " s";
    }
    EXPECT_EQ(MemberCount(), 2u * kNewcomers);
    EXPECT_EQ(m_repository->laterSaves, 2 * kNewcomers);

    // The flood over, the cycles send nothing to its sources: a request is
    // invited at its datagram only.
    const auto announced = watcher.Announces();
    ASSERT_TRUE(WaitUntil([&] { return watcher.Announces() >= announced + 1; }, 30s));
    const auto before = invitations.Total();
    ASSERT_TRUE(WaitUntil([&] { return watcher.Announces() >= announced + 3; }, 30s));
    EXPECT_EQ(invitations.Total(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Floods, ForgedRequestFloodTest,
    ::testing::Values(FloodRow{"RandomSourcesTenThousandASecond", 10000, std::nullopt},
                      FloodRow{"RandomSourcesOneThousandASecond", 1000, std::nullopt},
                      FloodRow{"EachSentTwiceTenThousandASecond", 10000, std::nullopt, Repeat::eTwice},
                      FloodRow{"EachSentTwiceOneThousandASecond", 1000, std::nullopt, Repeat::eTwice},
                      FloodRow{"EachAskingEveryTwoSecondsTenThousandASecond", 10000, std::nullopt,
                               Repeat::eEveryPeriod},
                      FloodRow{"EachAskingEveryTwoSecondsOneThousandASecond", 1000, std::nullopt,
                               Repeat::eEveryPeriod},
                      FloodRow{"OneSourceEverNewMachineIdsTenThousandASecond", 10000, Ip(127, 200, 0, 1)}),
    [](const ::testing::TestParamInfo<FloodRow>& info) { return std::string(info.param.name); });

// The seats of one lab host: one address, and one socket on the discovery
// port that takes the invitations of all of them. Each seat asks every
// kAskPeriod until it is invited, and joins then.
class CLabHost {
public:
    explicit CLabHost(std::uint8_t octet)
        : m_nAddress(Ip(127, 0, 0, octet)), m_sim({"LAB", u"LAB"}, "127.0.0." + std::to_string(octet))
    {
        m_sim.OnArrival([this](const CSimDiscoveryStudent::Datagram& d) {
            const auto fields = orvel::sim::ReadTeacherConnectRequest(d.bytes);
            if (!fields)
                return;
            std::lock_guard lock(m_mutex);
            if (const auto seat = m_mapSeats.find(fields->userMachineId); seat != m_mapSeats.end())
                seat->second.invited = true;
        });
    }
    bool Open(std::uint16_t port) { return m_sim.Open(port); }
    std::uint32_t Address() const { return m_nAddress; }
    // Seats `group`0... ask, each a share of the period after the one
    // before, until all are in (as `isIn` tells) or the deadline passed; the
    // seconds from each one's first request until it was in, none for those
    // not in. The deadline only ends a test whose teacher never takes them.
    template <class Join, class IsIn>
    std::vector<std::optional<double>> Lesson(const std::string& code, const std::string& group, int seats, Join join,
                                              IsIn isIn)
    {
        const auto start = SteadyClock::now();
        std::vector<std::string> ids;
        {
            std::lock_guard lock(m_mutex);
            for (int n = 0; n < seats; ++n) {
                ids.push_back(group + std::to_string(n));
                m_mapSeats[ids.back()].nextAsk = start + kAskPeriod * n / seats;
            }
        }
        std::vector<std::optional<double>> latency(static_cast<std::size_t>(seats));
        while (SteadyClock::now() < start + 150s &&
               std::any_of(latency.begin(), latency.end(), [](const auto& l) { return !l; })) {
            const auto now = SteadyClock::now();
            for (std::size_t n = 0; n < ids.size(); ++n) {
                if (latency[n])
                    continue;
                std::unique_lock lock(m_mutex);
                Seat& seat = m_mapSeats[ids[n]];
                if (seat.asked && isIn(ids[n])) {
                    latency[n] = SecondsBetween(*seat.asked, now);
                } else if (seat.invited && !seat.joined) {
                    seat.joined = true;
                    lock.unlock();
                    join(ids[n], m_nAddress);
                } else if (!seat.invited && now >= seat.nextAsk) {
                    seat.asked = seat.asked.value_or(now);
                    seat.nextAsk += kAskPeriod;
                    lock.unlock();
                    m_sim.SendRaw(orvel::sim::StudentConnectRequest(code, {ids[n], u"SEAT"}), "127.0.0.1");
                }
            }
            std::this_thread::sleep_for(5ms);
        }
        return latency;
    }

private:
    struct Seat {
        SteadyClock::time_point nextAsk;
        std::optional<SteadyClock::time_point> asked;  // first
        bool invited = false;
        bool joined = false;
    };

    const std::uint32_t m_nAddress;
    std::mutex m_mutex;
    std::map<std::string, Seat> m_mapSeats;
    CSimDiscoveryStudent m_sim;
};

// The requests by the code the controller handled, by machine id (those of
// the flood, named FORGED-..., left out): how many, and how many of them it
// did not invite.
class CRequestLedger {
public:
    struct Asker {
        int handled = 0;
        int uninvited = 0;
    };

    explicit CRequestLedger(CTeacherController& controller) : m_controller(controller)
    {
        m_controller.SetDiscoveryWatch(
            [this](CTeacherController::DiscoveryStep step, const COrvelMessageBase& message) { On(step, message); });
    }
    ~CRequestLedger() { m_controller.SetDiscoveryWatch({}); }
    CRequestLedger(const CRequestLedger&) = delete;
    CRequestLedger& operator=(const CRequestLedger&) = delete;

    Asker Of(const std::string& machineId) const
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_mapAskers.find(machineId);
        return found == m_mapAskers.end() ? Asker{} : found->second;
    }

private:
    void On(CTeacherController::DiscoveryStep step, const COrvelMessageBase& message)
    {
        using Step = CTeacherController::DiscoveryStep;
        const auto* request = dynamic_cast<const COrvelMessageStudentConnectRequest*>(&message);
        if (!request || request->m_strMachineId.rfind("FORGED-", 0) == 0)
            return;
        std::lock_guard lock(m_mutex);
        // Both on the discovery queue's thread, the invitation first.
        if (step == Step::eInvited)
            m_setInvited.insert(&message);
        if (step == Step::eHandled) {
            Asker& asker = m_mapAskers[request->m_strMachineId];
            ++asker.handled;
            if (m_setInvited.erase(&message) == 0)
                ++asker.uninvited;
        }
    }

    CTeacherController& m_controller;
    mutable std::mutex m_mutex;
    std::map<std::string, Asker> m_mapAskers;
    std::set<const COrvelMessageBase*> m_setInvited;
};

struct FloodedLabRow {
    const char* name;
    int rate;  // new machine ids a second under the lab's address
};

void PrintTo(const FloodedLabRow& row, std::ostream* out)
{
    *out << row.name;
}

class FloodedLabTest : public StartedControllerTest, public ::testing::WithParamInterface<FloodedLabRow> {
protected:
    static constexpr int kSeats = 30;

    std::vector<std::optional<double>> Lesson(CLabHost& lab, const std::string& group)
    {
        const auto join = [this](const std::string& machineId, std::uint32_t address) {
            auto join = Join(static_cast<std::uint16_t>(++m_nSession), machineId, address);
            join->m_strMachineName = L"SEAT";
            Push(join);
        };
        const auto isIn = [this](const std::string& machineId) {
            for (const auto& call : m_events->Calls())
                if (call.name == "Join" && Info(call.user) && Info(call.user)->GetMachineId() == machineId)
                    return true;
            return false;
        };
        return lab.Lesson(m_classroom->GetClassroomCode(), group, kSeats, join, isIn);
    }

    int m_nSession = 3000;
};

// Thirty seats behind one address ask every 2 s, first alone, then while a
// computer sends requests with ever-new machine ids under their address:
// each seat is invited at the first or the second of its requests that the
// controller handled (its first may find the new ids' share spent, its
// second asks again), so all are in a period or so after they were without
// the flood, and the teacher says once a minute that invitations were
// withheld, naming the address.
TEST_P(FloodedLabTest, SeatsAskingAgainAreInvitedWhileNewMachineIdsFloodTheirAddress)
{
    const FloodedLabRow row = GetParam();
    CLabHost lab(70);
    ASSERT_TRUE(lab.Open(m_data->discoveryPort));
    CRequestLedger ledger(*m_controller);
    const auto judge = [&](const std::string& group, const std::vector<std::optional<double>>& latency) {
        for (int n = 0; n < kSeats; ++n) {
            const auto seat = ledger.Of(group + std::to_string(n));
            SCOPED_TRACE(group + std::to_string(n) + ": " + std::to_string(seat.handled) + " requests handled, " +
                         std::to_string(seat.uninvited) + " of them not invited");
            EXPECT_TRUE(latency[static_cast<std::size_t>(n)]) << "not in";
            EXPECT_LE(seat.uninvited, 1);
        }
    };

    const auto calm = Lesson(lab, "CALM");
    judge("CALM", calm);
    ASSERT_FALSE(HasFailure());

    CForgedFlood flood(m_data->discoveryPort, m_classroom->GetClassroomCode(), row.rate, lab.Address());
    ASSERT_TRUE(flood.Start());
    ASSERT_TRUE(WaitUntil([&] { return flood.Sent() >= static_cast<std::uint64_t>(row.rate); }, 30s));
    const auto flooded = Lesson(lab, "FLOODED");
    flood.Stop();
    std::printf("[ lab      ] %s: %.0f forged datagrams a second reached (%d meant); %d seats in after %.2f s at "
                "most without it, after %.2f s at most with it\n",
                row.name, flood.Rate(), row.rate, kSeats, Slowest(calm),
                Slowest(flooded));
    judge("FLOODED", flooded);
    EXPECT_EQ(MemberCount(), 2u * kSeats);

    ASSERT_TRUE(WaitUntil([&] { return m_controller->IsDiscoveryQueueIdle(); }, 30s));
    const auto lines = m_log.Lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const LogCapture::Line& line) {
        return line.first == 2 && line.second.find("withheld the invitation") != std::string::npos &&
               line.second.find("[127.0.0.70]") != std::string::npos;
    }));
}

INSTANTIATE_TEST_SUITE_P(
    Floods, FloodedLabTest,
    ::testing::Values(FloodedLabRow{"OneThousandNewIdsASecond", 1000}, FloodedLabRow{"TenThousandNewIdsASecond", 10000}),
    [](const ::testing::TestParamInfo<FloodedLabRow>& info) { return std::string(info.param.name); });

// With a discovery cycle too long to come during the test, a request by the
// code is still invited: at the request, and again when it asks again.
class LongDiscoveryCycleTest : public StartedControllerTest {
protected:
    LongDiscoveryCycleTest() { m_nDiscoveryPeriod = 60000; }
};

TEST_F(LongDiscoveryCycleTest, ARequestByTheCodeIsInvitedAtTheRequestAndNotOnlyOnTheCycle)
{
    CSimDiscoveryStudent student({"NEW", u"PC-N"}, "127.0.0.41");
    ASSERT_TRUE(student.Open(m_data->discoveryPort));
    const auto invitedAs = [](const CSimDiscoveryStudent::Datagram& d) {
        const auto fields = orvel::sim::ReadTeacherConnectRequest(d.bytes);
        return fields && fields->userMachineId == "NEW" && fields->userMachineName == u"PC-N" &&
               fields->classroomId == "C1";
    };
    // It asks again as a student does, a period later (the same datagram
    // sent again at once is a copy, not read), until it is invited again.
    std::atomic<std::int64_t> now{0};
    m_controller->SetPendingAdmissionClock([&now] { return now.load(); });
    for (std::size_t request = 1; request <= 2; ++request) {
        now += std::chrono::duration_cast<std::chrono::nanoseconds>(kAskPeriod).count();
        auto nextAsk = SteadyClock::now();
        ASSERT_TRUE(WaitUntil(
            [&] {
                if (student.Count(orvel::sim::kTeacherConnectRequest) >= request)
                    return true;
                if (SteadyClock::now() >= nextAsk) {
                    student.RequestConnection(m_classroom->GetClassroomCode(), "127.0.0.1");
                    nextAsk += 200ms;
                }
                return false;
            },
            30s))
            << request;
        EXPECT_TRUE(student.WaitFor(orvel::sim::kTeacherConnectRequest, invitedAs, 30s)) << request;
    }
    Push(Join(1001, "NEW", Ip(127, 0, 0, 41)));
    ASSERT_TRUE(m_events->WaitFor("Join"));
    EXPECT_EQ(MemberCount(), 1u);
}

// A member whose machine id, read by the look-up of a request, holds the
// discovery queue's thread until it is let go.
class CHoldingMember : public CRepositoryUserTransient {
public:
    std::string GetMachineId() const override
    {
        std::unique_lock lock(m_mutex);
        m_bReached = m_bReached || m_bHolding;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return !m_bHolding; });
        return CRepositoryUserTransient::GetMachineId();
    }
    void Hold(bool holding)
    {
        std::lock_guard lock(m_mutex);
        m_bHolding = holding;
        m_changed.notify_all();
    }
    bool WaitReached()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 30s, [this] { return m_bReached; });
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    mutable bool m_bReached = false;
    bool m_bHolding = false;
};

// Announces naming one computer, one every kEvery, each from a source of its
// own (on 127.1.0.0/16 on, where nothing listens), sent by a thread of its
// own. The source is set per datagram, so one unbound socket sends them all.
class CForgedAnnounces {
public:
    static constexpr auto kEvery = 20ms;

    CForgedAnnounces(std::uint16_t port, orvel::sim::StudentIdentity identity)
        : m_nPort(port), m_payload(orvel::sim::StudentAnnounce(identity))
    {
    }
    ~CForgedAnnounces() { Stop(); }

    bool Start()
    {
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        if (m_fd < 0)
            return false;
        m_thread = std::thread([this] { Run(); });
        return true;
    }
    void Stop()
    {
        m_bStop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    std::uint64_t Sent() const { return m_nSent.load(); }

private:
    void Run()
    {
        sockaddr_in teacher{};
        teacher.sin_family = AF_INET;
        teacher.sin_port = htons(m_nPort);
        teacher.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::array<char, CMSG_SPACE(sizeof(in_pktinfo))> control{};
        for (std::uint32_t next = 0; !m_bStop; ++next) {
            iovec part{const_cast<std::uint8_t*>(m_payload.data()), m_payload.size()};
            msghdr header{};
            header.msg_name = &teacher;
            header.msg_namelen = sizeof teacher;
            header.msg_iov = &part;
            header.msg_iovlen = 1;
            header.msg_control = control.data();
            header.msg_controllen = control.size();
            cmsghdr* cmsg = CMSG_FIRSTHDR(&header);
            cmsg->cmsg_level = IPPROTO_IP;
            cmsg->cmsg_type = IP_PKTINFO;
            cmsg->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
            in_pktinfo source{};
            source.ipi_spec_dst.s_addr = htonl((127u << 24) | (1 + next / 65536 % 255) << 16 | (next % 65536));
            std::memcpy(CMSG_DATA(cmsg), &source, sizeof source);
            if (sendmsg(m_fd, &header, 0) > 0)
                ++m_nSent;
            std::this_thread::sleep_for(kEvery);
        }
    }

    const std::uint16_t m_nPort;
    const orvel::sim::Bytes m_payload;
    int m_fd = -1;
    std::atomic<bool> m_bStop{false};
    std::atomic<std::uint64_t> m_nSent{0};
    std::thread m_thread;
};

// An absent member's computer: it announces every kAskPeriod, as a student
// does, and counts the invitations that reach it and the teacher's
// announces, one of each a discovery cycle.
class CAnnouncingMember {
public:
    CAnnouncingMember(const orvel::sim::StudentIdentity& identity, const std::string& address)
        : m_sim(identity, address)
    {
    }
    bool Open(std::uint16_t port) { return m_sim.Open(port); }
    // Announces when its period has come.
    void Tick()
    {
        const auto now = SteadyClock::now();
        if (now < m_nextAnnounce)
            return;
        m_sim.Announce("127.0.0.1");
        m_nextAnnounce = now + kAskPeriod;
    }
    std::size_t Invitations() const { return m_sim.Count(orvel::sim::kTeacherConnectRequest); }
    std::size_t Cycles() const { return m_sim.Count(orvel::sim::kTeacherAnnounce); }
    // Announcing as it goes, until `done`; false when that did not come.
    bool AnnounceUntil(const std::function<bool()>& done)
    {
        return WaitUntil(
            [&] {
                Tick();
                return done();
            },
            120s);
    }
    // The invitations that reached it in the next `cycles` cycles, announcing as it goes.
    std::optional<std::size_t> InvitationsIn(std::size_t cycles)
    {
        const auto cycle = Cycles();
        const auto invited = Invitations();
        if (!AnnounceUntil([&] { return Cycles() >= cycle + cycles; }))
            return std::nullopt;
        return Invitations() - invited;
    }

private:
    CSimDiscoveryStudent m_sim;
    SteadyClock::time_point m_nextAnnounce = SteadyClock::now();
};

struct ForgedAnnounceRow {
    const char* name;
    std::uint32_t saved;      // the member's saved address
    const char* computer;     // where its computer is
};

void PrintTo(const ForgedAnnounceRow& row, std::ostream* out)
{
    *out << row.name;
}

class ForgedAnnounceTest : public StartedControllerTest, public ::testing::WithParamInterface<ForgedAnnounceRow> {
protected:
    static constexpr std::size_t kCycles = 5;
    const orvel::sim::StudentIdentity m_identity{"ROAMER", u"PC-R"};
};

// An absent member announces every 2 s from its computer while announces
// naming its machine id come from ever-new sources every 20 ms: it is
// invited at its computer's address in as many cycles as it was without
// them, its saved address moves not and the classroom is not saved, and
// the forged sources get no more invitations a cycle than a member keeps
// announced addresses. The computer is at the saved address, or elsewhere
// (it moved, and has not joined since).
TEST_P(ForgedAnnounceTest, TheMemberIsInvitedWhereItIsEveryCycleAndForgedAnnouncesMoveAndSaveNothing)
{
    const auto row = GetParam();
    const auto member = AddMember({"ROAMER", L"PC-R", 0, row.saved, false});
    CInvitationCount forgedInvitations;
    const auto why = forgedInvitations.Start(m_data->discoveryPort);
    ASSERT_TRUE(why.empty()) << why;
    CAnnouncingMember computer(m_identity, row.computer);
    ASSERT_TRUE(computer.Open(m_data->discoveryPort));
    // Found where it is before the forgeries begin.
    ASSERT_TRUE(computer.AnnounceUntil([&] { return computer.Invitations() >= 1; }));

    const auto calm = computer.InvitationsIn(kCycles);
    ASSERT_TRUE(calm);

    CForgedAnnounces forged(m_data->discoveryPort, m_identity);
    ASSERT_TRUE(forged.Start());
    ASSERT_TRUE(computer.AnnounceUntil([&] { return forged.Sent() >= 10; }));
    const auto forgedBefore = forgedInvitations.Total();
    const auto flooded = computer.InvitationsIn(kCycles);
    const auto forgedDuring = forgedInvitations.Total() - forgedBefore;
    ASSERT_TRUE(flooded);
    forged.Stop();
    std::printf("[ announce ] %s: %zu invitations where it is in %zu cycles without forged announces, %zu with "
                "%llu of them; %llu invitations to their sources meanwhile\n",
                row.name, *calm, kCycles, *flooded, static_cast<unsigned long long>(forged.Sent()),
                static_cast<unsigned long long>(forgedDuring));
    // Counted at the cycles' announces, which go out just after their
    // invitations: a cycle's invitation may fall on either side of each
    // count, and so may a cycle's invitations to the forged sources.
    EXPECT_GE(*calm + 1, kCycles);
    EXPECT_GE(*flooded + 2, *calm);
    EXPECT_LE(forgedDuring, CAnnouncedAddresses::kPerMember * (kCycles + 2));

    ASSERT_TRUE(WaitUntil([&] { return m_controller->IsDiscoveryQueueIdle(); }, 30s));
    EXPECT_EQ(Info(member)->GetIPAddress(), row.saved);
    EXPECT_EQ(m_repository->updates, 0);
    EXPECT_EQ(MemberCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Announces, ForgedAnnounceTest,
    ::testing::Values(ForgedAnnounceRow{"AtItsSavedAddress", Ip(127, 0, 0, 51), "127.0.0.51"},
                      ForgedAnnounceRow{"MovedFromItsSavedAddress", Ip(127, 0, 0, 60), "127.0.0.52"}),
    [](const ::testing::TestParamInfo<ForgedAnnounceRow>& info) { return std::string(info.param.name); });

// A member whose computer moved (a laptop in another room) is invited where
// it announces from, and joins from there; its saved address moves at that
// join, and only then is the classroom saved.
class MovedMemberTest : public StartedControllerTest {};

TEST_F(MovedMemberTest, AMemberThatMovedIsInvitedWhereItAnnouncesAndItsJoinThereMovesItsSavedAddress)
{
    const auto member = AddMember({"ROAMER", L"PC-R", 0, Ip(127, 0, 0, 60), false});
    CAnnouncingMember computer({"ROAMER", u"PC-R"}, "127.0.0.53");
    ASSERT_TRUE(computer.Open(m_data->discoveryPort));
    ASSERT_TRUE(computer.AnnounceUntil([&] { return computer.Invitations() >= 1; }));
    DrainDiscoveryQueue();
    EXPECT_EQ(Info(member)->GetIPAddress(), Ip(127, 0, 0, 60));
    EXPECT_EQ(m_repository->updates, 0);

    // As the session layer hands the join of its session to the controller.
    auto join = Join(1053, "ROAMER", Ip(127, 0, 0, 53));
    join->m_strMachineName = L"PC-R";
    ASSERT_TRUE(Push(join));
    ASSERT_TRUE(m_events->WaitFor("Join"));
    EXPECT_TRUE(member->IsConnected());
    EXPECT_EQ(Info(member)->GetIPAddress(), Ip(127, 0, 0, 53));
    EXPECT_EQ(m_repository->laterSaves, 1);
    EXPECT_EQ(MemberCount(), 1u);
}

class ForeignDatagramTest : public StartedControllerTest {};

// Where an address that asked is the teacher's own, its invitation comes
// back to it, and another teacher's datagrams come on the same port: the
// controller reads neither, so they take no room in the queue the students'
// requests wait in, however many come while it is busy.
TEST_F(ForeignDatagramTest, DatagramsTheControllerDoesNotReadTakeNoRoomInTheDiscoveryQueue)
{
    const auto member = std::make_shared<CHoldingMember>();
    member->SetPersistent(true);
    member->SetConnected(true);  // not invited: only the look-up reads it
    member->SetMachineId("HELD");
    ASSERT_TRUE(m_classroom->AddUser(member));
    struct Release {
        CHoldingMember& member;
        ~Release() { member.Hold(false); }
    } release{*member};

    member->Hold(true);
    auto request = MakeMessage<COrvelMessageStudentConnectRequest>(MessageType::COrvelMessageStudentConnectRequest);
    request->m_strClassroomCode = m_classroom->GetClassroomCode();
    request->m_strMachineId = "HELD";
    request->m_nSenderIpAddress = Ip(127, 0, 0, 5);
    ASSERT_TRUE(Discover(request));
    ASSERT_TRUE(member->WaitReached());
    // Each would weigh 4 KiB waiting: many times what one source may have.
    const std::size_t many = CTeacherController::kDiscoverySourceBytesBound / 1024;
    for (std::size_t i = 0; i < many; ++i) {
        for (const auto type : {MessageType::COrvelMessageTeacherConnectRequest, MessageType::COrvelMessageTeacherAnnounce,
                                MessageType::COrvelMessageStudentLeaving})
            ASSERT_TRUE(Discover(MakeMessage<COrvelMessageBase>(type))) << i;
    }
    member->Hold(false);
    DrainDiscoveryQueue();
    for (const auto& [level, text] : m_log.Lines())
        EXPECT_EQ(text.find("refused"), std::string::npos) << text;
}

}  // namespace
