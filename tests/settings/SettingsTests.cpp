/*
 * Checks how settings are read from and written to the machine and user hives, mostly by placing a
 * key file on disk and calling a getter, or by calling a setter and reading the file back. Plain
 * table cases go through small getter functions that build a new settings object per read, so a
 * result comes from storage and not from an earlier object. Where a default could hide a wrong
 * read, the captured log is checked too. Tests of the refusal lines also depend on whether the
 * global logger is started, so those that start it stop it again.
 */
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "system/settings/StudentRegSettings.h"
#include "system/settings/TeacherRegSettings.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RegistryHives.h"
#include "tests/support/TempDir.h"

namespace {

// Written with forward slashes because they name key files for m_hives; the settings classes and
// their log lines use backslashes.
constexpr const char* kTeacherLogger = "Software/Korvan/OrvelTeacher/Logger";
constexpr const char* kTeacherSettings = "Software/Korvan/OrvelTeacher/Settings";
constexpr const char* kTeacherClassroom = "Software/Korvan/OrvelTeacher/Classroom";
constexpr const char* kStudentSettings = "Software/Korvan/OrvelStudent/Settings";
constexpr const char* kFilteredPorts = "Software/Korvan/OrvelStudent/WebFilter/FilteredPorts";
constexpr const char* kAllowedProcesses = "Software/Korvan/OrvelStudent/WebFilter/AllowedProcesses";

// Reaches the protected accessors as a derived class of the library would.
class Accessors : public CCommonRegSettings {
public:
    using CCommonRegSettings::CCommonRegSettings;
    using CCommonRegSettings::GetBinaryValue;
    using CCommonRegSettings::GetDWORDValue;
    using CCommonRegSettings::GetStringValue;
    using CCommonRegSettings::ReadSetting;
    using CCommonRegSettings::SetBinaryValue;
    using CCommonRegSettings::SetDWORDValue;
    using CCommonRegSettings::SetStringValue;
};

class Settings : public orvel::test::LoggedTest {
protected:
    // Stands in for both hives. The first argument of its file methods picks one: true for the
    // machine hive, false for the user hive, as in the settings constructors.
    orvel::test::RegistryHives m_hives;
};

// One getter read over one stored line (empty: key present, value missing).
struct DwordCase {
    const char* key;
    // The whole stored line, type included, so that a case can also hold a value of the wrong
    // type.
    const char* line;
    // A function rather than a result, because the read has to happen after the loop has written
    // the case's file.
    std::function<std::uint32_t()> getter;
    std::uint32_t expected;
};

// The getters return enums, flags and numbers of several widths; these wrappers bring them to one
// type so that a single table can hold them all. They read the machine hive.
std::uint32_t Level() { return static_cast<std::uint32_t>(CTeacherRegSettings(true).GetLoggingLevel()); }
// The language is a text, so it is reduced to 1 for "Fr" and 0 for anything else.
std::uint32_t French() { return CTeacherRegSettings(true).GetLanguage() == L"Fr"; }
std::uint32_t Connector() { return CTeacherRegSettings(true).GetConnectorPort(); }
std::uint32_t Dismiss() { return CTeacherRegSettings(true).GetDismissTime(); }
// The stored value is the opposite, "AnalyticsDisabled": a missing value or 0 gives 1 here, and a
// non-zero value such as 1 or 7 gives 0.
std::uint32_t Analytics() { return CTeacherRegSettings(true).AreAnalyticsEnabled(); }
std::uint32_t Zoom() { return CTeacherRegSettings(true).IsThumbnailZoomEnabled(); }
std::uint32_t Slider() { return CTeacherRegSettings(true).GetZoomSliderPosition(); }
std::uint32_t Startup() { return static_cast<std::uint32_t>(CStudentRegSettings(true).GetStartupMode()); }

TEST_F(Settings, EachGetterAppliesItsRuleOrGivesItsDefault)
{
    // Covers limits, neighbours of limits, missing values and wrong types. Cutting to 16 bits
    // would turn a port of 70000 into 4464 and a dismiss time of 65636 into 100, but the defaults
    // 60000 and 180 are expected. A port of 61000 stored as text or qword is in range and still
    // refused for its type. The flags have no range: a ThumbnailZoom of 9 simply counts as on.
    const std::vector<DwordCase> cases = {
        {kTeacherLogger, "\"SeverityLevel\"=dword:4", Level, 4},
        {kTeacherLogger, "\"SeverityLevel\"=dword:0", Level, 0},
        {kTeacherLogger, "\"SeverityLevel\"=dword:5", Level, 2},
        {kTeacherLogger, "\"SeverityLevel\"=dword:4294967295", Level, 2},
        {kTeacherLogger, "", Level, 2},
        {kTeacherLogger, "\"SeverityLevel\"=sz:\"3\"", Level, 2},
        {kTeacherSettings, "\"Language\"=dword:1036", French, 1},
        {kTeacherSettings, "\"Language\"=dword:1033", French, 0},
        {kTeacherSettings, "\"Language\"=dword:2057", French, 0},
        {kTeacherSettings, "", French, 0},
        {kTeacherSettings, "\"ConnectorPort\"=dword:70000", Connector, 60000},
        {kTeacherSettings, "\"ConnectorPort\"=dword:125536", Connector, 60000},
        {kTeacherSettings, "\"ConnectorPort\"=dword:65535", Connector, 65535},
        {kTeacherSettings, "\"ConnectorPort\"=dword:61234", Connector, 61234},
        {kTeacherSettings, "\"ConnectorPort\"=dword:0", Connector, 0},
        {kTeacherSettings, "\"ConnectorPort\"=sz:\"61000\"", Connector, 60000},
        {kTeacherSettings, "\"ConnectorPort\"=qword:61000", Connector, 60000},
        {kTeacherSettings, "", Dismiss, 180},
        {kTeacherSettings, "\"DismissTime\"=dword:65636", Dismiss, 180},
        {kTeacherSettings, "\"DismissTime\"=dword:65535", Dismiss, 65535},
        {kTeacherSettings, "", Analytics, 1},
        {kTeacherSettings, "\"AnalyticsDisabled\"=dword:0", Analytics, 1},
        {kTeacherSettings, "\"AnalyticsDisabled\"=dword:1", Analytics, 0},
        {kTeacherSettings, "\"AnalyticsDisabled\"=dword:7", Analytics, 0},
        {kTeacherSettings, "", Zoom, 1},
        {kTeacherSettings, "\"ThumbnailZoom\"=dword:0", Zoom, 0},
        {kTeacherSettings, "\"ThumbnailZoom\"=dword:9", Zoom, 1},
        {kTeacherSettings, "", Slider, 1},
        {kTeacherSettings, "\"SliderPosition\"=dword:0", Slider, 0},
        {kTeacherSettings, "\"SliderPosition\"=dword:2", Slider, 2},
        {kTeacherSettings, "\"SliderPosition\"=dword:3", Slider, 1},
        {kTeacherSettings, "\"SliderPosition\"=dword:7", Slider, 1},
        {kStudentSettings, "", Startup, 3},
        {kStudentSettings, "\"StartupMode\"=dword:0", Startup, 3},
        {kStudentSettings, "\"StartupMode\"=dword:1", Startup, 1},
        {kStudentSettings, "\"StartupMode\"=dword:2", Startup, 2},
        {kStudentSettings, "\"StartupMode\"=dword:4", Startup, 3},
    };
    for (const auto& c : cases) {
        // The file is replaced for each case, so a value from the case before cannot answer for a
        // missing one.
        m_hives.WriteKeyFile(true, c.key, std::string(c.line) + "\n");
        EXPECT_EQ(c.getter(), c.expected) << c.key << " " << c.line;
    }
}

// A stored number outside a setting's range is refused, never cut down to
// another value that looks valid: the default is used and a level-2 line
// names the value, what was stored and the default.
TEST_F(Settings, AnOutOfRangeValueGivesTheDefaultWithALineNamingIt)
{
    struct Case {
        const char* key;
        const char* name;
        std::uint32_t stored;
        std::function<std::uint32_t()> getter;
        // Expected twice: as the getter's result and as the default named in the log line.
        std::uint32_t fallback;
        // The range as the log line words it. StartupMode begins at 1, so a stored 0 is refused
        // there although it is valid for the others.
        const char* range;
    };
    // Several numbers are chosen so that cutting to 16 bits would give exactly the default: 125539
    // - 65536 = 60003, 65716 - 65536 = 180 and 66136 - 65536 = 600. The result alone could not
    // tell a refusal from a cut there, so the log line has to.
    const std::vector<Case> cases = {
        {kTeacherSettings, "ConnectorPort", 70000, Connector, 60000, "0 to 65535"},
        {kTeacherSettings, "DiscoveryPort", 65536, [] { return std::uint32_t{CTeacherRegSettings(true).GetDiscoveryPort()}; }, 60001, "0 to 65535"},
        {kTeacherSettings, "ThumbnailPort", 4294967295u, [] { return std::uint32_t{CTeacherRegSettings(true).GetThumbnailPort()}; }, 60002, "0 to 65535"},
        {kTeacherSettings, "DemoPort", 125539, [] { return std::uint32_t{CTeacherRegSettings(true).GetDemoPort()}; }, 60003, "0 to 65535"},
        {kTeacherSettings, "FileTransferPort", 70000, [] { return std::uint32_t{CTeacherRegSettings(true).GetFileTransferPort()}; }, 60005, "0 to 65535"},
        {kTeacherSettings, "DismissTime", 65716, Dismiss, 180, "0 to 65535"},
        {kTeacherSettings, "SliderPosition", 3, Slider, 1, "0 to 2"},
        {kTeacherLogger, "SeverityLevel", 5, Level, 2, "0 to 4"},
        {kStudentSettings, "ConnectorPort", 70000, [] { return std::uint32_t{CStudentRegSettings(true).GetConnectorPort()}; }, 60000, "0 to 65535"},
        {kStudentSettings, "RejoinTimeout", 65716, [] { return std::uint32_t{CStudentRegSettings(true).GetRejoinTimeout()}; }, 180, "0 to 65535"},
        {kStudentSettings, "RejoinNoInternetTimeout", 66136, [] { return std::uint32_t{CStudentRegSettings(true).GetRejoinNoInternetTimeout()}; }, 600, "0 to 65535"},
        {kStudentSettings, "StartupMode", 0, Startup, 3, "1 to 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this a line from an earlier case could satisfy the check.
        m_log.Clear();
        m_hives.WriteKeyFile(true, c.key, "\"" + std::string(c.name) + "\"=dword:" + std::to_string(c.stored) + "\n");
        EXPECT_EQ(c.getter(), c.fallback);
        std::string key = c.key;
        // The log names the key with backslashes, the file helper with slashes.
        std::replace(key.begin(), key.end(), '/', '\\');
        EXPECT_LOGGED(2, "CCommonRegSettings - \"" + std::string(c.name) + "\" of HKEY_LOCAL_MACHINE\\" + key +
                             " holds " + std::to_string(c.stored) + ", outside " + c.range + "; the default " +
                             std::to_string(c.fallback) + " is used.");
    }
}

// Settings are read at every use; a refused value is logged once until it
// changes (once the logger writes its file).
TEST_F(Settings, ARefusedValueIsLoggedOnceUntilItChanges)
{
    orvel::test::TempDir logs;
    // The logger has to run first, because a refusal met before that is not remembered as logged.
    ASSERT_TRUE(orvel::log::GetOrvelLogger().Start(2, logs.Str()));
    // Counts over the whole test, since the log is not cleared in between; the expected totals
    // therefore grow from 1 to 3.
    auto refusals = [&] {
        std::size_t count = 0;
        for (const auto& [level, text] : m_log.Lines())
            count += level == 2 && text.find("\"ConnectorPort\"") != std::string::npos ? 1 : 0;
        return count;
    };
    m_hives.WriteKeyFile(true, kTeacherSettings, "\"ConnectorPort\"=dword:70000\n");
    // Connector() builds a new object each time, so what has been logged must be remembered
    // outside the settings object.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Connector(), 60000u);
    EXPECT_EQ(refusals(), 1u);
    m_hives.WriteKeyFile(true, kTeacherSettings, "\"ConnectorPort\"=dword:70001\n");
    // Another refused number is a new fault, even though the getter's result is the same 60000 as
    // before.
    EXPECT_EQ(Connector(), 60000u);
    EXPECT_EQ(Connector(), 60000u);
    EXPECT_EQ(refusals(), 2u);
    // Mended, then broken again the same way: logged again.
    m_hives.WriteKeyFile(true, kTeacherSettings, "\"ConnectorPort\"=dword:61000\n");
    // This read is needed, not just the write: meeting an accepted value is what makes the runner
    // forget the refusal, so that 70001 is logged a second time.
    EXPECT_EQ(Connector(), 61000u);
    m_hives.WriteKeyFile(true, kTeacherSettings, "\"ConnectorPort\"=dword:70001\n");
    EXPECT_EQ(Connector(), 60000u);
    orvel::log::GetOrvelLogger().Stop();
    EXPECT_EQ(refusals(), 3u);
}

// A program reads settings (its logging level among them) before its logger
// writes a file: a value refused then is not taken as logged, so its first
// read once the logger runs puts it in the file, and only that read.
TEST_F(Settings, ARefusedValueMetBeforeTheLoggerRunsReachesTheFileOnceItRuns)
{
    // The test is about reads made before the start, so a logger left running by another test
    // would make it meaningless.
    ASSERT_FALSE(orvel::log::GetOrvelLogger().IsStarted());
    // An accepted value first: nothing an earlier read left counts.
    m_hives.WriteKeyFile(true, kTeacherLogger, "\"SeverityLevel\"=dword:3\n");
    EXPECT_EQ(Level(), 3u);
    m_hives.WriteKeyFile(true, kTeacherLogger, "\"SeverityLevel\"=dword:5\n");
    // The refusal happens here without a log file; it must not use up the one line that is due
    // later.
    EXPECT_EQ(Level(), 2u);

    orvel::test::TempDir logs;
    ASSERT_TRUE(orvel::log::GetOrvelLogger().Start(2, logs.Str()));
    // The first of these two reads writes the line, the second adds none.
    EXPECT_EQ(Level(), 2u);
    EXPECT_EQ(Level(), 2u);
    // Stopped before the folder is read, so the count is taken from files no longer being written.
    orvel::log::GetOrvelLogger().Stop();

    const std::string refusal = "CCommonRegSettings - \"SeverityLevel\" of "
                                "HKEY_LOCAL_MACHINE\\Software\\Korvan\\OrvelTeacher\\Logger holds 5, outside 0 to 4; "
                                "the default 2 is used.";
    // Lines are compared by their ending because the logger may put its own text in front. The
    // size test comes first: for a shorter line the unsigned subtraction would wrap round to a
    // huge position.
    std::size_t inFile = 0;
    for (const auto& entry : std::filesystem::directory_iterator(logs.Path())) {
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);)
            inFile += line.size() >= refusal.size() && line.compare(line.size() - refusal.size(), refusal.size(),
                                                                    refusal) == 0;
    }
    EXPECT_EQ(inFile, 1u);
}

