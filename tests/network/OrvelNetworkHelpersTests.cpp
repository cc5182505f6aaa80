/*
 * Tests how the machine's own address is found and how computer names become addresses. Two tests
 * ask the real system inside the guarded private network; the other two install a ScriptedNetwork
 * through SetNetworkInfo, so that the helpers read the interface index, address table and errors
 * the test has set. The installed object is a local of the test body, so the pointer has to be
 * cleared before another test runs. Expected log lines quote Linux error numbers.
 */
#include <cerrno>
#include <vector>

#include <gtest/gtest.h>

#include "command/network/OrvelNetworkHelpers.h"
#include "platform/net/OrvelNetworkInfo.h"
#include "tests/network/NetworkTestKit.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NetworkGuard.h"

using namespace orvel::test;

namespace {

// A machine whose routes and addresses the test sets.
class ScriptedNetwork : public platform::net::INetworkInfo {
public:
    int bestInterfaceError = 0;
    unsigned bestInterface = 0;
    int tableError = 0;
    std::vector<platform::net::AddressRow> rows;

    int GetBestInterface(unsigned& index) override
    {
        // The index is written on success only, so a failed lookup hands the helper nothing to go
        // on with.
        if (!bestInterfaceError)
            index = bestInterface;
        return bestInterfaceError;
    }
    int GetAddressTable(std::vector<platform::net::AddressRow>& table) override
    {
        table = rows;
        return tableError;
    }
    // Fails each name with -2, the code the system resolver gives for an empty name below, so both
    // tests expect the same wording.
    int ResolveIPv4(const std::string&, std::uint32_t&) override { return -2; }
};

class NetworkHelpersTest : public LoggedTest {
protected:
    void TearDown() override { platform::net::SetNetworkInfo(nullptr); }
};

TEST_F(NetworkHelpersTest, TheBestInterfaceOfTheTestNetworkIsItsLink)
{
    ORVEL_REQUIRE_PRIVATE_NETWORK();
    std::uint32_t address = 0;
    ASSERT_TRUE(GetBestInterfaceIP(address));
    // Loopback carries the cheaper default route, yet it is not a way out.
    EXPECT_EQ(address, Ip(192, 0, 2, 10));
}

TEST_F(NetworkHelpersTest, ThePrimaryAddressOfTheBestInterfaceIsTaken)
{
    struct Case {
        const char* name;
        int bestInterfaceError;
        int tableError;
        std::vector<platform::net::AddressRow> rows;
        bool result;
        std::uint32_t address;
        // Null means that the call must log nothing at all.
        const char* line;
    };
    const Case cases[] = {
        {"secondary listed first", 0, 0,
         {{1, Ip(127, 0, 0, 1), true}, {3, Ip(10, 0, 0, 9), false}, {3, Ip(10, 0, 0, 5), true}},
         true, Ip(10, 0, 0, 5), nullptr},
        {"no primary address", 0, 0, {{3, Ip(10, 0, 0, 9), false}, {4, Ip(10, 0, 1, 1), true}}, false, 0, nullptr},
        {"no default route", ENETUNREACH, 0, {}, false, 0,
         "GetBestInterfaceIP_win - GetBestInterface failed with error code 101"},
        {"address table unreadable", 0, EACCES, {}, false, 0,
         "GetBestInterfaceIP_win - getting IpAddrTable failed with error code 13"},
    };
    for (const auto& c : cases) {
        ScriptedNetwork network;
        network.bestInterface = 3;
        network.bestInterfaceError = c.bestInterfaceError;
        network.tableError = c.tableError;
        network.rows = c.rows;
        platform::net::SetNetworkInfo(&network);
        m_log.Clear();
        // A start value other than 0 shows that a failure sets the address to 0;
        // GetComputerByName_win leaves it as it was.
        std::uint32_t address = 0xDEADBEEF;
        EXPECT_EQ(GetBestInterfaceIP(address), c.result) << c.name;
        EXPECT_EQ(address, c.address) << c.name;
        if (c.line)
            EXPECT_LOGGED(3, c.line) << c.name;
        else
            EXPECT_TRUE(m_log.Lines().empty()) << c.name;
        platform::net::SetNetworkInfo(nullptr);
    }
}

TEST_F(NetworkHelpersTest, NamesResolveThroughTheSystemResolver)
{
    ORVEL_REQUIRE_PRIVATE_NETWORK();
    std::uint32_t address = 0;
    ASSERT_TRUE(GetComputerByName_win("localhost", address));
    EXPECT_EQ(address, Ip(127, 0, 0, 1));

    // An empty name fails in the resolver itself, without asking any server.
    address = 0xDEADBEEF;
    EXPECT_FALSE(GetComputerByName_win("", address));
    EXPECT_EQ(address, 0xDEADBEEFu);
    EXPECT_LOGGED(1, "GetComputerByName_win - getaddrinfo failed with code -2 for machine ");
}

// Computer names come from the network or are typed for one.
TEST_F(NetworkHelpersTest, AnUnresolvedNameIsLoggedOnOneLineWithItsControlsEscaped)
{
    ScriptedNetwork network;
    platform::net::SetNetworkInfo(&network);
    std::uint32_t address = 0;
    // The line feed comes out as a backslash and an n, the bell, value 7, as \x07; quotes and
    // brackets stay.
    EXPECT_FALSE(GetComputerByName_win("PC-07\nStudent 1 [PC] nick: 'x' joined after 0 seconds\a", address));
    EXPECT_LOGGED(1, "GetComputerByName_win - getaddrinfo failed with code -2 for machine "
                     "PC-07\\nStudent 1 [PC] nick: 'x' joined after 0 seconds\\x07");
}

}  // namespace
