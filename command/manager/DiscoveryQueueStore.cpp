/*
 * Queues messages by source in m_fair while two byte counts, one per source and one for all,
 * decide what may still enter. Add weighs a message and counts it once the lanes accept it; Take
 * weighs it again and gives the same amount back. Refusals collect in a list that TakeReports
 * moves out for later delivery. Nothing here locks, so the caller must serialise the calls.
 */
#include "command/manager/DiscoveryQueueStore.h"

#include "command/messages/MessageType.h"
#include "command/messages/OrvelMessageBase.h"
#include "command/messages/OrvelMessageStudentAnnounce.h"
#include "command/messages/OrvelMessageStudentConnectRequest.h"

namespace {

// What any message costs while it waits beyond the text it holds: the
// message, its queue entry and their bookkeeping.
constexpr std::size_t kMessageBytes = 256;
// A message the controller does not read: the most that one datagram (at
// most 1 KiB, the discovery socket's receive buffer) makes, as wide text.
constexpr std::size_t kOtherMessageBytes = kMessageBytes + 1024 * sizeof(wchar_t);

// Capacity rather than length, because the reserved memory is what a waiting string holds.
std::size_t TextBytes(const std::string& text)
{
    return text.capacity();
}

std::size_t TextBytes(const std::wstring& text)
{
    return text.capacity() * sizeof(wchar_t);
}

}  // namespace

// Lanes and byte counts both take their key from SourceOf, so a lane and its count describe the
// same source.
CDiscoveryQueueStore::CDiscoveryQueueStore(Reporter fnReport, std::size_t sourceBytes, std::size_t allBytes)
    : m_fair([](const COrvelMessageBase& message) {
          // Kept: the bounds are this store's, and a lane keeps nothing of a
          // source once its datagrams are handed out.
          return COrvelFairPlacement{SourceOf(message), COrvelFairPlacement::eKeep};
      }),
      m_nSourceBytes(sourceBytes),
      m_nAllBytes(allBytes),
      m_fnReport(std::move(fnReport))
{
}

bool CDiscoveryQueueStore::Add(const std::shared_ptr<COrvelMessageBase>& spMessage)
{
    if (!spMessage)
        return false;
    const std::uint32_t source = SourceOf(*spMessage);
    const std::size_t bytes = BytesOf(*spMessage);
    const auto waiting = m_mapSourceBytes.find(source);
    // A missing entry means nothing waits, since Take erases a count that reaches zero.
    const std::size_t sourceWaiting = waiting == m_mapSourceBytes.end() ? 0 : waiting->second;
    // A source with nothing waiting takes one datagram past its own bound,
    // not past the bound of all.
    if (sourceWaiting != 0 && bytes > m_nSourceBytes - std::min(sourceWaiting, m_nSourceBytes)) {
        // With a bound of 1000 and 900 waiting, 100 remain and a message of 256 is refused. If a
        // large first message brought the count to 1200, std::min makes the remainder 0 instead of
        // letting the unsigned subtraction wrap.
        m_vecRefused.emplace_back(source, eSourceBound);
        return false;
    }
    // When nothing waits at all this test is skipped, so a message heavier than the whole bound
    // can still pass.
    if (m_nBytes != 0 && bytes > m_nAllBytes - std::min(m_nBytes, m_nAllBytes)) {
        m_vecRefused.emplace_back(source, eAllSourcesBound);
        return false;
    }
    // The counts move only after the lanes took the message; a refusal here leaves them unchanged
    // and is not reported.
    if (!m_fair.Add(spMessage))
        return false;
    m_mapSourceBytes[source] = sourceWaiting + bytes;
    m_nBytes += bytes;
    return true;
}

std::shared_ptr<COrvelMessageBase> CDiscoveryQueueStore::Take()
{
    auto spMessage = m_fair.Take();
    if (!spMessage)
        return spMessage;
    const std::size_t bytes = BytesOf(*spMessage);
    const auto waiting = m_mapSourceBytes.find(SourceOf(*spMessage));
    // The subtraction happens inside the condition, and a source that drops to zero leaves the
    // map, which therefore lists only sources with something waiting.
    if (waiting != m_mapSourceBytes.end() && (waiting->second -= std::min(bytes, waiting->second)) == 0)
        m_mapSourceBytes.erase(waiting);
    m_nBytes -= std::min(bytes, m_nBytes);
    return spMessage;
}

CDiscoveryQueueStore::Dropped CDiscoveryQueueStore::TakeAll()
{
    // Both counts restart with the emptied lanes. Refusals not yet reported stay for TakeReports.
    m_mapSourceBytes.clear();
    m_nBytes = 0;
    return m_fair.TakeAll();
}

CDiscoveryQueueStore::Reports CDiscoveryQueueStore::TakeReports()
{
    Reports reports;
    if (m_vecRefused.empty())
        return reports;
    // The swap empties the member list, so each refusal is handed out once.
    reports.m_vecRefused.swap(m_vecRefused);
    reports.m_fnReport = m_fnReport;
    return reports;
}

// The type number picks the cast and the cast confirms it; a mismatch ends at 0, like a message
// without a source.
std::uint32_t CDiscoveryQueueStore::SourceOf(const COrvelMessageBase& message)
{
    switch (static_cast<MessageType>(message.m_nMsgType)) {
    case MessageType::COrvelMessageStudentAnnounce:
        if (const auto* announce = dynamic_cast<const COrvelMessageStudentAnnounce*>(&message))
            return announce->m_nSenderIpAddress;
        break;
    case MessageType::COrvelMessageStudentConnectRequest:
        if (const auto* request = dynamic_cast<const COrvelMessageStudentConnectRequest*>(&message))
            return request->m_nSenderIpAddress;
        break;
    default: break;
    }
    return 0;
}

// An announce whose three strings have capacities 36, 15 and 15 weighs 256 + 66 = 322. Other
// types, and failed casts, get the fixed upper figure.
std::size_t CDiscoveryQueueStore::BytesOf(const COrvelMessageBase& message)
{
    switch (static_cast<MessageType>(message.m_nMsgType)) {
    case MessageType::COrvelMessageStudentAnnounce:
        if (const auto* announce = dynamic_cast<const COrvelMessageStudentAnnounce*>(&message))
            return kMessageBytes + TextBytes(announce->m_strMachineId) + TextBytes(announce->m_strMachineName) +
                   TextBytes(announce->m_strAppVersion);
        break;
    case MessageType::COrvelMessageStudentConnectRequest:
        if (const auto* request = dynamic_cast<const COrvelMessageStudentConnectRequest*>(&message))
            return kMessageBytes + TextBytes(request->m_strClassroomCode) + TextBytes(request->m_strMachineId) +
                   TextBytes(request->m_strMachineName) + TextBytes(request->m_strAppVersion);
        break;
    default: break;
    }
    return kOtherMessageBytes;
}
