/*
 * Extends the shared screen-tiles encoding with the presenter's id. From version 2 the base class
 * handles its fields first and the id follows them; version 1 consists of the legacy block alone.
 */
#include "command/messages/OrvelMessageShowcaseStart.h"

#include "command/messages/OrvelBaseStorage.h"
#include "command/messages/OrvelLegacyScreenPackets.h"
#include "command/messages/OrvelStorageEncoding.h"
#include "platform/log/OrvelLogger.h"

using orvel::storage::StoreLe;
namespace legacy = orvel::legacy;

bool COrvelMessageShowcaseStart::Load(COrvelBaseStorage& storage)
{
    try {
        if (!COrvelMessageScreenTilesBase::Load(storage))
            return false;
        if (m_nMsgVersion < 2)
            return true;
        return storage.Read(m_nPresenterMcsId);
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMessageShowcaseStart::Save(COrvelBaseStorage& storage)
{
    try {
        // Returns here so that the id is not appended after the legacy block.
        if (m_nMsgVersion == 1)
            return SaveLegacyCommand(storage);
        bool result = COrvelMessageScreenTilesBase::Save(storage);
        result = storage.Write(m_nPresenterMcsId) && result;
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMessageShowcaseStart::SaveLegacyCommand(COrvelBaseStorage& storage)
{
    try {
        // Fields not set below stay zero whatever the members hold. With the flags at 0,
        // LoadLegacyCommand reads display option 1 from this block.
        std::uint8_t block[legacy::kCommandBlockSize] = {};
        StoreLe(block, legacy::kCodeShowcase);
        StoreLe(block + legacy::kBlockPort, m_nPort);
        return storage.WriteBytes(block, sizeof block);
    }
    ORVEL_CATCH_ALL(false)
}
