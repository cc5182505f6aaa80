// A browse tree that tests lay out by hand: containers and servers, results
// of openings and batch reads, and what each computer name resolves to. It
// counts what the browsing did with it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/netbrowse/OrvelBrowseTree.h"

namespace platform::netbrowse {

class CScriptedBrowseTree final : public IBrowseTree, public std::enable_shared_from_this<CScriptedBrowseTree> {
public:
    // The root's location.
    static inline const std::string kRoot;

    // A container under `parent`; returns its location.
    std::string AddContainer(const std::string& parent, std::uint32_t displayType, const std::string& name);
    // A server entry (two backslashes and the name) under `parent`.
    void AddServer(const std::string& parent, const std::string& computerName);
    void AddEntry(const std::string& parent, const Entry& entry);

    // Opening `location` answers `result` instead of opening it.
    void FailOpen(const std::string& location, std::uint32_t result);
    // The next batch reads of `location` answer these, one each, before any entry comes.
    void ScriptReads(const std::string& location, std::vector<std::uint32_t> results);
    // Every batch read of `location` answers `result`.
    void FailReads(const std::string& location, std::uint32_t result);

    void SetAddresses(const std::string& name, std::vector<std::uint32_t> addresses);
    void FailResolve(const std::string& name, int error);
    // Called at the start of every resolution, on the browsing thread.
    void OnResolve(std::function<void(const std::string&)> hook);

    std::uint32_t Open(const Entry* parent, std::unique_ptr<IEnumeration>& enumeration) override;
    int ResolveIPv4(const std::string& name, std::vector<std::uint32_t>& addresses) override;

    int Reads(const std::string& location) const;
    // The counts asked for by the reads of `location`, in order.
    std::vector<std::uint32_t> RequestedCounts(const std::string& location) const;
    int Resolutions() const;
    // Containers opened and not yet closed.
    int OpenContainers() const { return m_nOpen.load(); }

private:
    class CEnumeration;
    struct Container {
        std::vector<Entry> entries;
        std::uint32_t openResult = kSuccess;
        std::vector<std::uint32_t> scriptedReads;
        std::uint32_t failingReads = kSuccess;
        int reads = 0;
        std::vector<std::uint32_t> requested;
    };
    struct Name {
        int error = -2;  // EAI_NONAME until told
        std::vector<std::uint32_t> addresses;
    };

    // Under m_mutex: the read answer scripted for the next read, or kSuccess.
    std::uint32_t TakeReadResult(const std::string& location, std::uint32_t count);

    mutable std::mutex m_mutex;
    std::map<std::string, Container> m_containers;
    std::map<std::string, Name> m_names;
    std::function<void(const std::string&)> m_onResolve;
    int m_nResolutions = 0;
    std::atomic<int> m_nOpen{0};
};

}  // namespace platform::netbrowse
