/*
 * Plays a browse tree from a script held in memory and records how it was used. The setters fill
 * maps of containers and names; Open copies a container's entries into an enumeration, whose reads
 * first consult the scripted results and then hand out real batches. Name lookups answer from the
 * name map after running an optional hook. The maps and the hook are guarded by one mutex, which
 * enumerations share with their tree.
 */
#include "platform/netbrowse/OrvelScriptedBrowseTree.h"

namespace platform::netbrowse {

// Holds the tree by shared_ptr, so the tree outlives its open enumerations. Construction and
// destruction keep m_nOpen at the number still open.
class CScriptedBrowseTree::CEnumeration final : public IEnumeration {
public:
    CEnumeration(std::shared_ptr<CScriptedBrowseTree> tree, std::string location, std::vector<Entry> entries)
        : m_spTree(std::move(tree)), m_location(std::move(location)), m_batches(std::move(entries))
    {
        ++m_spTree->m_nOpen;
    }
    ~CEnumeration() override { --m_spTree->m_nOpen; }

    std::uint32_t Next(std::uint32_t& count, std::uint32_t bufferSize, std::vector<Entry>& entries) override
    {
        std::uint32_t scripted;
        {
            std::lock_guard lock(m_spTree->m_mutex);
            // Logs the count as the caller asked for it; the batch read below overwrites `count`
            // with the number returned.
            scripted = m_spTree->TakeReadResult(m_location, count);
        }
        if (scripted != kSuccess) {
            entries.clear();
            return scripted;
        }
        // Reached only when the script reports success. A scripted failure leaves the position
        // untouched, so a later read continues with the same entry.
        return m_batches.Next(count, bufferSize, entries);
    }

private:
    std::shared_ptr<CScriptedBrowseTree> m_spTree;
    std::string m_location;
    CEntryBatches m_batches;
};

std::string CScriptedBrowseTree::AddContainer(const std::string& parent, std::uint32_t displayType,
                                              const std::string& name)
{
    const std::string location = parent + "/" + name;
    // AddEntry locks m_mutex itself, so it is called before the lock is taken here.
    AddEntry(parent, {displayType, name, location});
    std::lock_guard lock(m_mutex);
    // Creates the container if it is new and keeps whatever was scripted for that location
    // beforehand.
    m_containers[location];
    return location;
}

void CScriptedBrowseTree::AddServer(const std::string& parent, const std::string& computerName)
{
    // The literal is two backslashes: "PC1" under parent "/Net" gets the name "\\PC1" and the
    // location "/Net/PC1".
    AddEntry(parent, {eServer, "\\\\" + computerName, parent + "/" + computerName});
}

void CScriptedBrowseTree::AddEntry(const std::string& parent, const Entry& entry)
{
    std::lock_guard lock(m_mutex);
    m_containers[parent].entries.push_back(entry);
}

void CScriptedBrowseTree::FailOpen(const std::string& location, std::uint32_t result)
{
    std::lock_guard lock(m_mutex);
    m_containers[location].openResult = result;
}

void CScriptedBrowseTree::ScriptReads(const std::string& location, std::vector<std::uint32_t> results)
{
    std::lock_guard lock(m_mutex);
    // Replaces any results still waiting from an earlier script instead of adding to them.
    m_containers[location].scriptedReads = std::move(results);
}

void CScriptedBrowseTree::FailReads(const std::string& location, std::uint32_t result)
{
    std::lock_guard lock(m_mutex);
    m_containers[location].failingReads = result;
}

void CScriptedBrowseTree::SetAddresses(const std::string& name, std::vector<std::uint32_t> addresses)
{
    std::lock_guard lock(m_mutex);
    m_names[name] = {0, std::move(addresses)};
}

void CScriptedBrowseTree::FailResolve(const std::string& name, int error)
{
    std::lock_guard lock(m_mutex);
    m_names[name] = {error, {}};
}

void CScriptedBrowseTree::OnResolve(std::function<void(const std::string&)> hook)
{
    std::lock_guard lock(m_mutex);
    m_onResolve = std::move(hook);
}

std::uint32_t CScriptedBrowseTree::Open(const Entry* parent, std::unique_ptr<IEnumeration>& enumeration)
{
    enumeration.reset();
    const std::string location = parent ? parent->location : kRoot;
    std::vector<Entry> entries;
    {
        std::lock_guard lock(m_mutex);
        const Container& container = m_containers[location];
        if (container.openResult != kSuccess)
            return container.openResult;
        // A snapshot: entries added after the opening show up only in the next Open.
        entries = container.entries;
    }
    // shared_from_this requires the tree itself to be owned by a shared_ptr.
    enumeration = std::make_unique<CEnumeration>(shared_from_this(), location, std::move(entries));
    return kSuccess;
}

// The caller must hold m_mutex. Queued results are used up first, one for each read; after that
// failingReads applies to each further read. With results {234, 0} and failingReads 5, the reads
// yield 234, then a real batch, then 5.
std::uint32_t CScriptedBrowseTree::TakeReadResult(const std::string& location, std::uint32_t count)
{
    Container& container = m_containers[location];
    ++container.reads;
    container.requested.push_back(count);
    if (!container.scriptedReads.empty()) {
        const std::uint32_t result = container.scriptedReads.front();
        container.scriptedReads.erase(container.scriptedReads.begin());
        return result;
    }
    return container.failingReads;
}

int CScriptedBrowseTree::ResolveIPv4(const std::string& name, std::vector<std::uint32_t>& addresses)
{
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard lock(m_mutex);
        ++m_nResolutions;
        hook = m_onResolve;
    }
    // Called without the lock, so the hook may call the setters. The answer is looked up
    // afterwards, so a change the hook makes to this name already counts.
    if (hook)
        hook(name);
    std::lock_guard lock(m_mutex);
    const auto found = m_names.find(name);
    const Name answer = found == m_names.end() ? Name{} : found->second;
    addresses = answer.addresses;
    return answer.error;
}

int CScriptedBrowseTree::Reads(const std::string& location) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_containers.find(location);
    // Uses find, so asking about an unknown location does not create a container.
    return found == m_containers.end() ? 0 : found->second.reads;
}

std::vector<std::uint32_t> CScriptedBrowseTree::RequestedCounts(const std::string& location) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_containers.find(location);
    return found == m_containers.end() ? std::vector<std::uint32_t>{} : found->second.requested;
}

int CScriptedBrowseTree::Resolutions() const
{
    std::lock_guard lock(m_mutex);
    return m_nResolutions;
}

}  // namespace platform::netbrowse
