/*
 * Converts a command between its fixed 48-byte header with an inner message and the storage bytes.
 * Load reads the header field by field, uses the inner type to have COrvelMessageFactory create
 * the right object, then lets that object read on from the same storage. Save goes the other way:
 * it measures the inner message first, because the header that carries its size and type is
 * written ahead of it. The field order in Load and Save must stay identical.
 */
#include "command/messages/OrvelMessageMCSCommand.h"

#include "command/messages/MessageType.h"
#include "command/messages/OrvelBaseStorage.h"
#include "command/messages/OrvelMessageFactory.h"
#include "command/messages/OrvelPacketLineScope.h"
#include "platform/log/OrvelLogger.h"

COrvelMessageMCSCommand::COrvelMessageMCSCommand()
    : COrvelMessageBase(MessageTypeCode(MessageType::COrvelMessageMCSCommand), kVersion)
{
}

bool COrvelMessageMCSCommand::Load(COrvelBaseStorage& storage)
{
    try {
        bool result = storage.Read(m_nCommandTag);
        // Each read is evaluated before the running result, so a failure does not stop the later
        // reads but still makes the whole Load fail.
        result = storage.Read(m_nCommandVersion) && result;
        std::uint8_t category[16];
        // The category is taken as 16 raw bytes; if they cannot be read, guidCommandCategory keeps
        // its previous value.
        if (storage.ReadBytes(category, sizeof category))
            guidCommandCategory = COrvelGuid::FromBytes(category);
        else
            result = false;
        result = storage.Read(m_nUnusedResult) && result;
        result = storage.Read(m_nUnusedSender) && result;
        result = storage.Read(m_nMessageBaseType) && result;
        result = storage.Read(m_nUnusedHandle) && result;
        result = storage.Read(m_nCommandId) && result;
        result = storage.Read(m_nCommandSize) && result;
        result = storage.Read(m_nUnusedPointerData) && result;
        result = storage.Read(m_nUnusedCompressedSize) && result;

        const std::uint32_t type = m_nMessageBaseType;
        // A type outside the message range is not an error in itself: the command is treated as a
        // header alone, no inner message is created, and the result is that of the header reads.
        if (type < kMinMessageType || type > kMaxMessageType)
            return result;
        // The inner message comes from the peer: a wrapper inside a wrapper
        // would let one packet nest as deep as its length allows, and internal
        // events are never taken from received bytes. Both are refused as a
        // type without a class is.
        m_spMessage.reset();
        const auto wrapper = static_cast<std::uint32_t>(MessageTypeCode(MessageType::COrvelMessageMCSCommand));
        if (type != wrapper && !COrvelMessageFactory::IsInternalEvent(type))
            m_spMessage = COrvelMessageFactory::CreateMessage(type);
        // Reached with an empty pointer for a refused type as well as for one the factory cannot
        // create, so both end in the same log line and failure.
        if (!m_spMessage) {
            COrvelPacketLineScope::Write(orvel::log::Error,
                                         "COrvelMessageMCSCommand::Load - failed to create message with type=",
                                         std::to_string(type));
            return false;
        }
        // The inner message continues where the header ended. It is loaded even when a header read
        // failed, but success needs both parts.
        const bool inner = m_spMessage->Load(storage);
        return result && inner;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMessageMCSCommand::Save(COrvelBaseStorage& storage)
{
    try {
        if (m_spMessage) {
            std::uint32_t size = 0;
            // Nothing has been written yet, so a failure here leaves no partial command in the
            // storage.
            if (!m_spMessage->GetSerializedSize(size)) {
                orvel::log::Write(orvel::log::Error, "COrvelMessageMCSCommand::Save - failed to compute user message size.");
                return false;
            }
            // Values set by the caller in these two fields are overwritten whenever there is an
            // inner message; m_nCommandId is not touched and must be set by the sender.
            m_nCommandSize = size;
            m_nMessageBaseType = static_cast<std::uint16_t>(m_spMessage->m_nMsgType);
        }
        const auto category = guidCommandCategory.ToBytes();
        bool result = storage.Write(m_nCommandTag);
        result = storage.Write(m_nCommandVersion) && result;
        result = storage.WriteBytes(category.data(), static_cast<std::uint32_t>(category.size())) && result;
        result = storage.Write(m_nUnusedResult) && result;
        result = storage.Write(m_nUnusedSender) && result;
        result = storage.Write(m_nMessageBaseType) && result;
        result = storage.Write(m_nUnusedHandle) && result;
        result = storage.Write(m_nCommandId) && result;
        result = storage.Write(m_nCommandSize) && result;
        result = storage.Write(m_nUnusedPointerData) && result;
        result = storage.Write(m_nUnusedCompressedSize) && result;
        // Without an inner message the 48 header bytes go out alone, with size and type as the
        // fields hold them.
        if (m_spMessage)
            result = m_spMessage->Save(storage) && result;
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelMessageMCSCommand::Dump(std::string& text) const
{
    try {
        DumpHeader(text);
        DumpLine(text, "m_nCommandTag", static_cast<std::uint64_t>(m_nCommandTag));
        DumpLine(text, "m_nCommandVersion", static_cast<std::uint64_t>(m_nCommandVersion));
        DumpLine(text, "guidCommandCategory", guidCommandCategory.ToString());
        DumpLine(text, "m_nUnusedResult", static_cast<std::int64_t>(m_nUnusedResult));
        DumpLine(text, "m_nUnusedSender", static_cast<std::uint64_t>(m_nUnusedSender));
        DumpLine(text, "m_nMessageBaseType", static_cast<std::uint64_t>(m_nMessageBaseType));
        DumpLine(text, "m_nUnusedHandle", static_cast<std::uint64_t>(m_nUnusedHandle));
        DumpLine(text, "m_nCommandId", static_cast<std::uint64_t>(m_nCommandId));
        DumpLine(text, "m_nCommandSize", static_cast<std::uint64_t>(m_nCommandSize));
        DumpLine(text, "m_nUnusedPointerData", static_cast<std::uint64_t>(m_nUnusedPointerData));
        DumpLine(text, "m_nUnusedCompressedSize", static_cast<std::uint64_t>(m_nUnusedCompressedSize));
    }
    ORVEL_CATCH_ALL()
}
