// The store of the controller's discovery queue: what waits is bounded in
// bytes per source and for all sources together. Past a bound a datagram is
// refused and reported with its source and the bound it met; once datagrams
// leave, others come in again.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "command/manager/DiscoveryQueueStore.h"
#include "command/messages/MessageType.h"
#include "command/messages/OrvelMessageStudentConnectRequest.h"
#include "tests/connector/DiscoveryTestSupport.h"
#include "tests/manager/StartedControllerFixture.h"

using namespace orvel::test;

namespace {

std::shared_ptr<COrvelMessageStudentConnectRequest> Request(std::uint32_t from)
{
    auto request = MakeMessage<COrvelMessageStudentConnectRequest>(MessageType::COrvelMessageStudentConnectRequest);
    request->m_strClassroomCode = "ABCDEFGH";
    request->m_strMachineId = "M1";
    request->m_strMachineName = L"PC1";
    request->m_nSenderIpAddress = from;
    return request;
}

TEST(DiscoveryQueueStoreTest, WhatWaitsIsBoundedPerSourceAndForAllSources)
{
    struct Case {
        const char* what;
        bool newSources;  // each datagram from a source of its own
        std::size_t taken;
        CDiscoveryQueueStore::Bound bound;
    };
    const Case cases[] = {
        {"one source", false, 10, CDiscoveryQueueStore::eSourceBound},
        {"ever new sources", true, 25, CDiscoveryQueueStore::eAllSourcesBound},
    };
    const std::size_t one = CDiscoveryQueueStore::BytesOf(*Request(Ip(127, 0, 0, 1)));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::pair<std::uint32_t, CDiscoveryQueueStore::Bound>> reported;
        CDiscoveryQueueStore store(
            [&reported](std::uint32_t source, CDiscoveryQueueStore::Bound bound) {
                reported.emplace_back(source, bound);
            },
            10 * one, 25 * one);
        std::uint8_t host = 1;
        const auto next = [&] { return Ip(127, 0, 1, c.newSources ? host++ : 1); };
        for (std::size_t i = 0; i < c.taken; ++i)
            ASSERT_TRUE(store.Add(Request(next())));
        const std::uint32_t refused = next();
        EXPECT_FALSE(store.Add(Request(refused)));
        store.TakeReports().Deliver();
        EXPECT_EQ(reported, (std::vector<std::pair<std::uint32_t, CDiscoveryQueueStore::Bound>>{{refused, c.bound}}));

        // Past its own bound a source leaves room to others, up to the bound of all.
        if (!c.newSources) {
            EXPECT_TRUE(store.Add(Request(Ip(127, 0, 2, 1))));
        }
        ASSERT_TRUE(store.Take());
        EXPECT_TRUE(store.Add(Request(refused)));
        EXPECT_FALSE(store.Add(Request(refused)));
        store.TakeAll();
        EXPECT_TRUE(store.Empty());
        for (std::size_t i = 0; i < c.taken; ++i)
            EXPECT_TRUE(store.Add(Request(next())));
    }
}

}  // namespace
