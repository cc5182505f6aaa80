// The main window made over the real classroom manager (classrooms and both
// registry hives in temporary folders), with its real discovery worker, at
// injected screens: its size and place, its ribbon, backstage and status
// bar, the DPI it tells every window, its status text, its shut-down, and
// the records posted to it from another thread while it closes.
#include <atomic>
#include <optional>
#include <thread>

#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

#include "platform/ui/Dpi.h"
#include "platform/ui/MainWindow.h"
#include "platform/ui/QtText.h"
#include "system/settings/TeacherRegSettings.h"
#include "teacher/bridge/RecordPosting.h"
#include "teacher/ui/CComputersFormView.h"
#include "teacher/ui/CMainFrame.h"
#include "teacher/ui/CStudentThumbnailsView.h"
#include "teacher/ui/COrvelBackstageView.h"
#include "teacher/ui/CTeacherImageManager.h"
#include "teacher/ui/CTeacherRibbon.h"
#include "teacher/ui/CTeacherTheme.h"
#include "teacher/ui/TeacherRibbonIds.h"
#include "teacher/ui/UiText.h"
#include "tests/teacherui/FurniturePixels.h"
#include "tests/teacherui/MainFrameTestSupport.h"
#include "tests/teacherui/TeacherUiTestSupport.h"

namespace orvel::test {
namespace {

using namespace orvel::teacher::ribbon;

// The starting rectangle is a static calculation on the injected screens and needs no window, so
// the cases run before a frame exists. The made frame is then checked apart, because it ends up
// centred and not at the calculated position.
TEST_F(MainFrameTest, StartsAtTheScaledSizeOrFillsASmallerWorkAreaThenIsCentred)
{
    struct Case {
        float dpi;
        int width, height;
        QRect initial;
    };
    // The default is 1200 x 800 scaled by the DPI. A screen one pixel short in either direction,
    // 1199 or 799, is filled from 0,0, while exactly 1200 x 800 still counts as fitting. The 104
    // offset is the same at 96 and 144 dpi, so it is not scaled.
    const Case cases[] = {
        {96, 1920, 1080, {104, 104, 1200, 800}},
        {96, 1199, 1080, {0, 0, 1199, 1080}},
        {96, 1920, 799, {0, 0, 1920, 799}},
        {96, 1200, 800, {104, 104, 1200, 800}},
        {144, 1920, 1080, {0, 0, 1920, 1080}},  // 1800 x 1200 does not fit
        {144, 2560, 1440, {104, 104, 1800, 1200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dpi << " dpi, " << c.width << " x " << c.height);
        ui::SetScreenSource(ui::ScriptedScreens::Single(c.width, c.height, c.dpi));
        EXPECT_EQ(CMainFrame::InitialGeometry(), c.initial);
    }
    // Centred on 1920 x 1080, the frame stands at (1920 - 1200) / 2 = 360 and (1080 - 800) / 2 =
    // 140, so the 104,104 from the calculation does not survive the making of the window.
    auto& frame = MakeFrame(96, 1920, 1080);
    EXPECT_EQ(frame.pos(), QPoint(360, 140));
    EXPECT_EQ(frame.size(), QSize(1200, 800));
    EXPECT_EQ(ui::FindTopLevelWindow(CMainFrame::kWindowClass), &frame);
    EXPECT_EQ(ui::GetMainWindow(), &frame);
}

// The minimum has two sources: a scaled constant while the frame has no window, and the classroom
// manager page's own minimum after LoadFrame. Both paths are needed, since the size can be asked
// for before the page exists.
TEST_F(MainFrameTest, MinimumSizeIsThePagesOnceItHasItsWindowElseTheScaledDefault)
{
    ui::SetScreenSource(ui::ScriptedScreens::Single(2560, 1440, 144));
    {
        CMainFrame unmade;
        // Halves round up: 667 x 1.5 = 1000.5 gives 1001 and 455 x 1.5 = 682.5 gives 683.
        EXPECT_EQ(unmade.GetMinTrackSize(), QSize(1001, 683));  // 667 x 455 at 144 dpi
        // This frame lives on the stack, so Qt must not delete it when it closes; the end of the
        // block destroys it.
        unmade.setAttribute(Qt::WA_DeleteOnClose, false);
    }
    auto& frame = MakeFrame(96);
    const QSize page = frame.ClassroomManager().GetMinTrackingSize();
    // An empty page size would make the two comparisons below prove nothing, so the test stops
    // here instead.
    ASSERT_FALSE(page.isEmpty());
    EXPECT_EQ(frame.GetMinTrackSize(), page);
    EXPECT_EQ(frame.minimumSize(), page);
}

// Runs at 144 dpi so that scaled sizes differ from the unscaled constants; a size that missed its
// scaling would show up as 54 instead of 81.
TEST_F(MainFrameTest, RibbonHasItsTabGroupsControlsTextsAndSizes)
{
    auto& frame = MakeFrame(144, 2560, 1440);
    auto* ribbon = frame.GetRibbonBar();
    ASSERT_NE(ribbon, nullptr);
    const auto* tab = ribbon->FindTab(ID_TAB_HOME);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->GetCaption(), ui::LoadResString(5001));

    // Group id with its command ids, both in the order the ribbon must hold them. The group id is
    // also the string id of the group's caption.
    const std::vector<std::pair<unsigned, std::vector<unsigned>>> layout = {
        {5003, {32771}}, {5004, {32772, 32773}}, {5005, {32775, 32776, 32784}}, {5006, {32777}}, {5007, {32778, 32783}}};
    // Command id to string id. The tooltip and the description of a control are both loaded from
    // this one string.
    const std::map<unsigned, unsigned> tips = {{32771, 156}, {32772, 166}, {32773, 164}, {32775, 157}, {32776, 158},
                                               {32784, 198}, {32777, 161}, {32778, 162}, {32783, 195}};
    // The loops below index both lists by position, so a differing count has to end the test
    // before an element is read out of range.
    ASSERT_EQ(tab->GetGroups().size(), layout.size());
    for (std::size_t g = 0; g < layout.size(); ++g) {
        const auto& group = *tab->GetGroups()[g];
        EXPECT_EQ(group.GetId(), layout[g].first);
        EXPECT_EQ(group.GetCaption(), ui::LoadResString(layout[g].first));
        ASSERT_EQ(group.GetControls().size(), layout[g].second.size());
        for (std::size_t c = 0; c < layout[g].second.size(); ++c) {
            const auto* control = group.GetControls()[c];
            const unsigned id = layout[g].second[c];
            SCOPED_TRACE(id);
            EXPECT_EQ(control->GetId(), id);
            EXPECT_FALSE(control->GetCaption().empty());
            EXPECT_EQ(control->GetTooltip(), ui::LoadResString(tips.at(id)));
            EXPECT_EQ(control->GetDescription(), ui::LoadResString(tips.at(id)));
            EXPECT_EQ(control->size(), QSize(81, 123));  // 54 x 82 at 144 dpi
            EXPECT_EQ(control->GetIconSize(), 48);
            EXPECT_EQ(control->GetStyle(), ui::RibbonControlStyle::IconAndCaptionBelow);
        }
    }
    // The computers pane has a command id of its own but must not appear as a ribbon control.
    for (const auto* control : ribbon->GetAllControls())
        EXPECT_NE(control->GetId(), ID_COMPUTERS_PANE);

    auto* demo = Control(5004, 32772);
    EXPECT_EQ(demo->GetKind(), ui::RibbonControlKind::SplitButton);
    EXPECT_EQ(demo->GetPopupIds(), (std::vector<unsigned>{32780, 32781}));
    // 24 is the small icon side of the 144 dpi band, so the popup's entries draw from the small
    // strip while the button itself uses 48.
    EXPECT_EQ(demo->GetPopupIconSize(), 24);

    auto* help = ribbon->FindRightAlignedControl(ID_HELP_POPUP);
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->GetKind(), ui::RibbonControlKind::PopupButton);
    EXPECT_EQ(help->GetStyle(), ui::RibbonControlStyle::IconOnly);
    EXPECT_EQ(help->size(), QSize(45, 39));  // 30 x 26 at 144 dpi
    EXPECT_EQ(help->GetIconSize(), 24);
    EXPECT_EQ(help->GetPopupIds(), (std::vector<unsigned>{32793, 32794}));
    // The button may end up to 10 pixels short of the ribbon's right edge, which leaves room for a
    // margin without fixing its exact width.
    EXPECT_GE(help->x() + help->width(), ribbon->width() - 10);  // right-aligned in the tab row
    EXPECT_LT(help->y(), ribbon->TabRowHeight());
    EXPECT_GT(help->x(), Control(5007, 32783)->x());

