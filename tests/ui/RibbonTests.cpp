/*
 * Drives the ribbon as a frame window would: a fixture builds a site with ribbon, splitter, status
 * bar and backstage, and a scripted command target stands behind the router. Tests choose what the
 * target disables or checks, run an idle pass to bring those states to the controls, then click
 * and read back the commands that were executed. Drawing is checked by rendering the widgets and
 * comparing pixels with icon cells of known colours, so that one pixel tells which cell was drawn.
 */
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QVBoxLayout>

#include "platform/ui/Dpi.h"
#include "platform/ui/Ribbon.h"
#include "platform/ui/Splitter.h"
#include "platform/ui/StatusBar.h"
#include "tests/ui/FurnitureTestSupport.h"

using namespace orvel::ui;
using orvel::test::RenderWidget;

namespace {

// Command id of each cell of the large strip, by position; the 0 at index 10 marks a cell without
// a command. The order is not numeric: 32784 stands at index 6 and 32783 at index 11.
const std::vector<unsigned> kLargeCells = {32771, 32772, 32773, 32774, 32775, 32776,
                                           32784, 32777, 32778, 32779, 0,     32783};
// Cell 0 belongs to 32781 and cell 1 to 32780, the reverse of their order in the split button's
// popup.
const std::vector<unsigned> kSmallCells = {32781, 32780, 32782};

// A strip whose i-th cell is filled with CellColour(i).
QColor CellColour(int i)
{
    // Steps of 29 degrees give twelve cells twelve hues: cell 3 lies at 87, cell 11 at 319. The
    // way through rgb() turns the HSV colour into an RGB one, because QColor's comparison also
    // looks at the colour model.
    return QColor(QColor::fromHsv(i * 29 % 360, 220, 200).rgb());
}
QImage Strip(int cells, int side)
{
    QImage strip(cells * side, side, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&strip);
    // Cell i starts at x = i * side, so with a side of 32 cell 3 covers columns 96 to 127.
    for (int i = 0; i < cells; ++i)
        painter.fillRect(i * side, 0, side, side, CellColour(i));
    return strip;
}

// Decides every command: enabled unless listed, checked when listed.
class Target : public ICommandTarget {
public:
    bool OnCommand(unsigned id) override
    {
        // Each command that gets through is kept in order, so a test can ask for the last one or
        // for the whole list.
        executed.push_back(id);
        return true;
    }
    bool OnUpdateCommand(unsigned id, CommandState& state) override
    {
        // Both fields are set on each call, so nothing of an earlier pass survives: an id in
        // neither set comes out enabled and unchecked.
        state.enabled = !disabled.count(id);
        state.checked = checked.count(id) > 0;
        return true;
    }
    std::vector<unsigned> executed;
    std::set<unsigned> disabled, checked;
};

// The teacher's ribbon in its shape: one tab, five groups, the help popup at the right.
struct Frame {
    // The members' initial values are in place before this body runs, so icons are built at 32 and
    // 16 whatever the dpi. A test that wants larger ones changes large and small afterwards and
    // sets the icons again.
    explicit Frame(float dpi)
    {
        site.resize(Scale(1000, dpi), Scale(560, dpi));
        auto* layout = new QVBoxLayout(&site);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        ribbon = new Ribbon;
        layout->addWidget(ribbon);
        ribbon->SetTextFont(L"Segoe UI", Scale(12, dpi));
        auto* system = ribbon->AddSystemButton(5000);
        system->SetCaption(L"Classrooms");
        // The lowest byte of a colour ref is red: 0x3FA984 is red 0x84, green 0xA9, blue 0x3F. The
        // three colours are the caption, the background and the background while the backstage is
        // open.
        system->SetColors(ColorFromRef(0xFFFFFF), ColorFromRef(0x3FA984), ColorFromRef(0x3FC784));
        auto* tab = ribbon->AddTab(5001);
        tab->SetCaption(L"Home");
        const auto group = [&](unsigned id, const wchar_t* caption) {
            auto* g = ribbon->AddGroup(tab, id);
            g->SetCaption(caption);
            return g;
        };
        const auto button = [&](RibbonGroup* g, unsigned id, const wchar_t* caption,
                                 RibbonControlKind kind = RibbonControlKind::Button) {
            // One text serves as caption, tooltip and description at first, so a later change
            // shows which of the three it reached.
            auto* c = ribbon->AddControl(g, id, kind);
            c->SetCaption(caption);
            c->SetTooltip(caption);
            c->SetDescription(caption);
            c->SetControlSize(Scale(54, dpi), Scale(82, dpi));
            c->SetIconSize(large);
            return c;
        };
        button(group(5003, L"Class"), 32771, L"Start class");
        auto* presentation = group(5004, L"Presentation");
        demo = button(presentation, 32772, L"Demo", RibbonControlKind::SplitButton);
        // The popup keeps the order in which items are added: its action 0 is 32780 and its action
        // 1 is 32781.
        demo->AddPopupItem(32780);
        demo->AddPopupItem(32781);
        button(presentation, 32773, L"Live view");
        auto* control = group(5005, L"Control");
        button(control, 32775, L"Attention");
        button(control, 32776, L"Lock web");
        button(control, 32784, L"Push a link");
        button(group(5006, L"Stop"), 32777, L"Stop all");
        auto* students = group(5007, L"Students");
        button(students, 32778, L"Dismiss");
        button(students, 32783, L"Class code");
        // This control belongs to no group, so it is found through FindRightAlignedControl and not
        // by a group id. Its menu items bring their own captions, as no control stands for their
        // ids.
        help = ribbon->AddRightAlignedControl(32782, RibbonControlKind::PopupButton);
        help->SetControlSize(Scale(30, dpi), Scale(26, dpi));
        help->SetIconSize(small);
        help->SetMenu({{32793, L"Help"}, {32794, L"About"}});

        // Cell i goes to the i-th id of the list, so strip and list must have the same length and
        // order: 12 cells here, of which 11 reach a command.
        ribbon->SetLargeIcons(CutIconStrip(Strip(12, large), kLargeCells, large));
        ribbon->SetSmallIcons(CutIconStrip(Strip(3, small), kSmallCells, small));

        splitter = new Splitter;
        splitter->SetBarColors(ColorFromRef(0xF8F8F8), ColorFromRef(0xAEAEAE));
        splitter->SetPanes(new orvel::test::ColourPane(Qt::white), new orvel::test::ColourPane(QColor(0xF7, 0xF7, 0xF7)),
                           308);
        layout->addWidget(splitter, 1);
        status = new StatusBar;
        status->AddTextPane(152);
        status->SetPaneText(0, L"No students connected");
        status->AddSliderPane(666, Scale(130, dpi));
        status->SetSliderRange(1, 0, 2);
        status->SetSliderPos(1, 1);
        status->SetMinHeight(Scale(20, dpi));
        status->SetTextFont(L"Segoe UI", Scale(12, dpi));
        status->SetTopBorder(ColorFromRef(0xC8C8C8), Scale(1, dpi));
        layout->addWidget(status);

        backstage = new Backstage(&site);
        // A dark colour given to nothing else in this frame, so a pixel of it shows that the page
        // covers that place.
        page = new orvel::test::ColourPane(QColor(0x35, 0x2A, 0x20));
        backstage->SetPage(page);
        ribbon->SetBackstage(backstage);

        router.SetTargets({&target});
        ribbon->BindCommands(router);
    }
    const float dpi96 = 96;
    int large = 32, small = 16;
    QWidget site;
    Ribbon* ribbon;
    RibbonControl* demo;
    RibbonControl* help;
    Splitter* splitter;
    StatusBar* status;
    Backstage* backstage;
    QWidget* page;
    Target target;
    CommandRouter router;
};

// The point is in window coordinates, to be looked up in a picture of the whole site. It lies half
// an icon and 2 pixels above the split line: 18 above it for an icon of 32, 26 for one of 48.
QPoint IconCentre(const RibbonControl& c)
{
    // The large icon stands centred at the top of the control.
    return c.mapTo(c.window(), QPoint(c.width() / 2, c.GetSplitLine() - c.GetIconSize() / 2 - 2));
}

}  // namespace

