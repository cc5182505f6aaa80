#include "platform/netbrowse/OrvelBrowseTree.h"

#include <mutex>

namespace platform::netbrowse {

namespace {

// Where nothing was installed: a machine without a network.
class CNoNetworkTree final : public IBrowseTree {
public:
    std::uint32_t Open(const Entry*, std::unique_ptr<IEnumeration>& enumeration) override
    {
        enumeration.reset();
        return kNoNetwork;
    }
    int ResolveIPv4(const std::string&, std::vector<std::uint32_t>& addresses) override
    {
        addresses.clear();
        return -2;  // EAI_NONAME
    }
};

// A record as the browse tree's batches have always laid it out: four
// numbers and four text pointers.
constexpr std::uint32_t kFixedRecordSize = 32;

std::mutex g_mutex;
std::shared_ptr<IBrowseTree> g_spTree;

}  // namespace

std::uint32_t EntryRecordSize(const Entry& entry)
{
    // UTF-8 never has fewer bytes than UTF-16 has units, so this bounds the name.
    const std::uint64_t size = kFixedRecordSize + 2ull * (entry.remoteName.size() + 1);
    return size > 0xFFFFFFFFull ? 0xFFFFFFFF : static_cast<std::uint32_t>(size);
}

std::uint32_t CEntryBatches::Next(std::uint32_t& count, std::uint32_t bufferSize, std::vector<Entry>& entries)
{
    entries.clear();
    if (m_next >= m_entries.size())
        return kNoMoreItems;
    std::uint64_t used = 0;
    while (m_next < m_entries.size() && entries.size() < count) {
        const std::uint64_t size = EntryRecordSize(m_entries[m_next]);
        if (used + size > bufferSize)
            break;
        used += size;
        entries.push_back(m_entries[m_next++]);
    }
    if (entries.empty())
        return kMoreData;
    count = static_cast<std::uint32_t>(entries.size());
    return kSuccess;
}

std::shared_ptr<IBrowseTree> GetBrowseTree()
{
    std::lock_guard lock(g_mutex);
    if (!g_spTree)
        g_spTree = std::make_shared<CNoNetworkTree>();
    return g_spTree;
}

std::shared_ptr<IBrowseTree> SetBrowseTree(std::shared_ptr<IBrowseTree> tree)
{
    if (!tree)
        tree = std::make_shared<CNoNetworkTree>();
    std::lock_guard lock(g_mutex);
    std::swap(g_spTree, tree);
    return tree;
}

}  // namespace platform::netbrowse
