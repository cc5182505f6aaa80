/*
 * Reads, writes and logs the part that the start, stop and request commands share. Derived classes
 * with fields of their own call this Load or Save first, so the common part stays in front on the
 * wire. Load returns true for a header-only message too, so a derived Load must test m_nMsgVersion
 * itself before it reads on.
 */
#include "command/messages/OrvelMessageFileTransferBase.h"

#include "command/messages/OrvelBaseStorage.h"
#include "platform/log/OrvelLogger.h"

bool COrvelMessageFileTransferBase::Load(COrvelBaseStorage& storage)
{
    try {
        if (!LoadHeader(storage))
            return false;
        if (m_nMsgVersion < 2)
            return true;
        bool result = storage.Read(m_nSenderMcsId);
        std::wstring name;
        if (storage.ReadWString(name))
            m_strFileName = std::move(name);
        else
            result = false;
        std::uint8_t operation = 0;
        // Read into a local first, so a failed read leaves m_eOperation as it was; a value outside
        // 0 to 4 is stored unchanged.
        if (storage.Read(operation))
            m_eOperation = static_cast<FileTransferOperation>(operation);
        else
            result = false;
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMessageFileTransferBase::Save(COrvelBaseStorage& storage)
{
    try {
        if (!SaveHeader(storage))
            return false;
        bool result = storage.Write(m_nSenderMcsId);
        result = storage.WriteWString(m_strFileName) && result;
        result = storage.Write(static_cast<std::uint8_t>(m_eOperation)) && result;
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelMessageFileTransferBase::Dump(std::string& text) const
{
    try {
        DumpHeader(text);
        DumpLine(text, "m_nSenderMcsId", static_cast<std::uint64_t>(m_nSenderMcsId));
        DumpLine(text, "m_strFileName", m_strFileName);
    }
    ORVEL_CATCH_ALL()
}
