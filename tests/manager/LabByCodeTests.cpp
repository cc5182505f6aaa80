// A lab whose seats sit behind one address or a few (the seats of a
// terminal server, a lab behind a NAT), each with its own machine id, typing
// the class code: its requests reach the real controller and its discovery
// engine on loopback, each host's one socket on the discovery port takes the
// invitations of all its seats, and a seat joins once it is invited, as the
// session layer hands its join to the controller. The seats ask within a
// second, and again every 2 s while they are not invited.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "command/messages/OrvelEventStudentJoin.h"
#include "tests/connector/DiscoveryTestSupport.h"
#include "tests/manager/StartedControllerFixture.h"
#include "tools/student-sim/DiscoveryWire.h"
#include "tools/student-sim/SimDiscoveryStudent.h"

using namespace orvel::test;
using namespace std::chrono_literals;
using orvel::sim::CSimDiscoveryStudent;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr auto kAskPeriod = 2s;

struct LabRow {
    const char* name;
    int seats;
    int hosts;  // the seats are shared among them in turn
};

void PrintTo(const LabRow& row, std::ostream* out)
{
    *out << row.name;
}

// One multi-seat host: one address, one socket on the discovery port, and
// the seats' machine ids. It records which seats were invited since they
// last asked.
class CLabHost {
public:
    explicit CLabHost(int index)
        : m_nOctet(static_cast<std::uint8_t>(60 + index)),
          m_sim({"HOST" + std::to_string(index), u"HOST"}, "127.0.0." + std::to_string(60 + index))
    {
        m_sim.OnArrival([this](const CSimDiscoveryStudent::Datagram& d) {
            const auto fields = orvel::sim::ReadTeacherConnectRequest(d.bytes);
            if (!fields)
                return;
            std::lock_guard lock(m_mutex);
            for (auto& seat : m_vecSeats)
                if (seat.machineId == fields->userMachineId)
                    seat.invited = true;
        });
    }
    bool Open(std::uint16_t port) { return m_sim.Open(port); }
    void AddSeat(std::string machineId)
    {
        std::lock_guard lock(m_mutex);
        Seat seat;
        seat.machineId = std::move(machineId);
        m_vecSeats.push_back(std::move(seat));
    }
    std::uint32_t Address() const { return Ip(127, 0, 0, m_nOctet); }

    struct Seat {
        std::string machineId;
        bool invited = false;
        bool joined = false;
        int requests = 0;
        std::optional<SteadyClock::time_point> asked;
    };
    // Each seat at its turn: one invited and not joined yet joins (true is
    // returned for it once); one that asked a period ago and was not invited
    // asks again; one that has not asked asks when `due` says so.
    template <class Join, class Due> void Turn(SteadyClock::time_point now, const std::string& code, Join join, Due due)
    {
        std::vector<std::string> asking;
        std::vector<std::string> joining;
        {
            std::lock_guard lock(m_mutex);
            for (auto& seat : m_vecSeats) {
                if (seat.joined)
                    continue;
                if (seat.invited) {
                    seat.joined = true;
                    joining.push_back(seat.machineId);
                } else if (seat.asked ? now >= *seat.asked + kAskPeriod : due(seat.machineId)) {
                    seat.asked = now;
                    ++seat.requests;
                    asking.push_back(seat.machineId);
                }
            }
        }
        for (const auto& machineId : joining)
            join(machineId, Address());
        for (const auto& machineId : asking)
            m_sim.SendRaw(orvel::sim::StudentConnectRequest(code, {machineId, u"SEAT"}), "127.0.0.1");
    }
    // A new lesson: every seat asks again from the start.
    void Reset()
    {
        std::lock_guard lock(m_mutex);
        for (auto& seat : m_vecSeats) {
            Seat fresh;
            fresh.machineId = std::move(seat.machineId);
            seat = std::move(fresh);
        }
    }
    std::vector<Seat> Seats()
    {
        std::lock_guard lock(m_mutex);
        return m_vecSeats;
    }

private:
    const std::uint8_t m_nOctet;
    std::mutex m_mutex;
    std::vector<Seat> m_vecSeats;
    CSimDiscoveryStudent m_sim;
};

