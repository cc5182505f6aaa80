/*
 * Drives two small modeless dialogs, one that sends a typed link to the class and one that shows
 * the class code, and ends with a round trip through the desktop clipboard. The fixtures show a
 * host frame first and create the dialogs as its owned windows, so the tests can show, hide and
 * close the same window repeatedly. Input goes in as Qt key presses and clicks; results are read
 * from the widgets, the manager's list of pushed links, the log and a clipboard that counts its
 * writes. DPI arrives either from a scripted screen set before a dialog is made or as a change
 * sent to a living one.
 */
#include <cmath>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include "teacher/ui/CPushALinkDlg.h"
#include "teacher/ui/CShowClassCodeDlg.h"
#include "platform/ui/QtText.h"
#include "teacher/ui/UiText.h"
#include "tests/teacherui/TeacherUiTestSupport.h"

namespace {

using namespace orvel::test;

// SetUp leaves the dialog created but hidden, so each test decides when it is first shown.
class PushALink : public TeacherUiTest {
protected:
    void SetUp() override
    {
        TeacherUiTest::SetUp();
        m_frame.resize(800, 600);
        m_frame.show();
        ASSERT_TRUE(m_dialog.CreateModeless());
        EXPECT_FALSE(m_dialog.isVisible());
        EXPECT_TRUE(m_dialog.isWindow()) << "a window of its own, owned by the frame";
        EXPECT_EQ(m_dialog.parentWidget(), &m_frame);
    }
    // The keys add to whatever the field holds, so the result equals `text` only when the field
    // was empty. An empty string sends no key at all.
    void Type(const QString& text)
    {
        m_dialog.LinkEdit().setFocus();
        QTest::keyClicks(&m_dialog.LinkEdit(), text);
    }

    // Members are destroyed in reverse order, so the frame has to stand before the dialog:
    // destroyed first, it would try to delete its child, which is a member and not on the heap.
    HostWindow m_frame;
    CPushALinkDlg m_dialog{&m_frame};
};

TEST_F(PushALink, OpensEmptyWithItsCueEveryTime)
{
    m_dialog.show();
    EXPECT_EQ(m_dialog.LinkEdit().text(), "");
    EXPECT_EQ(m_dialog.LinkEdit().placeholderText(), orvel::teacher::LoadText(196));
    Type("https://example.org");
    m_dialog.hide();
    EXPECT_EQ(m_dialog.LinkEdit().text(), "");
    // Put in while the dialog is hidden, after hiding has already cleared the field, so only the
    // clearing on show can remove it.
    m_dialog.LinkEdit().setText("left over");
    m_dialog.show();
    EXPECT_EQ(m_dialog.LinkEdit().text(), "");
}

TEST_F(PushALink, SendAndEnterPushTheAddressAsTypedAndHide)
{
    struct Case {
        const char* what;
        QString typed;
        bool enter;
    } cases[] = {
        {"send", "https://example.org/a b?c=1", false},
        {"enter", "  www.example.org ", true},
        {"empty", "", false},
    };
    // The text goes out untouched: the spaces around the second address stay, and an empty field
    // still pushes one empty string.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_manager->pushed.clear();
        m_dialog.show();
        QApplication::setActiveWindow(&m_dialog);
        Type(c.typed);
        if (c.enter)
            QTest::keyClick(&m_dialog.LinkEdit(), Qt::Key_Return);
        else
            m_dialog.SendButton().click();
        // Exactly one push for each case, so an Enter handled twice would fail here; it also
        // guards the index below.
        ASSERT_EQ(m_manager->pushed.size(), 1u);
        EXPECT_EQ(m_manager->pushed[0], orvel::ui::FromQString(c.typed));
        EXPECT_FALSE(m_dialog.isVisible());
    }
}

TEST_F(PushALink, CancelAndTheCloseBoxSendNothing)
{
    m_dialog.show();
    Type("https://example.org");
    m_dialog.CancelButton().click();
    EXPECT_FALSE(m_dialog.isVisible());
    m_dialog.show();
    Type("https://example.org");
    m_dialog.close();
    EXPECT_FALSE(m_dialog.isVisible());
    EXPECT_TRUE(m_manager->pushed.empty());
}

