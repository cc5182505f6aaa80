/*
 * Moves one file's progress to and from a storage as a fixed run of fields behind the common
 * header. Load and Save must keep the same field order and member types, since nothing in the
 * stream names a field.
 */
#include "command/messages/OrvelEventFileTransferProgress.h"

#include "command/messages/MessageType.h"
#include "command/messages/OrvelBaseStorage.h"
#include "platform/log/OrvelLogger.h"

COrvelEventFileTransferProgress::COrvelEventFileTransferProgress()
    : COrvelMessageBase(MessageTypeCode(MessageType::COrvelEventFileTransferProgress), kVersion)
{
}

bool COrvelEventFileTransferProgress::Load(COrvelBaseStorage& storage)
{
    try {
        if (!LoadHeader(storage))
            return false;
        // An older form leaves the other members as they were, so a reused object keeps its
        // previous values.
        if (m_nMsgVersion < 2)
            return true;
        bool result = storage.Read(m_nMcsId);
        std::wstring name;
        // Reading into a local keeps the old file name when the read fails.
        if (storage.ReadWString(name))
            m_strFileName = std::move(name);
        else
            result = false;
        // The read stands left of && so that it still runs after an earlier failure; swapping the
        // operands would skip it.
        result = storage.Read(m_nOffset) && result;
        result = storage.Read(m_nFileSize) && result;
        result = storage.Read(m_nStatusFlags) && result;
        result = storage.Read(m_nStatus) && result;
        result = storage.Read(m_nFileId) && result;
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelEventFileTransferProgress::Save(COrvelBaseStorage& storage)
{
    try {
        if (!SaveHeader(storage))
            return false;
        bool result = storage.Write(m_nMcsId);
        result = storage.WriteWString(m_strFileName) && result;
        result = storage.Write(m_nOffset) && result;
        result = storage.Write(m_nFileSize) && result;
        result = storage.Write(m_nStatusFlags) && result;
        result = storage.Write(m_nStatus) && result;
        result = storage.Write(m_nFileId) && result;
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelEventFileTransferProgress::Dump(std::string& text) const
{
    try {
        DumpHeader(text);
        DumpLine(text, "m_nMcsId", static_cast<std::uint64_t>(m_nMcsId));
        DumpLine(text, "m_strFileName", m_strFileName);
        DumpLine(text, "m_nFileSize", m_nFileSize);
        DumpLine(text, "m_nOffset", m_nOffset);
    }
    ORVEL_CATCH_ALL()
}
