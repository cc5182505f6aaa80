// Student-join event, type 53: a student computer that joined the class, as
// its client information describes it. Filled in memory by the packet parser;
// Load reads nothing and succeeds, Save fails.
#pragma once

#include <cstdint>
#include <string>

#include "command/messages/OrvelMessageBase.h"

class COrvelEventStudentJoin : public COrvelMessageBase {
public:
    static constexpr std::uint8_t kVersion = 0;

    COrvelEventStudentJoin();

    bool Load(COrvelBaseStorage&) override { return true; }
    bool Save(COrvelBaseStorage&) override { return false; }
    void Dump(std::string& text) const override;
    std::string GetClassName() const override { return "COrvelEventStudentJoin"; }

    std::wstring m_strUsername;       // user logged on at the student computer
    std::wstring m_strNickname;
    std::wstring m_strClassroomName;  // as the student program reports it
    std::uint16_t m_nMCSId = 0;       // the student's session-layer user id
    std::wstring m_strMachineName;
    std::string m_strMachineId;
    std::wstring m_strOSName;
    std::uint32_t m_nProperties = 0;
    std::uint32_t m_nUserModeState = 0;
    std::string m_strAppVersion;
    std::uint32_t m_nAppBuild = 0;
    std::uint32_t nAppType = 0;
    std::uint32_t m_nMajorVersion = 0;
    std::uint32_t m_nMinorVersion = 0;
    std::uint32_t m_nPlatformId = 0;
    std::uint32_t m_nStartupMode = 0;
    std::uint32_t m_nIPAddress = 0;
    std::uint64_t m_nMACAddress = 0;
    std::uint16_t m_nIsEthernet = 0;  // 1 for an Ethernet adapter
    // Not on the wire: the session the join came on (one binding of the
    // session-layer id to a connection), numbered by the class connector; 0
    // unknown.
    std::uint64_t m_nSession = 0;
};
