/*
 * Builds the datagrams a student sends and parses those a teacher sends. Each starts with a type
 * byte and a version byte, followed by fields in a fixed order with no tags, so writer and reader
 * must agree on order and width exactly. Strings carry a length prefix of variable size. The
 * parsers read all fields first and decide at the end whether the datagram was complete.
 */
#include "tools/student-sim/DiscoveryWire.h"

namespace orvel::sim {

namespace {

void WriteLength(Writer& out, std::uint32_t length)
{
    // The comparisons are strict because 0xFF and 0xFFFF announce a longer form. So 254 takes one
    // byte, 255 becomes 0xFF and a 16-bit 255, and 65535 needs both markers and a 32-bit value.
    if (length < 0xFF) {
        out.U8(static_cast<std::uint8_t>(length));
    } else if (length < 0xFFFF) {
        out.U8(0xFF).U16(static_cast<std::uint16_t>(length));
    } else {
        out.U8(0xFF).U16(0xFFFF).U32(length);
    }
}

void Narrow(Writer& out, const std::string& text)
{
    WriteLength(out, static_cast<std::uint32_t>(text.size()));
    out.Raw(Bytes(text.begin(), text.end()));
}

void Wide(Writer& out, const std::u16string& text)
{
    // The prefix counts UTF-16 units, not bytes: a name of 5 units has length 5 and 10 bytes of
    // text.
    WriteLength(out, static_cast<std::uint32_t>(text.size()));
    for (char16_t unit : text)
        out.U16(static_cast<std::uint16_t>(unit));
}

std::uint32_t ReadLength(Reader& in)
{
    std::uint32_t length = in.U8();
    // Mirrors WriteLength(): a marker value is not a length itself but sends the reader on to the
    // next wider field.
    if (length == 0xFF) {
        length = in.U16();
        if (length == 0xFFFF)
            length = in.U32();
    }
    return length;
}

std::string ReadNarrow(Reader& in)
{
    const Bytes bytes = in.Take(ReadLength(in));
    return std::string(bytes.begin(), bytes.end());
}

std::u16string ReadWide(Reader& in)
{
    const std::uint32_t units = ReadLength(in);
    std::u16string text;
    // The length comes from the datagram and can claim up to 4294967295 units, so the loop also
    // stops once the reader has failed. The shortened text is then dropped by the caller's final
    // check.
    for (std::uint32_t i = 0; i < units && in.Ok(); ++i)
        text.push_back(static_cast<char16_t>(in.U16()));
    return text;
}

// Reads the two header bytes; the datagram must carry the expected type.
bool Header(Reader& in, std::uint8_t type, std::uint8_t& version)
{
    const std::uint8_t read = in.U8();
    // The version is read before the type is judged and is passed on without being checked;
    // callers get it in their fields.
    version = in.U8();
    return in.Ok() && read == type;
}

}  // namespace

Bytes StudentAnnounce(const StudentIdentity& identity)
{
    Writer out;
    // The second byte is the version, in the place where Header() reads it: 4 here and in
    // StudentLeaving(), 1 in StudentConnectRequest().
    out.U8(kStudentAnnounce).U8(4);
    Narrow(out, identity.machineId);
    Wide(out, identity.machineName);
    Narrow(out, identity.appVersion);
    out.U32(identity.appBuild).U8(identity.appType).U32(identity.sessionId);
    return out.Body();
}

Bytes StudentConnectRequest(const std::string& classCode, const StudentIdentity& identity)
{
    Writer out;
    out.U8(kStudentConnectRequest).U8(1);
    Narrow(out, classCode);
    Narrow(out, identity.machineId);
    Wide(out, identity.machineName);
    Narrow(out, identity.appVersion);
    out.U32(identity.appBuild).U8(identity.appType).U32(identity.sessionId);
    return out.Body();
}

Bytes StudentLeaving(const std::string& machineId)
{
    Writer out;
    out.U8(kStudentLeaving).U8(4);
    Narrow(out, machineId);
    return out.Body();
}

std::optional<TeacherAnnounceFields> ReadTeacherAnnounce(const Bytes& datagram)
{
    Reader in(datagram.data(), datagram.size());
    TeacherAnnounceFields fields;
    if (!Header(in, kTeacherAnnounce, fields.version))
        return std::nullopt;
    fields.connectionFlag = in.U32();
    fields.machineId = ReadNarrow(in);
    fields.machineName = ReadWide(in);
    fields.classroomId = ReadNarrow(in);
    fields.classroomName = ReadWide(in);
    fields.appVersion = ReadNarrow(in);
    fields.appBuild = in.U32();
    fields.appType = in.U8();
    fields.sessionId = in.U32();
    // One test covers all the reads above. Leftover bytes are refused as well, so a datagram with
    // extra fields at its end does not parse.
    if (!in.Ok() || in.Remaining() != 0)
        return std::nullopt;
    return fields;
}

std::optional<TeacherConnectRequestFields> ReadTeacherConnectRequest(const Bytes& datagram)
{
    Reader in(datagram.data(), datagram.size());
    TeacherConnectRequestFields fields;
    if (!Header(in, kTeacherConnectRequest, fields.version))
        return std::nullopt;
    // Unlike the announcement, this has no connection flag after the header, and a second machine
    // id and name follow the classroom.
    fields.machineId = ReadNarrow(in);
    fields.machineName = ReadWide(in);
    fields.classroomId = ReadNarrow(in);
    fields.classroomName = ReadWide(in);
    fields.userMachineId = ReadNarrow(in);
    fields.userMachineName = ReadWide(in);
    fields.appVersion = ReadNarrow(in);
    fields.appBuild = in.U32();
    fields.appType = in.U8();
    fields.sessionId = in.U32();
    if (!in.Ok() || in.Remaining() != 0)
        return std::nullopt;
    return fields;
}

std::optional<TeacherLeavingFields> ReadTeacherLeaving(const Bytes& datagram)
{
    Reader in(datagram.data(), datagram.size());
    TeacherLeavingFields fields;
    if (!Header(in, kTeacherLeaving, fields.version))
        return std::nullopt;
    fields.machineId = ReadNarrow(in);
    fields.classroomId = ReadNarrow(in);
    if (!in.Ok() || in.Remaining() != 0)
        return std::nullopt;
    return fields;
}

}  // namespace orvel::sim
