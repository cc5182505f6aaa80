// Clicks, the rubber band with its confinement and auto scroll, the start of
// a drag, hover with its tooltip and timer, and the mouse leaving.
#include <gtest/gtest.h>
#include <QtGui/QHelpEvent>
#include <QtGui/QTextDocument>
#include <QtWidgets/QToolTip>

#include "platform/ui/MouseCapture.h"
#include "platform/ui/SystemMetrics.h"
#include "tests/support/LogCapture.h"
#include "tests/tiles/TilesTestSupport.h"
#include "uikit/tiles/CComputerTile.h"
#include "uikit/tiles/CStaticNotifyCtrl.h"

using namespace orvel;
using namespace orvel::test;
using orvel::ui::Point;
using orvel::ui::Rect;
using orvel::ui::Size;

namespace {

// A grid of 340 by 400 px with control id 0x77 and four tiles. From the positions noted in SetUp
// and the gaps of 10, each tile is 100 px square: tile 0 spans x 10 to 110, tile 1 120 to 220,
// tile 2 230 to 330, and tile 3 starts the second row. The coordinates in the tests are chosen
// against these spans.
class GridMouse : public LoggedTest {
protected:
    void SetUp() override
    {
        parent.setGeometry(100, 50, 800, 600);
        grid = new TestGrid();
        ASSERT_TRUE(grid->Create(0, L"", 0, Rect{0, 0, 340, 400}, &parent, 0x77));
        ProcessPosted();
        grid->SetTileGaps(Size{10, 10});
        for (int i = 0; i < 4; ++i) {
            tiles.push_back(std::make_shared<CComputerTile>(nullptr, L"tile " + std::to_wstring(i)));
            grid->AddTile(tiles.back(), false);
        }
        // Tiles at x 10, 120, 230 and, second row, 10; rows at y 10 and 120.
    }

    std::vector<SentMessage> Selections() const { return parent.Of(tiles::kWmTileSelectionChanged); }
    QPoint Global(QPoint local) const { return grid->mapToGlobal(local); }

    // Declared before the parent, so the scripted timers and screens exist before any window does
    // and outlast them all.
    ScriptedDesktop desktop;
    RecordingParent parent;
    TestGrid* grid = nullptr;
    std::vector<std::shared_ptr<CTile>> tiles;
};

}  // namespace

TEST_F(GridMouse, ClickTogglesOnlyThatTileWhenSelectionIsOn)
{
    grid->EnableSelection(true);
    // Selected beforehand so that the two clicks go opposite ways: tile 0 is turned on and tile 2
    // off. Each change sends one message, and the message itself does not tell which way it went.
    tiles[2]->SetSelected(true);
    Click(*grid, {50, 50});
    Click(*grid, {260, 50});
    EXPECT_TRUE(tiles[0]->IsSelected());
    EXPECT_FALSE(tiles[2]->IsSelected());
    EXPECT_EQ(Selections(), (std::vector<SentMessage>{{tiles::kWmTileSelectionChanged, 0x77, Ptr(tiles[0])},
                                                     {tiles::kWmTileSelectionChanged, 0x77, Ptr(tiles[2])}}));
}

TEST_F(GridMouse, ClickWithSelectionOffClearsDeleteProtectionBeforeTellingTheParent)
{
    tiles[1]->SetProtectedForDelete(true);
    tiles[3]->SetProtectedForDelete(true);
    // Starts as true so that the test also fails if the clicked message never arrives. The flags
    // are read inside the callback, because after the click it could no longer be told whether
    // they were cleared before or after the message.
    bool anyProtectedAtMessage = true;
    parent.onMessage = [&](unsigned message, std::intptr_t) {
        if (message == tiles::kWmTileClicked)
            anyProtectedAtMessage = tiles[1]->IsProtectedForDelete() || tiles[3]->IsProtectedForDelete();
    };
    Click(*grid, {150, 50});
    EXPECT_EQ(parent.sent, (std::vector<SentMessage>{{tiles::kWmTileClicked, 0x77, Ptr(tiles[1])}}));
    EXPECT_FALSE(anyProtectedAtMessage);
}