TEST(Ribbon, IconCellsAreCutFromTheStripInTheOrderOfTheIds)
{
    const auto cells = CutIconStrip(Strip(12, 32), kLargeCells, 32);
    EXPECT_EQ(cells.size(), 11u) << "the eleventh cell belongs to no command";
    EXPECT_EQ(cells.count(0), 0u);
    ASSERT_EQ(cells.count(32783), 1u);
    EXPECT_EQ(cells.at(32783).size(), QSize(32, 32));
    // The three samples are a middle, a first and a last pixel. A cut one column off would show
    // the neighbour's colour in one of the two corner samples.
    EXPECT_EQ(cells.at(32783).pixelColor(16, 16), CellColour(11));
    EXPECT_EQ(cells.at(32774).pixelColor(0, 0), CellColour(3));
    EXPECT_EQ(cells.at(32771).pixelColor(31, 31), CellColour(0));

    // A strip with fewer cells leaves the later commands without one.
    const auto few = CutIconStrip(Strip(4, 48), kLargeCells, 48);
    // Cells 0 to 3 go to 32771 to 32774; 32775, at index 4, is the first id left over.
    EXPECT_EQ(few.size(), 4u);
    EXPECT_EQ(few.count(32775), 0u);
    // A null strip gives an empty map, not entries with empty images.
    EXPECT_TRUE(CutIconStrip(QImage(), kLargeCells, 32).empty());
}

