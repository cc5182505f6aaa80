// Requests by the class code from forged sources, sent on loopback to the
// real controller and its discovery engine while newcomers ask as a student
// asks (every 2 s until invited, then it joins); and what the controller
// lets wait of the datagrams it does not read. Random loopback sources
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
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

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
                payloads[i] = orvel::sim::StudentConnectRequest(
                    m_strCode, {"FORGED-" + std::to_string(m_nRate) + "-" + std::to_string(forged), u"FORGED"});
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
            }
            const int sent = sendmmsg(m_fd, messages.data(), static_cast<unsigned>(count), 0);
            if (sent > 0) {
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
        // All protocols: a socket of one sees only what is received.
        m_fd = socket(AF_PACKET, SOCK_DGRAM, htons(ETH_P_ALL));
        if (m_fd < 0)
            return std::string("packet socket: ") + std::strerror(errno);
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
    // Invitations to forged sources the socket saw, none of those it
    // dropped.
    std::uint64_t Seen()
    {
        std::lock_guard lock(m_mutex);
        return m_nTotal;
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
            if (!IsForged(to) || packet[header + 8] != orvel::sim::kTeacherConnectRequest)
                continue;
            std::lock_guard lock(m_mutex);
            ++m_nTotal;
            ++m_mapToSource[to];
        }
    }

    int m_fd = -1;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::uint64_t m_nTotal = 0;
    std::uint64_t m_nDropped = 0;
    std::map<std::uint32_t, std::uint64_t> m_mapToSource;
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
    // not in.
    std::vector<std::optional<double>> Admit(std::uint8_t first, const std::string& group)
    {
        const auto code = m_classroom->GetClassroomCode();
        std::vector<std::unique_ptr<CNewcomer>> newcomers;
        for (int i = 0; i < kNewcomers; ++i) {
            newcomers.push_back(std::make_unique<CNewcomer>(group + std::to_string(i), static_cast<std::uint8_t>(first + i)));
            EXPECT_TRUE(newcomers.back()->Open(m_data->discoveryPort));
        }
        const auto start = SteadyClock::now();
        const auto deadline = start + 60s;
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
    static double Slowest(const std::vector<std::optional<double>>& latency)
    {
        double slowest = 0;
        for (const auto& l : latency)
            slowest = std::max(slowest, l.value_or(1e9));
        return slowest;
    }

    int m_nSession = 2000;
};

// Each row: five newcomers first ask without a flood, then five others while
// it runs. Each of those is in within three request periods of the slowest
// newcomer without it; what went to the forged sources kept to the budget;
// nothing of the flood became a member, and once its requests' life is over
// nothing more goes to them.
TEST_P(ForgedRequestFloodTest, NewcomersGetInWithinAFewRequestsAndTheForgedSourcesGetNoMoreThanTheBudget)
{
    const FloodRow row = GetParam();
    CInvitationCount invitations;
    const auto why = invitations.Start(m_data->discoveryPort);
    ASSERT_TRUE(why.empty()) << why;

    const auto calm = Admit(11, "CALM");
    for (int i = 0; i < kNewcomers; ++i)
        ASSERT_TRUE(calm[i]) << "newcomer " << i << " not in without a flood";
    const double calmSlowest = Slowest(calm);

    CForgedFlood flood(m_data->discoveryPort, m_classroom->GetClassroomCode(), row.rate, row.oneSource, row.repeat);
    ASSERT_TRUE(flood.Start());
    // A second of the flood before the newcomers ask: what waits is the
    // flood's.
    ASSERT_TRUE(WaitUntil([&] { return flood.Sent() >= static_cast<std::uint64_t>(row.rate); }, 30s));
    const auto flooded = Admit(21, "FLOODED");
    flood.Stop();
    std::printf("[ flood    ] %s: %.0f forged datagrams a second reached (%d requests meant); newcomers in after %.2f s "
                "at most without it, after",
                row.name, flood.Rate(), row.rate, calmSlowest);
    for (const auto& l : flooded)
        std::printf(l ? " %.2f s" : " (not in)", l.value_or(0));
    std::printf("\n");
    RecordProperty("forged_datagrams_a_second", static_cast<int>(flood.Rate()));

    const double bound = calmSlowest + 3 * std::chrono::duration<double>(kAskPeriod).count();
    for (int i = 0; i < kNewcomers; ++i) {
        ASSERT_TRUE(flooded[i]) << "newcomer " << i << " not in during the flood";
        EXPECT_LE(*flooded[i], bound) << "newcomer " << i;
    }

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
    // budget lasts, by one invitation at most.
    EXPECT_GT(total, 0u);
    EXPECT_LE(invitations.Seen(), flood.Sent());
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
