// The store of the controller's discovery queue (see OrvelBaseQueue.h).
// Datagrams come from sources anybody can forge, at any rate. The sources are
// served in turn, one lane each (COrvelFairStore): a source that sends a
// thousand datagrams delays another source's one by one of its own. What one
// source has waiting is bounded in bytes, and so is what all of them have
// waiting together: a flood from ever new sources holds a bounded amount,
// and a student's request waits behind a bounded number of datagrams however
// long the flood lasts. A datagram past either bound is refused, and the
// refusal handed to the owner's reporter once the queue has let its mutex go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "command/messages/OrvelFairQueue.h"

class COrvelMessageBase;

class CDiscoveryQueueStore {
public:
    using Dropped = COrvelFairStore<COrvelMessageBase>::Dropped;
    enum Bound { eSourceBound, eAllSourcesBound };
    // The source of a refused datagram and the bound it met.
    using Reporter = std::function<void(std::uint32_t, Bound)>;

    class Reports {
    public:
        void Deliver() const
        {
            if (m_fnReport)
                for (const auto& [source, bound] : m_vecRefused)
                    m_fnReport(source, bound);
        }

    private:
        friend class CDiscoveryQueueStore;
        Reporter m_fnReport;
        std::vector<std::pair<std::uint32_t, Bound>> m_vecRefused;
    };

    CDiscoveryQueueStore(Reporter fnReport, std::size_t sourceBytes, std::size_t allBytes);

    bool Add(const std::shared_ptr<COrvelMessageBase>& spMessage);
    bool Empty() const { return m_fair.Empty(); }
    std::shared_ptr<COrvelMessageBase> Take();
    Dropped TakeAll();
    Reports TakeReports();

    // The source a datagram came from, network order; 0 for the messages
    // that carry none (they share one lane).
    static std::uint32_t SourceOf(const COrvelMessageBase& message);
    // What a message holds while it waits. It is not changed meanwhile, so
    // it weighs the same when it leaves.
    static std::size_t BytesOf(const COrvelMessageBase& message);

private:
    COrvelFairStore<COrvelMessageBase> m_fair;
    // The sources with something waiting, and what.
    std::unordered_map<std::uint32_t, std::size_t> m_mapSourceBytes;
    std::size_t m_nBytes = 0;
    std::size_t m_nSourceBytes;
    std::size_t m_nAllBytes;
    Reporter m_fnReport;
    std::vector<std::pair<std::uint32_t, Bound>> m_vecRefused;
};