TEST(Ribbon, StatesComeFromTheIdlePassAndClicksRunThroughTheRouter)
{
    Frame f(96);
    // Each set names one control of the ribbon and one item of the split button's popup, so a
    // single idle pass has to reach both places.
    f.target.disabled = {32773, 32781};
    f.target.checked = {32771, 32780};
    f.router.RunIdleUpdate();
    auto* start = f.ribbon->FindControl(5003, 32771);
    auto* live = f.ribbon->FindControl(5004, 32773);
    ASSERT_TRUE(start && live);
    EXPECT_TRUE(start->IsCommandEnabled());
    EXPECT_TRUE(start->IsCommandChecked());
    EXPECT_FALSE(live->IsCommandEnabled());
    // The list is a copy, but its pointers are the menu's own actions, which are triggered further
    // down.
    const auto actions = f.demo->GetPopupMenu()->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_TRUE(actions[0]->isEnabled());
    EXPECT_TRUE(actions[0]->isChecked());
    EXPECT_FALSE(actions[1]->isEnabled());
    EXPECT_EQ(f.demo->GetPopupIds(), (std::vector<unsigned>{32780, 32781}));

    f.site.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.site));
    QTest::mouseClick(start, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(live, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(f.target.executed, std::vector<unsigned>{32771}) << "a disabled control runs nothing";

    // The split button: the upper part runs its command, the lower part opens the popup.
    QTest::mouseClick(f.demo, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(f.target.executed.back(), 32772u);
    QTest::mouseClick(f.demo, Qt::LeftButton, {}, QPoint(5, f.demo->height() - 5));
    EXPECT_TRUE(f.demo->GetPopupMenu()->isVisible());
    // Triggering the action stands for choosing the item, with no need to know where the popup has
    // drawn it.
    actions[0]->trigger();
    EXPECT_EQ(f.target.executed.back(), 32780u);
    // trigger() runs the action without the click that would close the menu, so the menu is hidden
    // by hand before the next one opens.
    f.demo->GetPopupMenu()->hide();

    // The help menu's items run their commands too.
    f.help->Click();
    // Click has to return while the menu is still open; a call that waited for the menu to close
    // would hold the test up here.
    EXPECT_TRUE(f.help->GetPopupMenu()->isVisible());
    f.help->GetPopupMenu()->actions().at(1)->trigger();
    EXPECT_EQ(f.target.executed.back(), 32794u);
    f.help->GetPopupMenu()->hide();
}

TEST(Ribbon, ControlsAreDisabledAndRecaptionedByGroupAndId)
{
    Frame f(96);
    auto* start = f.ribbon->FindControl(5003, 32771);
    // Holds without an idle pass run by the test: the frame's controls are usable as soon as it is
    // built.
    ASSERT_TRUE(start->IsCommandEnabled());
    // This changes the control at once and leaves the target alone. The target's disabled set is
    // still empty, which is why the pass below enables the control again.
    EXPECT_TRUE(f.ribbon->DisableControl(5003, 32771));
    EXPECT_FALSE(start->IsCommandEnabled());
    f.router.RunIdleUpdate();
    EXPECT_TRUE(start->IsCommandEnabled()) << "the next pass decides again";

    // The second text replaces the tooltip and the description together; the caption is given
    // apart.
    EXPECT_TRUE(f.ribbon->SetControlCaption(5003, 32771, L"Stop class", L"Ends the class"));
    EXPECT_EQ(start->GetCaption(), L"Stop class");
    EXPECT_EQ(start->GetTooltip(), L"Ends the class");
    EXPECT_EQ(start->GetDescription(), L"Ends the class");
    EXPECT_EQ(start->TipText(), QStringLiteral("Ends the class"));

    // No control 32779 exists, nor a group 5009.
    EXPECT_FALSE(f.ribbon->DisableControl(5007, 32779));
    EXPECT_FALSE(f.ribbon->SetControlCaption(5009, 32771, L"x", L"y"));
    // Group and id must both match: 32771 exists, but in group 5003, so a search in 5004 finds
    // nothing.
    EXPECT_EQ(f.ribbon->FindControl(5004, 32771), nullptr);
    EXPECT_EQ(f.ribbon->FindRightAlignedControl(32782), f.help);
}

TEST(Ribbon, LargeIconsAreTheirCellsDimmedWhenDisabledAndNoneWithoutACell)
{
    for (const float dpi : {96.0f, 144.0f}) {
        SCOPED_TRACE(dpi);
        Frame f(dpi);
        f.large = dpi > 120 ? 48 : 32;
        f.small = dpi > 120 ? 24 : 16;
        // The help control is in this list too and is left out here, because it draws from the
        // small strip and gets its own size after the loop.
        for (auto* control : f.ribbon->GetAllControls()) {
            if (control != f.help)
                control->SetIconSize(f.large);
        }
        f.help->SetIconSize(f.small);
        f.ribbon->SetLargeIcons(CutIconStrip(Strip(12, f.large), kLargeCells, f.large));
        // 32783 loses its cell; 32773 is disabled.
        auto icons = CutIconStrip(Strip(12, f.large), kLargeCells, f.large);
        icons.erase(32783);
        // The new map replaces the whole earlier one, so the control of 32783 has to drop the icon
        // it was given a moment ago.
        f.ribbon->SetLargeIcons(icons);
        f.target.disabled = {32773};
        f.router.RunIdleUpdate();
        f.site.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.site));
        QEvent leave(QEvent::Leave);  // the picture without the cursor on the system button
        QApplication::sendEvent(f.ribbon->GetSystemButton(), &leave);
        const auto image = RenderWidget(f.site);
        orvel::test::SavePicture(image, "ribbon-" + std::to_string(int(dpi)) + ".png");

        const auto* start = f.ribbon->FindControl(5003, 32771);
        const auto* live = f.ribbon->FindControl(5004, 32773);
        const auto* code = f.ribbon->FindControl(5007, 32783);
        const auto* attention = f.ribbon->FindControl(5005, 32775);
        EXPECT_EQ(start->width(), Scale(54, dpi));
        EXPECT_EQ(start->height(), Scale(82, dpi));
        EXPECT_EQ(f.help->size(), QSize(Scale(30, dpi), Scale(26, dpi)));
        EXPECT_EQ(image.pixelColor(IconCentre(*start)), CellColour(0));
        EXPECT_EQ(image.pixelColor(IconCentre(*attention)), CellColour(4));
        // Dimming is held between two bounds and not to an exact colour: the pixel must be lighter
        // than cell 2 and yet not the white of the background.
        const QColor dimmed = image.pixelColor(IconCentre(*live));
        EXPECT_NE(dimmed, CellColour(2));
        EXPECT_NE(dimmed, QColor(Qt::white)) << "a disabled icon is still drawn";
        EXPECT_GT(dimmed.lightness(), CellColour(2).lightness());
        EXPECT_EQ(image.pixelColor(IconCentre(*code)), QColor(Qt::white)) << "no cell, no icon";
        // The icon's edges: the cell is large × large, centred.
        const QPoint topLeft = start->mapTo(&f.site, QPoint((start->width() - f.large) / 2, 0));
        const int y = IconCentre(*start).y();
        // For a control 54 wide and an icon of 32 the left edge is (54 - 32) / 2 = 11: columns 11
        // and 42 must show the cell, columns 10 and 43 must not.
        EXPECT_EQ(image.pixelColor(topLeft.x(), y), CellColour(0));
        EXPECT_EQ(image.pixelColor(topLeft.x() + f.large - 1, y), CellColour(0));
        EXPECT_NE(image.pixelColor(topLeft.x() - 1, y), CellColour(0));
        EXPECT_NE(image.pixelColor(topLeft.x() + f.large, y), CellColour(0));
    }
}