// The analytics collection address is a machine-wide text; missing is empty (no hit sent).
TEST_F(Settings, TheAnalyticsAddressIsReadFromTheMachineHive)
{
    m_hives.WriteKeyFile(true, kTeacherSettings, "\"AnalyticsServerUri\"=sz:\"https://127.0.0.1:8443\"\n");
    EXPECT_EQ(CTeacherRegSettings(true).GetAnalyticsServerUri(), L"https://127.0.0.1:8443");
    // An object for the user hive does not fall back to the machine hive.
    EXPECT_EQ(CTeacherRegSettings(false).GetAnalyticsServerUri(), L"");
}

TEST_F(Settings, WithNothingStoredEveryGetterGivesItsDefault)
{
    // The defaults must not depend on the hive, so both are read while empty.
    for (bool machine : {true, false}) {
        const CTeacherRegSettings teacher(machine);
        EXPECT_EQ(teacher.GetLoggingLevel(), log_severity_level::warning);
        EXPECT_EQ(teacher.GetLanguage(), L"En");
        EXPECT_EQ(teacher.GetConnectorPort(), 60000);
        EXPECT_EQ(teacher.GetDiscoveryPort(), 60001);
        EXPECT_EQ(teacher.GetThumbnailPort(), 60002);
        EXPECT_EQ(teacher.GetDemoPort(), 60003);
        EXPECT_EQ(teacher.GetFileTransferPort(), 60005);
        EXPECT_EQ(teacher.GetDismissTime(), 180);
        EXPECT_TRUE(teacher.AreAnalyticsEnabled());
        EXPECT_TRUE(teacher.IsThumbnailZoomEnabled());
        EXPECT_EQ(teacher.GetZoomSliderPosition(), 1u);
        EXPECT_EQ(teacher.GetAnalyticsClientId(), L"");
        EXPECT_EQ(teacher.GetAnalyticsServerUri(), L"");
        EXPECT_EQ(teacher.GetDefaultClassroom(), L"");

        const CStudentRegSettings student(machine);
        EXPECT_EQ(student.GetLoggingLevel(), log_severity_level::warning);
        EXPECT_EQ(student.GetFileTransferPort(), 60005);
        EXPECT_FALSE(student.GetOpenEnrollment());
        EXPECT_EQ(student.GetStartupMode(), orvel::StartupMode::Mode3);
        EXPECT_TRUE(student.AreNotificationsEnabled());
        EXPECT_TRUE(student.AreAnalyticsEnabled());
        EXPECT_EQ(student.GetNickname(), L"");
        EXPECT_EQ(student.GetRejoinTimeout(), 180);
        EXPECT_EQ(student.GetRejoinNoInternetTimeout(), 600);
        EXPECT_TRUE(student.GetFilteredPorts().empty());
        EXPECT_TRUE(student.GetAllowedProcesses().empty());
    }
    EXPECT_TRUE(m_log.Lines().empty()) << "missing values are the ordinary case";
}

