/*
 * Moves session packets between a byte stream and message objects. While a packet arrives,
 * GetCompletionCondition tells the reader how many bytes are still wanted; once it gives 0,
 * ReceivePacket takes the type from the header, checks the framing and lets an object from the
 * factory load itself. SendPacket goes the other way: it measures the message, puts the size into
 * it, saves it and sends the result. Completion and framing share one size check, so both refuse
 * the same range of sizes.
 */
#include "command/mcs/OrvelMCSUtils.h"

#include <string>

#include "command/messages/OrvelBaseStorage.h"
#include "command/messages/OrvelMemStorage.h"
#include "command/messages/OrvelMessageFactory.h"
#include "command/messages/OrvelMessageTransport.h"
#include "command/messages/OrvelPacketLineScope.h"
#include "command/messages/OrvelReadOnlyMemStorage.h"
#include "command/messages/OrvelStorageEncoding.h"
#include "command/network/OrvelBaseSocket.h"
#include "platform/log/OrvelLogger.h"

using orvel::storage::LoadLe;

namespace {

constexpr std::uint32_t kHeaderSize = COrvelMessageTransport::kPacketHeaderSize;
constexpr std::uint32_t kOffsetSize = 0, kOffsetSign = 4, kOffsetCode = 8;

void LogError(const std::string& text)
{
    orvel::log::Write(orvel::log::Error, text);
}

// A line about a packet received, which its peer can repeat at will.
void LogPeerError(std::string_view head, const std::string& rest = {})
{
    COrvelPacketLineScope::Write(orvel::log::Error, head, rest);
}

// A declared size that the stream can be read by: at least a header, at most
// one read of the socket, and not behind what has already been read.
bool IsSoundSize(std::uint32_t size, std::uint32_t bytes)
{
    // The last test keeps `size - bytes` from wrapping: a declared size of 100 with 120 bytes
    // already read would otherwise ask for 4294967276 more.
    return size >= kHeaderSize && size <= COrvelMCSUtils::kMaxPacketSize && size >= bytes;
}

}  // namespace

int COrvelMCSUtils::GetMessageType(std::uint32_t bytes, const std::uint8_t* data)
{
    try {
        // Must precede the loads below, which read up to offset 11 and have no bounds check of
        // their own.
        if (bytes < kHeaderSize || !data) {
            LogPeerError("COrvelMCSUtils::GetMessageType - invalid message header.");
            return 0;
        }
        if (LoadLe<std::uint32_t>(data + kOffsetSign) != COrvelMessageTransport::kSignature) {
            LogPeerError("COrvelMCSUtils::GetMessageType - invalid message signature.");
            return 0;
        }
        return LegacyCodeToMessageType(LoadLe<std::uint32_t>(data + kOffsetCode));
    }
    ORVEL_CATCH_ALL(0)
}

int COrvelMCSUtils::GetMessageType(const std::shared_ptr<COrvelBaseStorage>& storage)
{
    try {
        std::uint32_t position = 0;
        if (!storage || !storage->GetPosition(position)) {
            LogError("COrvelMCSUtils::GetMessageType - invalid storage.");
            return 0;
        }
        std::uint32_t size = 0, sign = 0, code = 0;
        // The outcome is kept and not acted on yet, so that the position is restored even when the
        // storage ends in the middle of the header.
        const bool read = storage->ReadUInt32(size) && storage->ReadUInt32(sign) && storage->ReadUInt32(code);
        if (!storage->SetPosition(position)) {
            LogError("COrvelMCSUtils::GetMessageType - failed to restore storage read position.");
            return 0;
        }
        if (!read || sign != COrvelMessageTransport::kSignature) {
            LogError("COrvelMCSUtils::GetMessageType - error reading message.");
            return 0;
        }
        return LegacyCodeToMessageType(code);
    }
    ORVEL_CATCH_ALL(0)
}

