// The classroom manager page in a backstage of its own over a frame that
// records what it is asked to open, with the real classroom manager, the
// registry in temporary hives and scripted message boxes.
#include <algorithm>
#include <cwctype>
#include <ostream>

#include <QtCore/QCoreApplication>
#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include "platform/ui/Dpi.h"
#include "platform/ui/MainWindow.h"
#include "platform/ui/Ribbon.h"
#include "system/settings/TeacherRegSettings.h"
#include "teacher/ui/CClassroomDialogData.h"
#include "teacher/ui/CClassroomManagerDlg.h"
#include "teacher/ui/Resource.h"
#include "teacher/ui/UiText.h"
#include "tests/teacherui/TeacherUiTestSupport.h"
#include "uikit/controls/ControlMessages.h"
#include "uikit/tiles/CStaticNotifyCtrl.h"
#include "uikit/tiles/TilesMessages.h"

namespace {

using namespace orvel::test;
using Page = CClassroomManagerDlg;

// Stands for the main frame: the page's notify window and the main window.
// It opens a classroom by answering 0, and then it is the open classroom.
class Frame : public orvel::ui::Window {
public:
    explicit Frame(TeacherTestApp& app) : m_app(app) {}
    std::intptr_t OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override
    {
        // Only the tile click is handled here; the base window must get the rest, or the frame
        // would stop working as a window.
        if (message != orvel::tiles::kWmTileClicked)
            return orvel::ui::Window::OnMessage(message, wParam, lParam);
        // The message carries a bare pointer to a tile the grid owns, so the id is copied out and
        // the pointer is not kept.
        const auto* tile = reinterpret_cast<const CTile*>(lParam);
        // Every request is recorded, refused ones included; a click without a tile goes in as an
        // empty id.
        opened.push_back(tile ? tile->GetID() : L"");
        // Set before the answer returns, so the page already finds the new open classroom when it
        // acts on the 0.
        if (answer == 0 && tile)
            m_app.openClassroomId = tile->GetID();
        return answer;
    }
    std::vector<std::wstring> opened;
    // What the page gets back for a click. 0 means the classroom was opened; tests set 1 to
    // refuse.
    std::intptr_t answer = 0;

private:
    TeacherTestApp& m_app;
};

// Puts the page into a real backstage over the recording frame. The helpers act on it as its
// controls would: commands and tile edits are sent as messages, tile clicks are made with the
// mouse.
class ClassroomManagerPage : public TeacherUiTest {
protected:
    void SetUp() override
    {
        TeacherUiTest::SetUp();
        // The window buttons act on the main window, so the frame has to be registered as such
        // before the page is used.
        orvel::ui::SetMainWindow(&m_frame);
        // Counts closings only; an opening adds 0.
        m_backstage.SetOnOpenChanged([this](bool open) { m_closed += open ? 0 : 1; });
    }
    void TearDown() override
    {
        // Unregistered before the frame member is destroyed, so that no pointer to it stays behind
        // for the next test.
        orvel::ui::SetMainWindow(nullptr);
        TeacherUiTest::TearDown();
    }

    // Makes the page as the frame does and opens the backstage on it.
    void OpenPage(QSize size = QSize(1280, 800))
    {
        ASSERT_TRUE(m_page.Create(&m_frame));
        // Set before the backstage opens: this is where the page sends tile clicks, and Back on a
        // page without an open classroom too.
        m_page.m_hNotifyWnd = m_frame.GetWindowId();
        m_backstage.SetPage(&m_page);
        m_frame.resize(size);
        m_frame.show();
        m_backstage.Open();
        // Opening posts events, and the tests look at the page's layout and focus straight after
        // this.
        Pump();
        QApplication::setActiveWindow(&m_frame);
    }
    // Delivers what is already posted and then handles the remaining events, so that posted work
    // is finished when it returns.
    static void Pump()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    void SetDpi(unsigned dpi)
    {
        // The screen grows with the DPI, so it stays the same size in scaled units: 144 gives 2880
        // x 1620 pixels.
        orvel::ui::SetScreenSource(orvel::ui::ScriptedScreens::Single(1920 * dpi / 96, 1080 * dpi / 96, float(dpi)));
        // The DPI goes into both halves of the parameter, as horizontal and vertical value: 144
        // becomes 0x00900090.
        orvel::ui::SendToDescendants(m_frame.GetWindowId(), WM_ORVEL_DPI_CHANGED, std::uintptr_t(dpi) << 16 | dpi, 0);
        Pump();
    }
    void Command(unsigned id)
    {
        // The page must answer nonzero, so a command it does not handle fails the test here and
        // not at some later check.
        ASSERT_TRUE(orvel::ui::Send(m_page.GetWindowId(), orvel::controls::kWmCommand, id, 0));
    }

