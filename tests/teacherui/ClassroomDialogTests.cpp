/*
 * Drives the classroom panel on top of a host window. Tests load a CClassroomDialogData into the
 * panel, click OK, and then look at three places: the message boxes recorded in m_boxes, the
 * messages the host received in m_host.sent, and the data read back from the panel. The boxes and
 * host messages pile up during a test, so the counts are running totals unless a test clears them.
 * Answers to questions have to be put in m_answers before the click that raises the question. The
 * last two tests check the panel's geometry and colours at two DPI values.
 */
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include "teacher/ui/CClassroomDialog.h"
#include "teacher/ui/CClassroomDialogData.h"
#include "tests/teacherui/TeacherUiTestSupport.h"

namespace {

using namespace orvel::test;

// The entry expected in m_host.sent after an accepted OK: the hidden message together with the
// value 1.
constexpr std::pair<unsigned, std::uintptr_t> kClosedByOk{WM_ORVEL_PANEL_HIDDEN, 1};

class ClassroomDialog : public TeacherUiTest {
protected:
    void SetUp() override
    {
        TeacherUiTest::SetUp();
        // The size comes before the panel is positioned, because the panel is placed against the
        // host's right and bottom edges.
        m_host.resize(1200, 900);
        ASSERT_TRUE(m_panel.Create(&m_host));
        m_panel.UpdatePosition();
        m_host.show();
        // Qt gives keyboard focus only inside the active window, so the hasFocus checks below
        // would fail without this.
        QApplication::setActiveWindow(&m_host);
    }

    // Opens the panel with the data, types nothing, presses the OK button.
    void Open(bool isNew, const std::wstring& id, const std::wstring& name, bool isDefault = false)
    {
        ASSERT_TRUE(m_panel.SetDataToDialog(
            std::make_shared<CClassroomDialogData>(isNew, id, name, L"Room 12", false, isDefault)));
        m_panel.Show();
    }
    void PressOk() { m_panel.OkButton().click(); }
    std::shared_ptr<CClassroomDialogData> Data()
    {
        // The cast gives null when the panel returns nothing or data of another type.
        return std::dynamic_pointer_cast<CClassroomDialogData>(m_panel.GetDataFromDialog());
    }

    // Declared before the panel so that it is destroyed after it, since the panel is created on
    // this window.
    HostWindow m_host;
    CClassroomDialog m_panel;
};

TEST_F(ClassroomDialog, TheNameIsTrimmedAndWrittenBackAndAnEmptyNameIsRefused)
{
    // Blanks and a tab trim down to nothing, so this counts as an empty name although the edit was
    // not empty.
    Open(true, L"", L"   \t ");
    PressOk();
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, orvel::ui::LoadResString(132));
    EXPECT_EQ(m_boxes[0].flags, orvel::ui::kMbIconError);
    EXPECT_EQ(m_panel.NameEdit().text(), "") << "the trimmed text stays in the edit";
    EXPECT_TRUE(m_panel.isVisible());
    EXPECT_TRUE(m_panel.NameEdit().hasFocus());
    EXPECT_TRUE(m_host.sent.empty());

    m_panel.NameEdit().setText("  Year 7 Biology  ");
    PressOk();
    // Still the one box from the refused attempt: the second OK raised none.
    EXPECT_EQ(m_boxes.size(), 1u);
    EXPECT_FALSE(m_panel.isVisible());
    ASSERT_EQ(m_host.sent.size(), 1u);
    EXPECT_EQ(m_host.sent[0], kClosedByOk);
    EXPECT_EQ(m_panel.NameEdit().text(), "Year 7 Biology");
    EXPECT_EQ(Data()->GetName(), L"Year 7 Biology");
}

