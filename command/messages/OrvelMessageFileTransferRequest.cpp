/*
 * Adds a transfer id behind the common file-transfer part, which the base class reads and writes
 * first.
 */
#include "command/messages/OrvelMessageFileTransferRequest.h"

#include "command/messages/MessageType.h"
#include "command/messages/OrvelBaseStorage.h"
#include "platform/log/OrvelLogger.h"

COrvelMessageFileTransferRequest::COrvelMessageFileTransferRequest()
    : COrvelMessageFileTransferBase(MessageTypeCode(MessageType::COrvelMessageFileTransferRequest))
{
}

bool COrvelMessageFileTransferRequest::Load(COrvelBaseStorage& storage)
{
    try {
        if (!COrvelMessageFileTransferBase::Load(storage))
            return false;
        // The base also returns true for a version 0 or 1 message, which ends after the header;
        // without this second test the read below would go past the end of that message.
        if (m_nMsgVersion < 2)
            return true;
        return storage.Read(m_nTransferId);
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMessageFileTransferRequest::Save(COrvelBaseStorage& storage)
{
    try {
        if (!COrvelMessageFileTransferBase::Save(storage))
            return false;
        return storage.Write(m_nTransferId);
    }
    ORVEL_CATCH_ALL(false)
}