    // A copy in grid order that can be indexed. The tiles themselves are shared with the grid, so
    // changing one changes what the page shows.
    std::vector<std::shared_ptr<CTile>> Tiles()
    {
        const auto list = m_page.Tiles().GetTilesList();
        return {list.begin(), list.end()};
    }
    // Names in grid order with a star after a default one, so a single comparison checks the
    // order, the names and the default mark.
    std::vector<std::wstring> Names()
    {
        std::vector<std::wstring> names;
        for (const auto& tile : Tiles())
            names.push_back(tile->GetName() + (tile->IsDefault() ? L"*" : L""));
        return names;
    }
    // Compares the name exactly, letter case included. A missing tile is reported as a failure and
    // null is returned.
    std::shared_ptr<CTile> TileNamed(const std::wstring& name)
    {
        for (const auto& tile : Tiles())
            if (tile->GetName() == name)
                return tile;
        ADD_FAILURE() << "no tile " << QString::fromStdWString(name).toStdString();
        return nullptr;
    }
    // When the id is not found the failure is recorded and a blank item is returned instead of
    // null, so the callers can read a member without a check.
    std::shared_ptr<CDynamicMenuItem> Item(const CDynamicD2DCtrl& control, unsigned id)
    {
        std::shared_ptr<CDynamicMenuItem> item;
        EXPECT_TRUE(control.FindItem(id, item)) << id;
        return item ? item : std::make_shared<CDynamicMenuItem>(0, L"", 0, DynamicMenuItemContext{});
    }
    bool BackEnabled() { return Item(m_page.Caption(), Page::ID_BACK)->m_bEnabled; }
    bool RemoveEnabled() { return Item(m_page.Caption(), Page::ID_REMOVE_SELECTED)->m_bEnabled; }
    // Read through a settings object made for the call, so it shows what is stored and not what
    // the page or the manager remembers.
    static std::wstring RegistryDefault() { return CTeacherRegSettings(false).GetDefaultClassroom(); }

    // The tile clicked with the mouse in the grid.
    void ClickTile(const std::shared_ptr<CTile>& tile)
    {
        ASSERT_TRUE(tile);
        // The tile's rectangle is in the grid's coordinates, so its centre can be used as the
        // mouse position directly.
        const auto r = tile->GetRect();
        QTest::mouseClick(&m_page.Tiles(), Qt::LeftButton, Qt::NoModifier,
                          QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    }
    void HoverTile(const std::shared_ptr<CTile>& tile)
    {
        ASSERT_TRUE(tile);
        const auto r = tile->GetRect();
        QTest::mouseMove(&m_page.Tiles(), QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
        // The highlight and the edit button follow the mouse move, so events are handled before
        // anything is checked.
        Pump();
    }
    // Sends the notification of the edit button itself, which spares the hover. The caller's
    // shared pointer keeps the tile alive while the message carries the bare one.
    void EditTile(const std::shared_ptr<CTile>& tile)
    {
        ASSERT_TRUE(orvel::ui::Send(m_page.GetWindowId(), orvel::tiles::kWmTileEditClicked, Page::IDC_CLASSROOM_TILES,
                                    reinterpret_cast<std::intptr_t>(tile.get())));
    }
    void Save() { m_page.Panel().OkButton().click(); }

    // The order of these members matters: the backstage and the page live on the frame, so they
    // are declared after it and destroyed before it.
    Frame m_frame{m_app};
    orvel::ui::Backstage m_backstage{&m_frame};
    Page m_page;
    int m_closed = 0;
};

TEST_F(ClassroomManagerPage, TheFirstShowFillsTheTilesOnceDefaultFirstAndProtectsTheOpenClassroom)
{
    const auto art = NewClassroom(L"Art");
    NewClassroom(L"Biology", true);
    const auto chemistry = NewClassroom(L"Chemistry");
    // Set before the page is made, because the tiles get their protection when they are filled in.
    m_app.openClassroomId = chemistry;
    OpenPage();

    // The library's order, the default classroom taken to the front.
    std::vector<std::shared_ptr<IOrvelEntityClassroom>> classrooms;
    // The expected order is taken from the manager itself, so the test does not depend on how the
    // library sorts.
    ASSERT_TRUE(m_manager->GetClassrooms(classrooms));
    std::vector<std::wstring> expected;
    for (const auto& classroom : classrooms) {
        if (classroom->GetName() != L"Biology")
            expected.push_back(classroom->GetName());
    }
    expected.insert(expected.begin(), L"Biology*");
    EXPECT_EQ(Names(), expected);
    EXPECT_EQ(TileNamed(L"Art")->GetID(), art);
    const auto open = TileNamed(L"Chemistry");
    EXPECT_TRUE(open->IsProtectedForEdit());
    // The open classroom can be neither edited nor deleted, while Art, which is not open, can be
    // deleted.
    EXPECT_TRUE(open->IsProtectedForDelete());
    EXPECT_FALSE(TileNamed(L"Art")->IsProtectedForDelete());
    EXPECT_EQ(m_page.Tiles().GetTileSize(), (orvel::ui::Size{130, 130}));
    EXPECT_EQ(m_page.Tiles().GetTileGaps(), (orvel::ui::Size{10, 5}));
    EXPECT_TRUE(m_page.Panel().isHidden());
    EXPECT_TRUE(BackEnabled());
    EXPECT_EQ(m_page.GetCaption(), orvel::ui::LoadResString(130));

    // Later shows keep the grid as the page made it.
    NewClassroom(L"Drama");
    m_backstage.Close();
    m_backstage.Open();
    Pump();
    // Still three although Drama has been saved meanwhile: the grid is filled on the first show
    // only.
    EXPECT_EQ(Tiles().size(), 3u);
}

TEST_F(ClassroomManagerPage, AnEmptyGridDisablesBackAndOffersTheFirstClassroomAsTheDefault)
{
    OpenPage();
    EXPECT_TRUE(Tiles().empty());
    EXPECT_FALSE(BackEnabled());
    // Nobody asked for the panel: with no classrooms the page opens it by itself, ready for
    // typing.
    ASSERT_TRUE(m_page.Panel().isVisible());
    EXPECT_TRUE(m_page.Panel().DefaultCheck().isChecked());
    EXPECT_TRUE(m_page.Panel().NameEdit().hasFocus());
    EXPECT_EQ(m_page.GetCaption(), orvel::ui::LoadResString(131));

    m_page.Panel().NameEdit().setText("Physics");
    Save();
    ASSERT_EQ(Names(), (std::vector<std::wstring>{L"Physics*"}));
    // The tile's star and the registry must agree, so the stored id is compared with the new
    // tile's.
    EXPECT_EQ(RegistryDefault(), Tiles()[0]->GetID());
    EXPECT_TRUE(BackEnabled());
    EXPECT_TRUE(m_page.Panel().isHidden());
    EXPECT_EQ(m_page.GetCaption(), orvel::ui::LoadResString(130));

    // With a classroom saved, a new one is not offered as the default.
    Command(Page::ID_NEW_CLASSROOM);
    EXPECT_TRUE(m_page.Panel().isVisible());
    EXPECT_FALSE(m_page.Panel().DefaultCheck().isChecked());
    m_page.Panel().NameEdit().setText("Music");
    Save();
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"Physics*", L"Music"}));
}