TEST_F(ClassroomDialog, AnotherClassroomsNameInOtherLetterCaseIsRefusedButAClassroomKeepsItsOwn)
{
    // NewClassroom returns the id, which the edit cases pass in so that a classroom is not
    // compared with itself.
    const auto physics = NewClassroom(L"Physics");
    const auto chemistry = NewClassroom(L"Chemistry");
    // The first case needs both rules at once: "pHYSICS " equals the saved "Physics" only after
    // trimming and without regard to case. The third and fourth differ from the fifth only in
    // whose id comes with the name.
    struct Case {
        const char* what;
        bool isNew;
        std::wstring id, name;
        bool accepted;
    } cases[] = {
        {"a new classroom with a saved name", true, L"", L"pHYSICS ", false},
        {"a new classroom with a name of its own", true, L"", L"Physics 2", true},
        {"the edited classroom unchanged", false, physics, L"Physics", true},
        {"the edited classroom in other letter case", false, physics, L"PHYSICS", true},
        {"another classroom renamed to a saved name", false, chemistry, L"physics", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both records are emptied for each case, so the counts below belong to this case alone. A
        // refused case leaves the panel open, and the next Open simply loads over it.
        m_boxes.clear();
        m_host.sent.clear();
        Open(c.isNew, c.id, c.name);
        PressOk();
        EXPECT_EQ(m_panel.isVisible(), !c.accepted);
        EXPECT_EQ(m_host.sent.size(), c.accepted ? 1u : 0u);
        if (c.accepted) {
            EXPECT_TRUE(m_boxes.empty());
        } else {
            ASSERT_EQ(m_boxes.size(), 1u);
            EXPECT_EQ(m_boxes[0].text, orvel::ui::LoadResString(133));
            // The refused name is selected whole, so that typing replaces it.
            EXPECT_EQ(m_panel.NameEdit().selectedText(), m_panel.NameEdit().text());
        }
    }
}

TEST_F(ClassroomDialog, TheNameTakesTwoHundredCharactersAtMost)
{
    Open(true, L"", L"");
    m_panel.NameEdit().setFocus();
    // 201 keystrokes leave 200 characters: the last one is dropped by the edit itself, and OK then
    // has nothing to refuse.
    QTest::keyClicks(&m_panel.NameEdit(), QString(201, QChar('a')));
    EXPECT_EQ(m_panel.NameEdit().text(), QString(200, QChar('a')));
    PressOk();
    EXPECT_EQ(Data()->GetName(), std::wstring(200, L'a'));
}

TEST_F(ClassroomDialog, MakingItTheDefaultWhileAnotherIsAsksWithThatClassroomsName)
{
    const auto physics = NewClassroom(L"Physics", true);
    const auto chemistry = NewClassroom(L"Chemistry");

    // No: the panel stays open with the focus on the box.
    m_answers = {orvel::ui::kIdNo};
    // The last argument sets the default box for Chemistry while Physics holds the default, which
    // is what triggers the question.
    Open(false, chemistry, L"Chemistry", true);
    PressOk();
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, L"\"Physics\" is the default classroom. Make this classroom the default instead?");
    EXPECT_EQ(m_boxes[0].flags, orvel::ui::kMbYesNo | orvel::ui::kMbIconQuestion);
    EXPECT_TRUE(m_panel.isVisible());
    EXPECT_TRUE(m_panel.DefaultCheck().hasFocus());
    EXPECT_TRUE(m_host.sent.empty());

    // Yes: the panel closes with the box still set.
    m_answers = {orvel::ui::kIdYes};
    PressOk();
    // The second box shows that the earlier No was not remembered: the question comes with every
    // OK.
    EXPECT_EQ(m_boxes.size(), 2u);
    EXPECT_FALSE(m_panel.isVisible());
    ASSERT_EQ(m_host.sent.size(), 1u);
    EXPECT_TRUE(Data()->m_bDefault);

    // No question for the default classroom itself, nor with the box cleared.
    m_host.sent.clear();
    Open(false, physics, L"Physics", true);
    PressOk();
    Open(true, L"", L"Art", false);
    PressOk();
    EXPECT_EQ(m_boxes.size(), 2u);
    // One message for each of the two closes since the record was cleared.
    EXPECT_EQ(m_host.sent.size(), 2u);
}

TEST_F(ClassroomDialog, WithoutAClassroomManagerNothingIsAccepted)
{
    // Validation needs the manager to compare names, so even a good name is refused and the reason
    // goes to the log.
    m_app.manager.reset();
    Open(true, L"", L"History");
    PressOk();
    EXPECT_LOGGED(3, "CClassroomDialog::ValidateDialogData - invalid spClassroomManager");
    EXPECT_TRUE(m_panel.isVisible());
    EXPECT_TRUE(m_host.sent.empty());
}