    EXPECT_EQ(ribbon->font().pixelSize(), 18);  // 12 at 144 dpi
    ASSERT_NE(ribbon->GetSystemButton(), nullptr);
    EXPECT_EQ(ribbon->GetSystemButton()->GetId(), ID_SYSTEM_BUTTON);
    EXPECT_EQ(ribbon->GetSystemButton()->GetCaption(), ui::LoadResString(5000));
}

// Setting what a command target would answer changes no control by itself; the router has to ask
// the targets in an idle pass, which ScriptCommands runs right after it installs them.
TEST_F(MainFrameTest, ControlsAreEnabledAndCheckedOnlyByTheRoutersIdlePass)
{
    auto& frame = MakeFrame();
    // Nothing decides them yet, but what the frame itself decides: the help
    // popup, always enabled, and the class button, enabled while the class is stopped.
    for (const auto* control : frame.GetRibbonBar()->GetAllControls())
        EXPECT_EQ(control->IsCommandEnabled(), control->GetId() == ID_HELP_POPUP || control->GetId() == ID_CLASS_START_STOP)
            << control->GetId();

    // Ids in neither set come out enabled and unchecked, so 32772 needs no entry to be enabled
    // below.
    m_commands.disabled = {32773};
    m_commands.checked = {32771};
    ScriptCommands();
    EXPECT_TRUE(Control(5003, 32771)->IsCommandEnabled());
    EXPECT_TRUE(Control(5003, 32771)->IsCommandChecked());
    EXPECT_FALSE(Control(5004, 32773)->IsCommandEnabled());
    EXPECT_TRUE(Control(5004, 32772)->IsCommandEnabled());

    Control(5003, 32771)->Click();
    Control(5004, 32772)->Click(true);  // the lower part opens the popup, runs nothing
    // One entry proves two things: the click on 32771 reached the target, and opening the split
    // button's popup did not run 32772.
    EXPECT_EQ(m_commands.executed, std::vector<unsigned>{32771});
    frame.GetRibbonBar()->FindRightAlignedControl(ID_HELP_POPUP)->GetPopupMenu()->close();
    Control(5004, 32772)->GetPopupMenu()->close();
}

// The wrapping is checked by measuring the finished tip line by line, so it holds for whatever
// text the string resource contains.
TEST_F(MainFrameTest, TipsWaitTheirDelayAndWrapAtTheScaledWidth)
{
    auto& frame = MakeFrame(144, 2560, 1440);
    const auto& options = frame.GetRibbonBar()->GetTooltipOptions();
    EXPECT_EQ(options.initialDelay, 900);
    EXPECT_EQ(options.maxWidth, 270);   // 180 at 144 dpi
    EXPECT_EQ(options.fontHeight, 18);  // 12 at 144 dpi
    auto* control = Control(5005, 32775);
    const QString tip = control->TipText();
    ASSERT_FALSE(tip.isEmpty());
    // Without at least one break the width check below could pass on a text that was short anyway
    // and show nothing about wrapping.
    EXPECT_GT(tip.count('\n'), 0);
    // The lines are measured in the control's font at the tip's pixel height. The control's own
    // height could differ and give other widths.
    QFont font = control->font();
    font.setPixelSize(options.fontHeight);
    for (const auto& line : tip.split('\n'))
        EXPECT_LE(QFontMetrics(font).horizontalAdvance(line), options.maxWidth) << line.toStdString();
    // The enter event is sent straight to the control, so no real pointer is needed. The test
    // checks only that the tip is waiting and does not sit out the 900 delay.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(control, &enter);
    EXPECT_TRUE(control->IsTipPending());
}

// Checks the choice of strip as a plain lookup first, then that a live ribbon follows a DPI change
// with it.
TEST_F(MainFrameTest, IconsComeFromTheStripsOfTheDpiBand)
{
    struct Case {
        float dpi;
        int large, small;
        unsigned largeStrip, smallStrip;
    };
    // The upper edge of a band belongs to it: 120 still takes the 40 pixel strip and 121 already
    // the 48 pixel one. In between, the next larger strip is chosen, so 97 dpi uses 40 and not 32.
    const Case cases[] = {{96, 32, 16, 215, 239},  {97, 40, 20, 212, 241},  {120, 40, 20, 212, 241},
                          {121, 48, 24, 213, 242}, {144, 48, 24, 213, 242}, {145, 64, 32, 214, 240},
                          {192, 64, 32, 214, 240}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dpi);
        const auto set = CTeacherRibbon::_GetDpiAwareIcons(c.dpi);
        EXPECT_EQ(set.largeSize, c.large);
        EXPECT_EQ(set.smallSize, c.small);
        EXPECT_EQ(set.largeStrip, c.largeStrip);
        EXPECT_EQ(set.smallStrip, c.smallStrip);
        QImage strip;
        ASSERT_TRUE(ui::LoadPngResource(c.largeStrip, strip));
        // A large strip is one row of 12 square cells and a small one a row of 3, so at 120 dpi
        // they measure 480 x 40 and 60 x 20. Adding an icon means widening the strip in each band
        // and changing the count here.
        EXPECT_EQ(strip.size(), QSize(12 * c.large, c.large));
        ASSERT_TRUE(ui::LoadPngResource(c.smallStrip, strip));
        EXPECT_EQ(strip.size(), QSize(3 * c.small, c.small));
    }