// Every selected tile must be removable. Chemistry alone enables the command, and adding the
// default Art or the open Biology disables it again.
TEST_F(ClassroomManagerPage, RemoveIsOfferedOnlyForClassroomsThatAreNeitherDefaultNorOpen)
{
    NewClassroom(L"Art", true);
    const auto biology = NewClassroom(L"Biology");
    NewClassroom(L"Chemistry");
    m_app.openClassroomId = biology;
    OpenPage();
    Command(Page::ID_SELECT_MODE);
    struct Case {
        std::vector<std::wstring> selected;
        bool enabled;
    } cases[] = {{{}, false},
                 {{L"Art"}, false},
                 {{L"Biology"}, false},
                 {{L"Chemistry"}, true},
                 {{L"Chemistry", L"Art"}, false},
                 {{L"Chemistry", L"Biology"}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected.size());
        // Clicks add to the selection in this mode, so each case starts from an empty one.
        m_page.Tiles().UnselectAll();
        for (const auto& name : c.selected)
            ClickTile(TileNamed(name));
        EXPECT_EQ(RemoveEnabled(), c.enabled);
        // The counter includes the tiles that cannot be removed: Chemistry and Art read "2
        // selected" although the command is disabled.
        EXPECT_EQ(Item(m_page.Caption(), Page::ID_SELECTION_COUNT)->m_strText,
                  std::to_wstring(c.selected.size()) + L" selected");
    }
}

TEST_F(ClassroomManagerPage, RemovingAsksFirstAndTheLastTileLeavingDisablesBack)
{
    // Neither classroom is the default or open, so both can be removed, down to the last.
    const auto art = NewClassroom(L"Art");
    NewClassroom(L"Biology");
    OpenPage();
    Command(Page::ID_SELECT_MODE);
    ClickTile(TileNamed(L"Art"));

    m_answers = {orvel::ui::kIdNo};
    Command(Page::ID_REMOVE_SELECTED);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, orvel::ui::LoadResString(139));
    // The second button is the preset one, so pressing Enter by habit answers No.
    EXPECT_EQ(m_boxes[0].flags, orvel::ui::kMbYesNo | orvel::ui::kMbIconQuestion | orvel::ui::kMbDefButton2);
    EXPECT_EQ(Tiles().size(), 2u);

    m_answers = {orvel::ui::kIdYes};
    Command(Page::ID_REMOVE_SELECTED);
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"Biology"}));
    std::wstring name, description;
    bool open = false, isDefault = false;
    // The manager is asked as well, since a tile could leave the grid while its classroom stays
    // saved.
    EXPECT_FALSE(m_manager->GetClassroomInfo(art, name, description, open, isDefault)) << "the classroom is gone";
    // Removed tiles no longer count as selected.
    EXPECT_EQ(Item(m_page.Caption(), Page::ID_SELECTION_COUNT)->m_strText, L"0 selected");
    EXPECT_TRUE(BackEnabled());

    ClickTile(TileNamed(L"Biology"));
    m_answers = {orvel::ui::kIdYes};
    Command(Page::ID_REMOVE_SELECTED);
    EXPECT_TRUE(Tiles().empty());
    EXPECT_FALSE(BackEnabled());
}

TEST_F(ClassroomManagerPage, TheDefaultTileLeavingClearsTheDefaultOnlyWhenItsClassroomIsGone)
{
    const auto art = NewClassroom(L"Art", true);
    const auto biology = NewClassroom(L"Biology");
    NewClassroom(L"Chemistry");
    const auto drama = NewClassroom(L"Drama");
    OpenPage();
    Command(Page::ID_SELECT_MODE);
    // Selected directly on the tiles, so the command runs with the default among them, a selection
    // for which the page does not offer it.
    for (const auto& tile : Tiles())
        tile->SetSelected(true);
    // The order before removing, less the one classroom that really goes. Returning tiles must fit
    // back into exactly these places and not at the end.
    auto expected = Names();
    expected.erase(std::find(expected.begin(), expected.end(), L"Chemistry"));

    // The library keeps the default, Biology and Drama: their tiles come back in their places.
    m_manager->refuseRemove = {art, biology, drama};
    m_answers = {orvel::ui::kIdYes};
    Command(Page::ID_REMOVE_SELECTED);
    EXPECT_EQ(Names(), expected);
    // Art's classroom still exists, so its tile leaving for a moment must not have cleared the
    // stored default.
    EXPECT_EQ(RegistryDefault(), art);
    EXPECT_LOGGED(3, "CClassroomManagerDlg::OnTileRemoving - could not remove classroom Art");
    EXPECT_LOGGED(3, "CClassroomManagerDlg::OnTileRemoving - could not remove classroom Biology");
    // The tiles that came back are still selected, so the next command needs no new selection.
    EXPECT_EQ(Item(m_page.Caption(), Page::ID_SELECTION_COUNT)->m_strText, L"3 selected");

    m_manager->refuseRemove.clear();
    m_answers = {orvel::ui::kIdYes};
    Command(Page::ID_REMOVE_SELECTED);
    EXPECT_TRUE(Tiles().empty());
    // Now the default's classroom is really gone, and an id that leads nowhere must not stay
    // stored.
    EXPECT_EQ(RegistryDefault(), L"");
}

