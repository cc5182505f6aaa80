// The serial text of the machine's fixed hard disks, the source of the
// teacher's machine id.
#pragma once

#include <string>

#include "teacher/bridge/WMIHelperBase.h"

class CWMIHelperDisk : public CWMIHelperBase {
public:
    // Appends the trimmed serial of every fixed hard disk, joined with "-".
    // True also when no drive matched (`serial` unchanged); false when not
    // connected or the drives cannot be listed.
    bool GetSerialNumber(std::wstring& serial);
};
