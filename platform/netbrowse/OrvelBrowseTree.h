// The network browse tree: containers (networks, then domains and
// workgroups) holding servers, each container read in batches, and server
// names resolved to IPv4 addresses. The tree in force is process-wide: the
// teacher application installs the SMB implementation when it starts; until
// then the tree answers as a machine without a network. Tests install a
// scripted tree (OrvelScriptedBrowseTree.h) and never browse a real network.
//
// Results are the browse tree's status numbers: 0 success, 234 more data
// (the next entry does not fit the buffer), 259 no more items, 1222 no
// network; any other value is a failure of its own (an errno value).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/OrvelExport.h"

namespace platform::netbrowse {

constexpr std::uint32_t kSuccess = 0;
constexpr std::uint32_t kMoreData = 234;
constexpr std::uint32_t kNoMoreItems = 259;
constexpr std::uint32_t kNoNetwork = 1222;

// Requested count that asks for as many entries as fit the buffer.
constexpr std::uint32_t kAllThatFit = 0xFFFFFFFF;

// What an entry stands for, with the numbers the browse tree has always used.
enum DisplayType : std::uint32_t {
    eGeneric = 0,
    eDomain = 1,
    eServer = 2,
    eShare = 3,
    eFile = 4,
    eGroup = 5,
    eNetwork = 6,
    eRoot = 7,
    eShareAdmin = 8,
    eDirectory = 9,
    eTree = 10,
};

struct Entry {
    std::uint32_t displayType = eGeneric;
    // UTF-8. A server is two backslashes and its computer name.
    std::string remoteName;
    // Where the tree finds this container again; opaque to callers.
    std::string location;
};

// The bytes an entry takes in a batch buffer: a fixed record and its name
// as UTF-16 with a terminator.
ORVEL_EXPORT std::uint32_t EntryRecordSize(const Entry& entry);

// One open container. Destroying it closes it.
class ORVEL_EXPORT IEnumeration {
public:
    virtual ~IEnumeration() = default;
    // The next batch: at most `count` entries (kAllThatFit: no limit) whose
    // records fit in `bufferSize` bytes. On success `count` becomes the
    // number returned; kMoreData when not even the next entry fits;
    // kNoMoreItems once every entry was read.
    virtual std::uint32_t Next(std::uint32_t& count, std::uint32_t bufferSize, std::vector<Entry>& entries) = 0;
};

class ORVEL_EXPORT IBrowseTree {
public:
    virtual ~IBrowseTree() = default;
    // Opens `parent` (null: the root of the tree) for reading.
    virtual std::uint32_t Open(const Entry* parent, std::unique_ptr<IEnumeration>& enumeration) = 0;
    // The IPv4 addresses of a computer name (UTF-8), network byte order, in
    // the resolver's order. 0 or the resolver's error code.
    virtual int ResolveIPv4(const std::string& name, std::vector<std::uint32_t>& addresses) = 0;
};

// A container read whole at its opening, handed out batch by batch.
class ORVEL_EXPORT CEntryBatches : public IEnumeration {
public:
    explicit CEntryBatches(std::vector<Entry> entries) : m_entries(std::move(entries)) {}
    std::uint32_t Next(std::uint32_t& count, std::uint32_t bufferSize, std::vector<Entry>& entries) override;

private:
    std::vector<Entry> m_entries;
    std::size_t m_next = 0;
};

// The tree in force; never empty.
ORVEL_EXPORT std::shared_ptr<IBrowseTree> GetBrowseTree();
// Installs `tree` (empty: the tree without a network) and returns the one it replaces.
ORVEL_EXPORT std::shared_ptr<IBrowseTree> SetBrowseTree(std::shared_ptr<IBrowseTree> tree);
// Workgroups and their servers as libsmbclient lists them (SMB1 browsing),
// names resolved by the system resolver. Empty when the library cannot be
// set up.
ORVEL_EXPORT std::shared_ptr<IBrowseTree> CreateSmbBrowseTree();

}  // namespace platform::netbrowse