TEST_F(GridMouse, RubberBandSelectsWhatItCoversConfinedAndCaptured)
{
    grid->EnableSelection(true);
    tiles[3]->SetSelected(true);
    // The point (115, 5) lies in the gap between tiles 0 and 1 and above the first row, so the
    // press hits no tile and starts the band.
    SendMouse(*grid, QEvent::MouseButtonPress, {115, 5}, Qt::LeftButton, Qt::LeftButton);
    // Empty space: the others are unselected, the cursor is confined to the client grown by 30 px.
    EXPECT_FALSE(tiles[3]->IsSelected());
    const QPoint origin = Global({0, 0});
    EXPECT_EQ(ui::GetClipCursor(), (Rect{origin.x() - 30, origin.y() - 30, origin.x() + 370, origin.y() + 430}));
    EXPECT_EQ(ui::GetCapture(), grid);
    EXPECT_TRUE(desktop.timers->IsRunning(grid->GetWindowId(), 1));
    // Drops what the press sent when it unselected tile 3, so that the list checked below holds
    // only the band's own changes.
    parent.sent.clear();

    // The band spans x 115 to 240 and y 5 to 60. That reaches tile 1 and the first 10 px of tile
    // 2, but not tile 0, which ends at 110.
    Move(*grid, {240, 60}, true);
    EXPECT_EQ(grid->GetDragSelectionRect(), (Rect{115, 5, 240, 60}));
    EXPECT_FALSE(tiles[0]->IsSelected());
    EXPECT_TRUE(tiles[1]->IsSelected());
    EXPECT_TRUE(tiles[2]->IsSelected());
    // Moving back leaves the third tile: the band decides every visible tile's flag.
    Move(*grid, {200, 60}, true);
    EXPECT_FALSE(tiles[2]->IsSelected());
    // Tile 2 appears twice, once for being covered and once for being left. Tile 1 stays covered
    // through both moves and is reported once.
    EXPECT_EQ(Selections(), (std::vector<SentMessage>{{tiles::kWmTileSelectionChanged, 0x77, Ptr(tiles[1])},
                                                     {tiles::kWmTileSelectionChanged, 0x77, Ptr(tiles[2])},
                                                     {tiles::kWmTileSelectionChanged, 0x77, Ptr(tiles[2])}}));
    // A position beyond the confinement is clamped to it.
    SendMouse(*grid, QEvent::MouseMove, {-200, 60}, Qt::NoButton, Qt::LeftButton);
    // x -200 is held at -30, the edge of the confinement. The pointer is now left of the anchor,
    // so the corners swap and the anchor's 115 becomes the right edge. The band then covers tile 0
    // and no longer tile 1.
    EXPECT_EQ(grid->GetDragSelectionRect(), (Rect{-30, 5, 115, 60}));

    // The release at (200, 60) lies over tile 1, which the clamped band had just left. Tile 1
    // staying unselected shows that the release neither counts as a click nor stretches the band
    // once more.
    SendMouse(*grid, QEvent::MouseButtonRelease, {200, 60}, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(ui::GetClipCursor());
    EXPECT_EQ(ui::GetCapture(), nullptr);
    EXPECT_FALSE(desktop.timers->IsRunning(grid->GetWindowId(), 1));
    EXPECT_TRUE(grid->GetDragSelectionRect().IsEmpty());
    // The button came up over a tile while the band ran: no toggle.
    EXPECT_TRUE(tiles[0]->IsSelected());
    EXPECT_FALSE(tiles[1]->IsSelected());
}

TEST_F(GridMouse, RubberBandWithShiftOrCtrlOnlyAdds)
{
    grid->EnableSelection(true);
    tiles[1]->SetSelected(true);
    tiles[3]->SetSelected(true);
    SendMouse(*grid, QEvent::MouseButtonPress, {115, 5}, Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
    Move(*grid, {240, 60}, true, Qt::ControlModifier);
    // Back at (116, 6) the band touches no tile, yet tile 2 stays selected: with Shift or Ctrl
    // held the band does not take a flag away. The press with Ctrl likewise kept tiles 1 and 3.
    Move(*grid, {116, 6}, true, Qt::ShiftModifier);
    SendMouse(*grid, QEvent::MouseButtonRelease, {116, 6}, Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(tiles[1]->IsSelected());
    EXPECT_TRUE(tiles[2]->IsSelected());
    EXPECT_TRUE(tiles[3]->IsSelected());
    // Tile 1 was selected before the band reached it, so covering it changes nothing and sends
    // nothing. Only tile 2 is reported.
    EXPECT_EQ(Selections(), (std::vector<SentMessage>{{tiles::kWmTileSelectionChanged, 0x77, Ptr(tiles[2])}}));
}

TEST_F(GridMouse, AutoScrollEveryTickKeepsTheAnchorOnTheContent)
{
    // With at most three tiles to a row, the twelve tiles need at least four rows, the fourth
    // starting at y 340. A client 150 px high therefore has room to scroll.
    grid->resize(340, 150);
    for (int i = 0; i < 8; ++i)
        grid->AddTile(std::make_shared<CComputerTile>(nullptr, L"more"), false);
    grid->EnableSelection(true);
    SendMouse(*grid, QEvent::MouseButtonPress, {115, 5}, Qt::LeftButton, Qt::LeftButton);
    // The cursor is put below the client without a mouse event, so the scrolling that follows
    // comes from the timer reading the cursor's position.
    desktop.screens->SetCursorPos(Point{Global({100, 200}).x(), Global({100, 200}).y()});
    // Stopping at 99 ms and then adding 1 pins the period to 100 ms. Each tick scrolls by 30 px.
    desktop.timers->Advance(99);
    EXPECT_EQ(grid->GetScrollPosition().y, 0);
    desktop.timers->Advance(1);
    EXPECT_EQ(grid->GetScrollPosition().y, 30);
    desktop.timers->Advance(100);
    EXPECT_EQ(grid->GetScrollPosition().y, 60);
    EXPECT_EQ(tiles[0]->GetRect().top, 10 - 60);
    // The band now starts 60 px higher in the client, on the same content point.
    Move(*grid, {130, 100}, true);
    // The anchor was pressed at y 5 and the content has since moved up by 60, so the band's top is
    // 5 - 60 = -55. Tile 1 now spans y -50 to 50 and falls inside it.
    EXPECT_EQ(grid->GetDragSelectionRect(), (Rect{115, -55, 130, 100}));
    EXPECT_TRUE(tiles[1]->IsSelected());
    // Inside the client nothing scrolls; above it, back up.
    desktop.screens->SetCursorPos(Point{Global({100, 50}).x(), Global({100, 50}).y()});
    desktop.timers->Advance(100);
    EXPECT_EQ(grid->GetScrollPosition().y, 60);
    desktop.screens->SetCursorPos(Point{Global({100, -10}).x(), Global({100, -10}).y()});
    // Three ticks from 60 give 30, then 0, and the third has to stop at 0 and not go negative.
    desktop.timers->Advance(300);
    EXPECT_EQ(grid->GetScrollPosition().y, 0);
}

TEST_F(GridMouse, ALeaveDuringTheBandLeavesNothingBehindAfterTheButtonComesUp)
{
    grid->EnableSelection(true);
    SendMouse(*grid, QEvent::MouseButtonPress, {115, 5}, Qt::LeftButton, Qt::LeftButton);
    Move(*grid, {240, 60}, true);
    ui::Send(grid->GetWindowId(), ui::kWmMouseLeave, 0, 0);
    EXPECT_FALSE(grid->IsRubberBandActive());
    // The band had reached x 240 and so covered tile 2. A band still running would shrink to x 20
    // to 115 with the next move and unselect it, so an unchanged flag shows that it has ended.
    const bool selected = tiles[2]->IsSelected();
    Move(*grid, {20, 20}, true);
    EXPECT_EQ(tiles[2]->IsSelected(), selected);  // the band selects no more
    SendMouse(*grid, QEvent::MouseButtonRelease, {115, 5}, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(ui::GetClipCursor());
    EXPECT_EQ(ui::GetCapture(), nullptr);
    EXPECT_FALSE(desktop.timers->IsRunning(grid->GetWindowId(), 1));
    EXPECT_TRUE(grid->GetDragSelectionRect().IsEmpty());
}

TEST_F(GridMouse, DragStartsOnePixelBeyondTheSystemDistanceOnce)
{
    grid->EnableDrag(true);
    // The distances are read from the system metrics instead of being written as numbers, so the
    // test holds for whatever drag distance is set.
    const int cx = ui::GetSystemMetric(ui::SystemMetric::CxDrag);
    const int cy = ui::GetSystemMetric(ui::SystemMetric::CyDrag);
    SendMouse(*grid, QEvent::MouseButtonPress, {20, 20}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(grid->IsDragArmed());
    // Moving by exactly the distance along either axis does not start a drag. One pixel more does,
    // and the further move after that must not start a second one.
    Move(*grid, {20 + cx, 20}, true);
    Move(*grid, {20, 20 + cy}, true);
    EXPECT_TRUE(grid->dragged.empty());
    Move(*grid, {20 + cx + 1, 20}, true);
    Move(*grid, {20 + cx + 5, 20}, true);
    ASSERT_EQ(grid->dragged.size(), 1u);
    EXPECT_EQ(grid->dragged[0], tiles[0]);
    EXPECT_FALSE(grid->IsDragArmed());
    SendMouse(*grid, QEvent::MouseButtonRelease, {20 + cx + 5, 20}, Qt::LeftButton, Qt::NoButton);

    // Not armed without dragging enabled, nor after a leave.
    SendMouse(*grid, QEvent::MouseButtonPress, {20, 20}, Qt::LeftButton, Qt::LeftButton);
    ui::Send(grid->GetWindowId(), ui::kWmMouseLeave, 0, 0);
    Move(*grid, {60, 60}, true);
    EXPECT_EQ(grid->dragged.size(), 1u);
}

TEST_F(GridMouse, HoverFocusesTheTileSetsItsTooltipAndCallsTheHookAfterTheHoverTime)
{
    grid->SetHoverZoomEnabled(true);
    grid->SetHoverZoomTime(1500);
    Move(*grid, {20, 20});
    EXPECT_TRUE(tiles[0]->IsFocused());
    EXPECT_EQ(grid->GetHoveredTileId(), tiles[0]->GetUniqueID());
    EXPECT_EQ(grid->GetToolTip().GetToolText(), L"tile 0");
    EXPECT_EQ(grid->GetToolTip().GetToolRect(), tiles[0]->GetRect());
    EXPECT_EQ(grid->GetToolTip().GetMaxTipWidth(), 600);
    // 1000 of the 1500 ms pass on tile 0. If the move to tile 1 did not restart the delay, the
    // hook would run 500 ms later, well within the 1499 ms waited next.
    desktop.timers->Advance(1000);
    // Another tile before the time is up restarts the delay.
    Move(*grid, {150, 20});
    EXPECT_FALSE(tiles[0]->IsFocused());
    EXPECT_TRUE(tiles[1]->IsFocused());
    desktop.timers->Advance(1499);
    EXPECT_TRUE(grid->hovered.empty());
    desktop.timers->Advance(1);
    EXPECT_EQ(grid->hovered, (std::vector<int>{tiles[1]->GetUniqueID()}));
    // The hook runs once for each stay on a tile: another 5000 ms add no call, and a move within
    // tile 1 does not start timer 100 again.
    desktop.timers->Advance(5000);
    EXPECT_EQ(grid->hovered.size(), 1u);
    // Moving on the same tile changes nothing; off the tiles clears the focus.
    Move(*grid, {160, 30});
    EXPECT_FALSE(desktop.timers->IsRunning(grid->GetWindowId(), 100));
    // x 335 is right of the last column, which ends at 330, and y 300 is below the second row, so
    // no tile is hovered and the id goes back to -1.
    Move(*grid, {335, 300});
    EXPECT_FALSE(tiles[1]->IsFocused());
    EXPECT_EQ(grid->GetHoveredTileId(), -1);
}

TEST_F(GridMouse, ATooltipTakesAtMost1024CharactersElseTheMoveEndsThere)
{
    tiles[0]->SetName(std::wstring(1024, L'n'));
    tiles[1]->SetName(std::wstring(1025, L'l'));
    Move(*grid, {20, 20});
    EXPECT_EQ(grid->GetToolTip().GetToolText(), std::wstring(1024, L'n'));
    EXPECT_NOT_LOGGED("CTilesWnd::OnMouseMove - strName exceeds MAX_TIP_TEXT_LENGTH characters");
    // One character too many: the error is logged and the move stops before the tooltip is set, so
    // it still holds the text from tile 0.
    Move(*grid, {150, 20});
    EXPECT_LOGGED(3, "CTilesWnd::OnMouseMove - strName exceeds MAX_TIP_TEXT_LENGTH characters");
    EXPECT_EQ(grid->GetToolTip().GetToolText(), std::wstring(1024, L'n'));
}

// Tiles are named by students and by the network: the tooltip shows the name
// as written, and markup in it is neither drawn nor followed to a picture.
TEST_F(GridMouse, ATooltipShowsANameThatLooksLikeMarkupAsWritten)
{
    parent.show();
    for (const std::wstring name : {L"<b>x</b>", L"<img src=\":/no-such-picture.png\"> Jo", L"Ann &amp; <i>Jo</i>"}) {
        SCOPED_TRACE(ui::ToQString(name).toStdString());
        tiles[0]->SetName(name);
        Move(*grid, {335, 300});  // off the tiles, so the next move names the tile anew
        Move(*grid, {20, 20});
        // The tooltip event is sent directly, so the test does not wait for Qt's own delay before
        // a tip appears.
        QHelpEvent help(QEvent::ToolTip, QPoint(20, 20), Global({20, 20}));
        QApplication::sendEvent(grid, &help);
        QTextDocument shown;
        // Reads the tooltip's text the way rich text is read and takes the plain result. A name
        // passed on as it is would lose its marks here: <b>x</b> would come out as x.
        shown.setHtml(QToolTip::text());
        EXPECT_EQ(shown.toPlainText(), ui::ToQString(name));
        // Hidden after each name so that the text of one round cannot be taken for the next one's.
        QToolTip::hideText();
    }
    // An ordinary name goes to the tooltip as it is, which keeps its look.
    tiles[0]->SetName(L"PC-LAB-07 (Ann)");
    Move(*grid, {335, 300});
    Move(*grid, {20, 20});
    QHelpEvent help(QEvent::ToolTip, QPoint(20, 20), Global({20, 20}));
    QApplication::sendEvent(grid, &help);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("PC-LAB-07 (Ann)"));
    QToolTip::hideText();
}

TEST_F(GridMouse, LeaveForgetsTheHoverAndTheTooltipButKeepsTheFocusForTheEditButton)
{
    Move(*grid, {20, 20});
    // Sends the grid the leave message itself. Below, the same is reached through a Qt leave
    // event, which works only while a leave is being tracked.
    ui::Send(grid->GetWindowId(), ui::kWmMouseLeave, 0, 0);
    EXPECT_EQ(grid->GetHoveredTileId(), -1);
    EXPECT_TRUE(grid->GetToolTip().GetToolText().empty());
    EXPECT_TRUE(grid->GetToolTip().GetToolRect().IsEmpty());
    EXPECT_TRUE(tiles[0]->IsFocused());
    // The first move after a leave asks for the next leave again; the layer turns Qt's leave into it.
    Move(*grid, {20, 20});
    EXPECT_TRUE(ui::IsMouseLeaveTracked(grid));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(grid, &leave);
    EXPECT_TRUE(grid->GetToolTip().GetToolText().empty());
    // Tracking ends with each leave, so the next move has to ask for it again.
    EXPECT_FALSE(ui::IsMouseLeaveTracked(grid));
    // An inactive window loses every focus flag.
    ui::Send(grid->GetWindowId(), tiles::kWmActivate, tiles::kWaInactive, 0);
    EXPECT_FALSE(tiles[0]->IsFocused());
}

TEST_F(GridMouse, EditButtonChildClickReportsTheTileUnderTheCursor)
{
    auto* child = grid->GetEditButton();
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(ui::GetControlId(child), tiles::kEditButtonId);
    EXPECT_TRUE(child->isHidden());
    // The tile is looked up from the cursor's position. (300, 20) lies in tile 2, and the button
    // is placed around that point, at x 290 to 314 and y 15 to 39.
    desktop.screens->SetCursorPos(Point{Global({300, 20}).x(), Global({300, 20}).y()});
    child->setGeometry(290, 15, 24, 24);
    child->show();
    SendMouse(*child, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
    SendMouse(*child, QEvent::MouseButtonRelease, {5, 5}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(parent.sent, (std::vector<SentMessage>{{tiles::kWmTileEditClicked, 0x77, Ptr(tiles[2])}}));
    // Over no tile, nothing.
    parent.sent.clear();
    // The cursor is moved off all tiles while the button stays where it was, so there is no tile
    // to report and the parent hears nothing.
    desktop.screens->SetCursorPos(Point{Global({335, 300}).x(), Global({335, 300}).y()});
    SendMouse(*child, QEvent::MouseButtonRelease, {5, 5}, Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(parent.sent.empty());
    EXPECT_EQ(child->cursor().shape(), Qt::PointingHandCursor);
}