    // A DPI change reloads the band's strips and sizes.
    auto& frame = MakeFrame(96);
    auto* ribbon = frame.GetRibbonBar();
    ASSERT_NE(ribbon->LargeIcon(32783), nullptr);
    EXPECT_EQ(ribbon->LargeIcon(32783)->size(), QSize(32, 32));
    // An id without a cell gives null, so callers have to test the pointer before they use it.
    EXPECT_EQ(ribbon->LargeIcon(0), nullptr);
    EXPECT_EQ(ribbon->SmallIcon(32782)->size(), QSize(16, 16));
    // The message goes to the ribbon alone, so the ribbon has to reload its strips and resize its
    // controls without help from the frame.
    TeacherUiTest::SendDpi(*ribbon, 144);
    EXPECT_EQ(ribbon->LargeIcon(32783)->size(), QSize(48, 48));
    EXPECT_EQ(ribbon->SmallIcon(32780)->size(), QSize(24, 24));
    EXPECT_EQ(Control(5006, 32777)->size(), QSize(81, 123));
    // 32783 has the last of the 12 cells, which starts at 11 x 48 = 528. The cell map must be
    // rebuilt with the new side, or icons would be cut from the wrong place in the strip.
    EXPECT_EQ(frame.ImageManager()->GetIconCells().at(32783), QRect(11 * 48, 0, 48, 48));
}

// Where the icon of a large control stands in a picture of the whole ribbon.
QPoint IconOrigin(ui::RibbonControl& control, int side)
{
    // The icon is centred across the control and sits a fifth of the font height below its top,
    // but at least 2 pixels. An 81 pixel control with a 48 pixel icon gives (81 - 48) / 2 = 16
    // across. This has to match how the control paints, or the pixel comparison reads the wrong
    // spot.
    const QPoint inRibbon = control.mapTo(control.parentWidget(), QPoint(0, 0));
    return inRibbon + QPoint((control.width() - side) / 2, std::max(2, control.fontMetrics().height() / 5));
}

