/*
 * Builds one text out of the serials of the machine's fixed hard disks. GetSerialNumber lists the
 * drives through the platform layer, keeps those it wants and appends their cleaned serials to the
 * caller's string. Initialize of the base class has to run first, since it sets the flag tested
 * here.
 */
#include "teacher/bridge/WMIHelperDisk.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "platform/base/OrvelMachineIdentity.h"
#include "platform/log/OrvelLogger.h"
#include "teacher/bridge/StringConversions.h"

namespace {

std::string Trim(const std::string& text)
{
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    auto first = std::find_if_not(text.begin(), text.end(), blank);
    // base() gives the position just past the last non-blank character. For text of blanks only,
    // first is the end and last the beginning, so the comparison below yields an empty string.
    auto last = std::find_if_not(text.rbegin(), text.rend(), blank).base();
    return first < last ? std::string(first, last) : std::string();
}

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

bool CWMIHelperDisk::GetSerialNumber(std::wstring& serial)
{
    try {
        if (!m_bServices) {
            orvel::log::Write(orvel::log::Error, "CWMIHelperDisk::GetSerialNumber - null service object");
            return false;
        }
        std::vector<orvel::platform::DiskDrive> drives;
        if (const int error = orvel::platform::ListDiskDrives(drives); error != 0) {
            char code[16];
            std::snprintf(code, sizeof code, "0x%x", static_cast<unsigned>(error));
            orvel::log::Write(orvel::log::Error,
                              std::string("CWMIHelperDisk::GetSerialNumber - Query failed with error ") + code);
            return false;
        }
        bool first = true;
        for (const auto& drive : drives) {
            // The type is matched in lower case and as a part of the text, so "Fixed hard disk
            // media" counts. A drive without a serial is passed over before the dash is added.
            if (Lower(drive.mediaType).find("fixed hard disk") == std::string::npos || !drive.serial)
                continue;
            if (!first)
                serial += L"-";
            serial += StringToCString(Trim(*drive.serial));
            first = false;
        }
        return true;
    }
    ORVEL_CATCH_ALL(false)
}
