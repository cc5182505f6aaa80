/*
 * Checks the about box through its real widgets: title, version lines, logo, paging, keys,
 * document texts, links and colours. Settings, screen dpi and language module are put in place
 * before the box is made, because the expected texts and sizes are those found when it is created.
 * MakeBox serves the tests that only look or click; the ways of ending the box go through DoModal,
 * with the work queued on a timer. Controls are found by resource id on one of three pages, of
 * which one is visible at a time.
 */
#include <functional>
#include <tuple>
#include <string>

#include <QtCore/QTimer>
#include <QtGui/QWindow>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include "teacher/ui/CAboutDlg.h"
#include "teacher/ui/CAboutInfoDlg.h"
#include "teacher/ui/CDocumentPageDlg.h"
#include "teacher/ui/Resource.h"
#include "teacher/ui/UiText.h"
#include "tests/teacherui/TeacherUiTestSupport.h"

namespace {

using namespace orvel::test;
namespace res = orvel::teacher::res;

// Fixture that adds the box, its controls and a language module to what TeacherUiTest sets up. The
// helpers take the box as a parameter, so a test may make several in turn.
class AboutDialog : public TeacherUiTest {
protected:
    // The box as DoModal makes it, without the modal loop.
    std::unique_ptr<CAboutDlg> MakeBox()
    {
        // The caller owns the box; a test that uses it as a temporary destroys it at the end of
        // that statement.
        auto box = std::make_unique<CAboutDlg>();
        EXPECT_TRUE(box->Create(nullptr));
        box->show();
        return box;
    }
    static QString TextOf(CAboutDlg& box, DialogPages page, int id)
    {
        auto* label = dynamic_cast<QLabel*>(box.GetPage(page)->GetDlgItem(id));
        return label ? label->text() : QString("(no label)");
    }
    static void Click(CAboutDlg& box, int id)
    {
        // The button is looked up on the page shown now, so an id that belongs to another page is
        // not found there. The ASSERT leaves only this helper; the calling test goes on.
        auto* button = dynamic_cast<QAbstractButton*>(box.GetPage(box.GetCurrentPageId())->GetDlgItem(id));
        ASSERT_TRUE(button) << id;
        button->click();
    }
    // One of the language modules built with the tests (their entries are in
    // tests/CMakeLists.txt), in use from now on.
    void UseLanguageModule(const std::string& name)
    {
        // Call this once per test, before the box is made: m_module holds a single handle, the one
        // TearDown frees. A module that fails to load is not put in use.
        m_module = orvel::ui::LoadResourceModule(std::string(ORVEL_TEACHERUI_MODULES) + "/" + name + ".rcc");
        ASSERT_TRUE(m_module) << name;
        orvel::ui::SetResourceHandle(m_module);
    }
    void TearDown() override
    {
        // The base tears down first, so the language module is still loaded while that runs.
        TeacherUiTest::TearDown();
        orvel::ui::FreeResourceModule(m_module);
    }

