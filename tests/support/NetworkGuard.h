// Network tests run only inside the private network namespace that
// scripts/test makes; anywhere else they fail before touching a socket.
//
//   TEST(Udp, Broadcast) { ORVEL_REQUIRE_PRIVATE_NETWORK(); ... }
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orvel::test {

// The interfaces the test namespace has: loopback and the local test link.
inline const char* const kTestInterface = "orvel0";
inline const char* const kTestInterfacePeer = "orvel0p";
inline const char* const kTestAddress = "192.0.2.10";
inline const char* const kNamespaceMarker = "ORVEL_TEST_NETNS";

// Empty when `interfaces` and the marker describe the test namespace, else why not.
std::string CheckPrivateNetwork(const std::vector<std::string>& interfaces, const char* marker);
std::vector<std::string> LocalInterfaces();
// Checks this process.
std::string CheckThisProcessNetwork();

}  // namespace orvel::test

#define ORVEL_REQUIRE_PRIVATE_NETWORK()                                             \
    do {                                                                            \
        const std::string why = ::orvel::test::CheckThisProcessNetwork();           \
        if (!why.empty())                                                           \
            GTEST_FAIL() << "network test outside the private namespace: " << why;  \
    } while (0)
