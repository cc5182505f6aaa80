// Teacher announce, type 1, version 4: broadcast on the discovery port while a
// class runs, so that student computers can find the classroom.
#pragma once

#include <cstdint>
#include <string>

#include "command/messages/OrvelMessageBase.h"

class COrvelMessageTeacherAnnounce : public COrvelMessageBase {
public:
    static constexpr std::uint8_t kVersion = 4;
    // Set in m_nConnectionFlag when the classroom admits students by open enrolment.
    static constexpr std::uint32_t kOpenEnrolment = 0x8000;

    COrvelMessageTeacherAnnounce();

    bool Load(COrvelBaseStorage& storage) override;
    bool Save(COrvelBaseStorage& storage) override;
    void Dump(std::string& text) const override;
    std::string GetClassName() const override { return "COrvelMessageTeacherAnnounce"; }

    std::uint32_t m_nConnectionFlag = 0;
    std::string m_strMachineId;
    std::wstring m_strMachineName;
    std::string m_strClassroomId;
    std::wstring m_strClassroomName;
    std::string m_strAppVersion;
    std::uint32_t m_nAppBuild = 0;
    std::uint32_t m_eAppType = 0;    // application type; one byte on the wire
    std::uint32_t m_nSessionId = 0;  // the teacher leaves it 0

    std::uint32_t m_nSenderIpAddress = 0;  // not serialized: the datagram's source, network order
};