std::uint32_t COrvelMCSUtils::GetCompletionCondition(std::uint32_t bytes, const std::uint8_t* data)
{
    try {
        // Until the header is complete only its remainder is asked for: 0 bytes give 16, 10 bytes
        // give 6. `data` is not touched here, so it may be null at this stage.
        if (bytes < kHeaderSize)
            return kHeaderSize - bytes;
        if (!data || LoadLe<std::uint32_t>(data + kOffsetSign) != COrvelMessageTransport::kSignature) {
            LogPeerError("COrvelMCSUtils::GetCompletionCondition - invalid message signature.");
            return 0;
        }
        const auto size = LoadLe<std::uint32_t>(data + kOffsetSize);
        if (!IsSoundSize(size, bytes)) {
            LogPeerError("COrvelMCSUtils::GetCompletionCondition - invalid message size.");
            return 0;
        }
        // A bare header declaring 100 bytes gives 84; the next call, with all 100 present, gives
        // 0.
        return size - bytes;
    }
    ORVEL_CATCH_ALL(0)
}

bool COrvelMCSUtils::IsFramingError(std::uint32_t bytes, const std::uint8_t* data)
{
    if (bytes < kHeaderSize || !data)
        return true;
    if (LoadLe<std::uint32_t>(data + kOffsetSign) != COrvelMessageTransport::kSignature)
        return true;
    const auto size = LoadLe<std::uint32_t>(data + kOffsetSize);
    // Equality alone would not do: 2097153 bytes that declare 2097153 match each other but exceed
    // the largest packet.
    return !IsSoundSize(size, bytes) || size != bytes;
}

bool COrvelMCSUtils::ReceivePacket(std::uint32_t bytes, const std::uint8_t* data,
                                   std::shared_ptr<COrvelMessageBase>& message)
{
    try {
        // Runs before the framing check so that a short header or wrong signature is logged by its
        // own name and not as a bad size.
        const int type = GetMessageType(bytes, data);
        if (type == 0)
            return false;
        // A packet is read only when it is exactly what its header declares;
        // a short or overlong delivery is a broken stream, not a packet.
        if (IsFramingError(bytes, data)) {
            LogPeerError("COrvelMCSUtils::ReceivePacket - invalid message size.");
            return false;
        }
        COrvelReadOnlyMemStorage storage(data, bytes);
        auto created = COrvelMessageFactory::CreateMessage(static_cast<std::uint32_t>(type));
        if (!created) {
            LogPeerError("COrvelMCSUtils::ReceivePacket - create message failed. MessageType: ", std::to_string(type));
            return false;
        }
        if (!created->Load(storage)) {
            LogPeerError("COrvelMCSUtils::ReceivePacket - load message failed. MessageType: ", std::to_string(type));
            return false;
        }
        // Assigned only after a successful load, so on failure the caller's pointer keeps what it
        // held.
        message = std::move(created);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMCSUtils::SendPacket(const std::shared_ptr<COrvelBaseSocket>& socket,
                                const std::shared_ptr<COrvelMessageBase>& message)
{
    try {
        // The cast gives null for a null message as well as for one of another class, so one test
        // covers both.
        auto* transport = dynamic_cast<COrvelMessageTransport*>(message.get());
        if (!transport) {
            LogError("COrvelMCSUtils::SendPacket - invalid transport message.");
            return false;
        }
        std::uint32_t measured = 0;
        if (!transport->GetSerializedSize(measured) || measured == 0) {
            LogError("COrvelMCSUtils::SendPacket - invalid computed message size.");
            return false;
        }
        // Has to be set before Save, which writes the header along with the body. It changes the
        // caller's message, and the change stays even if a later step fails.
        transport->m_dwSize = measured;
        auto storage = std::make_shared<COrvelMemStorage>();
        if (!transport->Save(*storage)) {
            LogError("COrvelMCSUtils::SendPacket - failed to save message.");
            return false;
        }
        std::uint32_t written = 0;
        // If Save wrote another count than was measured, the header would declare a wrong size and
        // the receiver would lose its place in the stream.
        if (!storage->GetSize(written) || written == 0 || written != measured) {
            LogError("COrvelMCSUtils::SendPacket - invalid message size.");
            return false;
        }
        if (!socket || !socket->IsConnected())
            return false;
        return socket->Send(storage);
    }
    ORVEL_CATCH_ALL(false)
}
