// Student connect request, type 18, version 1: a student asking to join the
// class it found, with the class code it was given.
#pragma once

#include <cstdint>
#include <string>

#include "command/messages/OrvelMessageBase.h"

class COrvelMessageStudentConnectRequest : public COrvelMessageBase {
public:
    static constexpr std::uint8_t kVersion = 1;

    COrvelMessageStudentConnectRequest();

    bool Load(COrvelBaseStorage& storage) override;
    bool Save(COrvelBaseStorage& storage) override;
    void Dump(std::string& text) const override;
    std::string GetClassName() const override { return "COrvelMessageStudentConnectRequest"; }

    std::string m_strClassroomCode;  // compared by the controller with the running class code
    std::string m_strMachineId;
    std::wstring m_strMachineName;
    std::string m_strAppVersion;
    std::uint32_t m_nAppBuild = 0;
    std::uint32_t m_eAppType = 0;  // one byte on the wire
    std::uint32_t m_nSessionId = 0;

    std::uint32_t m_nSenderIpAddress = 0;  // not serialized: the datagram's source, network order
};