TEST(Ribbon, TheSystemButtonOpensABackstageOverTheWholeClientThatBlocksEveryCommand)
{
    Frame f(96);
    f.site.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.site));
    auto* system = f.ribbon->GetSystemButton();
    QEvent leave(QEvent::Leave);  // the cursor is elsewhere
    QApplication::sendEvent(system, &leave);
    ASSERT_FALSE(system->IsSelected());
    auto image = RenderWidget(f.site);
    const QPoint corner = system->mapTo(&f.site, QPoint(2, 2));
    EXPECT_EQ(image.pixelColor(corner), QColor(0x84, 0xA9, 0x3F)) << "BackstageTabBack";
    // The edges of letters are blended with the background, so no place for a pure white pixel can
    // be named beforehand; the search takes one anywhere in the button.
    bool white = false;
    for (int x = 0; x < system->width() && !white; ++x)
        for (int y = 0; y < system->height(); ++y)
            white = white || image.pixelColor(system->mapTo(&f.site, QPoint(x, y))) == QColor(Qt::white);
    EXPECT_TRUE(white) << "the caption in BackstageTabText";

    QTest::mouseClick(system, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(f.backstage->IsOpen());
    EXPECT_EQ(f.backstage->geometry(), f.site.rect());
    EXPECT_EQ(f.page->geometry(), f.backstage->rect());
    auto* start = f.ribbon->FindControl(5003, 32771);
    // This point is probed with the backstage open, where it must give the page and its colour,
    // and again once it is closed, where it must give the control.
    const QPoint onStart = start->mapTo(&f.site, QPoint(5, 5));
    EXPECT_EQ(f.site.childAt(onStart), f.page) << "the page covers the ribbon";
    f.target.executed.clear();
    // Both ways to a command are tried while the backstage is open: by id through the ribbon, and
    // by a click on the control itself.
    EXPECT_FALSE(f.ribbon->ExecuteCommand(32771));
    start->Click();
    EXPECT_TRUE(f.target.executed.empty());
    EXPECT_TRUE(system->IsSelected());
    // The site grows: the backstage follows.
    f.site.resize(f.site.width() + 50, f.site.height() + 20);
    // This must hold right after the resize, with no events processed by the test in between.
    EXPECT_EQ(f.backstage->geometry(), f.site.rect());
    const auto open = RenderWidget(f.site);
    orvel::test::SavePicture(open, "backstage-96.png");
    EXPECT_EQ(open.pixelColor(onStart), QColor(0x35, 0x2A, 0x20));

    f.backstage->Close();
    EXPECT_FALSE(f.backstage->IsOpen());
    EXPECT_TRUE(f.ribbon->ExecuteCommand(32771));
    EXPECT_EQ(f.site.childAt(onStart), start);
    // Opened by code, as the frame's page request does.
    system->Click();
    EXPECT_TRUE(f.backstage->IsOpen());
}

TEST(Ribbon, TheSystemButtonShowsTheSelectedColourWhileTheBackstageIsOpen)
{
    Frame f(144);
    auto* system = f.ribbon->GetSystemButton();
    // The site has not been shown yet: opening has to change the button's state even then.
    f.backstage->Open();
    // The button is under the backstage: draw it alone.
    QImage image(system->size(), QImage::Format_RGB32);
    system->render(&image);
    EXPECT_EQ(image.pixelColor(1, 1), QColor(0x84, 0xC7, 0x3F)) << "BackstageTabSelected";
    f.backstage->Close();
    // Drawn into the same image, so the pixel changes back only if Close has reset the button's
    // state.
    system->render(&image);
    EXPECT_EQ(image.pixelColor(1, 1), QColor(0x84, 0xA9, 0x3F));
    f.site.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.site));
    f.backstage->Open();
    orvel::test::SavePicture(RenderWidget(f.site), "backstage-144.png");
}
