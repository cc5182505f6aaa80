/*
 * Converts a whole thumbnail frame, a 28-byte head plus picture, to members and back. The frame
 * has no message header, so the version tested is the object's own, and Load works directly on the
 * storage's bytes. Its checks build on each other, so their order matters. Save writes
 * m_nFrameLength as set: the caller must first make it 28 plus the picture size, or Load will
 * refuse the frame.
 */
#include "command/messages/OrvelMessageFrameSend.h"

#include "command/messages/MessageType.h"
#include "command/messages/OrvelBaseStorage.h"
#include "common/image/OrvelMemoryBuffer.h"
#include "command/messages/OrvelStorageEncoding.h"
#include "command/messages/OrvelPacketLineScope.h"
#include "platform/log/OrvelLogger.h"

using orvel::storage::LoadLe;
using orvel::storage::StoreLe;

COrvelMessageFrameSend::COrvelMessageFrameSend()
    : COrvelMessageBase(MessageTypeCode(MessageType::COrvelMessageFrameSend), kVersion)
{
}

bool COrvelMessageFrameSend::Load(COrvelBaseStorage& storage)
{
    try {
        if (m_nMsgVersion != 1)
            return false;
        const std::uint8_t* frame = storage.GetAsMemoryBuffer();
        std::uint32_t size = 0;
        // Five bytes are the least that hold the u32 length and the kind at offset 4, which are
        // needed before the rest can be checked.
        if (!frame || !storage.GetSize(size) || size < 5) {
            COrvelPacketLineScope::Write(orvel::log::Error, "COrvelMessageFrameSend::_LegacyLoad - invalid storage capacity.");
            return false;
        }
        m_nFrameLength = LoadLe<std::uint32_t>(frame);
        m_nFrameKind = frame[4];
        if (m_nFrameKind != kFrameKind) {
            COrvelPacketLineScope::Write(orvel::log::Error, "COrvelMessageFrameSend::_LegacyLoad - invalid header message type.");
            return false;
        }
        if (size != m_nFrameLength) {
            COrvelPacketLineScope::Write(orvel::log::Error, "COrvelMessageFrameSend::_LegacyLoad - invalid storage capacity.");
            return false;
        }
        // The equality test alone would pass a 10-byte frame that announces 10, but the fields
        // below reach up to byte 27 and the unsigned count would wrap around.
        if (m_nFrameLength < kHeadSize)
            return false;
        m_nHeaderField1 = LoadLe<std::uint32_t>(frame + 8);
        m_nHeaderField2 = m_nHeaderField1;
        m_nHeaderField3 = LoadLe<std::uint32_t>(frame + 12);
        m_nHeaderField4 = LoadLe<std::uint32_t>(frame + 16);
        m_nHeaderField5 = LoadLe<std::uint32_t>(frame + 20);
        m_nHeaderField6 = LoadLe<std::uint32_t>(frame + 24);
        m_spImageData.reset();
        // The length equals the bytes present, so the picture is all there.
        const std::uint32_t count = m_nFrameLength - kHeadSize;
        // A 1028-byte frame gives 1000 picture bytes; one of exactly 28 loads with true and a null
        // image.
        if (count > 0) {
            auto image = std::make_shared<COrvelMemoryBuffer>(count);
            if (!image->Append(frame + kHeadSize, count))
                return false;
            m_spImageData = std::move(image);
        }
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMessageFrameSend::Save(COrvelBaseStorage& storage)
{
    try {
        if (m_nMsgVersion != 1)
            return false;
        std::uint8_t head[kHeadSize] = {};
        StoreLe(head, m_nFrameLength);
        head[4] = m_nFrameKind;
        // Fields 1 and 2 share this slot, and field 2 wins unless it is 0: after loading 7,
        // changing only field 1 to 9 still writes 7.
        StoreLe(head + 8, m_nHeaderField2 != 0 ? m_nHeaderField2 : m_nHeaderField1);
        StoreLe(head + 12, m_nHeaderField3);
        StoreLe(head + 16, m_nHeaderField4);
        StoreLe(head + 20, m_nHeaderField5);
        StoreLe(head + 24, m_nHeaderField6);
        bool result = storage.WriteBytes(head, kHeadSize);
        if (m_spImageData && m_spImageData->GetSize() > 0)
            result = storage.WriteBytes(m_spImageData->GetData(), m_spImageData->GetSize()) && result;
        return result;
    }
    ORVEL_CATCH_ALL(false)
}