// Compares the painted ribbon with the strip resource pixel by pixel, which catches a wrong cell,
// a shifted origin and a rescaled icon alike.
TEST_F(MainFrameTest, EnabledLargeButtonsDrawTheirStripCellDisabledOnesDimmed)
{
    for (const float dpi : {96.0f, 144.0f}) {
        SCOPED_TRACE(dpi);
        auto& frame = MakeFrame(dpi, 2560, 1440);
        // Has to be set before ScriptCommands, whose idle pass copies the state into the controls
        // that are painted afterwards.
        m_commands.disabled = {32777};
        ScriptCommands();
        auto* ribbon = frame.GetRibbonBar();
        const auto set = CTeacherRibbon::_GetDpiAwareIcons(dpi);
        QImage strip;
        ASSERT_TRUE(ui::LoadPngResource(set.largeStrip, strip));
        const QImage picture = Render(*ribbon);
        const auto expect = [&](unsigned group, unsigned id, int cell, bool enabled) {
            SCOPED_TRACE(id);
            auto* control = Control(group, id);
            const QPoint origin = IconOrigin(*control, set.largeSize);
            int checkedPixels = 0;
            for (int y = 0; y < set.largeSize; ++y) {
                for (int x = 0; x < set.largeSize; ++x) {
                    // Cells lie side by side, so cell 7 at 144 dpi begins at x = 7 x 48 = 336.
                    const QColor src = strip.pixelColor(cell * set.largeSize + x, y);
                    // A translucent pixel is blended with the button's background, so its final
                    // colour cannot be compared with the strip directly.
                    if (src.alpha() != 255)
                        continue;  // opaque pixels of the picture only
                    const QColor drawn = picture.pixelColor(origin + QPoint(x, y));
                    if (enabled)
                        EXPECT_EQ(drawn.rgb(), src.rgb()) << x << "," << y;
                    else
                        EXPECT_NE(drawn.rgb(), src.rgb()) << x << "," << y;
                    ++checkedPixels;
                }
            }
            // A blank or fully translucent cell would skip each comparison and pass, so a minimum
            // number of compared pixels is demanded.
            EXPECT_GT(checkedPixels, 10);
        };
        // The third argument is the cell's position in the strip. The picks include the first
        // cell, the last, and two between them, with 32777 as the disabled one.
        expect(5003, 32771, 0, true);
        expect(5007, 32783, 11, true);
        expect(5005, 32784, 6, true);
        expect(5006, 32777, 7, false);
        SavePicture(*ribbon, "ribbon_" + std::to_string(int(dpi)));
        // MakeFrame overwrites m_frame and TearDown deletes only the frame it points to then, so
        // the frame of each round has to go here.
        delete m_frame.data();
    }
}

