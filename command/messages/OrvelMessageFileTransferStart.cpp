/*
 * Extends the common file-transfer part with address, port, path and transfer id. Load and Save
 * let the base handle its part first and stop if that fails, then go through the four fields in
 * the same order, which is the wire order. From there on a failed field no longer stops them: the
 * remaining fields are still processed and the result is false.
 */
#include "command/messages/OrvelMessageFileTransferStart.h"

#include "command/messages/MessageType.h"
#include "command/messages/OrvelBaseStorage.h"
#include "platform/log/OrvelLogger.h"

COrvelMessageFileTransferStart::COrvelMessageFileTransferStart()
    : COrvelMessageFileTransferBase(MessageTypeCode(MessageType::COrvelMessageFileTransferStart))
{
}

bool COrvelMessageFileTransferStart::Load(COrvelBaseStorage& storage)
{
    try {
        if (!COrvelMessageFileTransferBase::Load(storage))
            return false;
        if (m_nMsgVersion < 2)
            return true;
        bool result = storage.Read(m_nIpAddress);
        result = storage.Read(m_nPort) && result;
        // Read into a local, so that a failed read keeps the former path.
        std::wstring path;
        if (storage.ReadWString(path))
            m_strFullPath = std::move(path);
        else
            result = false;
        result = storage.Read(m_nTransferId) && result;
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMessageFileTransferStart::Save(COrvelBaseStorage& storage)
{
    try {
        if (!COrvelMessageFileTransferBase::Save(storage))
            return false;
        bool result = storage.Write(m_nIpAddress);
        result = storage.Write(m_nPort) && result;
        result = storage.WriteWString(m_strFullPath) && result;
        result = storage.Write(m_nTransferId) && result;
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelMessageFileTransferStart::Dump(std::string& text) const
{
    try {
        COrvelMessageFileTransferBase::Dump(text);
        DumpLine(text, "m_nIpAddress", static_cast<std::uint64_t>(m_nIpAddress));
        DumpLine(text, "m_nPort", static_cast<std::uint64_t>(m_nPort));
        DumpLine(text, "m_strFullPath", m_strFullPath);
        // Signed here but u32 in the request command: the four bytes are the same, so an id logged
        // here as -1 is 4294967295 there.
        DumpLine(text, "m_nTransferId", static_cast<std::int64_t>(m_nTransferId));
    }
    ORVEL_CATCH_ALL()
}