class LabByCodeTest : public StartedControllerTest, public ::testing::WithParamInterface<LabRow> {
protected:
    // Every seat asks within a second, joins when invited, and asks again
    // every period until it is; the seats that joined this lesson.
    std::size_t Lesson(std::vector<std::unique_ptr<CLabHost>>& hosts, int seats)
    {
        m_events->Clear();
        for (auto& host : hosts)
            host->Reset();
        const auto code = m_classroom->GetClassroomCode();
        const auto start = SteadyClock::now();
        const auto join = [this](const std::string& machineId, std::uint32_t address) {
            auto join = MakeMessage<COrvelEventStudentJoin>(MessageType::COrvelEventStudentJoin);
            join->m_nMCSId = static_cast<std::uint16_t>(++m_nSession);
            join->m_strMachineId = machineId;
            join->m_strMachineName = L"SEAT";
            join->m_strUsername = L"pupil";
            join->m_strAppVersion = "9.1";
            join->m_nAppBuild = 77;
            join->nAppType = 2;
            join->m_nIPAddress = address;
            Push(join);
        };
        // Seat n asks n / seats of a second after the start.
        const auto due = [&](const std::string& machineId) {
            const int n = std::stoi(machineId.substr(4));
            return SteadyClock::now() >= start + std::chrono::milliseconds(1000 * n / seats);
        };
        while (SteadyClock::now() < start + 60s && m_events->Of("Join").size() < static_cast<std::size_t>(seats)) {
            for (auto& host : hosts)
                host->Turn(SteadyClock::now(), code, join, due);
            std::this_thread::sleep_for(2ms);
        }
        DrainClassroomQueue();
        std::printf("[ lab      ] %s: %zu of %d seats in after %.2f s\n", GetParam().name, m_events->Of("Join").size(),
                    seats, std::chrono::duration<double>(SteadyClock::now() - start).count());
        return m_events->Of("Join").size();
    }

    int m_nSession = 1000;
};

// All the seats become members at their first or second request, with no
// refusal. At the end of each lesson the teacher dismisses them all as the
// window does (saved members, without a ban), which closes the lab's
// addresses to the code for the rest of that lesson, stops the class and
// starts it again: in each of five lessons of the day the same seats all
// join again.
TEST_P(LabByCodeTest, EverySeatBehindItsHostsAddressJoinsByTheCodeInEachOfFiveLessonsOfTheDay)
{
    constexpr int kLessons = 5;
    const LabRow row = GetParam();
    std::vector<std::unique_ptr<CLabHost>> hosts;
    for (int h = 0; h < row.hosts; ++h) {
        hosts.push_back(std::make_unique<CLabHost>(h));
        ASSERT_TRUE(hosts.back()->Open(m_data->discoveryPort));
    }
    for (int n = 0; n < row.seats; ++n)
        hosts[static_cast<std::size_t>(n % row.hosts)]->AddSeat("SEAT" + std::to_string(n));

    for (int lesson = 1; lesson <= kLessons; ++lesson) {
        SCOPED_TRACE("lesson " + std::to_string(lesson));
        EXPECT_EQ(Lesson(hosts, row.seats), static_cast<std::size_t>(row.seats));
        EXPECT_EQ(MemberCount(), static_cast<std::size_t>(row.seats));
        for (auto& host : hosts)
            for (const auto& seat : host->Seats()) {
                EXPECT_TRUE(seat.joined) << seat.machineId;
                EXPECT_LE(seat.requests, 2) << seat.machineId;
            }
        for (const auto& [level, text] : m_log.Lines())
            EXPECT_EQ(text.find("refused"), std::string::npos) << text;
        if (HasFailure() || lesson == kLessons)
            break;

        // The end of the lesson: the teacher dismisses the class, which
        // takes the seats out of the classroom, and starts it again.
        DismissEveryoneAsTheWindowDoes();
        DrainClassroomQueue();
        ASSERT_EQ(MemberCount(), 0u);
        StartClassAgain();
        if (HasFatalFailure())
            break;
        m_log.Clear();
    }
}

INSTANTIATE_TEST_SUITE_P(Labs, LabByCodeTest,
                         ::testing::Values(LabRow{"HundredSeatsBehindOneAddress", 100, 1},
                                           LabRow{"HundredSeatsBehindFourAddresses", 100, 4}),
                         [](const ::testing::TestParamInfo<LabRow>& info) { return std::string(info.param.name); });

}  // namespace