// Drawing reports false in three situations: no strip loaded, a command without a cell, and no
// image manager. Only the last of them is expected to leave a log entry.
TEST_F(MainFrameTest, ACommandWithoutACellShowsNoIconWhenEnabled)
{
    CTeacherImageManager images;
    CTeacherTheme theme(&images);
    QImage picture(64, 64, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    EXPECT_FALSE(theme.DrawControlToolBarParent(&painter, 32771, {0, 0}));  // no strip loaded
    ASSERT_TRUE(images.LoadIcons(215, 32));
    // 32782 has an icon in the small strip only, so loading the large strip does not help it.
    EXPECT_FALSE(theme.DrawControlToolBarParent(&painter, 32782, {0, 0}));  // no large cell
    painter.end();
    // 16,16 is the middle of a 32 pixel icon drawn at 0,0; still being white, it shows that the
    // refused calls painted nothing there.
    EXPECT_EQ(picture.pixelColor(16, 16), QColor(Qt::white));
    CTeacherTheme none(nullptr);
    EXPECT_FALSE(none.DrawControlToolBarParent(&painter, 32771, {0, 0}));
    EXPECT_LOGGED(3, "CTeacherTheme::DrawControlToolBarParent - invalid pImageManager");
}

// Goes through one full cycle for each DPI: closed, opened by a message, commands blocked, closed
// again, commands running. The blocked and the running half use the same command and key, so only
// the backstage can account for the difference.
TEST_F(MainFrameTest, SystemButtonShowsItsCaptionOnItsColoursAndOpensTheBackstageOverEverything)
{
    for (const float dpi : {96.0f, 144.0f}) {
        SCOPED_TRACE(dpi);
        auto& frame = MakeFrame(dpi, 2560, 1440);
        ScriptCommands();
        auto* button = frame.GetRibbonBar()->GetSystemButton();
        const QImage closed = Render(*button);
        EXPECT_EQ(closed.pixelColor(1, 1), ui::ToQColor(ui::ColorFromRef(0x3FA984)));
        // No channel of the button colour 0x3FA984 is above 0xA9, so a grey of 0xF0 or more cannot
        // come from the background. The scan stops at the first such pixel.
        bool sawText = false;  // white caption pixels
        for (int y = 0; y < closed.height() && !sawText; ++y)
            for (int x = 0; x < closed.width() && !sawText; ++x)
                sawText = qGray(closed.pixel(x, y)) >= 0xF0;
        EXPECT_TRUE(sawText);
        SavePicture(frame, "mainframe_" + std::to_string(int(dpi)));

        // The answer has to be queued first, because ShowClassroomManager puts up its message box
        // before it returns.
        m_answers = {ui::kIdOk};
        frame.ShowClassroomManager(141);
        ASSERT_EQ(m_boxes.size(), 1u);
        EXPECT_EQ(m_boxes[0].text, ui::LoadResString(141));
        // The mask 0xF0 keeps only the icon bits of the message box flags, so the button bits do
        // not disturb the comparison.
        EXPECT_EQ(m_boxes[0].flags & 0xF0, ui::kMbIconInformation);
        auto* view = frame.GetBackstageView();
        ASSERT_TRUE(frame.IsBackstageOpen());
        // The backstage covers the frame's entire client area, ribbon and status bar included, and
        // the classroom manager page fills the backstage.
        EXPECT_EQ(view->geometry(), frame.rect());
        EXPECT_EQ(frame.ClassroomManager().geometry(), view->rect());
        EXPECT_EQ(Render(*button).pixelColor(1, 1), ui::ToQColor(ui::ColorFromRef(0x3FC784)));
        // No ribbon command and no key of the frame runs while it is open.
        EXPECT_FALSE(frame.GetRibbonBar()->ExecuteCommand(32771));
        Control(5003, 32771)->Click();
        EXPECT_TRUE(m_commands.executed.empty());
        // The key is added while the backstage is open, and the same entry works after
        // CloseBackstage. Its refusal therefore comes from the open backstage and not from a
        // missing binding.
        frame.Accelerators()->Add("F9", 32779);
        EXPECT_FALSE(frame.Accelerators()->Activate("F9"));
        QCoreApplication::processEvents();
        SavePicture(frame, "mainframe_backstage_" + std::to_string(int(dpi)));

        view->CloseBackstage();
        EXPECT_TRUE(frame.GetRibbonBar()->ExecuteCommand(32771));
        EXPECT_TRUE(frame.Accelerators()->Activate("F9"));
        EXPECT_EQ(m_commands.executed, (std::vector<unsigned>{32771, 32779}));
        // These lists belong to the fixture and outlive the frame. Left filled, they would break
        // the next round, which expects exactly one box and no command executed so far.
        m_commands.executed.clear();
        m_boxes.clear();
        delete m_frame.data();
    }
}

TEST_F(MainFrameTest, StatusBarHasTheTextPaneAndTheZoomSliderAtTheStoredPosition)
{
    // Stored before the frame is made, as the slider takes its position while the status bar is
    // built. 2 differs from the default of 1, so the test can tell the two apart.
    CTeacherRegSettings(false).SetZoomSliderPosition(2);
    auto& frame = MakeFrame(144, 2560, 1440);
    auto& bar = frame.StatusBar();
    EXPECT_EQ(bar.GetPaneCount(), 3);
    EXPECT_EQ(bar.GetPaneId(0), 152u);
    EXPECT_EQ(bar.GetPaneText(0), ui::LoadResString(152));
    const int slider = bar.CommandToIndex(666);
    // The slider is found by its command id and its index is used from here on; the other tests
    // reach it directly as pane 2.
    EXPECT_EQ(slider, 2);
    EXPECT_TRUE(bar.IsSliderPane(slider));
    EXPECT_EQ(bar.GetPaneRect(slider).Width(), 195);  // 130 at 144 dpi
    EXPECT_EQ(bar.GetPaneCaption(slider), ui::LoadResString(159));
    EXPECT_EQ(bar.GetSliderPos(slider), 2);
    // Positions outside the range are clamped, not refused: 7 becomes 2 and -1 becomes 0.
    bar.SetSliderPos(slider, 7);
    EXPECT_EQ(bar.GetSliderPos(slider), 2);  // range 0 to 2
    bar.SetSliderPos(slider, -1);
    EXPECT_EQ(bar.GetSliderPos(slider), 0);
    const QImage picture = Render(bar);
    SavePicture(picture, "statusbar_144");
    for (const int y : {0, 1})
        EXPECT_EQ(picture.pixelColor(20, y), QColor(0xC8, 0xC8, 0xC8)) << "the top line, two pixels at 144 dpi";
}

// Renders the whole frame and not the bar alone, so a neighbouring window that covered the line
// would be noticed.
TEST_F(MainFrameTest, StatusBarDrawsItsTopLineScaledInTheFrame)
{
    // One unscaled pixel becomes 1.5 at 144 dpi and is rounded up to 2.
    for (const auto& [dpi, thickness] : std::vector<std::pair<float, int>>{{96.0f, 1}, {144.0f, 2}}) {
        SCOPED_TRACE(dpi);
        auto& frame = MakeFrame(dpi, 2560, 1440);
        const QImage picture = Render(frame);
        const int top = frame.StatusBar().y();
        const QColor line = ui::ToQColor(ui::ColorFromRef(0xC8C8C8));
        for (const int x : {2, frame.width() / 2, frame.width() - 3}) {
            for (int y = 0; y < thickness; ++y)
                EXPECT_EQ(picture.pixelColor(x, top + y), line) << x << "," << y;
            // The row just below must have another colour, or a line that is too thick would pass
            // too.
            EXPECT_NE(picture.pixelColor(x, top + thickness), line) << x;
        }
        delete m_frame.data();
    }
}

TEST_F(MainFrameTest, ZoomSliderStartsInTheMiddleWithoutAStoredPosition)
{
    auto& frame = MakeFrame();
    // The slider runs from 0 to 2, so its middle is 1.
    EXPECT_EQ(frame.StatusBar().GetSliderPos(2), 1);
}

// The two flags and the text come from the same call, so a command that depends on a connected or
// selected student agrees with what the bar says.
TEST_F(MainFrameTest, StatusTextCountsConnectedAndSelectedStudents)
{
    auto& frame = MakeFrame();
    struct Case {
        bool started;
        int connected, selected;
        std::wstring text;
        bool hasConnected, hasSelected;
    };
    const auto fmt = [](unsigned id, std::initializer_list<std::wstring> inserts) {
        return teacher::FormatInserts(ui::LoadResString(id), inserts);
    };
    // A started classroom with nobody connected reads the same as none started. Text 129 takes the
    // count and then a word, 150 for one student and 151 for more; text 149 takes the selected
    // count before the connected one, so 2 of 3 is passed as 2, 3.
    const Case cases[] = {
        {false, 0, 0, ui::LoadResString(152), false, false},
        {true, 0, 0, ui::LoadResString(152), false, false},
        {true, 1, 0, fmt(129, {L"1", ui::LoadResString(150)}), true, false},
        {true, 3, 0, fmt(129, {L"3", ui::LoadResString(151)}), true, false},
        {true, 3, 2, fmt(149, {L"2", L"3"}), true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.connected);
        m_frameManager->started = c.started;
        m_frameManager->connected = c.connected;
        m_frameManager->selected = c.selected;
        frame.UpdateStatusBarText();
        EXPECT_EQ(frame.StatusBar().GetPaneText(0), c.text);
        EXPECT_EQ(frame.HasConnectedStudents(), c.hasConnected);
        EXPECT_EQ(frame.HasSelectedStudents(), c.hasSelected);
    }
    // If the singular and plural texts were equal, the cases above could not tell a wrong choice
    // of word from a right one.
    EXPECT_NE(fmt(129, {L"1", ui::LoadResString(150)}), fmt(129, {L"1", ui::LoadResString(151)}));
}

// Does without MakeFrame, which would run the deferred layout before the screen could be changed.
// The frame is made at 144 and the layout runs at 120, so a value of 120 can only have been read
// during the layout.
TEST_F(MainFrameTest, DeferredLayoutTellsEveryWindowBelowTheMonitorsDpiInBothHalves)
{
    ui::SetScreenSource(ui::ScriptedScreens::Single(2560, 1440, 144));
    m_frame = new CMainFrame;
    ASSERT_TRUE(m_frame->LoadFrame(&m_document));
    auto* host = new HostWindow;
    // The thumbnails view becomes the parent and so deletes the host together with the frame.
    // Sitting two levels down, the host also shows that the message goes further than the frame's
    // direct children.
    host->setParent(m_frame->ThumbnailsView());
    ui::SetScreenSource(ui::ScriptedScreens::Single(2560, 1440, 120));  // the frame's monitor now says 120
    QCoreApplication::processEvents();
    std::vector<std::uintptr_t> dpis;
    for (const auto& [message, wParam] : host->sent)
        if (message == ui::kWmDpiChanged)
            dpis.push_back(wParam);
    ASSERT_FALSE(dpis.empty());
    // The DPI is packed in the upper and the lower 16 bits: 120 x 65536 + 120 = 7864440. A
    // receiver may read either half, so both have to be filled.
    EXPECT_EQ(dpis.front(), (std::uintptr_t(120) << 16) | 120);
    EXPECT_EQ(m_frame->GetRibbonBar()->GetDpi(), 120.0f);
    // 130 x 1.25 = 162.5, rounded up to 163.
    EXPECT_EQ(m_frame->StatusBar().GetPaneRect(2).Width(), 163);  // 130 at 120 dpi
}

// The state before and after the deferred layout is compared, so events must not be processed
// until the first group of checks is done.
TEST_F(MainFrameTest, ClientIsTheSplitterWithBothViewsAndTheComputersPaneHiddenAfterTheDeferredLayout)
{
    ui::SetScreenSource(ui::ScriptedScreens::Single(1920, 1080, 96));
    m_frame = new CMainFrame;
    ASSERT_TRUE(m_frame->LoadFrame(&m_document));
    auto& splitter = m_frame->Splitter();
    EXPECT_TRUE(splitter.IsLeftPaneVisible());
    EXPECT_EQ(splitter.GetLeftIdealWidth(), 308);
    EXPECT_EQ(splitter.GetPane(0), m_frame->ComputersView());
    EXPECT_EQ(splitter.GetPane(1), m_frame->ThumbnailsView());
    EXPECT_EQ(m_document.GetViews(),
              (std::vector<ui::View*>{m_frame->ComputersView(), m_frame->ThumbnailsView()}));
    QCoreApplication::processEvents();
    EXPECT_FALSE(splitter.IsLeftPaneVisible());
    // Pane numbers count the visible panes: once the left one is hidden, number 0 means the
    // thumbnails view. Code that wants a certain view should not rely on a fixed number.
    EXPECT_EQ(splitter.GetPane(0), m_frame->ThumbnailsView());
    // The client lies between the ribbon and the status bar.
    m_frame->show();
    QCoreApplication::processEvents();
    // The splitter begins where the ribbon ends and ends where the status bar begins, with no gap
    // or overlap.
    EXPECT_EQ(splitter.y(), m_frame->GetRibbonBar()->height());
    EXPECT_EQ(splitter.y() + splitter.height(), m_frame->StatusBar().y());
}

TEST_F(MainFrameTest, PicturesOfTheWholeWindowWithAClassroomOpenAndTheComputersPaneShown)
{
    const auto classroom = StringToCString(m_frameManager->CreateClassroom(L"Room 12", L"", true, false));
    for (const auto& [machine, address] : std::vector<std::pair<std::wstring, std::uint32_t>>{
             {L"PC-01", 0x0100007F}, {L"PC-02", 0x0200007F}, {L"PC-03", 0x0300007F}}) {
        std::wstring id;
        ASSERT_TRUE(m_frameManager->AddStudent(classroom, machine, address, id));
    }
    ASSERT_TRUE(m_frameManager->RecordingClassroomManager::UpdateClassroom(classroom));
    for (const float dpi : {96.0f, 144.0f}) {
        SCOPED_TRACE(dpi);
        // Each round has its own document, so no views, computers or classroom carry over from the
        // previous DPI.
        COrvelTeacherDoc document;
        ui::SetScreenSource(ui::ScriptedScreens::Single(2560, 1440, dpi));
        m_frame = new CMainFrame;
        ASSERT_TRUE(m_frame->LoadFrame(&document));
        ASSERT_TRUE(ui::StartSingleDocument(document, {}));
        m_frame->show();
        QCoreApplication::processEvents();
        EXPECT_EQ(document.GetClassroomId(), classroom);
        EXPECT_EQ(m_frame->windowTitle().toStdWString(), document.GetTitle());
        EXPECT_EQ(m_frame->ThumbnailsView()->Tiles().GetTilesList().size(), 3u);
        auto computer = std::make_shared<CComputerInfo>();
        computer->m_strName = L"LAB-PC-17";
        computer->m_dwIPAddress = 0x1100007F;
        document.AddComputer(computer);
        // The deferred layout has hidden the left pane by now, so it must be shown again for the
        // picture; events are then processed to settle the new layout.
        m_frame->Splitter().ShowLeftPane();
        QCoreApplication::processEvents();
        EXPECT_EQ(m_frame->Splitter().GetPane(0), m_frame->ComputersView());
        if (dpi == 96.0f) {  // as it was made, unscaled (at 144 the thumbnails' minimum narrows it)
            EXPECT_EQ(m_frame->Splitter().GetLeftWidth(), 308);
        }
        const QImage picture = Render(*m_frame);
        SavePicture(picture, "mainframe_classroom_" + std::to_string(int(dpi)));
        ExpectFurnitureColours(picture, *m_frame, m_frame->Splitter(), m_frame->StatusBar(), dpi);
        // The frame was loaded with a pointer to this round's document, so it has to be deleted
        // before the document goes out of scope.
        delete m_frame.data();
    }
}

// The pending message is consumed by the first title change. The second change shows neither a box
// nor the backstage, which keeps a later renaming from interrupting the teacher again.
TEST_F(MainFrameTest, TitleUpdatesShowThePendingStartUpMessageOnceAndOpenTheBackstage)
{
    auto& frame = MakeFrame();
    m_document.m_nStartupMessageId = COrvelTeacherDoc::kNoClassroomDefinedMessage;
    m_document.SetTitle(L"Orvel Teacher - Room 12");
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("Orvel Teacher - Room 12"));
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, ui::LoadResString(153));
    EXPECT_TRUE(frame.IsBackstageOpen());
    // Closed by hand so that the last check can tell whether the second title change opens it
    // again.
    frame.GetBackstageView()->CloseBackstage();
    m_document.SetTitle(L"Orvel Teacher - Room 13");
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("Orvel Teacher - Room 13"));
    EXPECT_EQ(m_boxes.size(), 1u);
    EXPECT_FALSE(frame.IsBackstageOpen());
}