TEST_F(ClassroomManagerPage, SavingAClassroomRenamesItsTileAndAsDefaultMovesItToTheFront)
{
    NewClassroom(L"Art", true);
    const auto biology = NewClassroom(L"Biology");
    OpenPage();

    EditTile(TileNamed(L"Biology"));
    ASSERT_TRUE(m_page.Panel().isVisible());
    // While a classroom is edited the page's caption is its saved name; a new one shows string 131
    // instead.
    EXPECT_EQ(m_page.GetCaption(), L"Biology");
    EXPECT_FALSE(m_page.Panel().DefaultCheck().isChecked());
    m_page.Panel().NameEdit().setText("Life sciences");
    m_page.Panel().DefaultCheck().setChecked(true);
    m_answers = {orvel::ui::kIdYes};  // Art stops being the default
    Save();
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"Life sciences*", L"Art"}));
    // The id stays the same through the rename, so it can be stored as the default.
    EXPECT_EQ(RegistryDefault(), biology);
    EXPECT_EQ(m_page.GetCaption(), orvel::ui::LoadResString(130));

    // The default box cleared: no default, and the tile keeps its place.
    EditTile(TileNamed(L"Life sciences"));
    m_page.Panel().DefaultCheck().setChecked(false);
    Save();
    // Losing the default mark does not sort the tile back: it stays in front of Art.
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"Life sciences", L"Art"}));
    EXPECT_EQ(RegistryDefault(), L"");
}

// The default as the registry holds it: the classroom's id with every letter
// lowered, or raised; one of the two is another spelling than its own. Each
// is printed by its name, not by its function's address, which changes from
// build to build: the test's name in ctest comes from the printed value.
struct Spelling {
    // Printed as the parameter's value, so it should be different for each spelling.
    const char* name;
    // Applied to each character of the id in turn; digits and hyphens come through unchanged.
    std::wint_t (*change)(std::wint_t);
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Spelling.
void PrintTo(const Spelling& spelling, std::ostream* out)
{
    *out << spelling.name;
}

// The page's fixture with a spelling as its parameter; tests on it run once for each value listed
// in the instantiation below.
class ClassroomManagerPageDefaultSpelling : public ClassroomManagerPage,
                                            public testing::WithParamInterface<Spelling> {};

TEST_P(ClassroomManagerPageDefaultSpelling, ADefaultStoredInAnyLetterCaseIsMarkedAskedAboutAndClearedAsTheDefault)
{
    const auto art = NewClassroom(L"Art", true);
    NewClassroom(L"Biology");
    std::wstring stored = art;
    std::transform(stored.begin(), stored.end(), stored.begin(), GetParam().change);
    // Written over the default that NewClassroom stored, and before the page opens, so the page
    // never sees the id's own spelling.
    ASSERT_TRUE(CTeacherRegSettings(false).SetDefaultClassroom(stored.c_str()));
    OpenPage();
    // The star on Art shows that the page recognises its id in the changed spelling.
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"Art*", L"Biology"}));

    // Making another classroom the default asks first, naming the default.
    EditTile(TileNamed(L"Biology"));
    EXPECT_FALSE(m_page.Panel().DefaultCheck().isChecked());
    m_page.Panel().DefaultCheck().setChecked(true);
    m_answers = {orvel::ui::kIdNo};
    Save();
    // Without a match regardless of case, the panel could neither find the default to ask about
    // nor name it as "Art".
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, L"\"Art\" is the default classroom. Make this classroom the default instead?");
    // Saved without the box, it leaves the default alone.
    m_page.Panel().DefaultCheck().setChecked(false);
    Save();
    // Compared with the changed spelling: saving another classroom must not even rewrite the
    // value.
    EXPECT_EQ(RegistryDefault(), stored);

    // The default's panel shows the box set; cleared, there is no default.
    EditTile(TileNamed(L"Art"));
    EXPECT_TRUE(m_page.Panel().DefaultCheck().isChecked());
    m_page.Panel().DefaultCheck().setChecked(false);
    Save();
    EXPECT_EQ(RegistryDefault(), L"");
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"Art", L"Biology"}));
    // Still the one question from Biology: clearing the default's own box asks nothing.
    EXPECT_EQ(m_boxes.size(), 1u);
    // A comparison that minds letter case would look for a classroom that does not exist and leave
    // one of these texts in the log.
    for (const auto& line : m_log.Lines())
        EXPECT_TRUE(line.second.find("was not found") == std::string::npos &&
                    line.second.find("failed to retrieve classroom") == std::string::npos &&
                    line.second.find("invalid spClassroom") == std::string::npos)
            << line.second;
}

// The plus sign turns each lambda into the plain function pointer that Spelling holds.
INSTANTIATE_TEST_SUITE_P(LoweredAndRaised, ClassroomManagerPageDefaultSpelling,
                         testing::Values(Spelling{"Lowered", +[](std::wint_t c) { return std::towlower(c); }},
                                         Spelling{"Raised", +[](std::wint_t c) { return std::towupper(c); }}));

