// Every registry setting of the teacher and the student side, declared once:
// key (below the product key), value name, type, default and the rule that
// turns a stored number into the result. The hive is the settings object's
// unless the entry says machine. The getters and setters of the settings
// classes are one line each over these entries.
//
// A number is stored in 32 bits; a setting whose range is narrower (a port,
// a time in seconds, a level, a position) refuses a stored value outside it
// and gives its default, with a level-2 line, rather than cutting the number
// down to another valid-looking value (70000 is not port 4464).
#pragma once

#include <cstdint>

namespace orvel::settings {

enum class SettingHive {
    OfObject,  // the hive picked by the settings object's flag
    Machine,   // always the machine hive
};

enum class Rule {
    AsStored,  // the number as stored
    InRange,   // min to max as stored; any other value is refused and gives the default
    NonZero,   // 1 for any non-zero value, 0 for 0 (an "enabled" switch)
    Zero,      // 1 for 0, 0 for any other value (a "disabled" switch read as "enabled")
};

struct DwordSetting {
    const wchar_t* key;
    const wchar_t* name;
    std::uint32_t fallback;  // the result when the value is missing or not a DWORD
    Rule rule;
    std::uint32_t min = 0;
    std::uint32_t max = 0;
    SettingHive hive = SettingHive::OfObject;
};

// REG_SZ (or REG_EXPAND_SZ, not expanded) read as stored; the empty text when missing.
struct TextSetting {
    const wchar_t* key;
    const wchar_t* name;
    SettingHive hive = SettingHive::OfObject;
};

// Every value of one type in a key, names ignored, in the order of the key.
enum class ListType { Dword, Sz };
struct ListSetting {
    const wchar_t* key;
    ListType type;
    SettingHive hive;
};

inline constexpr wchar_t kTeacherProductKey[] = L"Software\\Korvan\\OrvelTeacher\\";
inline constexpr wchar_t kStudentProductKey[] = L"Software\\Korvan\\OrvelStudent\\";

inline constexpr wchar_t kLoggerKey[] = L"Logger";
inline constexpr wchar_t kSettingsKey[] = L"Settings";

inline constexpr std::uint32_t kLanguageFrench = 1036;
inline constexpr std::uint32_t kLanguageEnglish = 1033;

inline constexpr std::uint32_t kMaxPort = 65535;
// Times kept in 16 bits by their users.
inline constexpr std::uint32_t kMaxSeconds16 = 65535;

// Both sides.
inline constexpr DwordSetting kSeverityLevel{kLoggerKey, L"SeverityLevel", 2, Rule::InRange, 0, 4};
inline constexpr DwordSetting kLanguage{kSettingsKey, L"Language", kLanguageEnglish, Rule::AsStored};
inline constexpr DwordSetting kConnectorPort{kSettingsKey, L"ConnectorPort", 60000, Rule::InRange, 0, kMaxPort};
inline constexpr DwordSetting kDiscoveryPort{kSettingsKey, L"DiscoveryPort", 60001, Rule::InRange, 0, kMaxPort};
inline constexpr DwordSetting kThumbnailPort{kSettingsKey, L"ThumbnailPort", 60002, Rule::InRange, 0, kMaxPort};
inline constexpr DwordSetting kFileTransferPort{kSettingsKey, L"FileTransferPort", 60005, Rule::InRange, 0, kMaxPort};
inline constexpr DwordSetting kAnalyticsEnabled{kSettingsKey, L"AnalyticsDisabled", 1, Rule::Zero};
inline constexpr TextSetting kAnalyticsClientId{kSettingsKey, L"AnalyticsClientId"};

// Teacher side.
inline constexpr DwordSetting kDemoPort{kSettingsKey, L"DemoPort", 60003, Rule::InRange, 0, kMaxPort};
inline constexpr DwordSetting kDismissTime{kSettingsKey, L"DismissTime", 180, Rule::InRange, 0, kMaxSeconds16};
inline constexpr DwordSetting kThumbnailZoom{kSettingsKey, L"ThumbnailZoom", 1, Rule::NonZero};
inline constexpr DwordSetting kSliderPosition{kSettingsKey, L"SliderPosition", 1, Rule::InRange, 0, 2};
inline constexpr TextSetting kDefaultClassroom{L"Classroom", L"Default"};
// Base address of the usage-analytics collection service ("https://host");
// empty or missing: no hit is sent.
inline constexpr TextSetting kAnalyticsServerUri{kSettingsKey, L"AnalyticsServerUri"};

// Student side.
inline constexpr DwordSetting kOpenEnrollment{kSettingsKey, L"OpenEnrollment", 0, Rule::NonZero};
inline constexpr DwordSetting kStartupMode{kSettingsKey, L"StartupMode", 3, Rule::InRange, 1, 3};
inline constexpr DwordSetting kToastNotifications{kSettingsKey, L"ToastNotifications", 1, Rule::NonZero};
inline constexpr DwordSetting kRejoinTimeout{kSettingsKey, L"RejoinTimeout", 180, Rule::InRange, 0, kMaxSeconds16};
inline constexpr DwordSetting kRejoinNoInternetTimeout{kSettingsKey, L"RejoinNoInternetTimeout", 600, Rule::InRange, 0, kMaxSeconds16};
inline constexpr TextSetting kNickname{kSettingsKey, L"Nickname"};
inline constexpr ListSetting kFilteredPorts{L"WebFilter\\FilteredPorts", ListType::Dword, SettingHive::Machine};
inline constexpr ListSetting kAllowedProcesses{L"WebFilter\\AllowedProcesses", ListType::Sz, SettingHive::Machine};

// True when `setting` takes the stored number; false when its rule refuses it.
constexpr bool IsAccepted(const DwordSetting& setting, std::uint32_t stored)
{
    return setting.rule != Rule::InRange || (stored >= setting.min && stored <= setting.max);
}

// The result of `setting` for a stored number.
constexpr std::uint32_t ApplyRule(const DwordSetting& setting, std::uint32_t stored)
{
    switch (setting.rule) {
    case Rule::AsStored: return stored;
    case Rule::InRange: return stored >= setting.min && stored <= setting.max ? stored : setting.fallback;
    case Rule::NonZero: return stored != 0 ? 1 : 0;
    case Rule::Zero: return stored == 0 ? 1 : 0;
    }
    return setting.fallback;
}

}  // namespace orvel::settings