TEST_F(MainFrameTest, FrameIconFollowsTheDpi)
{
    auto& frame = MakeFrame();
    EXPECT_EQ(frame.GetFrameIconSize(), 16);
    // The icon goes up in steps of 16, 24 and 32, and 120 dpi already takes 24, unlike the
    // ribbon's small icons, which are 20 there. The last entry returns to 96 to show that the icon
    // shrinks again.
    for (const auto& [dpi, side] : std::vector<std::pair<unsigned, int>>{{120, 24}, {144, 24}, {145, 32}, {96, 16}}) {
        TeacherUiTest::SendDpi(frame, dpi);
        EXPECT_EQ(frame.GetFrameIconSize(), side) << dpi;
        EXPECT_FALSE(frame.windowIcon().isNull());
    }
}

TEST_F(MainFrameTest, GivesTheBridgeAndTheWorkerAPosterOntoItsWindowAndStartsTheWorkersThread)
{
    auto& frame = MakeFrame();
    ASSERT_NE(frame.Poster(), nullptr);
    EXPECT_EQ(frame.Poster()->GetMainWindow(), frame.GetWindowId());
    // The bridge holds the very poster the frame holds, so both hand records to the same window
    // and stop being accepted together.
    EXPECT_EQ(m_frameManager->given, frame.Poster());
    ASSERT_NE(frame.DiscoveryService(), nullptr);
    // The worker's thread runs from the start although its run state is still stopped: having a
    // thread and doing discovery are separate things.
    EXPECT_NE(frame.DiscoveryService()->GetThreadId(), 0u);
    EXPECT_EQ(frame.DiscoveryService()->GetRunState(), orvel::eStopped);
    EXPECT_TRUE(frame.ShowClassCodeDlg().isHidden());
    EXPECT_TRUE(frame.PushALinkDlg().isHidden());
}