TEST_F(PushALink, WithoutAClassroomManagerItSaysSoAndStaysOpen)
{
    // Without a manager the click must not hide the dialog. Hiding clears the field, so the typed
    // address still being there shows that it was not hidden in between either.
    m_app.manager.reset();
    m_dialog.show();
    Type("https://example.org");
    m_dialog.SendButton().click();
    EXPECT_LOGGED(3, "CPushALinkDlg::OnBnClickedSend - failed to create teacher classroom manager");
    EXPECT_TRUE(m_dialog.isVisible());
    EXPECT_EQ(m_dialog.LinkEdit().text(), "https://example.org");
}

TEST_F(PushALink, PicturesAt96And144Dpi)
{
    for (const unsigned dpi : {96u, 144u}) {
        SendDpi(m_dialog, dpi);
        m_dialog.show();
        Type("https://example.org/lesson");
        const QImage image = Render(m_dialog);
        SavePicture(m_dialog, "push-a-link-" + std::to_string(dpi));
        // 420 at 96 dpi, and 630 at 144.
        EXPECT_EQ(m_dialog.width(), orvel::ui::Scale(420, float(dpi)));
        const QRect send = m_dialog.SendButton().geometry();
        EXPECT_EQ(image.pixelColor(send.left() + 3, send.top() + 3), QColor(0x84, 0xA9, 0x3F));
        // Hiding empties the field, so the second pass types into a clean one.
        m_dialog.hide();
    }
}

class ClassCode : public TeacherUiTest {
protected:
    void SetUp() override
    {
        TeacherUiTest::SetUp();
        m_frame.resize(800, 600);
        m_frame.show();
    }
    // Made at `dpi` as the frame makes it, then fitted, given its code and shown.
    std::unique_ptr<CShowClassCodeDlg> Make(float dpi, const std::wstring& code = L"7KQ-42")
    {
        // The dialog takes its DPI from the screen while it is being made, so the screen has to be
        // set first.
        orvel::ui::SetScreenSource(orvel::ui::ScriptedScreens::Single(1920, 1080, dpi));
        auto dialog = std::make_unique<CShowClassCodeDlg>(&m_frame);
        // ASSERT_ macros work only in functions returning void, so a failure is recorded here and
        // the making goes on.
        EXPECT_TRUE(dialog->CreateModeless());
        dialog->FitClassCodeFont();
        dialog->SetCodeText(code);
        dialog->show();
        return dialog;
    }
    // pixelSize() is -1 for a font set in points, so the comparisons also require a font set in
    // pixels.
    static int CodePixels(CShowClassCodeDlg& dialog) { return dialog.CodeStatic().font().pixelSize(); }

    HostWindow m_frame;
};

// The font is 58 pixels high at 96 dpi and the result is cut, not rounded: 58 * 0.95 = 55.1 gives
// 55, and 87 * 0.95 = 82.65 gives 82.
TEST_F(ClassCode, AtTheTemplateSizeTheCodeIsNinetyFivePercentOfItsFont)
{
    EXPECT_EQ(CodePixels(*Make(96)), 55);
    EXPECT_EQ(CodePixels(*Make(144)), 82);
}

TEST_F(ClassCode, TheSideThatGrewLessDecidesTheFactor)
{
    auto dialog = Make(96);
    const QSize start = dialog->size();
    const QSize room = dialog->CodeStatic().size();
    struct Case {
        const char* what;
        int dw, dh;
        bool byHeight;
    } cases[] = {{"wider", 200, 50, true}, {"taller", 50, 200, false}, {"both alike", 100, 100, false}};
    for (const Case& c : cases) {
        // Sizes are counted from the start, not from the case before, so the growth does not add
        // up.
        dialog->resize(start.width() + c.dw, start.height() + c.dh);
        // Takes the code field to gain every pixel the dialog gains. With 100 more on both sides
        // the width decides, because the field is wider than it is high and so grows less in
        // proportion.
        const float factor = c.byHeight ? float(room.height() + c.dh) / float(room.height())
                                        : float(room.width() + c.dw) / float(room.width());
        EXPECT_EQ(CodePixels(*dialog), int(double(factor) * 58 * 0.95)) << c.what;
    }
    // Back at the first size the font is 55 again, so it is worked out from the original size and
    // no rounding is carried along.
    dialog->resize(start);
    EXPECT_EQ(CodePixels(*dialog), 55);
}

