/*
 * Checks the smaller services of the window layer one by one: DPI scaling, text conversion, links,
 * message boxes and resource modules. Links and message boxes are watched through hooks that a
 * test sets and clears again, since a hook left behind would act on later tests. The resource
 * tests write module files to a temporary folder, load them, look entries up and free the module
 * last.
 */
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>
#include <QtCore/QTimer>

#include "platform/ui/Dpi.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/QtText.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Services.h"
#include "tests/support/TempDir.h"
#include "tests/ui/ResourceFiles.h"

using namespace orvel::ui;

TEST(Dpi, ScaleRoundsHalfUpInSinglePrecision)
{
    struct Case {
        int value;
        float dpi;
        int expected;
    };
    for (const auto& c : std::vector<Case>{{16, 96, 16}, {16, 144, 24}, {2, 120, 3}, {1, 120, 1}, {3, 120, 4},
                                           {-16, 144, -24}, {-2, 120, -2}, {0, 192, 0}, {100, 97, 101}}) {
        EXPECT_EQ(Scale(c.value, c.dpi), c.expected) << c.value << " at " << c.dpi;
    }
}

// A fraction above a bound already belongs to the next band, so 96.5 must not be cut to 96 before
// it is compared.
TEST(Dpi, BandsCloseAtTheirUpperBound)
{
    EXPECT_EQ(BandOf(96), DpiBand::Dpi96);
    EXPECT_EQ(BandOf(96.5f), DpiBand::Dpi120);
    EXPECT_EQ(BandOf(120), DpiBand::Dpi120);
    EXPECT_EQ(BandOf(121), DpiBand::Dpi144);
    EXPECT_EQ(BandOf(144), DpiBand::Dpi144);
    EXPECT_EQ(BandOf(145), DpiBand::DpiAbove144);
}

TEST(Text, QtStringsKeepEveryUtf16UnitBothWays)
{
    // The second character needs two UTF-16 units, so four wide characters become 1 + 2 + 1 + 1 =
    // 5. The lone surrogate 0xD800 must also come back as it was, not as a replacement character.
    // This counts on a wchar_t of 32 bits.
    const std::wstring text = {L'A', wchar_t(0x1F600), wchar_t(0xD800), L'z'};
    const auto q = ToQString(text);
    EXPECT_EQ(q.size(), 5);
    EXPECT_EQ(FromQString(q), text);
}

TEST(Links, OnlyHttpAndHttpsAddressesReachTheOpener)
{
    std::vector<std::string> opened;
    // Takes the place of the real opener, so no browser starts. It answers true, so a refused
    // address shows as a false result with nothing recorded.
    SetUrlOpenerForTests([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    struct Case {
        const wchar_t* address;
        bool opens;
    };
    // The scheme is matched whatever its case, but it is not enough alone: an http address without
    // a host is refused, and so is a host without a scheme.
    for (const auto& c : std::vector<Case>{{L"https://example.com/a?b=c", true},
                                           {L"HTTP://example.com", true},
                                           {L"file:///etc/passwd", false},
                                           {L"javascript:alert(1)", false},
                                           {L"mailto:someone@example.com", false},
                                           {L"ftp://example.com/x", false},
                                           {L"smb://server/share", false},
                                           {L"example.com", false},
                                           {L"http:///no-host", false},
                                           {L"", false}}) {
        opened.clear();
        EXPECT_EQ(OpenUrl(c.address), c.opens) << ToQString(c.address).toStdString();
        EXPECT_EQ(opened.size(), c.opens ? 1u : 0u);
    }
    // The hook holds a reference to opened and must be gone before that vector is.
    SetUrlOpenerForTests(nullptr);
}

TEST(MessageBoxes, ATextIsShownAsWrittenNeverAsMarkup)
{
    QString shown;
    // Starts as the format that must not be found, so the last check fails unless the callback has
    // run.
    Qt::TextFormat format = Qt::RichText;
    // ShowMessageBox does not return until the box is closed, so the look at the box is queued
    // beforehand and runs in the box's own event loop. Calling done there ends that loop and lets
    // the test go on.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        shown = box->text();
        format = box->textFormat();
        box->done(QMessageBox::Cancel);
    });
    EXPECT_EQ(ShowMessageBox(MessageBoxRequest{0, L"Remove <b>Ann</b>?", L"Orvel", kMbOkCancel}), kIdCancel);
    EXPECT_EQ(shown, QStringLiteral("Remove <b>Ann</b>?"));
    EXPECT_EQ(format, Qt::PlainText);
}

