/*
 * Carries an image file name behind a fixed command block. Load checks the block and takes the
 * name straight from the storage's buffer, leaving the read position alone, while Save appends
 * block and name at the write position.
 */
#include "command/messages/OrvelMessageBlankScreenImage.h"

#include "command/messages/LegacyCommandBlock.h"
#include "command/messages/MessageType.h"
#include "command/messages/OrvelBaseStorage.h"
#include "platform/log/OrvelLogger.h"

using namespace orvel::legacy;

COrvelMessageBlankScreenImage::COrvelMessageBlankScreenImage()
    : COrvelMessageBase(MessageTypeCode(MessageType::COrvelMessageBlankScreenImage), kVersion)
{
}

bool COrvelMessageBlankScreenImage::Load(COrvelBaseStorage& storage)
{
    try {
        if (m_nMsgVersion != 1)
            return false;
        std::uint32_t size = 0;
        if (!storage.GetSize(size) || size < kBlockSize)
            return false;
        const std::uint8_t* data = storage.GetAsMemoryBuffer();
        if (!data || GetU32(data, 0) != kCodeBlankScreen)
            return false;
        // The strict comparison keeps the look at the first byte behind the block inside the
        // stored size.
        if (size > kBlockSize && data[kBlockSize] != 0)
            m_strFileName = GetUtf16z(data, kBlockSize, size);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMessageBlankScreenImage::Save(COrvelBaseStorage& storage)
{
    try {
        if (m_nMsgVersion != 1)
            return false;
        const Block block = MakeBlock(kCodeBlankScreen);
        bool result = storage.WriteBytes(block.data(), kBlockSize);
        // The call stands before && result so that the name is written even after a failed block;
        // true needs both writes.
        result = storage.WriteWString(m_strFileName) && result;
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelMessageBlankScreenImage::Dump(std::string& text) const
{
    try {
        DumpLine(text, "m_strFileName", m_strFileName);
    }
    ORVEL_CATCH_ALL()
}