TEST_F(Settings, EachPortReadsItsOwnValue)
{
    // Five different numbers, all within the range, so a getter that read another port's value
    // would return a visibly wrong one.
    m_hives.WriteKeyFile(true, kTeacherSettings,
                         "\"ConnectorPort\"=dword:1\n\"DiscoveryPort\"=dword:2\n\"ThumbnailPort\"=dword:3\n"
                         "\"DemoPort\"=dword:4\n\"FileTransferPort\"=dword:5\n");
    const CTeacherRegSettings teacher(true);
    EXPECT_EQ(teacher.GetConnectorPort(), 1);
    EXPECT_EQ(teacher.GetDiscoveryPort(), 2);
    EXPECT_EQ(teacher.GetThumbnailPort(), 3);
    EXPECT_EQ(teacher.GetDemoPort(), 4);
    EXPECT_EQ(teacher.GetFileTransferPort(), 5);
    EXPECT_EQ(CTeacherRegSettings(false).GetConnectorPort(), 60000) << "the user hive has none";
}

TEST_F(Settings, UserSettersCreateTheirKeysAndReadBack)
{
    const CTeacherRegSettings user(false);
    ASSERT_TRUE(user.SetDefaultClassroom(L"6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    EXPECT_EQ(user.GetDefaultClassroom(), L"6F9619FF-8B86-D011-B42D-00C04FC964FF");
    EXPECT_TRUE(std::filesystem::exists(m_hives.KeyFile(false, kTeacherClassroom)));
    // An empty text is accepted and replaces the stored one; on reading it looks the same as a
    // missing value.
    ASSERT_TRUE(user.SetDefaultClassroom(L""));
    EXPECT_EQ(user.GetDefaultClassroom(), L"");

    ASSERT_TRUE(user.SetZoomSliderPosition(2));
    // Read through a new object, so the value has to come from the hive.
    EXPECT_EQ(CTeacherRegSettings(false).GetZoomSliderPosition(), 2u);
    ASSERT_TRUE(user.SetAnalyticsClientId(L"cid-\u00E9\U0001F600"));
    EXPECT_EQ(CTeacherRegSettings(false).GetAnalyticsClientId(), L"cid-\u00E9\U0001F600");
    // Looks at the raw file: the accented letter takes two bytes, C3 A9, and the character beyond
    // U+FFFF takes four, F0 9F 98 80.
    EXPECT_NE(m_hives.ReadKeyFile(false, kTeacherSettings).find("\"AnalyticsClientId\"=sz:\"cid-\xC3\xA9\xF0\x9F\x98\x80\""),
              std::string::npos)
        << "texts are UTF-8 on disk";
    EXPECT_EQ(CTeacherRegSettings(true).GetZoomSliderPosition(), 1u) << "the machine hive was not written";
}

TEST_F(Settings, MachineSettersWriteWhatTheGettersRead)
{
    const CTeacherRegSettings machine(true);
    ASSERT_TRUE(machine.SetLanguage(L"Fr"));
    EXPECT_EQ(machine.GetLanguage(), L"Fr");
    EXPECT_NE(m_hives.ReadKeyFile(true, kTeacherSettings).find("\"Language\"=dword:1036\n"), std::string::npos);
    // A language other than "Fr" is not refused: "De" reports success and is stored as 1033.
    ASSERT_TRUE(machine.SetLanguage(L"De"));
    EXPECT_NE(m_hives.ReadKeyFile(true, kTeacherSettings).find("\"Language\"=dword:1033\n"), std::string::npos);
    ASSERT_TRUE(machine.SetLoggingLevel(log_severity_level::info));
    EXPECT_EQ(machine.GetLoggingLevel(), log_severity_level::info);
    // The highest value the getter accepts, so nothing is lost between writing and reading.
    ASSERT_TRUE(machine.SetDismissTime(65535));
    EXPECT_EQ(machine.GetDismissTime(), 65535);

    CStudentRegSettings student(true);
    ASSERT_TRUE(student.SetOpenEnrollment(true));
    EXPECT_TRUE(student.GetOpenEnrollment());
    ASSERT_TRUE(student.SetStartupMode(orvel::StartupMode::Mode1));
    EXPECT_EQ(student.GetStartupMode(), orvel::StartupMode::Mode1);
    ASSERT_TRUE(student.SetStartupMode(static_cast<orvel::StartupMode>(9)));  // written unchecked
    // The range 1 to 3 is applied on reading: the 9 is in the hive, yet the getter gives the
    // default.
    EXPECT_EQ(student.GetStartupMode(), orvel::StartupMode::Mode3);
    ASSERT_TRUE(student.SetNickname(L"Ana"));
    EXPECT_EQ(student.GetNickname(), L"Ana");
}

// A plain file in place of the root folder makes writing impossible. The setter must report that
// with false, while the getter still gives its default as if nothing were stored.
TEST_F(Settings, SettersFailWhereTheHiveCannotBeWritten)
{
    // A file where the hive's root folder should be.
    std::ofstream(m_hives.MachineRoot()) << "in the way";
    EXPECT_FALSE(CTeacherRegSettings(true).SetLoggingLevel(log_severity_level::error));
    EXPECT_EQ(CTeacherRegSettings(true).GetLoggingLevel(), log_severity_level::warning);
}

TEST_F(Settings, StringsAcceptSzAndUnexpandedExpandSzOnly)
{
    // After C++ escaping the file holds two backslashes before the x, which read back as one. The
    // sequence \q in "Bad" is no valid escape, so that line is refused.
    m_hives.WriteKeyFile(false, "Software/T",
                         "\"Sz\"=sz:\"plain\"\n\"Expand\"=expand_sz:\"%HOME%\\\\x\"\n"
                         "\"Multi\"=multi_sz:\"a\"\n\"Dword\"=dword:1\n\"Bad\"=sz:\"a\\qb\"\n");
    const Accessors user(false);
    std::wstring text;
    ASSERT_TRUE(user.GetStringValue(L"Software\\T", L"Sz", text));
    EXPECT_EQ(text, L"plain");
    ASSERT_TRUE(user.GetStringValue(L"Software\\T", L"Expand", text));
    // The variable reference comes back as stored; expanding it is left to the caller.
    EXPECT_EQ(text, L"%HOME%\\x");
    EXPECT_FALSE(user.GetStringValue(L"Software\\T", L"Multi", text));
    EXPECT_FALSE(user.GetStringValue(L"Software\\T", L"Dword", text));
    EXPECT_FALSE(user.GetStringValue(L"Software\\T", L"Bad", text));
    // This line comes from the registry layer, which refused "Bad" while reading the file.
    EXPECT_TRUE(m_log.ContainsPrefix(2, "registry - "));
    std::uint32_t number = 7;
    // The types are strict the other way as well: a text is not read as a number.
    EXPECT_FALSE(user.GetDWORDValue(L"Software\\T", L"Sz", number));
}

TEST_F(Settings, StringSetterRefusesANullOrInvalidTextAfterCreatingTheKey)
{
    const Accessors user(false);
    // The call returns false and still leaves the new key behind, so a false result does not mean
    // that nothing changed on disk.
    EXPECT_FALSE(user.SetStringValue(L"Software\\Made", L"A", nullptr));
    EXPECT_TRUE(std::filesystem::is_directory(m_hives.UserRoot() / "Software/Made"));
    // A high surrogate without its partner has no UTF-8 form, so the text cannot be stored.
    const wchar_t lone[] = {L'a', static_cast<wchar_t>(0xD800), 0};
    EXPECT_FALSE(user.SetStringValue(L"Software\\Made", L"A", lone));
    std::wstring text;
    // Neither refused call may leave a value, not even an empty or shortened one.
    EXPECT_FALSE(user.GetStringValue(L"Software\\Made", L"A", text));
}

TEST_F(Settings, NamesThatWouldLeaveTheHiveAreRefused)
{
    const Accessors user(false);
    // Three ways out of the naming rules: a key that climbs with "..", a value name holding a
    // path, and a key with a control character.
    EXPECT_FALSE(user.SetDWORDValue(L"Software\\..\\..\\out", L"A", 1));
    EXPECT_FALSE(user.SetDWORDValue(L"Software", L"../out", 1));
    EXPECT_FALSE(user.SetStringValue(L"Software\\a\u0001", L"A", L"x"));
    EXPECT_TRUE(m_log.ContainsPrefix(2, "registry - key \"Software\\..\\..\\out\" refused"));
    // The return values alone would not show a file created before the refusal, so the disk is
    // checked too.
    EXPECT_FALSE(std::filesystem::exists(m_hives.Folder() / "out"));
}

TEST_F(Settings, KeyAndValueNamesAreUtf8OnDisk)
{
    const Accessors user(false);
    ASSERT_TRUE(user.SetDWORDValue(L"Software\\\u00C9cole", L"\u00C9t\u00E9", 7));
    // The key is put together from the prefix "Software\" and the setting's own part. The
    // setting's default is 0, so the 7 can come only from the stored value.
    EXPECT_EQ(user.ReadSetting(L"Software\\", {L"\u00C9cole", L"\u00C9t\u00E9", 0, orvel::settings::Rule::AsStored}), 7u);
    EXPECT_NE(m_hives.ReadKeyFile(false, "Software/\xC3\x89" "cole").find("\"\xC3\x89t\xC3\xA9\"=dword:7\n"),
              std::string::npos);
}

TEST_F(Settings, BinaryValuesAndTheirSizeQuery)
{
    const Accessors user(false);
    const std::uint8_t data[] = {1, 2, 3, 4, 5};
    ASSERT_TRUE(user.SetBinaryValue(L"Software\\B", L"Blob", data, sizeof data));

    std::uint32_t size = 0;
    // A null buffer asks for the size alone, so a caller can allocate first and read second.
    ASSERT_TRUE(user.GetBinaryValue(L"Software\\B", L"Blob", nullptr, 0, &size));
    EXPECT_EQ(size, 5u);
    // The size pointer may be null as well: the call succeeds but leaves a level-2 line.
    EXPECT_TRUE(user.GetBinaryValue(L"Software\\B", L"Blob", nullptr, 0, nullptr));
    EXPECT_LOGGED(2, "CCommonRegSettings::GetBinaryValue - null pnBytesRead parameter");

    // One byte too small for the five stored, so the read must fail instead of returning a part.
    std::uint8_t small[4] = {};
    EXPECT_FALSE(user.GetBinaryValue(L"Software\\B", L"Blob", small, sizeof small, &size));
    std::uint8_t buffer[8] = {};
    // Reset so that the 5 checked below comes from this call and not from the size query above.
    size = 0;
    ASSERT_TRUE(user.GetBinaryValue(L"Software\\B", L"Blob", buffer, sizeof buffer, &size));
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 5), std::vector<std::uint8_t>(data, data + 5));

    ASSERT_TRUE(user.SetDWORDValue(L"Software\\B", L"Number", 1));
    // A value of another type and a missing value fail even when only the size is asked for.
    EXPECT_FALSE(user.GetBinaryValue(L"Software\\B", L"Number", nullptr, 0, &size));
    EXPECT_FALSE(user.GetBinaryValue(L"Software\\B", L"None", nullptr, 0, &size));
}

