// The connection to the machine's drive list, and the serial text of its
// fixed hard disks (the source of the teacher's machine id).
#pragma once

#include <string>

class CWMIHelperBase {
public:
    virtual ~CWMIHelperBase() = default;
    // Opens the drive list; the helper stays unconnected when that fails.
    void Initialize();

protected:
    bool m_bServices = false;
};

class CWMIHelperDisk : public CWMIHelperBase {
public:
    // Appends the trimmed serial of every fixed hard disk, joined with "-".
    // True also when no drive matched (`serial` unchanged); false when not
    // connected or the drives cannot be listed.
    bool GetSerialNumber(std::wstring& serial);
};