    // Null unless the test called UseLanguageModule.
    orvel::ui::ModuleHandle m_module = nullptr;
};

TEST_F(AboutDialog, TheTitleJoinsTheTwoBrandedStringsWithoutASpace)
{
    EXPECT_EQ(MakeBox()->windowTitle(), "OrvelTeacher");
    // The blank at the end of the first string and the one at the start of the second both
    // survive, hence two spaces in the expected title.
    UseLanguageModule("title");  // "Alpha " and " Beta"
    EXPECT_EQ(MakeBox()->windowTitle(), "Alpha  Beta");
}

TEST_F(AboutDialog, TheVersionShowsItsFirstTwoPartsBesideTheBuild)
{
    // A reference to the settings object the application holds, so values written here are seen by
    // the next box. The cast relies on the fixture having put a VersionedSettings there.
    auto& settings = static_cast<VersionedSettings&>(*m_app.settings);
    // The text is cut before the dot that ends the second part, and an empty part does not count:
    // "10..5.1" keeps "10..5", not "10.". With fewer than two parts the text stays whole, trailing
    // dot included.
    const std::pair<std::string, QString> cases[] = {
        {"10.0.5.123", "10.0"}, {"10.0", "10.0"}, {"10", "10"}, {"10.", "10."}, {"10..5.1", "10..5"}, {"", ""}};
    for (const auto& [version, shown] : cases) {
        settings.version = version;
        settings.build = 4711;
        // A new box for each case, made after the settings are changed. With the empty version the
        // product line still ends in the blank that follows the name.
        auto box = MakeBox();
        EXPECT_EQ(TextOf(*box, DialogPageAbout, res::IDC_STATIC_PRODUCT), "Orvel Teacher " + shown) << version;
        EXPECT_EQ(TextOf(*box, DialogPageAbout, res::IDC_STATIC_BUILD), "Build 4711 (Teacher for Linux)");
    }
}

TEST_F(AboutDialog, WithoutTeacherSettingsTheVersionLinesStayAsMade)
{
    // Must come before MakeBox, since the log line and the untouched labels are results of
    // creating the box.
    m_app.settings.reset();
    auto box = MakeBox();
    EXPECT_LOGGED(3, "CAboutInfoDlg::SetupVersionAndBuildControls - invalid spTeacherSettings");
    EXPECT_EQ(TextOf(*box, DialogPageAbout, res::IDC_STATIC_PRODUCT), orvel::teacher::LoadText(res::IDS_INFO_PRODUCT));
    EXPECT_EQ(TextOf(*box, DialogPageAbout, res::IDC_STATIC_BUILD), "");
    EXPECT_EQ(TextOf(*box, DialogPageAbout, res::IDC_STATIC_INFO),
              "Orvel lets a teacher see, guide and share the screens of the computers in a class.");
    EXPECT_EQ(TextOf(*box, DialogPageAbout, res::IDC_STATIC_COPYRIGHT),
              "Copyright © 2019-2025 Korvan. Portions copyright © the authors of the components listed in the "
              "notices.");
}

TEST_F(AboutDialog, TheLogoHasTheSizeOfTheDpiBandAndItsTopFortyPixelsDown)
{
    struct Case {
        float dpi;
        QSize logo;
    } cases[] = {{96, {142, 102}}, {120, {178, 124}}, {144, {213, 149}}, {150, {256, 198}}};
    // The logo grows in steps, not in proportion: from 144 to 150 dpi it jumps from 213 to 256
    // pixels wide. Its top stays at 40 unscaled pixels, while the width of the box does follow the
    // dpi.
    for (const Case& c : cases) {
        orvel::ui::SetScreenSource(orvel::ui::ScriptedScreens::Single(1920, 1080, c.dpi));
        auto box = MakeBox();
        auto* logo = dynamic_cast<QLabel*>(box->GetPage(DialogPageAbout)->GetDlgItem(res::IDC_STATIC_LOGO));
        ASSERT_TRUE(logo);
        EXPECT_EQ(logo->pixmap().size(), c.logo) << c.dpi;
        EXPECT_EQ(logo->geometry().top(), 40) << c.dpi;
        // Centred on the page with integer division, so an odd remainder leaves the spare pixel on
        // the right.
        EXPECT_EQ(logo->geometry().left(), (box->GetPageRect().width() - c.logo.width()) / 2) << c.dpi;
        EXPECT_EQ(box->width(), orvel::ui::Scale(480, c.dpi));
    }
}

TEST_F(AboutDialog, ThePageButtonsLeadFromPageToPage)
{
    auto box = MakeBox();
    EXPECT_EQ(box->GetCurrentPageId(), DialogPageAbout);
    // Each step starts from the page the one before it reached, so the order matters. Back leads
    // to the information page even when the notices were reached through the licence, as the last
    // three steps show.
    const std::pair<int, DialogPages> steps[] = {
        {res::IDC_BUTTON_EULA, DialogPageAgreement},          {res::IDC_BUTTON_THIRD_PARTY, DialogPageAcknowledgements},
        {res::IDC_BUTTON_EULA_LINK, DialogPageAgreement},     {res::IDC_BUTTON_BACK, DialogPageAbout},
        {res::IDC_BUTTON_EULA, DialogPageAgreement},          {res::IDC_BUTTON_THIRD_PARTY, DialogPageAcknowledgements},
        {res::IDC_BUTTON_BACK, DialogPageAbout}};
    for (const auto& [button, page] : steps) {
        Click(*box, button);
        EXPECT_EQ(box->GetCurrentPageId(), page) << button;
        // Checks the other pages as well, so a page left visible under the new one is caught.
        for (const auto id : {DialogPageAbout, DialogPageAgreement, DialogPageAcknowledgements})
            EXPECT_EQ(box->GetPage(id)->isVisible(), id == page) << button << " " << id;
    }
    // 7 is no page of the box: the call returns 0, logs a line and leaves both the current page
    // and its visibility as they were.
    EXPECT_EQ(box->OnNavigateToPage(DialogPages(7)), 0);
    EXPECT_LOGGED(3, "CAboutDlg::OnNavigateToPage - null destination page");
    EXPECT_EQ(box->GetCurrentPageId(), DialogPageAbout);
    EXPECT_TRUE(box->GetPage(DialogPageAbout)->isVisible());
}

TEST_F(AboutDialog, DoModalShowsTheInformationPageUntilTheBoxIsClosed)
{
    CAboutDlg box;
    bool sawInformation = false;
    // DoModal blocks, so the check is queued beforehand and runs inside its event loop. Without
    // the EndDialog in it the test would never return.
    QTimer::singleShot(0, &box, [&] {
        sawInformation = box.isVisible() && box.GetPage(DialogPageAbout)->isVisible();
        box.EndDialog(orvel::ui::kIdOk);
    });
    EXPECT_EQ(box.DoModal(), orvel::ui::kIdOk);
    EXPECT_TRUE(sawInformation);
}

// Runs the box modally with `act` done inside; a box that `act` leaves open
// is ended with -7, so that the test goes on.
int RunModal(CAboutDlg& box, const std::function<void(CAboutDlg&)>& act)
{
    // Works as in the test above: queued first, run inside DoModal. Capturing by reference is
    // sound because this function does not return before the loop ends. No case expects -7, so a
    // box that stays open shows up as a wrong result rather than a hang.
    QTimer::singleShot(0, &box, [&] {
        act(box);
        if (box.isVisible())
            QTimer::singleShot(0, &box, [&] { box.EndDialog(-7); });
    });
    return box.DoModal();
}

// Escape, Enter where no control takes it and the close box of the title bar
// end the whole box, from every page and wherever the key lands; nothing modal
// is left over the main window. Enter on a button is that button's.
TEST_F(AboutDialog, EscapeEnterOnNoControlAndTheCloseBoxEndTheWholeBox)
{
    struct Case {
        const char* what;
        DialogPages page;
        std::function<void(CAboutDlg&)> act;
        int result;
    };
    // Builds an action that sends one key to a control of the page current when it runs; control 0
    // means the page itself. If the control is missing, the ASSERT leaves only the action, and
    // RunModal then ends the box with -7.
    const auto key = [](int control, Qt::Key k) {
        return [control, k](CAboutDlg& box) {
            auto* page = box.GetPage(box.GetCurrentPageId());
            QWidget* target = control ? page->GetDlgItem(control) : page;
            ASSERT_TRUE(target) << control;
            target->setFocus();
            QTest::keyClick(target, k);
        };
    };
    // Escape and the close box give kIdCancel, Enter gives kIdOk. Key_Return is the main key and
    // Key_Enter the one on the keypad; both are covered.
    const Case cases[] = {
        {"Escape on the information page's button", DialogPageAbout, key(res::IDC_BUTTON_EULA, Qt::Key_Escape),
         orvel::ui::kIdCancel},
        {"Escape in the licence text", DialogPageAgreement, key(res::IDC_RICHEDIT_EULA, Qt::Key_Escape),
         orvel::ui::kIdCancel},
        {"Escape on the box itself", DialogPageAcknowledgements,
         [](CAboutDlg& box) { QTest::keyClick(&box, Qt::Key_Escape); }, orvel::ui::kIdCancel},
        {"Enter on the information page", DialogPageAbout, key(0, Qt::Key_Return), orvel::ui::kIdOk},
        {"keypad Enter in the notices text", DialogPageAcknowledgements,
         key(res::IDC_RICHEDIT_THIRD_PARTY, Qt::Key_Enter), orvel::ui::kIdOk},
        {"the close box", DialogPageAgreement, [](CAboutDlg& box) { box.windowHandle()->close(); },
         orvel::ui::kIdCancel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CAboutDlg box;
        EXPECT_EQ(RunModal(box,
                           [&](CAboutDlg& shown) {
                               // The page is chosen inside the loop and before the action, which
                               // looks up its target on the current page.
                               shown.OnNavigateToPage(c.page);
                               c.act(shown);
                           }),
                  c.result);
        EXPECT_FALSE(box.isVisible());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }

    // Enter on a page's button is the button's: the box goes on to the licence.
    CAboutDlg box;
    bool licenceShown = false;
    EXPECT_EQ(RunModal(box,
                       [&](CAboutDlg& shown) {
                           auto* eula = shown.GetPage(DialogPageAbout)->GetDlgItem(res::IDC_BUTTON_EULA);
                           eula->setFocus();
                           QTest::keyClick(eula, Qt::Key_Return);
                           // Recorded before the Escape below, which closes the box and would make
                           // isVisible false. That Escape also gives kIdCancel, so the result
                           // tells a normal end from the -7 of RunModal.
                           licenceShown = shown.isVisible() && shown.GetCurrentPageId() == DialogPageAgreement &&
                                          shown.GetPage(DialogPageAgreement)->isVisible();
                           QTest::keyClick(shown.GetPage(DialogPageAgreement), Qt::Key_Escape);
                       }),
              orvel::ui::kIdCancel);
    EXPECT_TRUE(licenceShown);
}

TEST_F(AboutDialog, TheDocumentsComeFromTheLanguageModuleInUse)
{
    {
        // The inner block destroys this box before another language module is put in use.
        auto box = MakeBox();
        for (const auto page : {DialogPageAgreement, DialogPageAcknowledgements}) {
            // The cast is unchecked and holds for the licence and notices pages only.
            auto& text = static_cast<CDocumentPageDlg*>(box->GetPage(page))->RichEdit();
            EXPECT_TRUE(text.toPlainText().contains("Orvel Teacher")) << page;
        }
    }
    // A language module whose notices are missing: an empty page and a line in the log.
    UseLanguageModule("licence_only");
    auto box = MakeBox();
    EXPECT_EQ(static_cast<CDocumentPageDlg*>(box->GetPage(DialogPageAgreement))->RichEdit().toPlainText(),
              "Licence of the Xx language module");
    EXPECT_EQ(static_cast<CDocumentPageDlg*>(box->GetPage(DialogPageAcknowledgements))->RichEdit().toPlainText(), "");
    // The message says eula for the notices too; only the class name at its start tells the two
    // pages apart, which is why the next line checks that the licence page did not log it.
    EXPECT_LOGGED(3, "CThirdPartyDlg::SetupRichEdit - failed to set eula rtf as source for rich edit control");
    EXPECT_NOT_LOGGED("CEulaDlg::SetupRichEdit - failed to set eula rtf as source for rich edit control");
}

// The position of the first character of `text` in the viewer's visible area.
QPoint WhereIs(COrvelRichEdit& view, const QString& text)
{
    QTextCursor found = view.document()->find(text);
    EXPECT_FALSE(found.isNull()) << text.toStdString();
    // Drops the selection and puts the cursor two characters into the match, so the click falls
    // inside a link and not on its edge: for "this file", between "th" and "is".
    found.setPosition(found.selectionStart() + 2);
    view.setTextCursor(found);
    // Scrolling comes before cursorRect, whose result is in viewport coordinates and changes with
    // the scroll position. The viewer's own cursor stays moved afterwards.
    view.ensureCursorVisible();
    return view.cursorRect(found).center();
}

TEST_F(AboutDialog, LinksOpenThroughTheLayersOpenerOnly)
{
    // The notices link an address on the web and a file.
    UseLanguageModule("links");
    auto box = MakeBox();
    box->OnNavigateToPage(DialogPageAcknowledgements);
    auto& view = static_cast<CDocumentPageDlg*>(box->GetPage(DialogPageAcknowledgements))->RichEdit();
    // The click goes to the viewport, matching the coordinates WhereIs returns. Searching for the
    // start of the address is enough, as the whole link target is what gets opened.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, WhereIs(view, "https://www.qt.io"));
    ASSERT_EQ(m_opened.size(), 1u);
    EXPECT_EQ(m_opened[0], "https://www.qt.io/licensing");
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, WhereIs(view, "this file"));
    // The count is still the one from the web link, so the second click added nothing.
    EXPECT_EQ(m_opened.size(), 1u) << "a file address is no link to open";
    EXPECT_EQ(view.toPlainText(), "See https://www.qt.io/licensing or this file.") << "the viewer never follows a link";
}

TEST_F(AboutDialog, ColoursOfThePages)
{
    auto box = MakeBox();
    QImage image = Render(*box);
    // Geometry is relative to the page while the picture is of the whole box, so these samples
    // rely on the page starting at the box's top left corner.
    const QRect eula = box->GetPage(DialogPageAbout)->GetDlgItem(res::IDC_BUTTON_EULA)->geometry();
    EXPECT_EQ(image.pixelColor(eula.left() + 3, eula.top() + 3), QColor(0x84, 0xA9, 0x3F));
    EXPECT_EQ(image.pixelColor(3, 3), QColor(Qt::white));
    EXPECT_EQ(box->GetPage(DialogPageAbout)->palette().color(QPalette::WindowText), QColor(0x44, 0x44, 0x44));

    box->OnNavigateToPage(DialogPageAgreement);
    // The picture is a snapshot and has to be taken again after the page changes.
    image = Render(*box);
    auto* page = box->GetPage(DialogPageAgreement);
    const QRect back = page->GetDlgItem(res::IDC_BUTTON_BACK)->geometry();
    EXPECT_EQ(image.pixelColor(back.left() + 3, back.top() + 3), QColor(0xB3, 0xB3, 0xB3));
    const QRect link = page->GetDlgItem(res::IDC_BUTTON_THIRD_PARTY)->geometry();
    EXPECT_EQ(image.pixelColor(link.left() + 3, link.top() + 3), QColor(Qt::white));
    // Sampled close to the left edge at half height, where the margin keeps the text away from the
    // pixel.
    const QRect text = page->GetDlgItem(res::IDC_RICHEDIT_EULA)->geometry();
    EXPECT_EQ(image.pixelColor(text.left() + 4, text.center().y()), QColor(0xE6, 0xE6, 0xE6))
        << "the margin inside the viewer";
}

// Each picture shows the page's white background and its buttons' colours.
TEST_F(AboutDialog, PicturesAt96And144Dpi)
{
    const QColor white(Qt::white), green(0x84, 0xA9, 0x3F), grey(0xB3, 0xB3, 0xB3), textBack(0xE6, 0xE6, 0xE6);
    for (const float dpi : {96.0f, 144.0f}) {
        SCOPED_TRACE(dpi);
        orvel::ui::SetScreenSource(orvel::ui::ScriptedScreens::Single(1920, 1080, dpi));
        auto box = MakeBox();
        const std::string suffix = std::to_string(int(dpi));
        // A pixel a few logical pixels inside a control of the page shown.
        const auto inside = [&](const QImage& picture, int id) {
            QWidget* control = box->GetPage(box->GetCurrentPageId())->GetDlgItem(id);
            const int in = orvel::ui::Scale(3, dpi);
            return picture.pixelColor(control->mapTo(box.get(), QPoint(in, in)));
        };

        QImage picture = Render(*box);
        SavePicture(picture, "about-info-" + suffix);
        EXPECT_EQ(picture.pixelColor(3, 3), white);
        EXPECT_EQ(inside(picture, res::IDC_BUTTON_EULA), green);

        // Each entry names the page, the start of its picture's name, the button that links to the
        // other document and the viewer. At 96 dpi the first is saved as "about-licence-96".
        for (const auto& [page, name, link, text] :
             {std::tuple{DialogPageAgreement, "about-licence-", res::IDC_BUTTON_THIRD_PARTY, res::IDC_RICHEDIT_EULA},
              std::tuple{DialogPageAcknowledgements, "about-notices-", res::IDC_BUTTON_EULA_LINK,
                         res::IDC_RICHEDIT_THIRD_PARTY}}) {
            SCOPED_TRACE(name);
            box->OnNavigateToPage(page);
            picture = Render(*box);
            SavePicture(picture, name + suffix);
            EXPECT_EQ(picture.pixelColor(3, 3), white);
            EXPECT_EQ(inside(picture, res::IDC_BUTTON_BACK), grey);
            EXPECT_EQ(inside(picture, link), white) << "a link on the page's background";
            EXPECT_EQ(inside(picture, text), textBack);
        }
    }
}

}  // namespace
