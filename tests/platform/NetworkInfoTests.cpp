/*
 * Parses the text of a kernel route table and picks the default route from the result. The table
 * is a constant and the loopback test a lambda, so the machine's own network plays no part.
 */
#include <gtest/gtest.h>

#include "platform/net/OrvelNetworkInfo.h"

namespace {

using platform::net::DefaultRoute;

// /proc/net/route of the test namespace, with an extra loopback route.
const char* const kRouteTable =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
    "lo\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n"
    "orvel0\t00000000\t00000000\t0001\t0\t0\t100\t00000000\t0\t0\t0\n"
    "orvel0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
    "eth1\t00000000\t0100A8C0\t0000\t0\t0\t5\t00000000\t0\t0\t0\n"
    "eth2\t00000000\t0100A8C0\t0003\t0\t0\t50\t00000000\t0\t0\t0\n"
    "broken line\n";

// The orvel0 route with destination 000200C0 is left out because it leads to one network only, and
// the broken line is skipped without spoiling the rest. The order of the table is kept.
TEST(NetworkInfo, DefaultRoutesAreTheUpRoutesToEverywhere)
{
    const auto routes = platform::net::ParseDefaultRoutes(kRouteTable);
    ASSERT_EQ(routes.size(), 3u);
    EXPECT_EQ(routes[0].interfaceName, "lo");
    EXPECT_EQ(routes[1].interfaceName, "orvel0");
    EXPECT_EQ(routes[1].metric, 100u);
    EXPECT_EQ(routes[2].interfaceName, "eth2");  // eth1's route is down
}

TEST(NetworkInfo, TheCheapestDefaultRouteNotOnLoopbackWins)
{
    const auto isLoopback = [](const std::string& name) { return name == "lo"; };
    const auto routes = platform::net::ParseDefaultRoutes(kRouteTable);
    // The route on lo has metric 0 and would win on cost alone. Without it, 50 for eth2 beats 100
    // for orvel0.
    const DefaultRoute* best = platform::net::PickDefaultRoute(routes, isLoopback);
    ASSERT_TRUE(best);
    EXPECT_EQ(best->interfaceName, "eth2");

    // With equal metrics the earlier route wins, here "b", so names don't decide.
    const std::vector<DefaultRoute> tie = {{"b", 7}, {"a", 7}};
    EXPECT_EQ(platform::net::PickDefaultRoute(tie, isLoopback)->interfaceName, "b");
    const std::vector<DefaultRoute> onlyLoopback = {{"lo", 0}};
    EXPECT_EQ(platform::net::PickDefaultRoute(onlyLoopback, isLoopback), nullptr);
}

}  // namespace