TEST_F(ClassroomManagerPage, AFailedCreationAddsNoTileKeepsTheDefaultAndOpensThePanelAgainAsTyped)
{
    const auto art = NewClassroom(L"Art", true);
    OpenPage();
    Command(Page::ID_NEW_CLASSROOM);
    m_page.Panel().NameEdit().setText("Drama");
    m_page.Panel().DescriptionEdit().setPlainText("Hall B");
    m_page.Panel().DefaultCheck().setChecked(true);
    m_manager->refuseCreate = true;
    // The panel accepts the data and asks its question before the manager is called, so the Yes is
    // needed even though creating then fails.
    m_answers = {orvel::ui::kIdYes};  // make it the default instead of Art
    Save();

    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"Art*"}));
    // The default must move only after the classroom exists, or the registry would point to one
    // that was never made.
    EXPECT_EQ(RegistryDefault(), art);
    // First the default question, then the error about the creation.
    ASSERT_EQ(m_boxes.size(), 2u);
    EXPECT_EQ(m_boxes[1].text, orvel::ui::LoadResString(42010));
    EXPECT_EQ(m_boxes[1].flags, orvel::ui::kMbIconError);
    ASSERT_TRUE(m_page.Panel().isVisible());
    EXPECT_EQ(m_page.Panel().NameEdit().text(), "Drama");
    EXPECT_EQ(m_page.Panel().DescriptionEdit().toPlainText(), "Hall B");
    EXPECT_TRUE(m_page.Panel().DefaultCheck().isChecked());
    EXPECT_EQ(m_page.GetCaption(), orvel::ui::LoadResString(131));

    // Once the library accepts it, the same panel saves it.
    m_manager->refuseCreate = false;
    // A new Yes, because Art is still the default and the returned data is checked from the start
    // again.
    m_answers = {orvel::ui::kIdYes};
    Save();
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"Drama*", L"Art"}));
    // The new classroom stands first as the default, so its tile supplies the id.
    EXPECT_EQ(RegistryDefault(), Tiles()[0]->GetID());
}

TEST_F(ClassroomManagerPage, AFailedSaveKeepsTheTileAsItWasAndSaysSo)
{
    NewClassroom(L"Art", true);
    const auto biology = NewClassroom(L"Biology");
    OpenPage();
    EditTile(TileNamed(L"Biology"));
    m_page.Panel().NameEdit().setText("Botany");
    m_page.Panel().DefaultCheck().setChecked(true);
    // Here the manager refuses the update outright, whereas the next test lets the writing of the
    // file fail.
    m_manager->refuseUpdate = true;
    m_answers = {orvel::ui::kIdYes};
    Save();

    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"Art*", L"Biology"}));
    ASSERT_EQ(m_boxes.size(), 2u);
    EXPECT_EQ(m_boxes[1].text, orvel::ui::LoadResString(42011));
    EXPECT_EQ(m_boxes[1].flags, orvel::ui::kMbIconError);
    // Yes was answered, but the default does not move to a classroom whose save failed.
    EXPECT_NE(RegistryDefault(), biology);
}

TEST_F(ClassroomManagerPage, AnEditTheFileDidNotTakeChangesNothingAndOpensThePanelAgainAsTyped)
{
    const auto art = NewClassroom(L"Art", true);
    const auto biology = NewClassroom(L"Biology");
    OpenPage();
    // A folder where the classroom's file is written: the save fails, also for root.
    const auto file = m_dir.Path() / "Classrooms" / (CStringToString(biology) + ".xml");
    // Removing must report success, which proves that this is the path where the classroom is
    // really stored.
    ASSERT_TRUE(std::filesystem::remove(file));
    // The folder is given content, so it cannot be replaced as an empty one might be.
    std::filesystem::create_directories(file / "in-the-way");

    EditTile(TileNamed(L"Biology"));
    m_page.Panel().NameEdit().setText("Botany");
    m_page.Panel().DescriptionEdit().setPlainText("Greenhouse");
    m_page.Panel().DefaultCheck().setChecked(true);
    m_answers = {orvel::ui::kIdYes};  // Art stops being the default
    Save();

    ASSERT_EQ(m_boxes.size(), 2u);
    EXPECT_EQ(m_boxes[1].text, orvel::ui::LoadResString(42011));
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"Art*", L"Biology"}));
    EXPECT_EQ(RegistryDefault(), art);
    std::wstring name, description;
    // Starts as true, so the false expected below has to come from the call.
    bool open = false, isDefault = true;
    // The manager's own copy is checked: it must still hold the old name, description and default
    // state after the failed write, and not the typed ones.
    ASSERT_TRUE(m_manager->GetClassroomInfo(biology, name, description, open, isDefault));
    EXPECT_EQ(name, L"Biology");
    EXPECT_EQ(description, L"");
    EXPECT_FALSE(isDefault);
    ASSERT_TRUE(m_page.Panel().isVisible());
    EXPECT_EQ(m_page.Panel().NameEdit().text(), "Botany");
    EXPECT_EQ(m_page.Panel().DescriptionEdit().toPlainText(), "Greenhouse");
    EXPECT_TRUE(m_page.Panel().DefaultCheck().isChecked());
    // The caption keeps the saved name, not the typed "Botany", since nothing was saved.
    EXPECT_EQ(m_page.GetCaption(), L"Biology");

    // Once the file can be written, the same panel saves it.
    std::filesystem::remove_all(file);
    // The default question comes again, because Art kept the default.
    m_answers = {orvel::ui::kIdYes};
    Save();
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"Botany*", L"Art"}));
    EXPECT_EQ(RegistryDefault(), biology);
    EXPECT_FALSE(m_page.Panel().isVisible());
}

