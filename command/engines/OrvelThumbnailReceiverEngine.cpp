#include "command/engines/OrvelThumbnailReceiverEngine.h"

#include <chrono>
#include <string>
#include <vector>

#include "command/messages/MessageType.h"
#include "command/messages/OrvelMessageFactory.h"
#include "command/messages/OrvelMessageFrameSend.h"
#include "command/messages/OrvelMessageGetFrame.h"
#include "command/messages/OrvelMessageLiveViewFrameSend.h"
#include "command/messages/OrvelReadOnlyMemStorage.h"
#include "command/messages/OrvelStorageEncoding.h"
#include "platform/log/OrvelLogger.h"

using orvel::storage::LoadLe;

namespace {

void LogError(const std::string& text)
{
    orvel::log::Write(orvel::log::Error, text);
}

std::string AddressText(std::uint32_t address)
{
    return std::to_string(address & 0xFF) + "." + std::to_string((address >> 8) & 0xFF) + "." +
           std::to_string((address >> 16) & 0xFF) + "." + std::to_string(address >> 24);
}

std::int64_t SteadyNowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

COrvelThumbnailReceiverEngine::COrvelThumbnailReceiverEngine(std::uint16_t ownMcsId)
    : COrvelTransportEngine(ownMcsId)
{
    // A student's thumbnail connection names its session first.
    SetDoorRule({"thumbnail", kIdentificationSize});
}

COrvelThumbnailReceiverEngine::~COrvelThumbnailReceiverEngine()
{
    COrvelBaseQueue<COrvelMessageBase>::Stop();
}

std::shared_ptr<IOrvelTransportEvents> COrvelThumbnailReceiverEngine::GetInterfaceTransportEvents()
{
    try {
        return shared_from_this();
    }
    ORVEL_CATCH_ALL(nullptr)
}

std::shared_ptr<IOrvelAcceptorEvents> COrvelThumbnailReceiverEngine::GetInterfaceAcceptorEvents()
{
    try {
        return shared_from_this();
    }
    ORVEL_CATCH_ALL(nullptr)
}

bool COrvelThumbnailReceiverEngine::Start(std::uint16_t port, std::uint8_t intervalSeconds,
                                          std::uint32_t socketTimeoutSeconds)
{
    try {
        std::lock_guard lock(m_mutex);
        if (!StartSendDataEngine(port, socketTimeoutSeconds))
            return false;
        m_nInterval = intervalSeconds;
        m_nSilenceLimitMs = static_cast<std::int64_t>(socketTimeoutSeconds) * 1000;
        {
            std::lock_guard wait(m_waitMutex);
            m_bStop = false;
        }
        return RequestThumbnail();
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelThumbnailReceiverEngine::Stop()
{
    try {
        std::lock_guard lock(m_mutex);
        {
            std::lock_guard wait(m_waitMutex);
            m_bStop = true;
        }
        m_cvRequest.notify_all();
        return StopSendDataEngine();
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelThumbnailReceiverEngine::DisconnectStudent(std::uint16_t mcsId)
{
    try {
        std::lock_guard lock(m_mutex);
        RemoveTransportObjectsOfPeer(TransportObjectType::eSendEngine, mcsId);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelThumbnailReceiverEngine::DisconnectStudentAt(std::uint16_t mcsId, std::uint32_t address)
{
    try {
        std::lock_guard lock(m_mutex);
        std::vector<std::shared_ptr<COrvelTransportObject>> objects;
        GetTransportObjects(TransportObjectType::eSendEngine, objects);
        for (const auto& object : objects)
            if (object && object->m_wPeerMcsId == mcsId && object->GetPeerAddress() == address)
                RemoveTransportObject(TransportObjectType::eSendEngine, object);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelThumbnailReceiverEngine::SetThumbnailSize(int width, int height)
{
    try {
        std::lock_guard lock(m_mutex);
        m_nWidth = width;
        m_nHeight = height;
    }
    ORVEL_CATCH_ALL()
}

bool COrvelThumbnailReceiverEngine::RequestThumbnail()
{
    try {
        auto request = std::dynamic_pointer_cast<COrvelMessageGetFrame>(
            COrvelMessageFactory::CreateMessage(MessageTypeCode(MessageType::COrvelMessageGetFrame)));
        if (!request) {
            LogError("COrvelThumbnailReceiverEngine::RequestThumbnail - cannot create thumbnail request message.");
            return false;
        }
        request->m_wCompression = 4;
        request->m_wSmooth = 3;
        request->m_dwCx = static_cast<std::uint32_t>(m_nWidth.load());
        request->m_dwCy = static_cast<std::uint32_t>(m_nHeight.load());
        request->m_wStripes = 8;
        request->m_wQuality = 70;
        request->m_wMinPostCaptureDelay = 1000;
        request->m_wRandomPreCaptureDelay = 100;
        return Push(request);
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelThumbnailReceiverEngine::SetSessionAddressSource(SessionAddressSource source)
{
    std::lock_guard lock(m_sourceMutex);
    m_fnSessionAddress = std::move(source);
}

void COrvelThumbnailReceiverEngine::SetClockForTests(Clock clock)
{
    std::lock_guard lock(m_clockMutex);
    m_fnClock = std::move(clock);
}

std::optional<std::string> COrvelThumbnailReceiverEngine::AdmitLine(PeerLine line, std::uint32_t peer)
{
    return m_peerLines.Admit(orvel::log::LineKey(line, peer));
}

std::int64_t COrvelThumbnailReceiverEngine::NowMs() const
{
    std::lock_guard lock(m_clockMutex);
    return m_fnClock ? m_fnClock() : SteadyNowMs();
}

void COrvelThumbnailReceiverEngine::OnFrameRequestRound()
{
    try {
        const std::int64_t now = NowMs();
        const std::int64_t limit = m_nSilenceLimitMs.load();
        std::vector<std::shared_ptr<COrvelTransportObject>> objects;
        GetTransportObjects(TransportObjectType::eSendEngine, objects);
        for (const auto& object : objects) {
            if (!object)
                continue;
            std::int64_t asked = 0;
            if (object->m_nAskedSinceMs.compare_exchange_strong(asked, now))
                continue;
            if (!object->m_bSilenceExcused || now - asked < limit)
                continue;
            const std::uint16_t userId = object->m_wPeerMcsId;
            if (const auto count = AdmitLine(eLineSilent, object->GetPeerAddress()))
                orvel::log::Write(orvel::log::Warning,
                                  "COrvelThumbnailReceiverEngine::OnFrameRequestRound - no frame from user " +
                                      std::to_string(userId) + ComputerOf(userId) + " within " +
                                      std::to_string(limit / 1000) + " s of the request; its connection is closed." +
                                      *count);
            RemoveTransportObject(TransportObjectType::eSendEngine, object);
        }
    }
    ORVEL_CATCH_ALL()
}

bool COrvelThumbnailReceiverEngine::ExcuseSilence(const std::shared_ptr<COrvelTransportObject>& object)
{
    try {
        if (!object || object->m_wPeerMcsId == 0)
            return false;  // the identification comes unasked
        const std::int64_t asked = object->m_nAskedSinceMs.load();
        const std::int64_t waited = asked == 0 ? 0 : NowMs() - asked;
        if (asked != 0 && waited >= m_nSilenceLimitMs.load())
            return false;
        object->m_bSilenceExcused = true;
        const std::uint16_t userId = object->m_wPeerMcsId;
        if (const auto count = AdmitLine(eLineExcused, object->GetPeerAddress()))
            orvel::log::Write(orvel::log::Info,
                              "COrvelThumbnailReceiverEngine::ExcuseSilence - thumbnail connection of user " +
                                  std::to_string(userId) + ComputerOf(userId) +
                                  (asked == 0 ? std::string(" silent while no request went out to it")
                                              : " silent " + std::to_string(waited) + " ms after the request") +
                                  "; kept." + *count);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelThumbnailReceiverEngine::OnProcessMessage(const std::shared_ptr<COrvelMessageBase>& message)
{
    try {
        if (!message) {
            LogError("COrvelThumbnailReceiverEngine::OnProcessMessage - message is invalid.");
            return;
        }
        if (message->m_nMsgType != MessageTypeCode(MessageType::COrvelMessageGetFrame)) {
            LogError("COrvelThumbnailReceiverEngine::OnProcessMessage - unhandled message " + message->GetClassName());
            return;
        }
        if (!DispatchGlobalEvent(message)) {
            LogError("COrvelThumbnailReceiverEngine::OnProcessMessage - thumbnail request refused; no further "
                     "requests.");
            return;
        }
        WaitAndRequestNext();
    }
    ORVEL_CATCH_ALL()
}

void COrvelThumbnailReceiverEngine::WaitAndRequestNext()
{
    {
        std::unique_lock wait(m_waitMutex);
        m_cvRequest.wait_for(wait, std::chrono::seconds(m_nInterval.load()), [this] { return m_bStop.load(); });
        if (m_bStop)
            return;
    }
    RequestThumbnail();
}

std::uint32_t COrvelThumbnailReceiverEngine::OnReceiveCompletionEvent(std::uint32_t bytesSoFar,
                                                                      const COrvelAsioReadBuffer& buffer)
{
    try {
        if (bytesSoFar < kMinimumFrameSize)
            return kMinimumFrameSize - bytesSoFar;
        if (buffer.size() < bytesSoFar) {
            LogError("COrvelThumbnailReceiverEngine::OnReceiveCompletionEvent - read buffer is shorter than the data.");
            return kRefuseFrame;
        }
        // The length comes from the student: it has to cover what was read
        // and fit the socket's buffer, or the stream cannot be cut into frames.
        const std::uint32_t length = LoadLe<std::uint32_t>(buffer.data());
        if (length < kMinimumFrameSize || length < bytesSoFar || length > kMaxFrameSize) {
            // The connection is not known here: one line a minute for all.
            if (const auto count = AdmitLine(eLineFrameLength, 0))
                LogError("COrvelThumbnailReceiverEngine::OnReceiveCompletionEvent - invalid frame length " +
                         std::to_string(length) + "." + *count);
            return kRefuseFrame;
        }
        return length - bytesSoFar;
    }
    ORVEL_CATCH_ALL(kRefuseFrame)
}

void COrvelThumbnailReceiverEngine::OnReceivedEvent(std::uint32_t bytes, const COrvelAsioReadBuffer& buffer,
                                                    const std::shared_ptr<COrvelTransportObject>& object)
{
    try {
        if (!object)
            return;
        // Something arrived: whatever was asked before is answered.
        object->m_nAskedSinceMs = 0;
        object->m_bSilenceExcused = false;
        // The first message names the student, and nothing after it does.
        if (!object->m_bHandShakeReceived.exchange(true)) {
            TakeNaming(bytes, buffer, object);
            return;
        }
        const std::uint16_t sender = object->m_wPeerMcsId;
        if (sender == 0)
            return;  // its naming was refused: it is being closed
        if (bytes == kIdentificationSize) {
            RefuseNaming(object, eLineNamedAgain,
                         "named user " + std::to_string(sender) + ComputerOf(sender) + " and names a student again");
            return;
        }
        if (bytes < kMinimumFrameSize || buffer.size() < bytes) {
            if (const auto count = AdmitLine(eLineStorage, object->GetPeerAddress()))
                LogError("COrvelThumbnailReceiverEngine::OnReceivedEvent - Invalid storage." + *count);
            return;
        }
        std::shared_ptr<COrvelMessageBase> message;
        const std::uint8_t kind = buffer[kKindOffset];
        if (kind == kKindThumbnail) {
            auto frame = std::dynamic_pointer_cast<COrvelMessageFrameSend>(
                COrvelMessageFactory::CreateMessage(MessageTypeCode(MessageType::COrvelMessageFrameSend)));
            if (!frame) {
                LogError("COrvelThumbnailReceiverEngine::OnReceivedEvent - can't create thumbnail message.");
                return;
            }
            frame->m_nSenderMcsId = sender;
            frame->m_nPeerAddress = object->GetPeerAddress();
            message = frame;
        } else if (kind == kKindLiveView) {
            auto frame = std::dynamic_pointer_cast<COrvelMessageLiveViewFrameSend>(
                COrvelMessageFactory::CreateMessage(MessageTypeCode(MessageType::COrvelMessageLiveViewFrameSend)));
            if (!frame) {
                LogError("COrvelThumbnailReceiverEngine::OnReceivedEvent - can't create live view message.");
                return;
            }
            frame->m_nSenderMcsId = sender;
            frame->m_nPeerAddress = object->GetPeerAddress();
            message = frame;
        } else {
            if (const auto count = AdmitLine(eLineKind, object->GetPeerAddress()))
                LogError("COrvelThumbnailReceiverEngine::OnReceivedEvent - invalid message type." + *count);
            return;
        }
        // The message reads the frame in place; a frame it refuses is dropped
        // rather than shown half-filled.
        COrvelReadOnlyMemStorage storage(buffer.data(), bytes);
        if (!message->Load(storage)) {
            if (const auto count = AdmitLine(eLineLoad, object->GetPeerAddress()))
                LogError("COrvelThumbnailReceiverEngine::OnReceivedEvent - failed to load " +
                         message->GetClassName() + " from user " + std::to_string(sender) + ComputerOf(sender) +
                         "; frame dropped." + *count);
            return;
        }
        DispatchGlobalEvent(message);
    }
    ORVEL_CATCH_ALL()
}

void COrvelThumbnailReceiverEngine::TakeNaming(std::uint32_t bytes, const COrvelAsioReadBuffer& buffer,
                                               const std::shared_ptr<COrvelTransportObject>& object)
{
    if (bytes != kIdentificationSize || buffer.size() < bytes) {
        RefuseNaming(object, eLineUnnamed, "sent a frame of " + std::to_string(bytes) + " bytes before naming a student");
        return;
    }
    const auto userId = LoadLe<std::uint16_t>(buffer.data() + kIdentificationIdOffset);
    // Named before it is judged: a session that ends meanwhile closes the
    // connections naming it (DisconnectStudent), or is no longer there to be
    // found below.
    object->m_wPeerMcsId = userId;
    const std::string why = WhyNotNamed(userId, object->GetPeerAddress());
    if (!why.empty())
        RefuseNaming(object, eLineForeignNaming, why);
}

std::string COrvelThumbnailReceiverEngine::WhyNotNamed(std::uint16_t userId, std::uint32_t address)
{
    // Made only for a naming refused.
    const auto user = [&] { return "names user " + std::to_string(userId) + ComputerOf(userId); };
    SessionAddressSource source;
    {
        std::lock_guard lock(m_sourceMutex);
        source = m_fnSessionAddress;
    }
    std::uint32_t session = 0;
    if (userId == 0 || !source || !source(userId, session) || session == 0)
        return user() + ", who has no session";
    if (address == 0 || session != address)
        return user() + ", whose session is at " + AddressText(session);
    return {};
}

void COrvelThumbnailReceiverEngine::RefuseNaming(const std::shared_ptr<COrvelTransportObject>& object, PeerLine line,
                                                 const std::string& why)
{
    // It names nobody from now on: what it still sends is dropped, and its
    // end loses no student.
    object->m_wPeerMcsId = 0;
    const std::uint32_t address = object->GetPeerAddress();
    if (const auto count = AdmitLine(line, address))
        orvel::log::Write(orvel::log::Warning, "COrvelThumbnailReceiverEngine::OnReceivedEvent - thumbnail connection "
                                               "from " +
                                                   AddressText(address) + " " + why + "; connection closed." + *count);
    RemoveTransportObject(TransportObjectType::eSendEngine, object);
}

void COrvelThumbnailReceiverEngine::OnNetworkErrorEvent(const std::shared_ptr<COrvelEventNetworkError>& event)
{
    try {
        if (!event)
            return;
        event->m_eErrorSource = NetworkErrorSource::eThumbnailsEngine;
        DispatchGlobalEvent(event);
    }
    ORVEL_CATCH_ALL()
}

void COrvelThumbnailReceiverEngine::OnTransportObjectFailed(const std::shared_ptr<COrvelTransportObject>& object,
                                                            NetworkErrorCategory)
{
    try {
        // Whatever failed, that connection is done with; the student's other
        // connections are not touched here: whether the student is lost is
        // the class connector's decision.
        if (object)
            RemoveTransportObject(TransportObjectType::eSendEngine, object);
    }
    ORVEL_CATCH_ALL()
}
