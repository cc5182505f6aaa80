// The network discovery service: each start runs one sweep, on a thread of
// its own, over the network browse tree (networks, then domains and
// workgroups, then servers), depth first; every server whose name resolves
// to an IPv4 address is reported to the sink, in browse order. A computer
// found under two containers is reported twice.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "command/connector/OrvelDiscoveryService.h"
#include "platform/log/LineLimiter.h"
#include "platform/netbrowse/OrvelBrowseTree.h"

class COrvelWindowsDiscoveryService final : public COrvelDiscoveryService {
public:
    // The batch buffer of each open level.
    static constexpr std::uint32_t kBufferSize = 16384;
    // Reads of one level in a row that bring nothing before the level is given up.
    static constexpr int kMaxFailedReads = 3;
    // Containers nested deeper than this are not opened: the tree comes from
    // the network and may loop.
    static constexpr int kMaxDepth = 8;

    COrvelWindowsDiscoveryService(const std::shared_ptr<IOrvelDiscoveryEvents>& events,
                                  std::shared_ptr<platform::netbrowse::IBrowseTree> tree);
    ~COrvelWindowsDiscoveryService() override;

    // Starts a sweep unless one was started and not yet joined by Stop.
    bool Start() override;
    // Asks the sweep to end and waits for it.
    bool Stop() override;

private:
    void Sweep();
    void EnumerateNetworkResources(const platform::netbrowse::Entry* parent, int depth);
    void ResolveServer(const platform::netbrowse::Entry& entry);

    std::mutex m_mutex;
    std::thread m_worker;
    std::atomic<bool> m_bStop{false};
    const std::shared_ptr<platform::netbrowse::IBrowseTree> m_spTree;
    // The names in the tree are whatever the network's machines say, as
    // many as they like: the lines about single entries are written once a
    // minute, with the count (a name that does not resolve names no computer).
    enum EntryLine : std::uint32_t { eLineNestedTooDeep, eLineUnresolved };
    orvel::log::LineLimiter m_entryLines;
};