TEST_F(ClassroomManagerPage, SelectionModeAndEscape)
{
    NewClassroom(L"Art");
    NewClassroom(L"Biology");
    OpenPage();
    // Escape in list mode changes nothing that shows.
    const QImage before = Render(m_frame);
    QTest::keyClick(&m_page, Qt::Key_Escape);
    EXPECT_EQ(Render(m_frame), before);
    EXPECT_TRUE(m_backstage.isVisible());

    EditTile(TileNamed(L"Art"));
    ASSERT_TRUE(m_page.Panel().isVisible());
    Command(Page::ID_SELECT_MODE);
    EXPECT_TRUE(m_page.Panel().isHidden()) << "selection mode closes the panel";
    // The mode is kept in the page, the caption bar and the grid, and all three must change
    // together.
    EXPECT_TRUE(m_page.IsSelectMode());
    EXPECT_TRUE(m_page.Caption().IsSelectMode());
    EXPECT_TRUE(m_page.Tiles().IsSelectionEnabled());
    // Closing the panel also takes the caption from "Art" back to the page's own title.
    EXPECT_EQ(m_page.GetCaption(), orvel::ui::LoadResString(130));
    ClickTile(TileNamed(L"Art"));
    ClickTile(TileNamed(L"Biology"));
    EXPECT_TRUE(m_frame.opened.empty()) << "clicks select in selection mode";
    EXPECT_EQ(m_page.Tiles().GetSelectedTilesCount(), 2u);
    EXPECT_EQ(Item(m_page.Caption(), Page::ID_SELECTION_COUNT)->m_strText, L"2 selected");

    m_page.setFocus();
    QTest::keyClick(&m_page, Qt::Key_Escape);
    EXPECT_FALSE(m_page.IsSelectMode());
    EXPECT_FALSE(m_page.Caption().IsSelectMode());
    // Leaving the mode drops the selection, so a later removal cannot hit tiles chosen earlier.
    EXPECT_EQ(m_page.Tiles().GetSelectedTilesCount(), 0u);
    EXPECT_TRUE(m_backstage.isVisible()) << "the page stays open";

    Command(Page::ID_SELECT_MODE);
    ClickTile(TileNamed(L"Art"));
    // The cancel command must end in the same state as Escape.
    Command(Page::ID_CANCEL_SELECT_MODE);
    EXPECT_FALSE(m_page.IsSelectMode());
    EXPECT_EQ(m_page.Tiles().GetSelectedTilesCount(), 0u);
}

TEST_F(ClassroomManagerPage, ClickingATileAsksTheFrameToOpenItAndClosesTheBackstageOnlyWhenItOpened)
{
    NewClassroom(L"Art");
    const auto biology = NewClassroom(L"Biology");
    OpenPage();
    // A panel left open on another classroom shows which outcome closes it: a refusal leaves it
    // alone, an opening hides it.
    EditTile(TileNamed(L"Art"));
    ASSERT_TRUE(m_page.Panel().isVisible());

    // Any tile click is now refused by the frame, so the page must stay as it is and protect
    // nothing.
    m_frame.answer = 1;
    ClickTile(TileNamed(L"Biology"));
    EXPECT_EQ(m_frame.opened, std::vector<std::wstring>{biology});
    EXPECT_TRUE(m_backstage.isVisible());
    EXPECT_TRUE(m_page.Panel().isVisible());
    EXPECT_FALSE(TileNamed(L"Biology")->IsProtectedForEdit());

    m_frame.answer = 0;
    ClickTile(TileNamed(L"Biology"));
    EXPECT_EQ(m_frame.opened.size(), 2u);
    // The tile takes its protection at once, without the grid being filled again.
    EXPECT_TRUE(TileNamed(L"Biology")->IsProtectedForEdit());
    EXPECT_TRUE(TileNamed(L"Biology")->IsProtectedForDelete());
    EXPECT_TRUE(m_page.Panel().isHidden());
    // Exactly one closing for the two clicks.
    EXPECT_EQ(m_closed, 1);
    EXPECT_FALSE(m_backstage.isVisible());
    EXPECT_TRUE(m_frame.isVisible()) << "the frame stays";
}

TEST_F(ClassroomManagerPage, BackOpensTheDefaultClassroomWhenNoneIsOpenElseOnlyCloses)
{
    NewClassroom(L"Art");
    const auto biology = NewClassroom(L"Biology", true);
    OpenPage();
    // No classroom is open yet, so Back sends the default's tile to the frame as if it had been
    // clicked.
    Command(Page::ID_BACK);
    EXPECT_EQ(m_frame.opened, std::vector<std::wstring>{biology});
    EXPECT_EQ(m_closed, 1);
    EXPECT_TRUE(TileNamed(L"Biology")->IsProtectedForDelete());

    m_backstage.Open();
    // Opens the panel first, to show that Back hides it as well.
    Command(Page::ID_NEW_CLASSROOM);
    Command(Page::ID_BACK);
    EXPECT_EQ(m_frame.opened.size(), 1u) << "a classroom is open: back only closes";
    EXPECT_EQ(m_closed, 2);
    EXPECT_TRUE(m_page.Panel().isHidden());
}

TEST_F(ClassroomManagerPage, BackWithoutABackstageIsLogged)
{
    // A second page that is never given to a backstage, so Back finds nothing to close. The
    // command still counts as handled.
    Page page;
    ASSERT_TRUE(page.Create(&m_frame));
    page.m_hNotifyWnd = m_frame.GetWindowId();
    ASSERT_TRUE(orvel::ui::Send(page.GetWindowId(), orvel::controls::kWmCommand, Page::ID_BACK, 0));
    EXPECT_LOGGED(3, "CClassroomManagerDlg::OnBack - invalid pView");
}

