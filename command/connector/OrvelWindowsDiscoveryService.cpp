/*
 * Walks the network browse tree on a worker thread and passes each server it can resolve to the
 * base class. Start launches the thread; Sweep opens the root, and EnumerateNetworkResources calls
 * itself for containers and ResolveServer for servers. Start, Stop and the destructor take the
 * mutex that guards the thread handle, while the sweep takes no lock and learns of a stop through
 * the atomic flag. A container that cannot be opened ends its own branch, and the sweep goes on
 * with the next entry.
 */
#include "command/connector/OrvelWindowsDiscoveryService.h"

#include <string>
#include <vector>

#include "command/messages/OrvelStringHelpers.h"
#include "platform/log/OrvelLogger.h"
#include "platform/log/OrvelLogText.h"

namespace netbrowse = platform::netbrowse;

COrvelWindowsDiscoveryService::COrvelWindowsDiscoveryService(const std::shared_ptr<IOrvelDiscoveryEvents>& events,
                                                             std::shared_ptr<netbrowse::IBrowseTree> tree)
    : COrvelDiscoveryService(events), m_spTree(std::move(tree))
{
}

COrvelWindowsDiscoveryService::~COrvelWindowsDiscoveryService()
{
    try {
        std::lock_guard lock(m_mutex);
        // The join keeps the sweep from using members that are already gone; besides, a
        // std::thread destroyed while still joinable would end the process.
        if (m_worker.joinable()) {
            m_bStop.store(true);
            m_worker.join();
        }
    } catch (...) {
        orvel::log::LogExceptionCaught(__FILE__, __LINE__);
    }
}

bool COrvelWindowsDiscoveryService::Start()
{
    try {
        std::lock_guard lock(m_mutex);
        orvel::log::Write(orvel::log::Trace, "Start Discovery Service");
        // A thread that has run to its end stays joinable until joined, so after a finished sweep
        // Start launches nothing, yet returns true, until Stop has been called.
        if (!m_worker.joinable()) {
            // Cleared before the thread exists; a flag left over from the last Stop would end the
            // new sweep at its first entry.
            m_bStop.store(false);
            m_worker = std::thread([this] { Sweep(); });
        }
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelWindowsDiscoveryService::Stop()
{
    try {
        std::lock_guard lock(m_mutex);
        orvel::log::Write(orvel::log::Trace, "Stop Discovery Service");
        if (m_worker.joinable()) {
            m_bStop.store(true);
            // The mutex is held during the wait, so code running on the sweep thread must not call
            // Start or Stop. The wait lasts at least until the browse or resolve call in progress
            // returns.
            m_worker.join();
        }
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelWindowsDiscoveryService::Sweep()
{
    // An exception that left the thread's function would terminate the process.
    try {
        if (m_spTree)
            EnumerateNetworkResources(nullptr, 0);
    }
    ORVEL_CATCH_ALL()
}

void COrvelWindowsDiscoveryService::EnumerateNetworkResources(const netbrowse::Entry* parent, int depth)
{
    try {
        std::unique_ptr<netbrowse::IEnumeration> enumeration;
        const std::uint32_t opened = m_spTree->Open(parent, enumeration);
        if (opened == netbrowse::kNoNetwork)
            return;
        if (opened != netbrowse::kSuccess || !enumeration) {
            orvel::log::Write(orvel::log::Error,
                              "COrvelWindowsDiscoveryService::EnumerateNetworkResources - WNetOpenEnum failed with error " +
                                  std::to_string(opened));
            return;
        }
        std::uint32_t count = netbrowse::kAllThatFit;
        std::vector<netbrowse::Entry> entries;
        int failedReads = 0;
        for (;;) {
            const std::uint32_t result = enumeration->Next(count, kBufferSize, entries);
            if (result == netbrowse::kSuccess) {
                failedReads = 0;
                for (const auto& entry : entries) {
                    // Leaves the entry loop only; the test after the read then leaves the outer
                    // loop, level by level up to the root.
                    if (m_bStop.load())
                        break;
                    switch (entry.displayType) {
                    case netbrowse::eDomain:
                    case netbrowse::eNetwork:
                        // The root is read at depth 0, so with a limit of 8 the depths 0 to 7 are
                        // opened, and a container found at depth 7 is skipped.
                        if (depth + 1 < kMaxDepth)
                            EnumerateNetworkResources(&entry, depth + 1);
                        else if (const auto count = m_entryLines.Admit(orvel::log::LineKey(eLineNestedTooDeep, 0)))
                            orvel::log::Write(orvel::log::Warning,
                                              "COrvelWindowsDiscoveryService::EnumerateNetworkResources - nested too "
                                              "deep, container skipped: " + orvel::log::Escaped(entry.remoteName) +
                                                  *count);
                        break;
                    case netbrowse::eServer: ResolveServer(entry); break;
                    default: break;
                    }
                }
            } else if (result == netbrowse::kMoreData) {
                ++failedReads;  // the next entry never fits: reading again brings nothing
            } else if (result != netbrowse::kNoMoreItems) {
                ++failedReads;
                orvel::log::Write(
                    orvel::log::Error,
                    "COrvelWindowsDiscoveryService::EnumerateNetworkResources - WNetEnumResource failed with error " +
                        std::to_string(result));
            }
            if (result == netbrowse::kNoMoreItems || m_bStop.load())
                break;
            // Failures count only in a row: after two failures, a success and two more failures
            // the count is 2, and reading goes on.
            if (failedReads >= kMaxFailedReads) {
                orvel::log::Write(orvel::log::Warning,
                                  "COrvelWindowsDiscoveryService::EnumerateNetworkResources - container given up after " +
                                      std::to_string(failedReads) + " failed reads");
                break;
            }
        }
    }
    ORVEL_CATCH_ALL()
}

void COrvelWindowsDiscoveryService::ResolveServer(const netbrowse::Entry& entry)
{
    try {
        if (entry.displayType != netbrowse::eServer)
            return;
        // Drops the leading backslashes, so \\PC01 is looked up as PC01; a name of nothing but
        // backslashes becomes empty.
        const std::size_t start = entry.remoteName.find_first_not_of('\\');
        const std::string name = start == std::string::npos ? std::string() : entry.remoteName.substr(start);
        std::vector<std::uint32_t> addresses;
        const int error = m_spTree->ResolveIPv4(name, addresses);
        if (error != 0) {
            if (const auto count = m_entryLines.Admit(orvel::log::LineKey(eLineUnresolved, 0)))
                orvel::log::Write(orvel::log::Warning, "COrvelWindowsDiscoveryService::EnumerateNetworkResources - "
                                                       "GetAddrInfo for " + orvel::log::Escaped(name) +
                                                           " failed with error " + std::to_string(error) + *count);
            return;
        }
        // A server with several addresses is reported once, with the first of them; a lookup that
        // succeeds without any reports nothing.
        if (!addresses.empty())
            NotifyServiceResolved(orvel::Utf8ToWide(name), addresses.front());
    }
    ORVEL_CATCH_ALL()
}
