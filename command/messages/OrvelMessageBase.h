// Base of every network message and internal event: the type
// code and the version, the header test and version negotiation of loads,
// and the first lines of every dump. Messages travel as
// std::shared_ptr<COrvelMessageBase>.
#pragma once

#include <cstdint>
#include <string>

#include "command/messages/MessageHeader.h"
#include "command/messages/OrvelSerializableObject.h"

class COrvelBaseStorage;

class COrvelMessageBase : public COrvelSerializableObject {
public:
    COrvelMessageBase(int type, std::uint8_t version) : m_nMsgType(type), m_nMsgVersion(version) {}

    // The class-name text of the concrete class, used by dumps and log lines.
    virtual std::string GetClassName() const = 0;

    // Reads the header: false for a short storage or a type byte other than
    // m_nMsgType (that byte stays consumed); otherwise the version becomes the
    // lower of the own and the received one.
    bool LoadHeader(COrvelBaseStorage& storage);
    // Writes the header: the type code, then the current version.
    bool SaveHeader(COrvelBaseStorage& storage) const;
    // Appends "| MessageType: <class name>" and the version line.
    void DumpHeader(std::string& text) const;
    // For classes that know only version 1: logs at level 1 and lowers a
    // version above 1 to 1.
    void WarnNewerVersion(const std::string& caller);

    int m_nMsgType;               // type code 1 to 78, one byte on the wire
    std::uint8_t m_nMsgVersion;   // lowered by LoadHeader and WarnNewerVersion

protected:
    // Dump lines: "\n| \t" + name + ": " + value.
    static void DumpLine(std::string& text, const char* name, const std::string& value);
    static void DumpLine(std::string& text, const char* name, std::uint64_t value);
    static void DumpLine(std::string& text, const char* name, std::int64_t value);
    // A wide string narrowed unit by unit: each UTF-16 unit gives its low byte.
    static void DumpLine(std::string& text, const char* name, const std::wstring& value);
    static std::string NarrowUnits(const std::wstring& value);
};
