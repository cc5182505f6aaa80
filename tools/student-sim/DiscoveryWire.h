// The discovery datagrams as a student computer writes and reads them on the
// discovery port: one serialised message per datagram, little-endian numbers,
// strings behind a length prefix (one byte below 255, else 0xFF and a u16
// below 65535, else 0xFF, 0xFFFF and a u32), narrow strings as bytes, wide
// strings as UTF-16LE units. Written from the protocol alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/student-sim/SessionWire.h"

namespace orvel::sim {

enum DiscoveryType : std::uint8_t {
    kTeacherAnnounce = 1,
    kStudentAnnounce = 2,
    kTeacherLeaving = 3,
    kStudentLeaving = 4,
    kStudentConnectRequest = 18,
    kTeacherConnectRequest = 78,
};

// What a student says about itself.
struct StudentIdentity {
    std::string machineId;
    std::u16string machineName;
    std::string appVersion = "1.0";
    std::uint32_t appBuild = 1;
    std::uint8_t appType = 2;
    std::uint32_t sessionId = 1;
};

struct TeacherAnnounceFields {
    std::uint8_t version = 0;
    std::uint32_t connectionFlag = 0;
    std::string machineId;
    std::u16string machineName;
    std::string classroomId;
    std::u16string classroomName;
    std::string appVersion;
    std::uint32_t appBuild = 0;
    std::uint8_t appType = 0;
    std::uint32_t sessionId = 0;
};

struct TeacherConnectRequestFields {
    std::uint8_t version = 0;
    std::string machineId;
    std::u16string machineName;
    std::string classroomId;
    std::u16string classroomName;
    std::string userMachineId;
    std::u16string userMachineName;
    std::string appVersion;
    std::uint32_t appBuild = 0;
    std::uint8_t appType = 0;
    std::uint32_t sessionId = 0;
};

struct TeacherLeavingFields {
    std::uint8_t version = 0;
    std::string machineId;
    std::string classroomId;
};

Bytes StudentAnnounce(const StudentIdentity& identity);
Bytes StudentConnectRequest(const std::string& classCode, const StudentIdentity& identity);
Bytes StudentLeaving(const std::string& machineId);

// Each reads the whole datagram: a wrong type byte, a short datagram or bytes
// left over give nothing.
std::optional<TeacherAnnounceFields> ReadTeacherAnnounce(const Bytes& datagram);
std::optional<TeacherConnectRequestFields> ReadTeacherConnectRequest(const Bytes& datagram);
std::optional<TeacherLeavingFields> ReadTeacherLeaving(const Bytes& datagram);

}  // namespace orvel::sim