TEST(MessageBoxes, AScriptedBoxAnswersWithoutShowing)
{
    std::vector<MessageBoxRequest> asked;
    // While a script is set its answer is returned as it is, even kIdNo for the second box, whose
    // flags name no such button.
    SetMessageBoxScript([&](const MessageBoxRequest& request) {
        asked.push_back(request);
        return kIdNo;
    });
    EXPECT_EQ(ShowMessageBox(MessageBoxRequest{0, L"Delete?", L"Orvel", kMbYesNo | kMbIconQuestion}), kIdNo);
    // By id: the string comes from the program's own resources.
    EXPECT_EQ(ShowMessageBox(100, kMbIconError), kIdNo);
    SetMessageBoxScript(nullptr);

    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].text, L"Delete?");
    EXPECT_EQ(asked[0].flags, kMbYesNo | kMbIconQuestion);
    EXPECT_EQ(asked[1].text, L"Built-in string");
    EXPECT_EQ(asked[1].flags, kMbIconError);
}

class Resources : public orvel::test::TempDirTest {};

TEST_F(Resources, ModulesAreLoadedFromAbsolutePathsOfResourceFilesOnly)
{
    const auto file = m_dir / "Module.dll";
    orvel::test::MakeResourceFile(file, {{"STRING/1", "one"}});
    std::ofstream(m_dir / "Garbage.dll") << "not a resource file";

    // Each call fails for a different reason: a relative name, a file that does not exist, a file
    // with other content, and a folder.
    EXPECT_EQ(LoadResourceModule("Module.dll"), nullptr);
    EXPECT_EQ(LoadResourceModule((m_dir / "Missing.dll").string()), nullptr);
    EXPECT_EQ(LoadResourceModule((m_dir / "Garbage.dll").string()), nullptr);
    EXPECT_EQ(LoadResourceModule(m_dir.Str()), nullptr);
    auto module = LoadResourceModule(file.string());
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(ModuleFileName(module), file.string());
    FreeResourceModule(module);
}

TEST_F(Resources, EntriesAreFoundByTypeAndNameWithTheirExactBytes)
{
    const auto file = m_dir / "Module.dll";
    // The length is given because the value holds a zero byte, where a plain C string would end.
    const std::string bytes("A\0B\xff", 4);
    orvel::test::MakeResourceFile(file, {{"BRANDS/BRAND_INI", bytes}, {"STRING/7", "seven"}});
    auto module = LoadResourceModule(file.string());
    ASSERT_NE(module, nullptr);

    std::vector<std::uint8_t> found;
    EXPECT_EQ(FindResource(module, L"BRANDS", L"BRAND_INI", found), 0);
    EXPECT_EQ(std::string(found.begin(), found.end()), bytes);
    // A known type without the name and an unknown type give different errors. A failed search
    // also empties the vector, so the bytes found before cannot be taken for a result.
    EXPECT_EQ(FindResource(module, L"BRANDS", L"OTHER", found), kErrorResourceNameNotFound);
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(FindResource(module, L"RTF", L"1", found), kErrorResourceTypeNotFound);

    std::wstring text;
    EXPECT_TRUE(LoadModuleString(module, 7, text));
    EXPECT_EQ(text, L"seven");
    EXPECT_FALSE(LoadModuleString(module, 8, text));
    FreeResourceModule(module);
}

TEST_F(Resources, StringsComeFromTheResourceHandleThenFromTheProgram)
{
    const auto file = m_dir / "Language.dll";
    orvel::test::MakeResourceFile(file, {{"STRING/101", "Chaîne"}});
    auto module = LoadResourceModule(file.string());
    ASSERT_NE(module, nullptr);

    // String 101 is in the module, 100 only in the program, and 102 in neither, which gives an
    // empty text.
    SetResourceHandle(module);
    EXPECT_EQ(LoadResString(101), L"Cha\u00EEne");
    EXPECT_EQ(LoadResString(100), L"Built-in string");
    EXPECT_EQ(LoadResString(102), L"");
    // Cleared before the module is freed, so that no lookup goes through a freed module.
    SetResourceHandle(nullptr);
    EXPECT_EQ(LoadResString(101), L"");
    FreeResourceModule(module);
}
