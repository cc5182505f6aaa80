/*
 * Sends and recognises a stop command that is nothing but a command block with its code. Load
 * stores nothing in the object: its result alone says whether the buffer starts with that code.
 */
#include "command/messages/OrvelMessageBlankScreenStop.h"

#include "command/messages/LegacyCommandBlock.h"
#include "command/messages/MessageType.h"
#include "command/messages/OrvelBaseStorage.h"
#include "platform/log/OrvelLogger.h"

using namespace orvel::legacy;

COrvelMessageBlankScreenStop::COrvelMessageBlankScreenStop()
    : COrvelMessageBase(MessageTypeCode(MessageType::COrvelMessageBlankScreenStop), kVersion)
{
}

bool COrvelMessageBlankScreenStop::Load(COrvelBaseStorage& storage)
{
    if (m_nMsgVersion != 1)
        return false;
    std::uint32_t size = 0;
    // The size is tested before GetU32 touches the data. The limit is kStopBlockMinSize, not the
    // kBlockSize that Save writes.
    if (!storage.GetSize(size) || size < kStopBlockMinSize)
        return false;
    const std::uint8_t* data = storage.GetAsMemoryBuffer();
    return data && GetU32(data, 0) == kCodeStop;
}

bool COrvelMessageBlankScreenStop::Save(COrvelBaseStorage& storage)
{
    try {
        if (m_nMsgVersion != 1)
            return false;
        const Block block = MakeBlock(kCodeStop);
        return storage.WriteBytes(block.data(), kBlockSize);
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelMessageBlankScreenStop::Dump(std::string& text) const
{
    try {
        DumpHeader(text);
    }
    ORVEL_CATCH_ALL()
}