// A creation that failed opens the panel again with what was typed: what
// the panel returned goes back in unchanged and is checked afresh.
TEST_F(ClassroomDialog, WhatThePanelReturnsOpensItAgainAsTypedAndIsCheckedAgain)
{
    NewClassroom(L"Physics", true);
    Open(true, L"", L"");
    m_panel.NameEdit().setText(" Drama ");
    m_panel.DescriptionEdit().setPlainText("Hall B\nFridays");
    m_panel.DefaultCheck().setChecked(true);
    // Physics is the default and the box is set, so this OK raises the question.
    m_answers = {orvel::ui::kIdYes};
    PressOk();
    ASSERT_EQ(m_host.sent.size(), 1u);
    const auto typed = Data();
    ASSERT_TRUE(typed);
    EXPECT_TRUE(typed->IsNewData());
    EXPECT_EQ(typed->GetId(), L"");
    EXPECT_EQ(typed->GetName(), L"Drama");
    EXPECT_EQ(typed->GetDescription(), L"Hall B\nFridays");
    EXPECT_TRUE(typed->m_bDefault);
    EXPECT_FALSE(typed->m_bOpenEnrollment);

    // The fields are changed first, so that the values checked below can only have come from the
    // data.
    m_panel.NameEdit().clear();
    m_panel.DefaultCheck().setChecked(false);
    ASSERT_TRUE(m_panel.SetDataToDialog(typed));
    m_panel.Show();
    EXPECT_EQ(m_panel.NameEdit().text(), "Drama");
    EXPECT_EQ(m_panel.DescriptionEdit().toPlainText(), "Hall B\nFridays");
    EXPECT_TRUE(m_panel.DefaultCheck().isChecked());

    // The default question is asked again, and a name saved meanwhile is refused.
    NewClassroom(L"DRAMA");
    m_answers = {orvel::ui::kIdYes};
    PressOk();
    // One box from the first OK and one from this one. The second is the name refusal, so the name
    // is checked before the default question is reached.
    ASSERT_EQ(m_boxes.size(), 2u);
    EXPECT_EQ(m_boxes[1].text, orvel::ui::LoadResString(133));
    EXPECT_TRUE(m_panel.isVisible());

    EXPECT_FALSE(m_panel.SetDataToDialog(nullptr));
    EXPECT_LOGGED(3, "CClassroomDialog::SetDataToDialog - invalid spData");
}

TEST_F(ClassroomDialog, OpenEnrolmentIsHiddenAndDisabledButTravelsWithTheData)
{
    // isHidden is asked rather than isVisible because the panel is not shown yet, and a child of a
    // hidden window is never visible.
    EXPECT_TRUE(m_panel.OpenEnrollmentCheck().isHidden());
    EXPECT_FALSE(m_panel.OpenEnrollmentCheck().isEnabled());
    ASSERT_TRUE(
        m_panel.SetDataToDialog(std::make_shared<CClassroomDialogData>(false, L"ID-1", L"Art", L"", true, false)));
    // Read back without showing the panel or clicking OK.
    const auto data = Data();
    EXPECT_TRUE(data->m_bOpenEnrollment);
    EXPECT_FALSE(data->IsNewData());
    EXPECT_EQ(data->GetId(), L"ID-1");
}

TEST_F(ClassroomDialog, ThePanelSitsAtTheRightEdgeBelowTheCaptionAtEveryDpi)
{
    // The host keeps its 1200 x 900 pixels while the panel scales. At 144 DPI the factor is 1.5:
    // width 370 becomes 555, the top 80 becomes 120, and the height left is 900 - 120 = 780.
    struct Case {
        unsigned dpi;
        QRect expected;
    } cases[] = {{96, QRect(1200 - 370, 80, 370, 820)}, {144, QRect(1200 - 555, 120, 555, 780)}};
    for (const Case& c : cases) {
        SendDpi(m_panel, c.dpi);
        m_panel.UpdatePosition();
        EXPECT_EQ(m_panel.geometry(), c.expected) << c.dpi;
    }
}

TEST_F(ClassroomDialog, PicturesAt96And144Dpi)
{
    NewClassroom(L"Physics", true);
    for (const unsigned dpi : {96u, 144u}) {
        SendDpi(m_panel, dpi);
        m_panel.UpdatePosition();
        // The default box is set although Physics is the default; no question comes up because OK
        // is not clicked.
        Open(false, L"X", L"Year 9 Chemistry", true);
        m_panel.DescriptionEdit().setPlainText("Lab 2, Tuesdays and Thursdays");
        const QImage image = Render(m_panel);
        SavePicture(m_panel, "classroom-panel-" + std::to_string(dpi));
        // The panel's background and its green Save button.
        EXPECT_EQ(image.pixelColor(5, image.height() / 2), QColor(0xF7, 0xF7, 0xF7));
        const QRect save = m_panel.OkButton().geometry();
        // Three pixels in from the left edge the sample meets the button's fill and not its
        // centred text.
        EXPECT_EQ(image.pixelColor(save.left() + 3, save.center().y()), QColor(0x84, 0xA9, 0x3F));
    }
}

}  // namespace
