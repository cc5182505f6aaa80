/*
 * Starts and stops an application object against resource files made on the spot and checks what
 * branding, settings, logger and language module give it. The fixture points the program path and
 * the data folder into a temporary directory; a test writes its modules there, calls InitInstance,
 * and reads results through the app and the global resource functions. The program path,
 * environment, logger and current resource module are shared by the whole process. So files must
 * exist before the start, and TearDown has to reset what the next test would inherit.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include <gtest/gtest.h>
#include <QtGui/QPixmap>

#include "platform/ui/Resources.h"
#include "tests/mfcext/MfcextTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/ui/ResourceFiles.h"
#include "uikit/mfcext/CResourceOverride.h"

using orvel::test::MakeResourceFile;
using orvel::ui::ColorFromRef;
using orvel::ui::Rgb;

namespace {

// Colours have no order of their own; a set of them needs one.
struct ColorLess {
    // Orders by the packed value, so two colours with the same ToColorRef() count as one entry in
    // a ColorSet.
    bool operator()(orvel::ui::Color a, orvel::ui::Color b) const { return a.ToColorRef() < b.ToColorRef(); }
};
using ColorSet = std::set<orvel::ui::Color, ColorLess>;

class WinApp : public orvel::test::LoggedTest {
protected:
    void SetUp() override
    {
        // No file of this name is made; the path only supplies the folder and the base name from
        // which modules such as OrvelTeacherResEn.dll are found.
        orvel::ui::SetExecutablePathForTests((m_dir / "OrvelTeacher").string());
        setenv("XDG_DATA_HOME", (m_dir / "data").c_str(), 1);
    }
    void TearDown() override
    {
        // Done here as well as in ExitInstance, because a test that stops at a failed ASSERT never
        // reaches its own ExitInstance.
        orvel::ui::SetExecutablePathForTests("");
        orvel::log::GetOrvelLogger().Stop();
        orvel::ui::SetResourceHandle(nullptr);
    }
    void MakeBranding(const std::string& text, orvel::test::ResourceEntries more = {})
    {
        // Set last, so the text given here replaces a BRANDS/BRAND_INI entry already in `more`.
        more["BRANDS/BRAND_INI"] = text;
        MakeResourceFile(m_dir / "Branding.dll", more);
    }

    orvel::test::TempDir m_dir;
};

}  // namespace

TEST_F(WinApp, StartsWithBrandingSettingsLoggerAndLanguageModuleInThatOrder)
{
    // String 667 is in both modules and 666 only in the language module, so the look-ups below
    // tell precedence from fallback.
    MakeBranding("[colors]\nButtonBackNormal=1,2,3\n",
                 {{"STRING/667", "Branded name"}, {"ICON/293", orvel::test::SolidPng(48, 48, Qt::red)}});
    MakeResourceFile(m_dir / "OrvelTeacherResEn.dll", {{"STRING/666", "English"}, {"STRING/667", "Not branded"}});
    orvel::test::TestApp app;
    app.settings->language = L"Fr";  // no French module: English is taken

    ASSERT_TRUE(app.InitInstance());

    EXPECT_LOGGED(1, "COrvelWinApp::InitInstance - Branded attributes have been loaded");
    EXPECT_EQ(app.GetRegistryKey(), L"Korvan");
    // The INI spells this key ButtonBackNormal, so the look-up must ignore case. TileBack is not
    // in the INI and gives back the default passed in.
    EXPECT_EQ(app.GetBrandedColor(L"buttonbacknormal", orvel::ui::Color()), orvel::ui::Rgb(1, 2, 3));
    EXPECT_EQ(app.GetBrandedColor(L"TileBack", ColorFromRef(0x1A1A1A)), ColorFromRef(0x1A1A1A));
    EXPECT_TRUE(orvel::log::GetOrvelLogger().IsStarted());
    EXPECT_TRUE(std::filesystem::is_directory(m_dir / "data/Korvan/OrvelTeacher/Log"));
    EXPECT_EQ(orvel::ui::LoadResString(666), L"English");
    EXPECT_EQ(app.LoadBrandedString(667), L"Branded name");
    EXPECT_EQ(app.LoadBrandedString(666), L"English");
    // The stored icon is 48 by 48, so a result of 24 by 24 shows that it was scaled to the size
    // asked for.
    const auto icon = app.LoadBrandedIcon(293, 24, 24).toImage();
    ASSERT_EQ(icon.size(), QSize(24, 24));
    EXPECT_EQ(icon.pixelColor(12, 12), QColor(Qt::red));

    app.ExitInstance();
    EXPECT_FALSE(orvel::log::GetOrvelLogger().IsStarted());
}

// Settings that speak while the level is read, as a refused stored level does.
class SpeakingSettings : public orvel::test::TestSettings {
public:
    // Logs from inside the getter, so the message arrives while the level to log at is still being
    // found out.
    int GetLoggingLevel() const override
    {
        orvel::log::Write(orvel::log::Warning, "level setting refused; the default is used");
        return level;
    }
};

// What the settings log while the program reads its level reaches the log
// file, and the level read then is the one in force afterwards.
TEST_F(WinApp, WhatTheLevelsReadLogsReachesTheFileAndTheLevelReadHolds)
{
    orvel::test::TestApp app;
    auto settings = std::make_shared<SpeakingSettings>();
    // Level 3 keeps errors, marked <3>, and drops warnings, marked <2>. The getter's own message
    // is a warning too, so it can only be in the file if it was not filtered by the level it came
    // with.
    settings->level = 3;
    app.settings = settings;
    ASSERT_TRUE(app.InitInstance());
    orvel::log::Write(orvel::log::Warning, "warning below the level read");
    orvel::log::Write(orvel::log::Error, "error at the level read");
    app.ExitInstance();

    // Read after ExitInstance, when the logger has stopped. The files in the folder are joined, so
    // the test does not depend on their names.
    std::string file;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir / "data/Korvan/OrvelTeacher/Log")) {
        std::ifstream in(entry.path());
        file.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_NE(file.find("<2> level setting refused; the default is used"), std::string::npos) << file;
    EXPECT_EQ(file.find("warning below the level read"), std::string::npos) << file;
    EXPECT_NE(file.find("<3> error at the level read"), std::string::npos) << file;
}

TEST_F(WinApp, WithoutBrandingEveryValueComesFromTheProgram)
{
    orvel::test::TestApp app;
    ASSERT_TRUE(app.InitInstance());

    EXPECT_LOGGED(1, "COrvelWinApp::InitInstance - No branded attributes; use default");
    EXPECT_EQ(app.GetBrandedColor(L"ButtonBackNormal", ColorFromRef(0x3FA984)), ColorFromRef(0x3FA984));
    EXPECT_EQ(app.LoadBrandedString(100), L"Built-in string");
    EXPECT_TRUE(app.LoadBrandedIcon(293, 16, 16).isNull());
    // The nine built-in colours. Fifty random picks must stay inside this set; that each colour
    // turns up is not asked here.
    const ColorSet palette = {ColorFromRef(0xA94D74), ColorFromRef(0xC24675), ColorFromRef(0xB16300),
                              ColorFromRef(0xBCA300), ColorFromRef(0xC3B700), ColorFromRef(0x878303),
                              ColorFromRef(0x748501), ColorFromRef(0x94B200), ColorFromRef(0x058249)};
    for (int i = 0; i < 50; ++i)
        EXPECT_TRUE(palette.count(app.GetRandomColor()));
    app.ExitInstance();
}

TEST_F(WinApp, AProgramThatMakesNoSettingsCannotStart)
{
    orvel::test::TestApp app;
    app.settingsCreated = false;
    EXPECT_FALSE(app.InitInstance());
    EXPECT_FALSE(orvel::log::GetOrvelLogger().IsStarted());
}

TEST_F(WinApp, TheLoggerIsMandatory)
{
    // With both variables gone there is no base for the log folder, so the logger cannot start and
    // InitInstance must fail with it.
    unsetenv("XDG_DATA_HOME");
    // Copied before unsetenv, since the pointer from getenv need not stay valid after it.
    const std::string home = getenv("HOME") ? getenv("HOME") : "";
    unsetenv("HOME");
    orvel::test::TestApp app;
    EXPECT_FALSE(app.InitInstance());
    if (!home.empty())
        setenv("HOME", home.c_str(), 1);
}

TEST_F(WinApp, BrandingAndLanguageFilesAreReadFromTheProgramsFolderOnly)
{
    // The same files in the working folder, and a program path without a folder.
    MakeBranding("[colors]\nTileBack=9,9,9\n", {{"STRING/667", "Branded"}});
    MakeResourceFile(m_dir / "OrvelTeacherResEn.dll", {{"STRING/666", "English"}});
    // The working folder belongs to the whole process, so it is put back before the first check,
    // and the result of InitInstance waits in `started` until then.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(m_dir.Path());
    // With no folder in the path, the modules could only be found by way of the working folder,
    // which holds both. Neither may be taken.
    orvel::ui::SetExecutablePathForTests("OrvelTeacher");

    orvel::test::TestApp app;
    const bool started = app.InitInstance();
    std::filesystem::current_path(previous);

    EXPECT_TRUE(started);
    EXPECT_EQ(app.GetBrandedColor(L"TileBack", ColorFromRef(0x1A1A1A)), ColorFromRef(0x1A1A1A));
    EXPECT_EQ(app.LoadBrandedString(667), L"");
    EXPECT_EQ(orvel::ui::LoadResString(666), L"");
    app.ExitInstance();
}

TEST_F(WinApp, TheLanguageModuleIsNamedFromTheProgramPathWithoutItsExtension)
{
    struct Case {
        std::string program;
        std::string module;
    };
    // The dot in my.folder must not be taken for the start of an extension, or the name would be
    // cut to "my". In the second case .bin is the extension and is dropped, which leaves
    // bin/OrvelTeacherResFr.dll.
    for (const auto& c : std::vector<Case>{{"my.folder/OrvelTeacher", "my.folder/OrvelTeacherResFr.dll"},
                                           {"bin/OrvelTeacher.bin", "bin/OrvelTeacherResFr.dll"}}) {
        std::filesystem::create_directories((m_dir / c.module).parent_path());
        // The literal is split because a hex escape swallows every hex digit after it, and the "a"
        // of "ais" is one. The bytes C3 A7 are UTF-8 for U+00E7, expected below.
        MakeResourceFile(m_dir / c.module, {{"STRING/666", "Fran\xc3\xa7" "ais"}});
        orvel::ui::SetExecutablePathForTests((m_dir / c.program).string());
        orvel::test::TestApp app;
        app.settings->language = L"Fr";
        ASSERT_TRUE(app.InitInstance()) << c.program;
        EXPECT_EQ(orvel::ui::LoadResString(666), L"Fran\u00E7ais") << c.program;
        app.ExitInstance();
    }
}

TEST_F(WinApp, ALanguageCodeCannotNameAFileElsewhere)
{
    // Pasted into the file name as it is, the code ../x would give OrvelTeacherRes../x.dll. This
    // folder makes that path real, so a missed check would load "Elsewhere" and show up.
    std::filesystem::create_directories(m_dir / "OrvelTeacherRes..");
    MakeResourceFile(m_dir / "OrvelTeacherRes../x.dll", {{"STRING/666", "Elsewhere"}});
    MakeResourceFile(m_dir / "OrvelTeacherResEn.dll", {{"STRING/666", "English"}});
    orvel::test::TestApp app;
    app.settings->language = L"../x";
    ASSERT_TRUE(app.InitInstance());
    EXPECT_EQ(orvel::ui::LoadResString(666), L"English");
    app.ExitInstance();
}

TEST_F(WinApp, RandomColoursComeFromThePaletteEntriesTheCountAllows)
{
    struct Case {
        std::string integers;
        ColorSet expected;
    };
    const std::string colors = "[colors]\npalette00=1,0,0\npalette01=2,0,0\npalette05=5,0,0\n";
    // Positions 0, 1 and 5 come from the INI; the other six keep their built-in colours.
    const ColorSet allNine = {Rgb(1, 0, 0), Rgb(2, 0, 0), ColorFromRef(0xB16300),
                              ColorFromRef(0xBCA300), ColorFromRef(0xC3B700), Rgb(5, 0, 0),
                              ColorFromRef(0x748501), ColorFromRef(0x94B200), ColorFromRef(0x058249)};
    // A count of 2 allows the first two entries. A count of -1, none at all, or 50, which is more
    // than there are, allows all nine. With 0 or -7 nothing is left to pick, and the answer is
    // kInvalidColor.
    for (const auto& c : std::vector<Case>{{"PaletteColorsCount=2", {Rgb(1, 0, 0), Rgb(2, 0, 0)}},
                                           {"PaletteColorsCount=-1", allNine},
                                           {"", allNine},
                                           {"PaletteColorsCount=50", allNine},
                                           {"PaletteColorsCount=0", {orvel::ui::kInvalidColor}},
                                           {"PaletteColorsCount=-7", {orvel::ui::kInvalidColor}}}) {
        MakeBranding(colors + "[integers]\n" + c.integers + "\n");
        orvel::test::TestApp app;
        ASSERT_TRUE(app.LoadBrandedAttributes(L"Branding.dll", L"BRAND_INI", L"BRANDS"));
        ColorSet seen;
        // The sets must be equal, so each allowed colour has to turn up. If nine colours are
        // equally likely, one given colour is missed in 400 picks with a chance of (8/9)^400,
        // below 1e-20.
        for (int i = 0; i < 400; ++i)
            seen.insert(app.GetRandomColor());
        EXPECT_EQ(seen, c.expected) << c.integers;
    }
}

TEST_F(WinApp, AResourceOverrideSwitchesTheResourceModuleForItsScope)
{
    // The program has a string 100 of its own, so the text tells which module is in force.
    MakeResourceFile(m_dir / "Tiles.dll", {{"STRING/100", "From the tiles module"}});
    auto module = orvel::ui::LoadResourceModule((m_dir / "Tiles.dll").string());
    ASSERT_NE(module, nullptr);
    {
        // The block ends the guard before the module is freed; freed earlier, the module would
        // still be the one look-ups go to.
        CResourceOverride guard(module);
        EXPECT_EQ(guard.GetResourceHandle(), module);
        EXPECT_EQ(orvel::ui::LoadResString(100), L"From the tiles module");
    }
    EXPECT_EQ(orvel::ui::LoadResString(100), L"Built-in string");
    orvel::ui::FreeResourceModule(module);
}
