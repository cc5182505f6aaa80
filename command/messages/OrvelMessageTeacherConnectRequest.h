// Teacher connect request, type 78, version 1: sent by the teacher to the
// stored address of each known student of the classroom that is not connected.
#pragma once

#include <cstdint>
#include <string>

#include "command/messages/OrvelMessageBase.h"

class COrvelMessageTeacherConnectRequest : public COrvelMessageBase {
public:
    static constexpr std::uint8_t kVersion = 1;

    COrvelMessageTeacherConnectRequest();

    bool Load(COrvelBaseStorage& storage) override;
    bool Save(COrvelBaseStorage& storage) override;
    void Dump(std::string& text) const override;
    std::string GetClassName() const override { return "COrvelMessageTeacherConnectRequest"; }

    std::string m_strMachineId;       // teacher computer
    std::wstring m_strMachineName;    // teacher computer
    std::string m_strClassroomId;
    std::wstring m_strClassroomName;
    std::string m_strUserMachineId;      // the invited student's computer
    std::wstring m_strUserMachineName;   // the invited student's computer
    std::string m_strAppVersion;
    std::uint32_t m_nAppBuild = 0;
    std::uint32_t m_eAppType = 0;  // one byte on the wire
    std::uint32_t m_nSessionId = 0;  // left 0 by the teacher

    std::uint32_t m_nSenderIpAddress = 0;  // not serialized: the datagram's source, network order
};