TEST_F(ClassroomManagerPage, TheWindowButtonsActOnTheMainWindow)
{
    NewClassroom(L"Art");
    OpenPage();
    // Only one of maximize and restore shows at a time, according to the state of the main window.
    EXPECT_TRUE(Item(m_page.Caption(), Page::ID_MAXIMIZE_APP)->m_bVisible);
    EXPECT_FALSE(Item(m_page.Caption(), Page::ID_RESTORE_APP)->m_bVisible);
    EXPECT_FALSE(Item(m_page.Caption(), Page::ID_CLOSE_APP)->m_bHandCursor);

    Command(Page::ID_MAXIMIZE_APP);
    EXPECT_TRUE(m_frame.isMaximized());
    EXPECT_FALSE(Item(m_page.Caption(), Page::ID_MAXIMIZE_APP)->m_bVisible);
    EXPECT_TRUE(Item(m_page.Caption(), Page::ID_RESTORE_APP)->m_bVisible);

    Command(Page::ID_RESTORE_APP);
    EXPECT_FALSE(m_frame.isMaximized());
    EXPECT_TRUE(Item(m_page.Caption(), Page::ID_MAXIMIZE_APP)->m_bVisible);

    Command(Page::ID_MINIMIZE_APP);
    EXPECT_TRUE(m_frame.isMinimized());
    // Brought back from the taskbar, so that the visibility checked next depends on the close
    // alone.
    m_frame.showNormal();

    Command(Page::ID_CLOSE_APP);
    // The command returns before the window goes, so the page is not closed from inside its own
    // handler.
    EXPECT_TRUE(m_frame.isVisible()) << "the close is posted";
    Pump();
    EXPECT_FALSE(m_frame.isVisible());
}

TEST_F(ClassroomManagerPage, TheSearchBoxFiltersTheTilesByName)
{
    NewClassroom(L"Art");
    NewClassroom(L"Biology");
    NewClassroom(L"Marine biology");
    OpenPage();
    // The cue steps aside while the box has the focus.
    const QString cue = orvel::teacher::LoadText(orvel::teacher::res::IDS_SEARCH_CUE);
    ASSERT_FALSE(cue.isEmpty());
    m_page.Search().setFocus();
    ASSERT_TRUE(m_page.Search().hasFocus());
    EXPECT_EQ(m_page.Search().placeholderText().toStdString(), "");
    m_page.Search().clearFocus();
    EXPECT_EQ(m_page.Search().placeholderText().toStdString(), cue.toStdString());

    // Capitals typed on purpose: the filter ignores letter case and matches anywhere in a name, so
    // "Marine biology" stays as well.
    QTest::keyClicks(&m_page.Search(), "BIO");
    std::vector<std::wstring> visible;
    // Filtering hides tiles without removing them, so the list still holds all three and
    // visibility has to be asked.
    for (const auto& tile : Tiles())
        if (tile->IsVisible())
            visible.push_back(tile->GetName());
    // Sorted because the grid's order is not what is tested here.
    std::sort(visible.begin(), visible.end());
    EXPECT_EQ(visible, (std::vector<std::wstring>{L"Biology", L"Marine biology"}));
}

TEST_F(ClassroomManagerPage, CollapsingTheMenuMovesSearchAndGridButNotTheMinimumSize)
{
    NewClassroom(L"Art");
    OpenPage();
    for (const unsigned dpi : {96u, 144u}) {
        SCOPED_TRACE(dpi);
        SetDpi(dpi);
        const QRect search = m_page.Search().geometry();
        const QRect grid = m_page.Tiles().geometry();
        const QSize minimum = m_page.GetMinTrackingSize();
        Command(Page::ID_TOGGLE_MENU);
        EXPECT_TRUE(m_page.IsMenuCollapsed());
        EXPECT_TRUE(m_page.Menu().IsCollapsed());
        EXPECT_TRUE(m_page.Caption().IsCollapsed());
        // The width the menu gives up: 180 pixels at 96 DPI, 270 at 144.
        const int moved = orvel::ui::Scale(180, float(dpi));
        EXPECT_EQ(m_page.Search().geometry(), search.translated(-moved, 0));
        // The search box moves as a whole, but the grid only stretches: its left edge moves and
        // its right edge stays.
        EXPECT_EQ(m_page.Tiles().geometry().left(), grid.left() - moved);
        EXPECT_EQ(m_page.Tiles().geometry().right(), grid.right());
        // The least size counts the menu at full width, so a window shrunk while it is collapsed
        // still has room when it opens again.
        EXPECT_EQ(m_page.GetMinTrackingSize(), minimum);
        // Opened again also so that the next DPI starts from the full menu.
        Command(Page::ID_TOGGLE_MENU);
        EXPECT_EQ(m_page.Search().geometry(), search);
    }
}

