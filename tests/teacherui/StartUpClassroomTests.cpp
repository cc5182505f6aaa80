// Which classroom the main window opens at start-up and starts: a default
// whose file and backup are damaged is named by its file and left as it is,
// a default stored in other letter case opens under the classroom's own id,
// a classroom asked for in other letter case opens under its own id too, and
// the class button starts nothing while no saved classroom is open.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "system/settings/TeacherRegSettings.h"
#include "teacher/ui/CClassroomManagerDlg.h"
#include "teacher/ui/UiText.h"
#include "tests/teacherui/MainFrameTestSupport.h"
#include "uikit/controls/ControlMessages.h"

namespace orvel::test {
namespace {

std::string Bytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class StartUpClassroom : public MainFrameTest {
protected:
    std::filesystem::path Folder() const { return m_dir.Path() / "FrameClassrooms"; }
    std::filesystem::path FileOf(const std::wstring& id) const { return Folder() / (CStringToString(id) + ".xml"); }
    // The classrooms as the next start of the program finds them.
    void Restart()
    {
        m_frameManager->Stop();
        m_frameManager = std::make_shared<FrameTestManager>();
        ASSERT_TRUE(m_frameManager->Init(Folder().wstring(), m_app.settings));
        m_app.manager = m_frameManager;
    }
    std::wstring Saved(const std::wstring& name, bool makeDefault)
    {
        const auto id = StringToCString(m_frameManager->CreateClassroom(name, L"", makeDefault, false));
        EXPECT_FALSE(id.empty());
        return id;
    }
};

TEST_F(StartUpClassroom, ADefaultWhoseFileAndBackupAreDamagedIsNamedByItsFileAndLeftAsItIs)
{
    const auto alpha = Saved(L"Alpha", true);
    const auto beta = Saved(L"Beta", false);
    ASSERT_TRUE(m_frameManager->UpdateClassroom(alpha));  // the save keeps a backup
    const auto file = FileOf(alpha);
    const auto backup = std::filesystem::path(file.string() + ".bak");
    ASSERT_TRUE(std::filesystem::exists(backup));
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "<classroom><id>" << CStringToString(alpha);
    std::ofstream(backup, std::ios::binary | std::ios::trunc) << "\x01\x02 not a classroom";
    const std::string fileBytes = Bytes(file), backupBytes = Bytes(backup);
    Restart();

    auto& frame = MakeFrame();
    ASSERT_TRUE(ui::StartSingleDocument(m_document, {}));
    EXPECT_EQ(m_document.GetClassroomId(), L"");
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, teacher::FormatInserts(ui::LoadResString(42120), {file.wstring()}));
    EXPECT_TRUE(frame.IsBackstageOpen());

    // The class button starts nothing: no classroom is open.
    frame.ToggleClassroom();
    EXPECT_TRUE(m_frameManager->calls.empty());
    EXPECT_EQ(Bytes(file), fileBytes);
    EXPECT_EQ(Bytes(backup), backupBytes);

    // Back opens the first classroom there is; the damaged files stay as they were.
    ASSERT_TRUE(ui::Send(frame.ClassroomManager().GetWindowId(), controls::kWmCommand, CClassroomManagerDlg::ID_BACK, 0));
    EXPECT_EQ(m_document.GetClassroomId(), beta);
    EXPECT_NE(frame.windowTitle().toStdWString().find(L" - Beta"), std::wstring::npos);
    EXPECT_EQ(Bytes(file), fileBytes);
    EXPECT_EQ(Bytes(backup), backupBytes);
    EXPECT_EQ(CTeacherRegSettings(false).GetDefaultClassroom(), alpha) << "the default stays for the file to be mended";
}

TEST_F(StartUpClassroom, WithoutAnyOtherClassroomTheDamagedDefaultIsStillNamedByItsFile)
{
    const auto alpha = Saved(L"Alpha", true);
    std::ofstream(FileOf(alpha), std::ios::binary | std::ios::trunc) << "cut";
    Restart();
    auto& frame = MakeFrame();
    ASSERT_TRUE(ui::StartSingleDocument(m_document, {}));
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, teacher::FormatInserts(ui::LoadResString(42120), {FileOf(alpha).wstring()}));
    EXPECT_TRUE(frame.IsBackstageOpen());
}

TEST_F(StartUpClassroom, ADefaultStoredInOtherLetterCaseOpensTheClassroomUnderItsOwnId)
{
    Saved(L"Alpha", false);
    const auto beta = Saved(L"Beta", true);
    std::wstring lower = beta;
    for (auto& c : lower)
        c = wchar_t(std::towlower(wint_t(c)));
    ASSERT_NE(lower, beta);
    CTeacherRegSettings(false).SetDefaultClassroom(lower.c_str());

    auto& frame = MakeFrame();
    ASSERT_TRUE(ui::StartSingleDocument(m_document, {}));
    EXPECT_EQ(m_document.GetClassroomId(), beta);
    EXPECT_NE(frame.windowTitle().toStdWString().find(L" - Beta"), std::wstring::npos);
    EXPECT_TRUE(m_boxes.empty());
    frame.ToggleClassroom();
    ASSERT_FALSE(m_frameManager->calls.empty());
    EXPECT_EQ(m_frameManager->calls[0], L"start " + beta);
}

TEST_F(StartUpClassroom, AClassroomAskedForInOtherLetterCaseOpensUnderItsOwnId)
{
    const auto alpha = Saved(L"Alpha", true);
    const auto beta = Saved(L"Beta", false);
    auto& frame = MakeFrame();
    ASSERT_TRUE(ui::StartSingleDocument(m_document, {}));
    ASSERT_EQ(m_document.GetClassroomId(), alpha);
    std::wstring lower = beta;
    for (auto& c : lower)
        c = wchar_t(std::towlower(wint_t(c)));
    ASSERT_NE(lower, beta);
    ASSERT_TRUE(m_document.OpenClassroom(lower));
    EXPECT_EQ(m_document.GetClassroomId(), beta);
    EXPECT_NE(frame.windowTitle().toStdWString().find(L" - Beta"), std::wstring::npos);
}

TEST_F(StartUpClassroom, TheClassButtonStartsNothingWhileNoSavedClassroomIsOpen)
{
    auto& frame = MakeFrame();
    Saved(L"Alpha", false);
    for (int state : {int(eStopped), int(eStarted)}) {
        SCOPED_TRACE(state);
        m_document.SetClassroomId(L"0F0F0F0F-0000-0000-0000-000000000000");  // saved nowhere: no name in the title
        m_document.m_nClassroomState = state;
        m_frameManager->calls.clear();
        frame.ToggleClassroom();
        EXPECT_TRUE(m_frameManager->calls.empty());
    }
}

}  // namespace
}  // namespace orvel::test
