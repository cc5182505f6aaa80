/*
 * Turns calls about the student program's settings into registry reads and writes under the key in
 * kKey. The logging level, language and ports go through the base class's methods, the other
 * single values through ReadSetting and WriteSetting with a descriptor of the setting. The two
 * lists take another road: ListValues enumerates a whole key, and each list getter keeps the
 * entries of its own type. The class adds no field of its own to the base.
 */
#include "system/settings/StudentRegSettings.h"

#include <vector>

#include "platform/base/OrvelText.h"
#include "platform/log/OrvelLogger.h"
#include "system/settings/RegSettingsInternal.h"

namespace reg = platform::registry;
using namespace orvel::settings;

namespace {

// Local to this file, so the teacher's file can have a kKey of its own that names another key.
const std::wstring kKey = kStudentProductKey;

// The values of the list's key. A missing key is an empty list without a
// line; a key that cannot be read is one too, with `failureLine`.
std::vector<reg::NamedValue> ListValues(const ListSetting& list, bool bMachine, const char* failureLine)
{
    std::vector<reg::NamedValue> values;
    std::string key;
    // The list's key is appended with no separator, so kKey has to end in a backslash. A path that
    // does not convert to UTF-8 gives an empty list and no log line.
    if (!ToUtf8((kKey + list.key).c_str(), key))
        return values;
    if (reg::EnumValues(HiveOf(bMachine), key, values) == reg::Result::Failed)
        orvel::log::Write(orvel::log::Error, failureLine);
    return values;
}

}  // namespace

CStudentRegSettings::CStudentRegSettings(bool bMachine) : CCommonRegSettings(bMachine) {}

CStudentRegSettings::~CStudentRegSettings() = default;

// The call must be qualified: this class's GetLoggingLevel hides the base's, so the bare name
// would find only the version without a key. The language and port methods need it for the same
// reason.
log_severity_level CStudentRegSettings::GetLoggingLevel() const { return CCommonRegSettings::GetLoggingLevel(kKey); }

bool CStudentRegSettings::SetLoggingLevel(log_severity_level level) const
{
    return CCommonRegSettings::SetLoggingLevel(kKey, level);
}

std::wstring CStudentRegSettings::GetLanguage() const { return CCommonRegSettings::GetLanguage(kKey); }

bool CStudentRegSettings::SetLanguage(const wchar_t* pszLanguage) const
{
    return CCommonRegSettings::SetLanguage(kKey, pszLanguage);
}

unsigned short CStudentRegSettings::GetConnectorPort() const { return CCommonRegSettings::GetConnectorPort(kKey); }

unsigned short CStudentRegSettings::GetDiscoveryPort() const { return CCommonRegSettings::GetDiscoveryPort(kKey); }

unsigned short CStudentRegSettings::GetThumbnailPort() const { return CCommonRegSettings::GetThumbnailPort(kKey); }

unsigned short CStudentRegSettings::GetFileTransferPort() const
{
    return CCommonRegSettings::GetFileTransferPort(kKey);
}

bool CStudentRegSettings::GetOpenEnrollment() const { return ReadSetting(kKey, kOpenEnrollment) != 0; }

bool CStudentRegSettings::SetOpenEnrollment(bool bOpen) const
{
    return WriteSetting(kKey, kOpenEnrollment, bOpen ? 1 : 0);
}

orvel::StartupMode CStudentRegSettings::GetStartupMode() const
{
    // The cast checks nothing, so the limit to the three modes has to hold in what ReadSetting
    // returns.
    return static_cast<orvel::StartupMode>(ReadSetting(kKey, kStartupMode));
}

bool CStudentRegSettings::SetStartupMode(orvel::StartupMode mode) const
{
    return WriteSetting(kKey, kStartupMode, static_cast<std::uint32_t>(mode));
}

bool CStudentRegSettings::AreNotificationsEnabled() const { return ReadSetting(kKey, kToastNotifications) != 0; }

std::list<std::uint32_t> CStudentRegSettings::GetFilteredPorts() const
{
    try {
        std::list<std::uint32_t> ports;
        // The hive comes from the list's own descriptor, not from the flag given to the
        // constructor.
        for (const auto& entry : ListValues(kFilteredPorts, IsMachine(kFilteredPorts.hive),
                                            "CStudentRegSettings::GetFilteredPorts - failed RegQueryInfoKey"))
            if (entry.value.type == reg::ValueType::Dword)
                ports.push_back(static_cast<std::uint32_t>(entry.value.number));
        return ports;
    }
    ORVEL_CATCH_ALL({})
}

std::list<std::wstring> CStudentRegSettings::GetAllowedProcesses() const
{
    try {
        std::list<std::wstring> processes;
        for (const auto& entry : ListValues(kAllowedProcesses, IsMachine(kAllowedProcesses.hive),
                                            "CStudentRegSettings::GetAllowedProcesses - failed RegQueryInfoKey")) {
            // Declared inside the loop, so each entry starts with an empty text after the last one
            // was moved into the list.
            std::wstring text;
            // The type is tested first, so only REG_SZ entries are converted; one that does not
            // convert is left out and the rest still count.
            if (entry.value.type == reg::ValueType::Sz && orvel::text::Utf8ToWide(entry.value.text, text))
                processes.push_back(std::move(text));
        }
        return processes;
    }
    ORVEL_CATCH_ALL({})
}

bool CStudentRegSettings::AreAnalyticsEnabled() const { return ReadSetting(kKey, kAnalyticsEnabled) != 0; }

std::wstring CStudentRegSettings::GetAnalyticsClientId() const { return ReadSetting(kKey, kAnalyticsClientId); }

bool CStudentRegSettings::SetAnalyticsClientId(std::wstring strClientId) const
{
    return WriteSetting(kKey, kAnalyticsClientId, strClientId.c_str());
}

std::wstring CStudentRegSettings::GetNickname() const { return ReadSetting(kKey, kNickname); }

bool CStudentRegSettings::SetNickname(const std::wstring& strNickname)
{
    return WriteSetting(kKey, kNickname, strNickname.c_str());
}

unsigned short CStudentRegSettings::GetRejoinTimeout() const
{
    // The cast keeps the low 16 bits, so 65546 would come out as 10.
    return static_cast<unsigned short>(ReadSetting(kKey, kRejoinTimeout));
}

unsigned short CStudentRegSettings::GetRejoinNoInternetTimeout() const
{
    return static_cast<unsigned short>(ReadSetting(kKey, kRejoinNoInternetTimeout));
}