TEST_F(MainFrameTest, ClosingEndsTheDialogsAndTheWorkersThreadAndFreesTheFrame)
{
    auto& frame = MakeFrame();
    // A weak pointer watches the worker without keeping it alive; a shared one would make the last
    // check fail.
    std::weak_ptr<CTeacherDiscoveryService> worker = frame.DiscoveryService();
    frame.ShowClassCodeDlg().show();
    ASSERT_TRUE(frame.close());
    // Closing only schedules the deletion, so the frame can still be asked for its dialog here.
    // After the next line it can not.
    EXPECT_FALSE(m_frame->ShowClassCodeDlg().isVisible());
    // processEvents does not deliver deferred deletions when no event loop is running, so they are
    // sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(m_frame.isNull());
    EXPECT_TRUE(worker.expired());  // its thread ended and the frame let it go
}

// The failing steps of window creation, one at a time.
class FailingFrame : public CMainFrame {
public:
    explicit FailingFrame(int step) : m_nStep(step) {}

protected:
    // The chosen step returns false without calling the real one, so its part is not made at all,
    // while the other steps do their normal work. Step 0 is the ribbon, 1 the backstage and 2 the
    // status bar.
    bool CreateRibbonBar() override { return m_nStep != 0 && CMainFrame::CreateRibbonBar(); }
    bool CreateBackstage() override { return m_nStep != 1 && CMainFrame::CreateBackstage(); }
    bool CreateStatusBar() override { return m_nStep != 2 && CMainFrame::CreateStatusBar(); }

private:
    int m_nStep;
};

// The worker and the poster must come after these three steps. Otherwise a failed creation would
// leave a thread running or the bridge holding a poster onto a window that never came up.
TEST_F(MainFrameTest, AFrameWithoutItsRibbonBackstageOrStatusBarFailsBeforeTheWorkerAndTheBridge)
{
    for (int step = 0; step < 3; ++step) {
        SCOPED_TRACE(step);
        auto* frame = new FailingFrame(step);
        EXPECT_FALSE(frame->LoadFrame(&m_document));
        EXPECT_EQ(frame->DiscoveryService(), nullptr);
        EXPECT_EQ(m_frameManager->given, nullptr);
        delete frame;
    }
}

// A record that counts how many of its kind are alive.
struct CountedRecord {
    // Atomic because records are made on the posting thread and may be destroyed on the window's
    // thread.
    static inline std::atomic<int> alive{0};
    CountedRecord() { ++alive; }
    ~CountedRecord() { --alive; }
    // A generated copy constructor would not raise the count while the copy's destructor would
    // still lower it, so copying is ruled out.
    CountedRecord(const CountedRecord&) = delete;
    CountedRecord& operator=(const CountedRecord&) = delete;
};

