// Student announce, type 2, version 4: a student computer making itself
// known on the discovery port.
#pragma once

#include <cstdint>
#include <string>

#include "command/messages/OrvelMessageBase.h"

class COrvelMessageStudentAnnounce : public COrvelMessageBase {
public:
    static constexpr std::uint8_t kVersion = 4;

    COrvelMessageStudentAnnounce();

    bool Load(COrvelBaseStorage& storage) override;
    bool Save(COrvelBaseStorage& storage) override;
    void Dump(std::string& text) const override;
    std::string GetClassName() const override { return "COrvelMessageStudentAnnounce"; }

    std::string m_strMachineId;
    std::wstring m_strMachineName;
    std::string m_strAppVersion;
    std::uint32_t m_nAppBuild = 0;
    std::uint32_t m_eAppType = 0;  // one byte on the wire
    std::uint32_t m_nSessionId = 0;

    std::uint32_t m_nSenderIpAddress = 0;  // not serialized: the datagram's source, network order
};
