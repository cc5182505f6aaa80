// The information record of a student computer; the second face of every
// user object. The order of the operations is fixed (see IOrvelEntity).
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/OrvelExport.h"

class ORVEL_EXPORT IOrvelEntityInfo {
public:
    virtual ~IOrvelEntityInfo() = default;

    // The student's user id in the session layer; 0 means none.
    virtual std::uint16_t GetMCSId() const = 0;
    virtual void SetMCSId(std::uint16_t id) = 0;
    virtual std::wstring GetMachineName() const = 0;
    virtual void SetMachineName(const std::wstring& name) = 0;
    virtual std::string GetMachineId() const = 0;
    virtual void SetMachineId(const std::string& id) = 0;
    virtual std::wstring GetOSName() const = 0;
    virtual void SetOSName(const std::wstring& name) = 0;
    virtual std::string GetInfoText() const = 0;
    virtual void SetInfoText(const std::string& text) = 0;
    virtual std::string GetAppVersion() const = 0;
    virtual void SetAppVersion(const std::string& version) = 0;
    virtual std::uint32_t GetAppBuild() const = 0;
    virtual void SetAppBuild(std::uint32_t build) = 0;
    virtual std::uint32_t GetAppType() const = 0;
    virtual void SetAppType(std::uint32_t type) = 0;
    // Network byte order: the first number of the dotted form is the
    // lowest-addressed byte of the value.
    virtual std::uint32_t GetIPAddress() const = 0;
    virtual void SetIPAddress(std::uint32_t address) = 0;
    // The six bytes of the hardware address in the six lowest-addressed
    // bytes, the address's first byte least significant.
    virtual std::uint64_t GetMACAddress() const = 0;
    virtual void SetMACAddress(std::uint64_t address) = 0;
};