TEST_F(Settings, WebFilterListsKeepTheirTypeAndComeFromTheMachineHive)
{
    // Entries of the wrong type are left out: the text "8080" is no port and the expand_sz entry
    // is no process name. They are skipped without a log line.
    m_hives.WriteKeyFile(true, kFilteredPorts, "\"a\"=dword:80\n\"b\"=dword:443\n\"c\"=sz:\"8080\"\n");
    m_hives.WriteKeyFile(true, kAllowedProcesses,
                         "\"1\"=sz:\"browser.exe\"\n\"2\"=expand_sz:\"%x%.exe\"\n\"3\"=sz:\"\xC3\xA9.exe\"\n");
    m_hives.WriteKeyFile(false, kFilteredPorts, "\"a\"=dword:21\n");
    // The flag given to the constructor has no effect on these two lists; the user hive's port 21
    // must not appear either way.
    for (bool machine : {false, true}) {
        const CStudentRegSettings student(machine);
        EXPECT_EQ(student.GetFilteredPorts(), (std::list<std::uint32_t>{80, 443}));
        EXPECT_EQ(student.GetAllowedProcesses(), (std::list<std::wstring>{L"browser.exe", L"\u00E9.exe"}));
    }
    EXPECT_TRUE(m_log.Lines().empty());
}

