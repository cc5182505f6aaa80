// The session connections bound to one domain, filed by node id. The only
// place where a connection is bound to its node id and, on the listening
// side, given its user id. One mutex serialises the domain's handlers on the
// I/O threads and the provider's callers; while holding it the manager calls
// into connections (and so sockets) but never back into a domain, the
// provider or a sink.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "command/mcs/MCSConnectionKey.h"
#include "command/network/OrvelSocketTypes.h"
#include "platform/log/LineLimiter.h"

class COrvelMCSConnection;
class COrvelMessageBase;

class COrvelMCSConnectionManager {
public:
    using ConnectionList = std::vector<std::pair<std::uint64_t, std::shared_ptr<COrvelMCSConnection>>>;

    COrvelMCSConnectionManager() = default;
    ~COrvelMCSConnectionManager();
    COrvelMCSConnectionManager(const COrvelMCSConnectionManager&) = delete;
    COrvelMCSConnectionManager& operator=(const COrvelMCSConnectionManager&) = delete;

    // Files the connection under the node id, replacing an older connection
    // of that node. False, with nothing changed, when the node's connection
    // is still open and comes from another address.
    // `handedOn` (when given) tells whether the connection got a user id
    // that no live connection held: a new session, whose id may have named
    // a session that ended.
    bool InitializeConnection(std::uint64_t nodeId, const std::shared_ptr<COrvelMCSConnection>& connection, bool listen,
                              bool* handedOn = nullptr);
    // Takes the connection out of the map without closing it; false when it
    // was not filed here. Used when a bound connection binds again elsewhere.
    bool RemoveConnection(const std::shared_ptr<COrvelMCSConnection>& connection);
    bool Close(const MCSConnectionKey& key);
    bool IsOpen(const MCSConnectionKey& key);
    bool Send(const MCSConnectionKey& key, const std::shared_ptr<COrvelMessageBase>& message);
    bool GetNodeUserId(std::uint64_t nodeId, std::uint16_t& userId);
    bool SetJoinedChannel(std::uint64_t nodeId, std::uint16_t channelId);
    // The TCP peer address of the key's connection (network byte order).
    bool GetIPAddress(const MCSConnectionKey& key, std::uint32_t& address);
    // What the teacher made of the key's session (see COrvelMCSConnection::MarkAtDoor).
    // With a connection number, only while the key's connection is that one:
    // false, and nothing marked, once another holds the key.
    bool MarkAtDoor(const MCSConnectionKey& key, DoorMark mark, std::uint64_t number = 0);
    // The node of the connection that holds the user id now; false when none does.
    bool GetNodeOfUser(std::uint16_t userId, std::uint64_t& nodeId);
    // The number of the connection that holds the user id now
    // (COrvelMCSConnection::GetNumber); false when none does.
    bool GetConnectionOfUser(std::uint16_t userId, std::uint64_t& connection);
    // Whether a connection holds the user id now and is connected. A session
    // that ended is an answer here, not a failed look-up: no line.
    bool IsUserConnected(std::uint16_t userId);
    bool GetConnections(ConnectionList& connections);
    bool CloseAll();

    // User ids are drawn at random among the free ones; lowest free first
    // when set (for the whole process: tests that follow ids in order).
    static void HandOutLowestFirst(bool lowestFirst);

private:
    bool FindConnection(const MCSConnectionKey& key, std::shared_ptr<COrvelMCSConnection>& connection);
    std::uint16_t NextFreeUserId();

    std::mutex m_mutex;
    std::multimap<std::uint64_t, std::shared_ptr<COrvelMCSConnection>> m_mapConnections;
    // A computer that connects again and again, or takes another's node id,
    // has its line once a minute. A look-up that finds nobody names no
    // computer (the ids looked for may be ones a student wrote, or bound its
    // connection with): its line is written once a minute for all.
    enum PeerLine : std::uint32_t { eLineNodeTaken, eLineReplaced, eLineInvalidKey, eLineNotOpen };
    // Whether the line of a failed look-up is written now, and what to append.
    std::optional<std::string> AdmitLookupLine(PeerLine line);
    orvel::log::LineLimiter m_peerLines;
};
