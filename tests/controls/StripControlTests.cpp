/*
 * Drives a caption bar and a menu strip with synthetic mouse events and compares item rectangles,
 * sent commands, cursors, log lines and rendered pixels with values worked out by hand. The
 * fixture serves images and texts from one resource set shared by the suite. Its Build creates
 * both controls on a recording parent, subclasses them, fills them and sets the dpi, in that
 * order, because adding an item fails without a window. Tests then look items up by command id to
 * find where to click, and read what the parent recorded. Many literals assume the 1000 by 600
 * page at 96 dpi.
 */
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>
#include <QtGui/QFontMetricsF>
#include <QtWidgets/QApplication>

#include "platform/ui/MainWindow.h"
#include "platform/ui/Painting.h"
#include "tests/controls/ControlsTestSupport.h"
#include "tests/support/LogCapture.h"
#include "uikit/controls/CDynamicCaptionCtrl.h"
#include "uikit/controls/CDynamicMenuCtrl.h"
#include "uikit/controls/ControlMessages.h"

using orvel::test::RecordingParent;
using orvel::test::ScopedMonitorDpi;
using orvel::test::SendMouse;
using orvel::test::SentMessage;
using orvel::ui::Rect;

namespace {

// Each button's images: one per DPI band, each band its own size and colour.
constexpr int kSlotSizes[4] = {24, 30, 36, 48};
// All buttons share these colours, so a pixel tells which band was picked but not which button it
// belongs to.
const QColor kSlotColors[4] = {QColor(200, 0, 0), QColor(0, 200, 0), QColor(0, 0, 200), QColor(200, 200, 0)};
constexpr unsigned kBackImages = 100, kSelectImages = 110, kToolImages = 120, kCloseImages = 130,
                   kMaximizeImages = 140, kRestoreImages = 150, kMinimizeImages = 160, kMenuImages = 170;
// An entry does exist under this id, but its bytes do not decode as an image. The id without any
// entry is the 12345 used in the image loading test.
constexpr unsigned kMissingImage = 999;

enum CommandId : unsigned {
    // The values double as resource keys: kBack is 1001, so its text is stored as "STRING/1001".
    // Changing the order moves the texts along, because both sides use the enumerators.
    kBack = 1001, kSelect, kToolA, kToolB, kToolC, kClose, kMaximize, kRestore, kMinimize,
    kClassrooms = 2001, kComputers,
};

// The same three components as kBackColor below: this one goes into the controls, the other is
// compared with rendered pixels. Change both together or the drawing tests fail.
constexpr orvel::ui::Color kBackRgb = orvel::ui::Rgb(0x10, 0x20, 0x30);  // caption and menu background
const QColor kBackColor(0x10, 0x20, 0x30);
// Build never sets this colour, so it is the one the caption gives its title area by itself.
const QColor kTitleColor(0x1A, 0x1A, 0x1A);
const QColor kWhite(255, 255, 255);

// Builds the key to bytes map behind the suite. An image key is the base plus one plus the band:
// base 100 gives "PNG/101" for the 24-pixel red square up to "PNG/104" for the 48-pixel one. Ids
// equal to a bare base have no entry.
orvel::test::ResourceEntries ProgramEntries()
{
    orvel::test::ResourceEntries entries;
    for (unsigned base : {kBackImages, kSelectImages, kToolImages, kCloseImages, kMaximizeImages, kRestoreImages,
                          kMinimizeImages, kMenuImages}) {
        for (int slot = 0; slot < 4; ++slot)
            entries["PNG/" + std::to_string(base + 1 + slot)] =
                orvel::test::SolidPng(kSlotSizes[slot], kSlotSizes[slot], kSlotColors[slot]);
    }
    entries["PNG/" + std::to_string(kMissingImage)] = "not a picture";
    // Maximize, restore and minimize have no text here, yet AddCaptionItems expects adding them to
    // succeed.
    const std::pair<CommandId, const char*> texts[] = {{kBack, "Back"},         {kSelect, "Select"},
                                                     {kToolA, "Alpha"},       {kToolB, "Bravo"},
                                                     {kToolC, "Charlie"},     {kClose, "Close"},
                                                     {kClassrooms, "Classrooms"}, {kComputers, "Computers"}};
    for (const auto& [id, text] : texts)
        entries["STRING/" + std::to_string(id)] = text;
    return entries;
}

// Puts every kind of caption item in, in the order the application does.
void AddCaptionItems(CDynamicCaptionCtrl& caption)
{
    // Expands a base into its four band ids, smallest first, matching the keys ProgramEntries
    // writes. An ASSERT that fails leaves this helper only; the calling test carries on with a
    // partly filled caption.
    auto images = [](unsigned base, auto add) { return add(base + 1, base + 2, base + 3, base + 4); };
    ASSERT_TRUE(images(kBackImages, [&](auto a, auto b, auto c, auto d) { return caption.AddBackButton(kBack, a, b, c, d); }));
    ASSERT_TRUE(images(kSelectImages,
                       [&](auto a, auto b, auto c, auto d) { return caption.AddSelectButton(kSelect, a, b, c, d); }));
    ASSERT_TRUE(images(kToolImages, [&](auto a, auto b, auto c, auto d) {
        return caption.AddToolbarButton(kToolA, a, b, c, d, false);
    }));
    // The overload without image ids gives a text button, whose width depends on the font and so
    // is measured by TextButtonWidth instead of being a literal.
    ASSERT_TRUE(caption.AddToolbarButton(kToolB, false));
    caption.AddToolbarSeparator(false);
    ASSERT_TRUE(images(kToolImages, [&](auto a, auto b, auto c, auto d) {
        return caption.AddToolbarButton(kToolC, a, b, c, d, false);
    }));
    ASSERT_TRUE(images(kCloseImages,
                       [&](auto a, auto b, auto c, auto d) { return caption.AddCloseButton(kClose, a, b, c, d); }));
    ASSERT_TRUE(images(kMaximizeImages,
                       [&](auto a, auto b, auto c, auto d) { return caption.AddMaximizeButton(kMaximize, a, b, c, d); }));
    ASSERT_TRUE(images(kRestoreImages,
                       [&](auto a, auto b, auto c, auto d) { return caption.AddRestoreButton(kRestore, a, b, c, d); }));
    ASSERT_TRUE(images(kMinimizeImages,
                       [&](auto a, auto b, auto c, auto d) { return caption.AddMinimizeButton(kMinimize, a, b, c, d); }));
}

// Stacks a button, a separator and a button. At 96 dpi they cover rows 0 to 52, 52 to 88 and 88 to
// 140, and several tests use these numbers directly as coordinates.
void AddMenuItems(CDynamicMenuCtrl& menu)
{
    ASSERT_TRUE(menu.AddMenuButton(kClassrooms, kMenuImages + 1, kMenuImages + 2, kMenuImages + 3, kMenuImages + 4));
    menu.AddMenuSeparator(true);
    ASSERT_TRUE(menu.AddMenuButton(kComputers, kMenuImages + 1, kMenuImages + 2, kMenuImages + 3, kMenuImages + 4));
}

// Finds the first item with the id; id 0 therefore gives the separator. An unknown id records a
// failure and returns an empty rectangle, so the test goes on instead of dereferencing null.
Rect RectOf(const CDynamicD2DCtrl& control, unsigned id)
{
    std::shared_ptr<CDynamicMenuItem> item;
    EXPECT_TRUE(control.FindItem(id, item)) << id;
    return item ? item->m_rect : Rect{};
}

// A text button's width: its text at the button font, at least an icon wide.
int TextButtonWidth(const CDynamicCaptionCtrl& caption, const wchar_t* text)
{
    // Measures with the control's own font family and scaled size, so the expected width follows
    // whatever font the test machine really provides.
    auto format = orvel::ui::TextFormat::Create(caption.GetFontFamilyName(), caption.GetDpiAwareButtonFontSize());
    const auto width = QFontMetricsF(format->Font()).horizontalAdvance(QString::fromWCharArray(text));
    return std::max(caption.GetDpiAwareLargeIconSize(), int(std::ceil(width)));
}

QPoint CentreOf(const Rect& r)
{
    return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// Holds the parent and the current pair of controls. Build overwrites the two pointers without
// deleting the old pair, so the loops that build once per case delete both controls at the end of
// each round.
class StripControls : public ::testing::Test {
protected:
    // Runs once before the first test, so all tests read the same entries and must not depend on
    // changing them.
    static void SetUpTestSuite() { s_resources = new orvel::test::ProgramResources(ProgramEntries()); }
    static void TearDownTestSuite()
    {
        delete s_resources;
        s_resources = nullptr;
    }

    // Both controls on one page, set up and laid out at `dpi`.
    void Build(float dpi)
    {
        // In force before the controls are created and subclassed, and gone when Build returns.
        // Later calls in a test therefore run without this override.
        ScopedMonitorDpi monitor(dpi);
        m_parent.resize(1000, 600);
        m_caption = new CDynamicCaptionCtrl(&m_parent);
        m_menu = new CDynamicMenuCtrl(&m_parent);
        m_caption->SubclassWindow();
        m_menu->SubclassWindow();
        // The casts give the braced list a single element type, which the loop needs since the two
        // pointers differ in type.
        for (CDynamicD2DCtrl* control : {static_cast<CDynamicD2DCtrl*>(m_caption), static_cast<CDynamicD2DCtrl*>(m_menu)})
            control->SetBackColor(kBackRgb, false);
        m_caption->SetTitleText(L"Classroom manager", false);
        m_caption->SetCaptionText(L"Room 12", false);
        AddCaptionItems(*m_caption);
        AddMenuItems(*m_menu);
        // Comes after the items are added, so that the layout for this dpi covers them.
        m_caption->SetDpi(dpi);
        m_menu->SetDpi(dpi);
    }

    void Press(CDynamicD2DCtrl& control, QPoint at)
    {
        SendMouse(control, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    }
    // Qt reports the state after the event, so the released button is named as the cause but is no
    // longer among the held ones. Press, in contrast, passes it in both places.
    void Release(CDynamicD2DCtrl& control, QPoint at)
    {
        SendMouse(control, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    }
    // A move has no causing button; a drag is marked by the held ones. The drag tests pass the
    // left button and an explicit global position.
    void Move(CDynamicD2DCtrl& control, QPoint at, Qt::MouseButtons buttons = Qt::NoButton,
              QPoint global = QPoint(-1, -1))
    {
        SendMouse(control, QEvent::MouseMove, at, Qt::NoButton, buttons, global);
    }

    // The message expected for one press on an item: the command id as first parameter and zero as
    // second.
    static SentMessage Command(unsigned id) { return {orvel::controls::kWmCommand, id, 0}; }

    static inline orvel::test::ProgramResources* s_resources = nullptr;
    RecordingParent m_parent;
    CDynamicCaptionCtrl* m_caption = nullptr;
    CDynamicMenuCtrl* m_menu = nullptr;
};

}  // namespace

// Checks that images switch in steps while plain sizes scale smoothly, and that both controls
// agree on where the caption ends and the menu starts.
TEST_F(StripControls, SizesImagesAndRowsFollowTheDpiOfTheMonitor)
{
    struct Case {
        float dpi;
        int largeIcon, captionHeight, menuWidth, collapsedWidth;
        int imageSlot, backWidth, menuButtonHeight, separatorHeight, tooltipFont;
    };
    // Plain sizes are the 96 dpi value times dpi / 96, rounded: 242 gives 302.5, so 303, at 120
    // dpi. The back button rounds each 10-pixel gap by itself, 30 + 13 + 13 = 56, while the menu
    // button scales both gaps as one sum, 40 + 25 = 65. The 144.5 row lies just past a band edge:
    // the image goes from 36 to 48 pixels and the large icon from 48 to 64, but the caption height
    // stays 120.
    const Case cases[] = {
        {72.0f, 32, 60, 182, 45, 0, 40, 47, 27, -9},
        {96.0f, 32, 80, 242, 60, 0, 44, 52, 36, -12},
        {120.0f, 40, 100, 303, 75, 1, 56, 65, 45, -15},
        {144.0f, 48, 120, 363, 90, 2, 66, 78, 54, -18},
        {144.5f, 64, 120, 364, 90, 3, 78, 94, 54, -18},
        {168.0f, 64, 140, 424, 105, 3, 84, 99, 63, -21},
        {192.0f, 64, 160, 484, 120, 3, 88, 104, 72, -24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dpi);
        Build(c.dpi);
        EXPECT_EQ(m_caption->GetDpi(), c.dpi);
        EXPECT_EQ(m_caption->GetDpiAwareLargeIconSize(), c.largeIcon);
        EXPECT_EQ(m_caption->GetDpiAwareCaptionHeight(), c.captionHeight);
        EXPECT_EQ(m_caption->GetDpiAwareMenuWidth(), c.menuWidth);
        EXPECT_EQ(m_caption->GetDpiAwareCollapsedMenuWIdth(), c.collapsedWidth);
        EXPECT_EQ(m_caption->GetTooltipFontHeight(), c.tooltipFont);

        // The bar spans the page at the caption height; the menu runs below it.
        EXPECT_EQ(m_caption->geometry(), QRect(0, 0, 1000, c.captionHeight));
        EXPECT_EQ(m_menu->geometry(), QRect(0, c.captionHeight, c.menuWidth, 600 - c.captionHeight));

        // The back button is as wide as the band's image plus its scaled gaps.
        EXPECT_EQ(RectOf(*m_caption, kBack).Width(), c.backWidth);
        // No gaps are added here: at 120 dpi the close button is 30 wide, against 56 for the back
        // button with the same image size.
        EXPECT_EQ(RectOf(*m_caption, kClose).Width(), kSlotSizes[c.imageSlot]);

        const auto first = RectOf(*m_menu, kClassrooms);
        const auto second = RectOf(*m_menu, kComputers);
        EXPECT_EQ(first, (Rect{0, 0, c.menuWidth, c.menuButtonHeight}));
        EXPECT_EQ(second.top, c.menuButtonHeight + c.separatorHeight);
        EXPECT_EQ(second.Height(), c.menuButtonHeight);

        // The next round's Build replaces both pointers, so this pair has to go first; otherwise
        // the old controls would stay on the parent beside the new ones.
        delete m_caption;
        delete m_menu;
    }
}

// Pins the full 96 dpi layout of the caption, then checks that hiding an item closes no gap and
// that collapsing narrows the title and the menu.
TEST_F(StripControls, CaptionItemsTakeTheirPlacesAndHiddenOnesKeepTheirs)
{
    Build(96);
    // Toolbar items from the right edge in the order added; the select button sits where the first one does.
    // The text button B is as wide as its text ("Dismiss" must never be cut to "ismis").
    const int bravo = TextButtonWidth(*m_caption, L"Bravo");
    // Guards the test itself: at 32 or less the icon minimum would decide the width, and the text
    // measurement would go unchecked.
    EXPECT_GT(bravo, 32);
    // Starts at the left edge of A, 961, and subtracts B's width, its text plus 10, and then the
    // separator's 20. Neighbours touch, so each left edge is the next item's right edge.
    const int separatorLeft = 961 - 10 - bravo - 20;
    const Rect toolC{separatorLeft - 10 - 24, 41, separatorLeft, 75};
    // A 24-pixel image plus 5 on each side gives 34, with 5 left free to the right of the bar and
    // below. The toolbar items all end at row 75 and differ in height: B is 32 + 10 high, the
    // separator 32 + 20.
    EXPECT_EQ(RectOf(*m_caption, kToolA), (Rect{961, 41, 995, 75}));
    EXPECT_EQ(RectOf(*m_caption, kToolB), (Rect{961 - 10 - bravo, 33, 961, 75}));
    EXPECT_EQ(RectOf(*m_caption, 0), (Rect{separatorLeft, 23, separatorLeft + 20, 75}));
    EXPECT_EQ(RectOf(*m_caption, kToolC), toolC);
    EXPECT_EQ(RectOf(*m_caption, kSelect), RectOf(*m_caption, kToolA));
    // Window buttons from the top right, each by its own image's width.
    EXPECT_EQ(RectOf(*m_caption, kClose), (Rect{974, 0, 998, 24}));
    EXPECT_EQ(RectOf(*m_caption, kMaximize), (Rect{950, 0, 974, 24}));
    // Both occupy one place, so the two are expected to be identical, not side by side.
    EXPECT_EQ(RectOf(*m_caption, kRestore), RectOf(*m_caption, kMaximize));
    EXPECT_EQ(RectOf(*m_caption, kMinimize), (Rect{926, 0, 950, 24}));
    // 24 + 10 makes it 34 high, and (80 - 34) / 2 = 23 centres it in the bar.
    EXPECT_EQ(RectOf(*m_caption, kBack), (Rect{0, 23, 44, 57}));

    // Title and caption text boxes; in select mode the caption text ends before the toolbar.
    EXPECT_EQ(m_caption->GetTitleRect(), (Rect{0, 0, 242, 80}));
    EXPECT_EQ(m_caption->GetCaptionTextRect(m_caption->GetTitleRect()), (Rect{262, 0, 1000 - 20 - 32, 80}));
    m_caption->SetSelectMode(true);
    // B sits between A and the separator, so if hidden items gave up their place, C would slide
    // right and the caption text would end further right too.
    m_caption->ShowItem(kToolB, false, true);
    EXPECT_EQ(RectOf(*m_caption, kToolC), toolC);
    EXPECT_EQ(m_caption->GetCaptionTextRect(m_caption->GetTitleRect()), (Rect{262, 0, toolC.left - 20, 80}));
    // The title shrinks to the collapsed width of 60, and the caption text starts the usual 20
    // after it, at 80.
    m_caption->SetCollapsed(true);
    m_menu->SetCollapsed(true);
    EXPECT_EQ(m_caption->GetTitleRect(), (Rect{0, 0, 60, 80}));
    EXPECT_EQ(m_caption->GetCaptionTextRect(m_caption->GetTitleRect()).left, 80);
    EXPECT_EQ(m_menu->width(), 60);
}

// Commands go out on the press. The recorded list is never cleared here, so each later comparison
// also proves that the presses in between sent nothing.
TEST_F(StripControls, APressSendsTheCommandAtOnceOnlyForEnabledItemsWithAnId)
{
    Build(96);
    // The toolbar items are shown in this mode, which the presses on them below rely on.
    m_caption->SetSelectMode(true);
    m_caption->EnableItem(kToolC, false, true);

    Press(*m_caption, CentreOf(RectOf(*m_caption, kToolA)));
    EXPECT_EQ(m_parent.sent, std::vector<SentMessage>{Command(kToolA)}) << "sent on the press, before any release";
    Release(*m_caption, CentreOf(RectOf(*m_caption, kToolA)));

    // A disabled button, the separator, an empty part.
    for (QPoint at : {CentreOf(RectOf(*m_caption, kToolC)), CentreOf(RectOf(*m_caption, 0)), QPoint(500, 40)}) {
        Press(*m_caption, at);
        Release(*m_caption, at);
    }
    // The select button is hidden in select mode: its place belongs to toolbar item A.
    m_caption->ShowItem(kToolA, false, true);
    // The select button and A share this rectangle, and now both are hidden, so the press finds no
    // item to act on.
    Press(*m_caption, CentreOf(RectOf(*m_caption, kSelect)));
    EXPECT_EQ(m_parent.sent, std::vector<SentMessage>{Command(kToolA)});

    Press(*m_menu, CentreOf(RectOf(*m_menu, kComputers)));
    EXPECT_EQ(m_parent.sent.back(), Command(kComputers));
}

// Two buttons share one id, so that an operation by id can be told apart from one that reaches
// both.
TEST_F(StripControls, ItemOperationsActOnTheFirstItemOfAnId)
{
    Build(96);
    ASSERT_TRUE(m_menu->AddMenuButton(kClassrooms, 0, 0, 0, 0));
    // Repeats the current dpi to lay out the new button, which lands under the existing rows at 52
    // + 36 + 52 = 140. The later press aims 10 pixels below that edge.
    m_menu->SetDpi(96);
    m_menu->EnableItem(kClassrooms, false, true);
    Press(*m_menu, CentreOf(RectOf(*m_menu, kClassrooms)));
    EXPECT_TRUE(m_parent.sent.empty());
    // The second item of that id is still enabled and sends the command.
    Press(*m_menu, QPoint(100, 52 + 36 + 52 + 10));
    EXPECT_EQ(m_parent.sent, std::vector<SentMessage>{Command(kClassrooms)});
}

// Moves over each kind of row in turn. Hovering and the cursor are separate: a disabled button is
// still hovered and has a tooltip, but it does not get the hand.
TEST_F(StripControls, TheTooltipAndCursorFollowTheHoveredItem)
{
    Build(96);
    m_menu->SetItemTooltip(kComputers, L"All computers of the network");
    m_menu->EnableItem(kClassrooms, false, true);

    const auto computers = RectOf(*m_menu, kComputers);
    Move(*m_menu, CentreOf(computers));
    EXPECT_EQ(m_menu->GetHoveredItemId(), kComputers);
    EXPECT_EQ(m_menu->GetToolText(), L"All computers of the network");
    EXPECT_EQ(m_menu->GetToolRect(), computers);
    EXPECT_EQ(m_menu->cursor().shape(), Qt::PointingHandCursor);

    // Over the separator the last item stays hovered; over a disabled button the arrow shows.
    Move(*m_menu, QPoint(100, 52 + 18));
    EXPECT_EQ(m_menu->GetHoveredItemId(), kComputers);
    EXPECT_EQ(m_menu->cursor().shape(), Qt::ArrowCursor);
    Move(*m_menu, CentreOf(RectOf(*m_menu, kClassrooms)));
    EXPECT_EQ(m_menu->GetHoveredItemId(), kClassrooms);
    EXPECT_EQ(m_menu->GetToolText(), L"Classrooms") << "the tooltip starts as the item's text";
    EXPECT_EQ(m_menu->cursor().shape(), Qt::ArrowCursor);

    Move(*m_menu, QPoint(100, 500));
    // Row 500 is far below the last button, which ends at 140. Id 0 stands for no hovered item,
    // unlike the separator above, which left the previous id in place.
    EXPECT_EQ(m_menu->GetHoveredItemId(), 0u);

    // The item stays enabled, so the arrow comes from this setting alone.
    m_menu->SetItemHandCursor(kComputers, false);
    Move(*m_menu, CentreOf(computers));
    EXPECT_EQ(m_menu->cursor().shape(), Qt::ArrowCursor);
}

// Select mode depends on where the button is released, not on where it was pressed or whether the
// item is enabled. Only the command depends on the press.
TEST_F(StripControls, ReleasingOverTheSelectButtonSwitchesSelectModeOn)
{
    struct Case {
        const char* name;
        bool pressOnSelect, selectEnabled;
        std::vector<SentMessage> sent;
    };
    const std::vector<Case> cases = {
        {"press and release on the button", true, true, {Command(kSelect)}},
        {"press elsewhere, release on the button", false, true, {}},
        {"disabled button", true, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Build(96);
        // The parent outlives the controls of each round, so commands from the case before would
        // otherwise be counted again.
        m_parent.sent.clear();
        m_caption->EnableItem(kSelect, c.selectEnabled, true);
        const auto select = CentreOf(RectOf(*m_caption, kSelect));
        Press(*m_caption, c.pressOnSelect ? select : QPoint(500, 40));
        // The press may already have sent the command, but the mode changes no earlier than the
        // release.
        EXPECT_FALSE(m_caption->IsSelectMode());
        Release(*m_caption, select);
        EXPECT_TRUE(m_caption->IsSelectMode());
        EXPECT_EQ(m_parent.sent, c.sent);

        std::shared_ptr<CDynamicMenuItem> item;
        for (unsigned id : {kToolA, kToolB, kToolC}) {
            ASSERT_TRUE(m_caption->FindItem(id, item));
            EXPECT_TRUE(item->m_bVisible) << id;
        }
        ASSERT_TRUE(m_caption->FindItem(kSelect, item));
        EXPECT_FALSE(item->m_bVisible);
        delete m_caption;
        delete m_menu;
    }
    // The way back: leaving select mode shows the select button again and hides the toolbar items.
    Build(96);
    m_caption->SetSelectMode(true);
    m_caption->SetSelectMode(false);
    std::shared_ptr<CDynamicMenuItem> item;
    ASSERT_TRUE(m_caption->FindItem(kSelect, item));
    EXPECT_TRUE(item->m_bVisible);
    ASSERT_TRUE(m_caption->FindItem(kToolA, item));
    EXPECT_FALSE(item->m_bVisible);
}

// Covers a drag from an empty part, which moves the window, and one begun on a button, which does
// not.
TEST_F(StripControls, DraggingAnEmptyPartMovesTheSiteWindow)
{
    Build(96);
    QWidget site;
    site.move(100, 100);
    m_caption->SetSiteWindow(&site);
    const QPoint start(500, 40);
    // Taken once before the drag, so both moves are offsets from the press and not from each
    // other: 100 + 45 = 145 and 100 + 25 = 125 after the second one.
    const QPoint global = m_caption->mapToGlobal(start);

    Press(*m_caption, start);
    Move(*m_caption, start + QPoint(30, 20), Qt::LeftButton, global + QPoint(30, 20));
    EXPECT_EQ(site.pos(), QPoint(130, 120));
    Move(*m_caption, start + QPoint(45, 25), Qt::LeftButton, global + QPoint(45, 25));
    EXPECT_EQ(site.pos(), QPoint(145, 125));
    Release(*m_caption, start);

    // A drag that starts on a button moves nothing, even once it leaves the button.
    const auto close = CentreOf(RectOf(*m_caption, kClose));
    Press(*m_caption, close);
    Move(*m_caption, QPoint(600, 40), Qt::LeftButton, m_caption->mapToGlobal(QPoint(600, 40)));
    EXPECT_EQ(site.pos(), QPoint(145, 125));
    Release(*m_caption, QPoint(600, 40));
}

// Follows the choice of window to drag: the site window if set, else the main window, else a log
// entry and no movement.
TEST_F(StripControls, WithoutASiteWindowTheMainWindowMovesAndWithoutEitherNothing)
{
    Build(96);
    QWidget main;
    main.move(10, 10);
    orvel::ui::SetMainWindow(&main);
    const QPoint start(500, 40);
    Press(*m_caption, start);
    Move(*m_caption, start + QPoint(20, 0), Qt::LeftButton, m_caption->mapToGlobal(start) + QPoint(20, 0));
    EXPECT_EQ(main.pos(), QPoint(30, 10));
    Release(*m_caption, start);

    // Besides setting up the last case, this drops the pointer to the local widget before that
    // widget is destroyed, since the setting lives outside the fixture.
    orvel::ui::SetMainWindow(nullptr);
    orvel::test::LogCapture log;
    Press(*m_caption, start);
    Move(*m_caption, start + QPoint(20, 0), Qt::LeftButton, m_caption->mapToGlobal(start) + QPoint(20, 0));
    EXPECT_TRUE(log.Contains(3, "CDynamicCaptionCtrl::OnMouseMove - invalid window"));
}

TEST_F(StripControls, ADoubleClickOnAnEmptyPartMaximizesAndRestoresTheSite)
{
    Build(96);
    QWidget site;
    site.resize(300, 200);
    site.show();
    m_caption->SetSiteWindow(&site);
    // Qt's order for a double click: the second press arrives as a double-click event in place of
    // a normal one. On a button this yields one command, from the first press.
    auto doubleClick = [&](QPoint at) {
        Press(*m_caption, at);
        Release(*m_caption, at);
        SendMouse(*m_caption, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
        Release(*m_caption, at);
    };
    doubleClick(QPoint(500, 40));
    EXPECT_TRUE(site.isMaximized());
    doubleClick(QPoint(500, 40));
    EXPECT_FALSE(site.isMaximized());

    // On a button only the first press counts: no second command and no maximizing.
    doubleClick(CentreOf(RectOf(*m_caption, kBack)));
    EXPECT_FALSE(site.isMaximized());
    EXPECT_EQ(m_parent.sent, std::vector<SentMessage>{Command(kBack)});
}

// Samples single pixels just inside and just outside each edge, so a shift by one pixel is
// noticed. 120 dpi is used because scaled and unscaled gaps differ there, 13 against 10.
TEST_F(StripControls, CaptionDrawsTitleAreaImagesAndSeparator)
{
    Build(120);
    m_caption->SetSelectMode(true);
    m_caption->EnableItem(kToolC, false, true);
    const auto image = orvel::test::Render(*m_caption);

    EXPECT_EQ(image.pixelColor(5, 5), kTitleColor);
    EXPECT_EQ(image.pixelColor(600, 10), kBackColor);
    // Images at their own size, offset by the unscaled gaps; the 120 dpi band is green.
    const auto a = RectOf(*m_caption, kToolA);
    EXPECT_EQ(image.pixelColor(a.left + 5, a.top + 5), kSlotColors[1]);
    // The last pixel of the 30-pixel image, which covers offsets 5 to 34. Offset 4 in the next
    // check lies outside it.
    EXPECT_EQ(image.pixelColor(a.left + 5 + 29, a.top + 5 + 29), kSlotColors[1]);
    EXPECT_EQ(image.pixelColor(a.left + 4, a.top + 4), kBackColor);
    // A disabled button's image is drawn half transparent.
    const auto c = RectOf(*m_caption, kToolC);
    const auto faded = image.pixelColor(c.left + 10, c.top + 10);
    // Halfway between image and background: green (200 + 32) / 2 = 116 and red (0 + 16) / 2 = 8.
    // The tolerance of 2 absorbs rounding in the blend.
    EXPECT_NEAR(faded.green(), (200 + 0x20) / 2, 2);
    EXPECT_NEAR(faded.red(), 0x10 / 2, 2);
    // The separator: one scaled pixel in the text colour at its middle, from twice the gap down to one gap above the bottom.
    const auto b = RectOf(*m_caption, kToolB);
    // The separator is reached through B, its right neighbour, with which it also shares the
    // bottom edge.
    const int sepRight = b.left, sepLeft = sepRight - 20;  // toolbar separator gaps 10 x 10, unscaled
    const int x = sepLeft + 10;                             // centre at 10 - 0.5, one pixel wide
    const int top = b.bottom - 20 - 40;                     // large icon size 40 at 120 dpi
    // The rule starts at 2 * 13 = 26 below the top, so 27 is white and 25 still background. It
    // ends 13 above the bottom, and the last check looks one row past that.
    EXPECT_EQ(image.pixelColor(x - 1, top + 2 * 13 + 1), kWhite);
    EXPECT_EQ(image.pixelColor(x, top + 2 * 13 + 1), kBackColor);
    EXPECT_EQ(image.pixelColor(x - 1, top + 2 * 13 - 1), kBackColor);
    EXPECT_EQ(image.pixelColor(x - 1, b.bottom - 13 + 1), kBackColor);
}

// Checks the stretched icon, then the texts with the menu expanded and collapsed, and last the
// two-tone rule at 96 dpi, where its rows are whole numbers.
TEST_F(StripControls, MenuDrawsScaledIconsTextsAndAnEngravedRule)
{
    Build(120);
    auto image = orvel::test::Render(*m_menu);
    // At 120 dpi the 30-pixel image is stretched over the 40-pixel large icon, 15 pixels in (gaps 12 x 10 scaled).
    EXPECT_EQ(image.pixelColor(15 + 1, 13 + 1), kSlotColors[1]);
    // The icon covers offsets 0 to 39, so 38 is inside although the source image is only 30 wide;
    // 41 in the next check is outside.
    EXPECT_EQ(image.pixelColor(15 + 38, 13 + 38), kSlotColors[1]);
    EXPECT_EQ(image.pixelColor(15 + 41, 13 + 20), kBackColor);
    // Counts pixels that differ from the background in the first button's row, 65 high, starting
    // at column 15 + 40 + 15 = 70, to the right of the icon.
    auto textPixels = [&](const QImage& picture) {
        int count = 0;
        for (int x = 15 + 40 + 15; x < picture.width(); ++x)
            for (int y = 0; y < 65; ++y)
                count += picture.pixelColor(x, y) != kBackColor;
        return count;
    };
    EXPECT_GT(textPixels(image), 0);

    m_caption->SetCollapsed(true);
    m_menu->SetCollapsed(true);
    // The usual collapsed menu ends at column 75 at 120 dpi, which would leave the counter little
    // more than nothing to look at.
    m_menu->SetCollapsedMenuWidth(242);
    image = orvel::test::Render(*m_menu);
    EXPECT_EQ(textPixels(image), 0) << "collapsed: icons only";

    Build(96);
    image = orvel::test::Render(*m_menu);
    // The rule under the first button: the shadow line, then the text-coloured line under it.
    EXPECT_EQ(image.pixelColor(100, 52 + 17), QColor(0xA0, 0xA0, 0xA0));
    EXPECT_EQ(image.pixelColor(100, 52 + 18), kWhite);
    EXPECT_EQ(image.pixelColor(100, 52 + 16), kBackColor);
    EXPECT_EQ(image.pixelColor(100, 52 + 19), kBackColor);
    // The rule starts 12 pixels in: column 11 is background, column 12 already shadow.
    EXPECT_EQ(image.pixelColor(11, 52 + 17), kBackColor);
    EXPECT_EQ(image.pixelColor(12, 52 + 17), QColor(0xA0, 0xA0, 0xA0));
}

// A font size of 0 leaves no usable text format. Drawing must then skip the text without touching
// the background, and repeated paints must not fill the log.
TEST_F(StripControls, TitleAndMenuTextsWithoutAFontDrawNothingAndLogOnce)
{
    Build(96);
    orvel::test::LogCapture log;
    m_caption->SetTitleFontSize(0, true);
    m_menu->SetButtonFontSize(0);
    // Paints twice, because the counts below expect one entry per control and a single paint could
    // not show that the second stays silent.
    for (int paint = 0; paint < 2; ++paint) {
        const auto caption = orvel::test::Render(*m_caption);
        // Begins right of the back button, which ends at 44, and stops at the title width of 242.
        // The menu loop begins after its icon in the same way, at 12 + 32 + 12 = 56.
        for (int x = 32 + 40; x < 242; ++x)
            for (int y = 0; y < 80; ++y)
                ASSERT_EQ(caption.pixelColor(x, y), kTitleColor) << x << "," << y;
        const auto menu = orvel::test::Render(*m_menu);
        for (int x = 12 + 32 + 12; x < menu.width(); ++x)
            for (int y = 0; y < 52; ++y)
                ASSERT_EQ(menu.pixelColor(x, y), kBackColor) << x << "," << y;
    }
    int title = 0, button = 0;
    for (const auto& [level, text] : log.Lines()) {
        title += level == 3 && text == "CDynamicCaptionCtrl::DrawTitle - invalid pTextFormat";
        button += level == 3 && text == "CDynamicMenuCtrl::DrawButton - invalid pTextFormat";
    }
    EXPECT_EQ(title, 1);
    EXPECT_EQ(button, 1);

    // With a font again the texts come back.
    m_caption->SetTitleFontSize(22, true);
    const auto caption = orvel::test::Render(*m_caption);
    bool drawn = false;
    for (int x = 32 + 40; x < 242 && !drawn; ++x)
        for (int y = 0; y < 80 && !drawn; ++y)
            drawn = caption.pixelColor(x, y) != kTitleColor;
    EXPECT_TRUE(drawn);
}

// Uses controls that were never subclassed: adding returns false, setters leave the state alone,
// and each call logs its own name.
TEST_F(StripControls, WithoutAWindowOperationsLogAndDoNothing)
{
    orvel::test::LogCapture log;
    CDynamicCaptionCtrl caption(&m_parent);
    CDynamicMenuCtrl menu(&m_parent);
    // The image id is valid, so the missing window is the only reason for the refusal.
    EXPECT_FALSE(caption.AddBackButton(kBack, kBackImages + 1, 0, 0, 0));
    EXPECT_FALSE(menu.AddMenuButton(kClassrooms, 0, 0, 0, 0));
    caption.SetDpi(120);
    caption.SetTextColor(orvel::ui::Rgb(255, 0, 0), true);
    menu.SetCollapsed(true);
    for (const char* line : {"CDynamicCaptionCtrl::AddBackButton - invalid window",
                             "CDynamicMenuCtrl::AddMenuButton - invalid window", "CDynamicD2DCtrl::SetDpi - invalid window",
                             "CDynamicD2DCtrl::SetTextColor - invalid window",
                             "CDynamicD2DCtrl::SetCollapsed - invalid window"})
        EXPECT_TRUE(log.Contains(3, line)) << line;
    EXPECT_FALSE(menu.IsCollapsed());
    EXPECT_EQ(caption.GetDpi(), 96.0f);

    // The text colour set before subclassing is lost: the text brush starts white.
    ScopedMonitorDpi monitor(96);
    // Subclassing sets up the brushes with their starting colours, so colours must be set after
    // this call, as Build does.
    caption.SubclassWindow();
    EXPECT_EQ(caption.GetTextBrush(), orvel::ui::Rgb(255, 255, 255));
    EXPECT_EQ(caption.GetShadowBrush(), orvel::ui::Rgb(0xA0, 0xA0, 0xA0));
}

// One bad id among the four is enough to refuse the button, even if the others load, and a refused
// button leaves no item behind. An id of 0 means no image and is no error.
TEST_F(StripControls, AButtonWhoseImageCannotBeLoadedIsNotAdded)
{
    Build(96);
    EXPECT_FALSE(m_menu->AddMenuButton(3001, kMenuImages + 1, 12345, 0, 0)) << "missing";
    EXPECT_FALSE(m_menu->AddMenuButton(3002, kMissingImage, 0, 0, 0)) << "not a picture";
    std::shared_ptr<CDynamicMenuItem> item;
    EXPECT_FALSE(m_menu->FindItem(3001, item));
    EXPECT_FALSE(m_menu->FindItem(3002, item));
    EXPECT_TRUE(m_menu->AddMenuButton(3003, 0, 0, 0, 0)) << "a button without images";
}

TEST_F(StripControls, TheCaptionHeightTakesEffectAtTheNextDpiChange)
{
    Build(96);
    m_caption->SetCaptionHeight(100);
    EXPECT_EQ(m_caption->height(), 80);
    // The dpi value is the same as before; the call alone is enough to apply the stored height.
    m_caption->SetDpi(96);
    EXPECT_EQ(m_caption->height(), 100);
}