TEST_F(ClassCode, ItCannotBeMadeSmallerThanItsMinimumAtTheDpi)
{
    auto dialog = Make(96);
    EXPECT_EQ(dialog->minimumSize(), QSize(460, 360));
    SendDpi(*dialog, 144);
    EXPECT_EQ(dialog->minimumSize(), QSize(690, 540));
    // Qt holds a resize to the minimum, here 460 x 360 times 1.5.
    dialog->resize(100, 100);
    EXPECT_EQ(dialog->size(), QSize(690, 540));
}

TEST_F(ClassCode, CtrlCAndCtrlInsertCopyTheCodeAsUnicodeText)
{
    auto dialog = Make(96, L"Ä7K-42 \U0001F600");
    QApplication::setActiveWindow(dialog.get());
    dialog->CloseButton().setFocus();
    // The keys go to the focused button, not the dialog, so the shortcut has to work from a child
    // too.
    QTest::keyClick(&dialog->CloseButton(), Qt::Key_C);
    EXPECT_EQ(m_clipboard->SetCount(), 0) << "C alone is no copy";
    QTest::keyClick(&dialog->CloseButton(), Qt::Key_C, Qt::ControlModifier);
    std::wstring copied;
    ASSERT_TRUE(orvel::ui::GetClipboardText(copied));
    EXPECT_EQ(copied, L"Ä7K-42 \U0001F600");

    dialog->SetCodeText(L"NEXT-1");
    QTest::keyClick(dialog.get(), Qt::Key_Insert, Qt::ControlModifier);
    ASSERT_TRUE(orvel::ui::GetClipboardText(copied));
    EXPECT_EQ(copied, L"NEXT-1");
    EXPECT_EQ(m_clipboard->SetCount(), 2);

    // A clipboard that cannot be had leaves the key to the window; nothing is copied.
    m_clipboard->SetAvailable(false);
    QTest::keyClick(dialog.get(), Qt::Key_C, Qt::ControlModifier);
    m_clipboard->SetAvailable(true);
    EXPECT_EQ(m_clipboard->SetCount(), 2);
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(ClassCode, TheCloseBoxAndTheButtonOnlyHideIt)
{
    auto dialog = Make(96);
    dialog->close();
    EXPECT_FALSE(dialog->isVisible());
    dialog->SetCodeText(L"NEW-CODE");
    dialog->show();
    EXPECT_EQ(dialog->CodeStatic().text(), "NEW-CODE");
    // Escape hides it as well, without destroying it.
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    dialog->show();
    dialog->CloseButton().click();
    EXPECT_FALSE(dialog->isVisible());
    // The native window outlives all three ways of closing, which is what lets the dialog be shown
    // again with a new code.
    EXPECT_TRUE(orvel::ui::HasNativeWindow(dialog.get()));
}

TEST_F(ClassCode, PicturesAt96And144Dpi)
{
    for (const float dpi : {96.0f, 144.0f}) {
        auto dialog = Make(dpi);
        const QImage image = Render(*dialog);
        SavePicture(*dialog, "class-code-" + std::to_string(int(dpi)));
        const QRect close = dialog->CloseButton().geometry();
        EXPECT_EQ(image.pixelColor(close.left() + 3, close.top() + 3), QColor(0x84, 0xA9, 0x3F));
    }
}

TEST(LayerClipboard, TheDesktopClipboardKeepsUnicodeTextWhole)
{
    // Takes out any clipboard put in by a test, so the text really passes through the desktop's.
    // The emoji lies outside the 16-bit range and would be lost or split by a narrower conversion.
    orvel::ui::SetClipboard(nullptr);
    const std::wstring text = L"Kód \U0001F600 \u00E9";
    ASSERT_TRUE(orvel::ui::SetClipboardText(text));
    std::wstring back;
    ASSERT_TRUE(orvel::ui::GetClipboardText(back));
    EXPECT_EQ(back, text);
}

}  // namespace