TEST_F(MainFrameTest, RecordsPostedFromAnotherThreadWhileTheFrameClosesAreFreedOnce)
{
    auto& frame = MakeFrame();
    // Keeps the poster alive after the frame is gone, since the thread goes on calling it until it
    // is told to stop.
    const std::shared_ptr<IMainWindowPoster> poster = frame.Poster();
    std::atomic<bool> stop{false};
    std::atomic<int> posted{0}, refused{0};
    std::thread library([&] {
        while (!stop.load()) {
            for (const unsigned message : {unsigned(WM_ORVEL_STUDENT_JOINED), unsigned(WM_ORVEL_THUMBNAIL), ui::kWmApp + 99}) {
                // Ownership of the record moves into PostRecord whether or not the post succeeds,
                // so the thread has nothing to clean up after a refusal.
                if (PostRecord(poster.get(), message, std::make_unique<CountedRecord>()))
                    ++posted;
                else
                    ++refused;
            }
        }
    });
    // Waiting for 300 accepted posts makes sure the traffic is under way before the close, and
    // processing events here lets the frame handle part of them.
    while (posted.load() < 300)
        QCoreApplication::processEvents();  // some handled on the way
    frame.close();  // some still queued as the frame goes
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(m_frame.isNull());
    // The test waits for 100 refusals, so posting is also exercised against a window that no
    // longer exists, not only against one that is closing.
    while (refused.load() < 100)
        std::this_thread::yield();  // refused once the window is gone
    stop = true;
    // Joined before the count is read, so no new record can appear afterwards, and before the
    // locals the thread refers to go out of scope.
    library.join();
    QCoreApplication::processEvents();
    // A leaked record leaves the count above zero and one destroyed twice takes it below, so zero
    // rules out both.
    EXPECT_EQ(CountedRecord::alive.load(), 0);
}

}  // namespace
}  // namespace orvel::test

namespace orvel::test {
namespace {

using namespace orvel::teacher::ribbon;

// The start-stop button follows the document's class state; toggling starts a
// stopped class and stops a started one, with their hits, and does nothing
// while the class is between states or without an open classroom. A start
// the bridge refuses takes back its starting mark, or the class would stay
// "starting" and the button could never start it again.
TEST_F(MainFrameTest, TheClassButtonTogglesTheClassWithItsHitsAndARefusedStartLeavesItStopped)
{
    auto& frame = MakeFrame();
    auto* button = frame.GetRibbonBar()->FindControl(ID_GROUP_CLASS, ID_CLASS_START_STOP);
    ASSERT_NE(button, nullptr);
    // The manager now reports three students for the classroom. This is where the 3 in the start
    // hit comes from, not from the connected count, which stays 0.
    m_frameManager->listed = 3;
    const std::wstring room = StringToCString(m_frameManager->CreateClassroom(L"Room", L"", false, false));

    struct Case {
        int state;
        bool enabled, checked;
        std::vector<std::wstring> calls;
    };
    // The call to the bridge comes before its hit. A start carries the number of students as its
    // value and a stop carries 0; the two states in between make no call at all.
    const std::vector<Case> cases = {
        {eStopped, true, false, {L"start " + room, L"hit MainToolbar StartClass '' 3"}},
        {eStarted, true, true, {L"stop", L"hit MainToolbar StopClass '' 0"}},
        {eStarting, false, false, {}},
        {eStopping, false, false, {}},
    };
    for (const auto& c : cases) {
        m_document.SetClassroomId(room);
        // The state is set by hand in each round, because the toggle of the round before may have
        // changed it.
        m_document.m_nClassroomState = c.state;
        m_frameManager->calls.clear();
        frame.Router().RunIdleUpdate();
        EXPECT_EQ(button->IsCommandEnabled(), c.enabled) << c.state;
        EXPECT_EQ(button->IsCommandChecked(), c.checked) << c.state;
        // Toggled directly and not by a click, so the in-between states test the guard inside
        // ToggleClassroom and not the disabled button.
        frame.ToggleClassroom();
        EXPECT_EQ(m_frameManager->calls, c.calls) << c.state;
    }

    // A refused start records nothing and leaves the class stopped, so the
    // button is there to start it again; no open classroom toggles nothing.
    m_document.m_nClassroomState = eStopped;
    m_frameManager->calls.clear();
    m_frameManager->refuseStart = true;
    frame.ToggleClassroom();
    // The attempt is recorded but no hit follows it, so refused starts are not counted as started
    // classes.
    EXPECT_EQ(m_frameManager->calls, std::vector<std::wstring>{L"start " + room});
    EXPECT_EQ(m_document.m_nClassroomState, eStopped);
    frame.Router().RunIdleUpdate();
    EXPECT_TRUE(button->IsCommandEnabled());
    EXPECT_FALSE(button->IsCommandChecked());
    m_frameManager->calls.clear();
    m_frameManager->refuseStart = false;
    frame.ToggleClassroom();
    EXPECT_EQ(m_frameManager->calls,
              (std::vector<std::wstring>{L"start " + room, L"hit MainToolbar StartClass '' 3"}));
    // An accepted start leaves the class in eStarting: the toggle itself does not move it on to
    // eStarted, and the scripted manager reports nothing back.
    EXPECT_EQ(m_document.m_nClassroomState, eStarting);
    m_frameManager->calls.clear();
    m_document.SetClassroomId(L"");
    frame.ToggleClassroom();
    EXPECT_TRUE(m_frameManager->calls.empty());
}

}  // namespace
}  // namespace orvel::test
