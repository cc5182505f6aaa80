// File-transfer ready, type 74, version 2: a student's notice, over the
// session layer, that it is ready to hand over the file a collecting command
// asked for. After the header: u32 m_nIpAddr, u16 m_nSenderMcsId.
#pragma once

#include <cstdint>
#include <string>

#include "command/messages/OrvelMessageBase.h"

class COrvelMessageFileTransferReady : public COrvelMessageBase {
public:
    static constexpr std::uint8_t kVersion = 2;

    COrvelMessageFileTransferReady();

    // A version-0 or version-1 peer sends the header alone: true, nothing more read.
    bool Load(COrvelBaseStorage& storage) override;
    bool Save(COrvelBaseStorage& storage) override;
    void Dump(std::string& text) const override;
    std::string GetClassName() const override { return "COrvelMessageFileTransferReady"; }

    // The student's IPv4 address as a number, first octet most significant;
    // the teacher's receiving engine connects to it.
    std::uint32_t m_nIpAddr = 0;
    std::uint16_t m_nSenderMcsId = 0;
    // Never serialized: the address of the session connection the notice
    // came on (network byte order), which the class connector sets; 0 when
    // that connection had none.
    std::uint32_t m_nPeerAddress = 0;
    // Never serialized: the node of that connection, which the class
    // connector sets; 0 when not known.
    std::uint64_t m_nSendingNode = 0;
};
