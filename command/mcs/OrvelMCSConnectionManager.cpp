/*
 * Keeps the books on a domain's bound connections: a connection enters through
 * InitializeConnection, which settles its user id, and leaves when it is closed, replaced or taken
 * out. The other calls mostly look a connection up by node id or user id and then act on it. The
 * public calls that touch the map take the mutex; FindConnection and NextFreeUserId take none and
 * rely on the caller holding it. A connection whose socket went down stays filed until one of
 * those calls removes it, so being found does not mean being connected.
 */
#include "command/mcs/OrvelMCSConnectionManager.h"

#include <atomic>
#include <random>
#include <set>

#include "command/mcs/OrvelMCSConnection.h"
#include "platform/log/OrvelLogger.h"

using namespace orvel::mcs;

COrvelMCSConnectionManager::~COrvelMCSConnectionManager()
{
    // Others may still hold these connections by shared pointer, so dropping the map alone need
    // not end them; they are closed explicitly.
    CloseAll();
}

// The user id comes from one of three places: the connection's own, if it was already bound here;
// on the listening side, that of the older connection it replaces; failing both, a new draw. A
// newly bound connection on the other side gets 0 and learns its id later from the teacher's
// answer.
bool COrvelMCSConnectionManager::InitializeConnection(std::uint64_t nodeId,
                                                      const std::shared_ptr<COrvelMCSConnection>& connection,
                                                      bool listen, bool* handedOn)
{
    try {
        if (handedOn)
            *handedOn = false;
        if (!connection)
            return false;
        std::lock_guard lock(m_mutex);
        // A node id is only a number the peer chose: while the node's
        // connection lives, only the same computer may take it over.
        const auto bound = m_mapConnections.find(nodeId);
        // A second binding of the same connection passes, as does one whose predecessor is down or
        // has the same address. The check stands before the first change to the map, so a refusal
        // leaves the bindings as they were.
        if (bound != m_mapConnections.end() && bound->second != connection && bound->second->IsConnected() &&
            bound->second->GetIPAddress() != connection->GetIPAddress()) {
            if (const auto count =
                    m_peerLines.Admit(orvel::log::LineKey(eLineNodeTaken, connection->GetIPAddress())))
                orvel::log::Write(orvel::log::Info, "COrvelMCSConnectionManager::InitializeConnection - node " +
                                                        std::to_string(nodeId) +
                                                        " is bound to a live connection of another computer; "
                                                        "refused." + *count);
            return false;
        }
        std::uint16_t userId = 0;
        bool keptUserId = false;
        // A connection that binds a second time is filed once, under the node
        // id it names now, and keeps the user id it was given.
        for (auto it = m_mapConnections.begin(); it != m_mapConnections.end(); ++it) {
            // Sought by pointer, since it may be filed under another node id than the one it names
            // now. Taking it out first also means that the look-up below cannot find the
            // connection itself and close it.
            if (it->second == connection) {
                userId = connection->GetUserId();
                keptUserId = true;
                m_mapConnections.erase(it);
                break;
            }
        }
        const auto found = m_mapConnections.find(nodeId);
        if (found != m_mapConnections.end()) {
            if (const auto count =
                    m_peerLines.Admit(orvel::log::LineKey(eLineReplaced, connection->GetIPAddress())))
                orvel::log::Write(orvel::log::Warning, "COrvelMCSConnectionManager::InitializeConnection - close old "
                                                       "connection and remove the link from the map" + *count);
            // The node connected again: it keeps its user id. From another
            // computer (the node's old connection gone) it is a new session
            // all the same, which must inherit nothing of the old one.
            if (!keptUserId) {
                // The old connection's id and address are read before Close below, which clears
                // the ids. A live one at another address was refused above, so a difference here
                // normally means the old one is down and reports address 0. If the old one holds
                // id 12 and is still open at the same address, the new one gets 12 and handedOn
                // stays false; were it down, the new one would get 12 with handedOn true.
                userId = listen ? found->second->GetUserId() : 0;
                if (handedOn && userId != 0 && found->second->GetIPAddress() != connection->GetIPAddress())
                    *handedOn = true;
            }
            found->second->Close();
            m_mapConnections.erase(found);
        }
        else if (!keptUserId) {
            userId = listen ? NextFreeUserId() : 0;
            if (handedOn)
                *handedOn = userId != 0;
        }
        // Both ids are set before the connection is filed, so a look-up under the mutex does not
        // find it half bound. The multimap would take a second entry for the node; it is the erase
        // above that keeps it to one.
        connection->SetUserId(userId);
        connection->SetNodeId(nodeId);
        m_mapConnections.emplace(nodeId, connection);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

// Compared by pointer and not by node id: another connection may since have been filed under that
// node, and it has to stay.
bool COrvelMCSConnectionManager::RemoveConnection(const std::shared_ptr<COrvelMCSConnection>& connection)
{
    try {
        std::lock_guard lock(m_mutex);
        for (auto it = m_mapConnections.begin(); it != m_mapConnections.end(); ++it) {
            if (it->second == connection) {
                m_mapConnections.erase(it);
                return true;
            }
        }
        return false;
    }
    ORVEL_CATCH_ALL(false)
}

std::optional<std::string> COrvelMCSConnectionManager::AdmitLookupLine(PeerLine line)
{
    // Address 0 puts the failed look-ups of one kind under a single key, whoever caused them.
    return m_peerLines.Admit(orvel::log::LineKey(line, 0));
}

namespace {
// Shared by the managers of all domains, each of which draws under its own mutex, hence atomic.
std::atomic<bool> g_lowestFirst{false};
}

void COrvelMCSConnectionManager::HandOutLowestFirst(bool lowestFirst)
{
    g_lowestFirst = lowestFirst;
}

// A user id is drawn at random among the free ones: it is what a student
// names on the teacher's other ports, and behind one address it is all that
// tells one seat's connections from its neighbour's, so no student can tell
// which ids the others hold from its own. An id freed goes back to the draw;
// whoever keeps user ids above this layer must forget a departed member's id,
// or it would address the newcomer that draws it.
std::uint16_t COrvelMCSConnectionManager::NextFreeUserId()
{
    try {
        // A set gives each id once and in ascending order; the count and the walk below depend on
        // both. Reading the map here needs the mutex held by the caller.
        std::set<std::uint16_t> taken;
        for (const auto& [node, connection] : m_mapConnections)
            taken.insert(connection->GetUserId());
        constexpr std::uint32_t kIds = kLastUserId - kFirstStudentUserId + 1;
        std::uint32_t free = kIds;
        for (const auto id : taken)
            if (id >= kFirstStudentUserId && id <= kLastUserId)
                --free;
        // Has to come before the draw: with nothing free, free - 1 would wrap round to the largest
        // value.
        if (free == 0)
            return 0;
        std::uint32_t skip = 0;
        if (!g_lowestFirst) {
            std::random_device source;
            skip = std::uniform_int_distribution<std::uint32_t>(0, free - 1)(source);
        }
        // The skip-th free id: each taken id at or below it moves it up one.
        std::uint32_t id = kFirstStudentUserId + skip;
        // If the range began at 10 with 10, 11 and 13 taken, a skip of 1 starts at 11; 10 moves it
        // to 12, 11 to 13 and 13 to 14, the next free id after 12. Ascending order matters,
        // because a moved id may run into the next held one.
        for (const auto held : taken)
            if (held >= kFirstStudentUserId && held <= id)
                ++id;
        // The skip is below the number of free ids, so the result does not pass kLastUserId.
        return static_cast<std::uint16_t>(id);
    }
    ORVEL_CATCH_ALL(0)
}

// Called with m_mutex held; the mutex is not recursive, so it must not be locked again here. A
// node id other than 0 decides alone, and the key's user id is then ignored. With node id 0 the
// connections are walked for the user id; 0 is not turned away there and would match a connection
// that has none.
bool COrvelMCSConnectionManager::FindConnection(const MCSConnectionKey& key,
                                                std::shared_ptr<COrvelMCSConnection>& connection)
{
    try {
        if (key.nNodeId != 0) {
            const auto found = m_mapConnections.find(key.nNodeId);
            if (found == m_mapConnections.end())
                return false;
            connection = found->second;
            return true;
        }
        if (key.nUserId == kNoUserId) {
            if (const auto count = AdmitLookupLine(eLineInvalidKey))
                orvel::log::Write(orvel::log::Error,
                                  "COrvelMCSConnectionManager::FindConnection - invalid connection id." + *count);
            return false;
        }
        for (const auto& [node, candidate] : m_mapConnections) {
            if (candidate->GetUserId() == key.nUserId) {
                connection = candidate;
                return true;
            }
        }
        return false;
    }
    ORVEL_CATCH_ALL(false)
}

// Searches by itself instead of through FindConnection because it needs the iterator for the
// erase.
bool COrvelMCSConnectionManager::Close(const MCSConnectionKey& key)
{
    try {
        std::lock_guard lock(m_mutex);
        auto it = m_mapConnections.end();
        if (key.nNodeId != 0) {
            it = m_mapConnections.find(key.nNodeId);
        }
        else if (key.nUserId == kNoUserId) {
            orvel::log::Write(orvel::log::Error, "COrvelMCSConnectionManager::Close - invalid connection id.");
            return false;
        }
        else {
            for (it = m_mapConnections.begin(); it != m_mapConnections.end(); ++it) {
                if (it->second->GetUserId() == key.nUserId)
                    break;
            }
        }
        if (it == m_mapConnections.end())
            return false;
        it->second->Close();
        m_mapConnections.erase(it);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

// There are two kinds of false: a key that finds nobody is logged, at a limited rate, while a
// connection still filed with its socket down is answered quietly.
bool COrvelMCSConnectionManager::IsOpen(const MCSConnectionKey& key)
{
    try {
        std::lock_guard lock(m_mutex);
        std::shared_ptr<COrvelMCSConnection> connection;
        if (!FindConnection(key, connection)) {
            if (const auto count = AdmitLookupLine(eLineNotOpen))
                orvel::log::Write(orvel::log::Error,
                                  "COrvelMCSConnectionManager::IsOpen - invalid connection." + *count);
            return false;
        }
        return connection->IsConnected();
    }
    ORVEL_CATCH_ALL(false)
}

// The mutex stays held across the connection's own Send, so the manager's Close or a new binding
// cannot take the connection away between look-up and send.
bool COrvelMCSConnectionManager::Send(const MCSConnectionKey& key, const std::shared_ptr<COrvelMessageBase>& message)
{
    try {
        std::lock_guard lock(m_mutex);
        std::shared_ptr<COrvelMCSConnection> connection;
        if (!FindConnection(key, connection)) {
            // Its student left as the teacher was sending to it: routine, and
            // the leave tells the teacher all there is to know.
            orvel::log::Write(orvel::log::Trace, "COrvelMCSConnectionManager::Send - invalid connection.");
            return false;
        }
        return connection->Send(message);
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMCSConnectionManager::GetNodeUserId(std::uint64_t nodeId, std::uint16_t& userId)
{
    try {
        std::lock_guard lock(m_mutex);
        std::shared_ptr<COrvelMCSConnection> connection;
        // With kNoUserId in the key, node id 0 is an invalid key and fails instead of turning into
        // a search by user id.
        if (!FindConnection({nodeId, kNoUserId}, connection))
            return false;
        userId = connection->GetUserId();
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMCSConnectionManager::SetJoinedChannel(std::uint64_t nodeId, std::uint16_t channelId)
{
    try {
        std::lock_guard lock(m_mutex);
        std::shared_ptr<COrvelMCSConnection> connection;
        if (!FindConnection({nodeId, kNoUserId}, connection))
            return false;
        connection->SetJoinedChannelId(channelId);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMCSConnectionManager::GetIPAddress(const MCSConnectionKey& key, std::uint32_t& address)
{
    try {
        std::lock_guard lock(m_mutex);
        std::shared_ptr<COrvelMCSConnection> connection;
        if (!FindConnection(key, connection))
            return false;
        address = connection->GetIPAddress();
        // A filed connection that is down reports address 0, which is answered like one not found.
        return address != 0;
    }
    ORVEL_CATCH_ALL(false)
}

// The number guards against a late verdict: if it was formed about connection 41 and the key now
// leads to 42, nothing is marked. With number 0, whoever holds the key is marked. The shared
// pointer keeps the connection alive once the lock is released.
bool COrvelMCSConnectionManager::MarkAtDoor(const MCSConnectionKey& key, DoorMark mark, std::uint64_t number)
{
    try {
        std::shared_ptr<COrvelMCSConnection> connection;
        {
            std::lock_guard lock(m_mutex);
            if (!FindConnection(key, connection) || !connection ||
                (number != 0 && connection->GetNumber() != number))
                return false;
        }
        // Marked on the connection found: one that takes the key from now on
        // is another connection, with its own place at the door.
        connection->MarkAtDoor(mark);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

// Appends to the list it is given without clearing it. The copied pointers stay valid after the
// lock is released, though a connection may be closed in the meantime.
bool COrvelMCSConnectionManager::GetConnections(ConnectionList& connections)
{
    try {
        std::lock_guard lock(m_mutex);
        for (const auto& entry : m_mapConnections)
            connections.emplace_back(entry.first, entry.second);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

// One lock covers the closing and the clearing, so no connection can be filed in between and
// dropped unclosed.
bool COrvelMCSConnectionManager::CloseAll()
{
    try {
        std::lock_guard lock(m_mutex);
        for (auto& entry : m_mapConnections)
            entry.second->Close();
        m_mapConnections.clear();
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

// Holding the id is enough here; the connection need not be open, unlike in IsUserConnected.
bool COrvelMCSConnectionManager::GetNodeOfUser(std::uint16_t userId, std::uint64_t& nodeId)
{
    try {
        std::lock_guard lock(m_mutex);
        nodeId = 0;
        if (userId == 0 || userId == kNoUserId)
            return false;
        for (const auto& [node, connection] : m_mapConnections) {
            if (connection->GetUserId() == userId) {
                nodeId = node;
                return true;
            }
        }
        return false;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMCSConnectionManager::IsUserConnected(std::uint16_t userId)
{
    try {
        std::lock_guard lock(m_mutex);
        // 0 is refused before the search because FindConnection would match a connection that has
        // no user id, and kNoUserId because it would write the invalid key line.
        if (userId == 0 || userId == kNoUserId)
            return false;
        std::shared_ptr<COrvelMCSConnection> connection;
        return FindConnection({0, userId}, connection) && connection->IsConnected();
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMCSConnectionManager::GetConnectionOfUser(std::uint16_t userId, std::uint64_t& connection)
{
    try {
        std::lock_guard lock(m_mutex);
        connection = 0;
        if (userId == 0 || userId == kNoUserId)
            return false;
        for (const auto& [node, candidate] : m_mapConnections) {
            if (candidate->GetUserId() == userId) {
                // The number, unlike the user id, does not pass to a successor, so a caller can
                // compare it later to see whether the same connection still holds the id.
                connection = candidate->GetNumber();
                return true;
            }
        }
        return false;
    }
    ORVEL_CATCH_ALL(false)
}
