// File task, type 73, version 2: the file-transfer engine's job item for one
// file and one peer. Only the transport header (type, version,
// m_nMessageSize) serializes, through the base's Load, Save and Dump (and the
// base's class-name text); everything else is the engine's bookkeeping.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "command/messages/OrvelMessageTransportBase.h"

class COrvelTransportObject;

class COrvelMessageFileTask : public COrvelMessageTransportBase {
public:
    COrvelMessageFileTask();

    std::shared_ptr<COrvelTransportObject> GetTransportObject() const { return m_spTransportObject; }

    std::uint32_t m_nStatus = 1;      // engine's task status; 1 = waiting for the peer's connection
    bool m_bConfirmed = false;        // the peer's session confirmed the file: one connection may claim it
    bool m_bBusy = false;             // queued or being processed by the engine
    std::uint64_t m_nFileSize = 0;
    std::uint64_t m_nFileOffset = 0;  // bytes handled so far
    std::uint32_t m_nChunkSize = 0;   // bytes the engine reads per chunk
    std::uint64_t m_nFileId = 0;
    std::wstring m_strFileName;
    std::uint32_t m_nTransferId = 0;
    std::shared_ptr<COrvelTransportObject> m_spTransportObject;  // bound once, by the engine
};