TEST_F(ClassroomManagerPage, LayoutAndMinimumSizeFollowTheDpi)
{
    NewClassroom(L"Art", true);
    OpenPage(QSize(1600, 1000));
    // The grid's least width: two columns of 130 x 130 tiles with 10-pixel gaps, a gap
    // more for the wide default tile, scaled.
    struct Case {
        // Worked out, the grid's least width is 2 * 140 + 21 = 301 at 96 DPI and 2 * 210 + 31 =
        // 451 at 144. The single pixel in the sum does not scale.
        unsigned dpi;
        int panelWidth, menuAndMargin, panelHeight, gridMinimum;
    } cases[] = {{96, 370, 240 + 20, 570, 2 * (130 + 10) + 10 + 1 + 10},
                 {144, 555, 360 + 30, 855, 2 * (195 + 15) + 15 + 1 + 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        SetDpi(c.dpi);
        EXPECT_EQ(m_page.GetDpi(), float(c.dpi));
        const int gridMinimum = m_page.Tiles().GetMinTrackingSize().cx;
        EXPECT_EQ(gridMinimum, c.gridMinimum);
        // Panel, menu with margin and grid side by side: 370 + 260 + 301 = 931 at 96 DPI, 555 +
        // 390 + 451 = 1396 at 144. The 80 added to the height is the same at both.
        EXPECT_EQ(m_page.GetMinTrackingSize(),
                  QSize(c.panelWidth + c.menuAndMargin + gridMinimum, c.panelHeight + 80));

        // Search box two tiles and a gap wide; the grid stops where the open panel starts.
        auto S = [&](int v) { return orvel::ui::Scale(v, float(c.dpi)); };
        EXPECT_EQ(m_page.Search().geometry(), QRect(S(260), S(100), S(270), S(30)));
        // The grid starts 10 units left of the search box, one tile gap.
        EXPECT_EQ(m_page.Tiles().geometry(), QRect(S(250), S(150), 1600 - S(250), 1000 - S(150)));
        Command(Page::ID_NEW_CLASSROOM);
        EXPECT_EQ(m_page.Panel().geometry(), QRect(1600 - c.panelWidth, S(80), c.panelWidth, 1000 - S(80)));
        // QRect::right() is the last column inside, hence the + 1 to compare it with the panel's
        // left edge.
        EXPECT_EQ(m_page.Tiles().geometry().right() + 1, 1600 - c.panelWidth);
        // Cancelling gives the grid its full width back and leaves the panel closed for the next
        // DPI.
        m_page.Panel().CancelButton().click();
        EXPECT_EQ(m_page.Tiles().geometry().right() + 1, 1600);
    }
}

TEST_F(ClassroomManagerPage, WithoutAClassroomManagerNothingIsListedAndItIsLogged)
{
    NewClassroom(L"Art");
    // Taken away only after Art was saved, so the empty grid comes from the missing manager and
    // not from a lack of classrooms.
    m_app.manager.reset();
    OpenPage();
    EXPECT_TRUE(Tiles().empty());
    EXPECT_LOGGED(3, "CClassroomManagerDlg::_FillClassrooms - invalid spClassroomManager");
    // An empty grid opens the panel for a new classroom, whatever the reason it is empty.
    EXPECT_EQ(m_page.Panel().isVisible(), true);
}

TEST_F(ClassroomManagerPage, PicturesOfListSelectionAndPanelAt96And144Dpi)
{
    NewClassroom(L"Art");
    NewClassroom(L"Biology", true);
    NewClassroom(L"Chemistry, second year with a long name");
    NewClassroom(L"Drama");
    OpenPage(QSize(1280, 800));
    for (const unsigned dpi : {96u, 144u}) {
        SetDpi(dpi);
        // The frame grows by the same 1.5 as the content, 1280 x 800 to 1920 x 1200, so both sets
        // of pictures show the same layout.
        if (dpi == 144) {
            m_frame.resize(1920, 1200);
            Pump();
        }
        const std::string at = "-" + std::to_string(dpi);
        // The hovered tile shows its highlight and its edit button in list mode only.
        HoverTile(TileNamed(L"Art"));
        SavePicture(m_page, "classroom-page-list" + at);
        // Checked with an assertion because the following lines use the pointer.
        ASSERT_TRUE(m_page.Tiles().GetEditButton());
        EXPECT_TRUE(m_page.Tiles().GetEditButton()->isVisible());
        const QImage list = Render(m_page);
        auto S = [&](int v) { return orvel::ui::Scale(v, float(dpi)); };
        // Caption bar, side menu, page background.
        EXPECT_EQ(list.pixelColor(list.width() / 2, S(40) + S(30)), QColor(0x33, 0x33, 0x33));
        EXPECT_EQ(list.pixelColor(S(10), list.height() - 5), QColor(0x84, 0xA9, 0x3F));
        // This point lies in the strip between the search box, which ends at 130, and the grid,
        // which starts at 150, so only background is there.
        EXPECT_EQ(list.pixelColor(S(250) + 2, S(140)), QColor(0xF7, 0xF7, 0xF7));

        Command(Page::ID_SELECT_MODE);
        ClickTile(TileNamed(L"Art"));
        ClickTile(TileNamed(L"Drama"));
        // Hovers over a tile that is not selected, so the picture shows hover and selection side
        // by side.
        HoverTile(TileNamed(L"Chemistry, second year with a long name"));
        SavePicture(m_page, "classroom-page-select" + at);
        EXPECT_FALSE(m_page.Tiles().GetEditButton()->isVisible());
        // Back to list mode with nothing selected before the panel is opened.
        Command(Page::ID_CANCEL_SELECT_MODE);

        EditTile(TileNamed(L"Art"));
        SavePicture(m_page, "classroom-page-panel" + at);
        const QImage panel = Render(m_page);
        // Three pixels inside the panel's left edge and below its middle, where its plain
        // background shows.
        EXPECT_EQ(panel.pixelColor(panel.width() - S(370) + 3, panel.height() / 2 + S(100)), QColor(0xF7, 0xF7, 0xF7));
        // Closes the panel, so the pictures at the next DPI begin with the list alone.
        m_page.Panel().CancelButton().click();
    }
}

}  // namespace