TEST_F(Settings, AnUnreadableWebFilterKeyIsAnEmptyListWithALine)
{
    std::filesystem::create_directories(m_hives.KeyFile(true, kFilteredPorts));  // a folder in place of the file
    EXPECT_TRUE(CStudentRegSettings(false).GetFilteredPorts().empty());
    // A missing key is silent, as the defaults test shows; a key that is there but cannot be read
    // leaves this level-3 line, so the two empty lists can be told apart.
    EXPECT_LOGGED(3, "CStudentRegSettings::GetFilteredPorts - failed RegQueryInfoKey");
}

TEST_F(Settings, AHandEditWithASyntaxErrorGivesTheDefaultNotAWrongValue)
{
    // Four damaged lines: a number with a stray letter, one name given twice, and a last line
    // without its line end. For the duplicate neither 30 nor 40 wins. The 6100 may be the start of
    // a longer number, so it is refused although it would be a valid port.
    m_hives.WriteKeyFile(true, kTeacherSettings,
                         "\"ConnectorPort\"=dword:61000x\n"
                         "\"DismissTime\"=dword:30\n"
                         "\"DismissTime\"=dword:40\n"
                         "\"ThumbnailPort\"=dword:6100");  // cut short
    const CTeacherRegSettings machine(true);
    EXPECT_EQ(machine.GetConnectorPort(), 60000);
    EXPECT_EQ(machine.GetDismissTime(), 180);
    EXPECT_EQ(machine.GetThumbnailPort(), 60002);
    const std::string file = m_hives.KeyFile(true, kTeacherSettings).string();
    // Line numbers start at 1, and both lines of the duplicate are reported, not just the second.
    for (int line : {1, 2, 3, 4})
        EXPECT_TRUE(m_log.ContainsPrefix(2, "registry - " + file + " line " + std::to_string(line) + ": ")) << line;
}

}  // namespace
