// The grid's list, its notifications, its layout and its window-less checks.
#include <gtest/gtest.h>

#include "platform/ui/MainWindow.h"
#include "platform/ui/SystemMetrics.h"
#include "tests/support/LogCapture.h"
#include "tests/tiles/TilesTestSupport.h"
#include "uikit/tiles/CClassroomTile.h"
#include "uikit/tiles/CComputerTile.h"
#include "uikit/tiles/CStudentTile.h"

using namespace orvel;
using namespace orvel::test;
using orvel::ui::Rect;
using orvel::ui::Size;

namespace {

// The value has a bit set above the low 16 on purpose: 0x10077 cut to 16 bits is 0x77, the id in
// the expected messages below. An id under 0x10000 could not show that the cut happens.
constexpr unsigned kGridId = 0x10077;  // the notifications carry its low 16 bits

// Tiles made without an id all share the same one. That is accepted as long as AddTile's second
// argument is false, as it is for most tiles here.
std::shared_ptr<CTile> MakeTile(const std::wstring& name, bool isDefault = false, const std::wstring& id = L"")
{
    auto tile = std::make_shared<CComputerTile>(nullptr, name);
    tile->SetDefault(isDefault);
    tile->SetID(id);
    return tile;
}

class Grid : public LoggedTest {
protected:
    void SetUp() override
    {
        parent.resize(800, 600);
        grid = new TestGrid();
        // The width of 340 holds exactly three tiles of 100 with gaps of 10: 3 x 100 + 4 x 10.
        // Many expected rectangles below depend on it, so changing the size or the gaps moves them
        // all.
        ASSERT_TRUE(grid->Create(0, L"", 0, Rect{0, 0, 340, 400}, &parent, kGridId));
        ProcessPosted();
        grid->SetTileGaps(Size{10, 10});
    }

    // Reads the names in list order, so a comparison checks the order of the tiles as well as
    // which ones are there.
    std::vector<std::wstring> Names() const
    {
        std::vector<std::wstring> names;
        for (const auto& tile : grid->GetTilesList())
            names.push_back(tile->GetName());
        return names;
    }

    // Members are destroyed in reverse order, so the parent, and the grid it owns as a child, go
    // before the desktop. The grid pointer must not be deleted by hand.
    ScriptedDesktop desktop;
    RecordingParent parent;
    TestGrid* grid = nullptr;  // the parent's child
};

}  // namespace

// Runs as its own process under CTest, so this is the first tile of the process.
TEST(TileIds, OneCounterFromZeroForEveryTileKind)
{
    // The ids are checked as absolute numbers, not as differences, so both the order of these four
    // lines and the absence of any earlier tile matter. The mix of kinds shows that the counter is
    // shared and not kept per class.
    auto first = std::make_shared<CStudentTile>(nullptr, L"a");
    auto second = std::make_shared<CClassroomTile>(nullptr, L"b", ui::ColorFromRef(0x123456), false);
    auto third = std::make_shared<CComputerTile>(nullptr, L"c");
    auto fourth = std::make_shared<CTile>(nullptr, L"d", false);
    EXPECT_EQ(first->GetUniqueID(), 0);
    EXPECT_EQ(second->GetUniqueID(), 1);
    EXPECT_EQ(third->GetUniqueID(), 2);
    EXPECT_EQ(fourth->GetUniqueID(), 3);
}

TEST(TileKinds, StudentAndComputerTilesAreNeverDefaultAndStudentsConnectWithData)
{
    CStudentTile student(nullptr, L"s");
    CComputerTile computer(nullptr, L"c");
    EXPECT_FALSE(student.IsDefault());
    EXPECT_FALSE(computer.IsDefault());
    EXPECT_FALSE(student.IsConnected());
    // The connected state follows the image data: a buffer turns it on here, and a null buffer
    // turns it off again below. No separate call sets it.
    student.SetImageData(Buffer({1, 2, 3}));
    EXPECT_TRUE(student.IsConnected());
    std::shared_ptr<const COrvelMemoryBuffer> data;
    student.GetImageData(data);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->GetSize(), 3u);
    student.SetImageData(nullptr);
    EXPECT_FALSE(student.IsConnected());
}

TEST_F(Grid, WithoutWindowLogsAndDoesNothingExceptTheWindowlessSetters)
{
    // This local desktop hides the fixture's member of the same name for the rest of the test.
    ScriptedDesktop desktop;
    RecordingParent owner;
    // Create is not called on this grid, so it has an owner but no window of its own. Each call
    // below runs in that state.
    TestGrid lone(&owner);
    m_log.Clear();
    lone.AddTile(MakeTile(L"x"), false);
    lone.SetTileSize(Size{50, 50});
    lone.RemoveAllTiles();
    EXPECT_EQ(lone.GetTilesCount(), 0u);
    // The refused SetTileSize must leave the default of 100 x 100 in place, so the check covers
    // the stored value as well as the log line.
    EXPECT_EQ(lone.GetTileSize(), (Size{100, 100}));
    EXPECT_EQ(lone.GetMinTrackingSize(), Size{});
    EXPECT_TRUE(owner.sent.empty());
    EXPECT_LOGGED(3, "CTilesWnd::AddTile - invalid window");
    EXPECT_LOGGED(3, "CTilesWnd::SetTileSize - invalid window");
    EXPECT_LOGGED(3, "CTilesWnd::RemoveAllTiles - invalid window");
    EXPECT_LOGGED(3, "CTilesWnd::GetMinTrackingSize - invalid window");
    // The brush exists only with the window, so its colour stays unset.
    lone.SetSelectionColor(ui::ColorFromRef(0x0000FF), 10, true);
    EXPECT_FALSE(lone.GetSelectionBrush());

    // From here on come the setters that need no window. Emptying the log first lets one check at
    // the end prove that none of them complained.
    m_log.Clear();
    lone.SetTextColor(ui::ColorFromRef(0x00FF00), false);
    lone.SetTextMargin(3);
    lone.EnableDrag(true);
    lone.EnableUIATesting(true);
    lone.SetHoverZoomTime(1500);
    lone.SetHoverZoomEnabled(true);
    lone.SetRedraw(false);
    EXPECT_TRUE(m_log.Lines().empty());
    EXPECT_EQ(ui::ToQColor(lone.GetTextColor()), QColor(0, 255, 0));
    EXPECT_EQ(lone.GetTextMargin(), 3);
    EXPECT_TRUE(lone.IsDragEnabled());
    EXPECT_EQ(lone.GetHoverZoomTime(), 1500u);
    EXPECT_FALSE(lone.GetRedraw());
}

TEST_F(Grid, LayoutPlacesRowsAndContentSizeAt96Dpi)
{
    std::vector<std::shared_ptr<CTile>> tiles;
    for (int i = 0; i < 4; ++i) {
        tiles.push_back(MakeTile(L"t" + std::to_wstring(i)));
        grid->AddTile(tiles.back(), false);
    }
    // Columns start at 10, 120 and 230. The third tile ends at 330, and with its gap reaches
    // exactly 340, so it still fits. The fourth wraps to y = 10 + 100 + 10 = 120, and the content
    // height is 120 + 100 + 10 = 230.
    EXPECT_EQ(tiles[0]->GetRect(), (Rect{10, 10, 110, 110}));
    EXPECT_EQ(tiles[1]->GetRect(), (Rect{120, 10, 220, 110}));
    EXPECT_EQ(tiles[2]->GetRect(), (Rect{230, 10, 330, 110}));
    EXPECT_EQ(tiles[3]->GetRect(), (Rect{10, 120, 110, 220}));
    EXPECT_EQ(grid->GetTotalSize(), (Size{340, 230}));

    // The default tile is two tiles and a gap wide; the third tile wraps.
    grid->RemoveAllTiles();
    auto def = MakeTile(L"def", true);
    auto second = MakeTile(L"2"), third = MakeTile(L"3");
    grid->AddTile(def, false);
    grid->AddTile(second, false);
    grid->AddTile(third, false);
    // The width is 2 x 100 + 10 = 210, so the tile spans 10 to 220 and the next starts at 230.
    // That one ends the row at 330, which leaves the third tile for the second row.
    EXPECT_EQ(def->GetRect(), (Rect{10, 10, 220, 110}));
    EXPECT_EQ(second->GetRect().left, 230);
    EXPECT_EQ(third->GetRect(), (Rect{10, 120, 110, 220}));
}

TEST_F(Grid, At144DpiSizesGapsAndFontScaleWithRounding)
{
    // A gap of 5 is chosen because it does not scale evenly: 5 x 1.5 = 7.5 becomes 8. The tile
    // scales to 150 and so spans 8 to 158. Truncation would give 7 and fail the rectangle below.
    grid->SetTileGaps(Size{5, 5});
    SendDpi(*grid, 144);
    EXPECT_EQ(grid->GetDpi(), 144.0f);
    auto tile = MakeTile(L"t");
    grid->AddTile(tile, false);
    EXPECT_EQ(tile->GetRect(), (Rect{8, 8, 158, 158}));
    // The caption's font of 13 becomes 20 pixels: a 20-pixel glyph is drawn.
    EXPECT_EQ(ui::Scale(13, 144), 20);
}

TEST_F(Grid, ATileAndGapScalingToNothingTakeTheMinimumColumnsWithoutCrashing)
{
    // With tile and gap both 0 the width of a column is 0, and the number of columns cannot be
    // found by dividing the client width by it. The minimum of 2 columns must be used instead.
    grid->SetTileGaps(Size{0, 0});
    grid->SetTileSize(Size{0, 0});
    grid->SetMinColumnsCount(2);
    grid->AddTile(MakeTile(L"a"), false);
    EXPECT_EQ(grid->GetTotalSize().cx, 0);
    // A negative gap makes the column width negative too: 3 - 5 = -2, and two columns with the
    // outer gap come to -9. The content width must stay at 0 and not take that value.
    grid->SetTileGaps(Size{-5, 0});
    grid->SetTileSize(Size{3, 3});
    grid->AddTile(MakeTile(L"b"), false);
    EXPECT_EQ(grid->GetTotalSize().cx, 0);  // (3 - 5) x 2 - 5 is refused as negative
}

TEST_F(Grid, MinimumTrackingSizeFollowsItsFormula)
{
    auto screens = ui::ScriptedScreens::Single(1920, 1080, 144);
    ui::SetScreenSource(screens);
    // The minimum size is worked out at the main window's DPI. The grid itself gets no DPI message
    // in this test, so the 150 and 15 below can come only from this window and its screen.
    ui::SetMainWindow(&parent);
    grid->AddTile(MakeTile(L"def", true), false);
    grid->AddTile(MakeTile(L"b"), false);
    grid->AddTile(MakeTile(L"c"), false);
    grid->SetMinColumnsCount(2);
    // At the main window's 144 DPI: tile 150, gap 15; two rows of 165 + 15 fit in 400.
    const int bar = ui::GetSystemMetric(ui::SystemMetric::CyHScroll);
    // The width is 165 x 2 + 15 + 1 + 15 = 361. No vertical bar is counted, because two rows need
    // 2 x 165 + 15 = 345 pixels and the grid is 400 high.
    EXPECT_EQ(grid->GetMinTrackingSize(), (Size{(150 + 15) * 2 + 15 + 1 + 15, bar + 150 + 30}));
    // At a height of 300 the 345 pixels of the two rows no longer fit, so the width of the
    // vertical scroll bar joins the sum.
    grid->resize(340, 300);
    EXPECT_EQ(grid->GetMinTrackingSize().cx,
              (150 + 15) * 2 + 15 + 1 + ui::GetSystemMetric(ui::SystemMetric::CxVScroll) + 15);
    grid->SetMinColumnsCount(0);
    EXPECT_EQ(grid->GetMinTrackingSize(), Size{});
    // The main window is global state and the parent dies with the fixture, so the pointer is
    // taken back before the test ends.
    ui::SetMainWindow(nullptr);
}

TEST_F(Grid, AddingKeepsOneDefaultTileFirstAndSkipsExistingIdsExactly)
{
    auto first = MakeTile(L"first", true, L"A");
    auto second = MakeTile(L"second", true, L"B");
    grid->AddTile(first, false);
    grid->AddTile(MakeTile(L"plain", false, L""), false);
    // A second default tile goes to the front and takes the flag from the first one, which stays
    // in the list right behind it. The list goes from first, plain to second, first, plain.
    grid->AddTile(second, false);
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"second", L"first", L"plain"}));
    EXPECT_FALSE(first->IsDefault());
    EXPECT_TRUE(second->IsDefault());

    // With true as second argument a tile is dropped when its id is already in the list. "a"
    // differs from "A" and gets in. The next tile repeats "A" and the last one shares the id of
    // "plain", so both are dropped.
    grid->AddTile(MakeTile(L"same id, other case", false, L"a"), true);
    grid->AddTile(MakeTile(L"same id", false, L"A"), true);
    grid->AddTile(MakeTile(L"empty id", false, L""), true);
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"second", L"first", L"plain", L"same id, other case"}));
    // Adding sends nothing.
    EXPECT_TRUE(parent.sent.empty());
}

TEST_F(Grid, UpdateMovesANewDefaultFirstAndAlwaysSendsChanged)
{
    grid->AddTile(MakeTile(L"a", true, L"1"), false);
    grid->AddTile(MakeTile(L"b", false, L"2"), false);
    grid->AddTile(MakeTile(L"c", false, L"3"), false);
    // The tile is found by its id and takes the new name and the default flag. It moves from third
    // place to first, and the old default loses its flag.
    grid->UpdateTile(L"3", L"C", true);
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"C", L"a", L"b"}));
    EXPECT_EQ(grid->GetTilesList().front()->IsDefault(), true);
    EXPECT_FALSE((*std::next(grid->GetTilesList().begin()))->IsDefault());
    // No tile has this id, yet the change message is sent all the same, which makes the second of
    // the two expected below.
    grid->UpdateTile(L"nobody", L"x", false);
    EXPECT_EQ(parent.sent, (std::vector<SentMessage>{{tiles::kWmTilesChanged, 0x77, 0}, {tiles::kWmTilesChanged, 0x77, 0}}));
}

TEST_F(Grid, RemovalsNotifyBeforeUnlinkingAndAfterTheChange)
{
    auto a = MakeTile(L"Alpha", false, L"1"), b = MakeTile(L"Beta", false, L"2"), c = MakeTile(L"Gamma", false, L"3");
    a->SetIPv4Address(0x0A000001);
    for (auto& t : {a, b, c})
        grid->AddTile(t, false);
    std::vector<unsigned> countsAtRemoving;
    // The handler counts the tiles while the removing message is being delivered. The counts of 3
    // and then 2 show that the tile is still in the list at that moment, so a receiver can still
    // look it up.
    parent.onMessage = [&](unsigned message, std::intptr_t) {
        if (message == tiles::kWmTileRemoving)
            countsAtRemoving.push_back(grid->GetTilesCount());
    };
    grid->RemoveTile(L"ALPHA", 0x0A000001);  // name without case, address exactly
    // A removal that finds nothing sends nothing: the three calls here yield four messages, two
    // for each tile really removed.
    grid->RemoveTile(L"nobody");
    grid->RemoveTile(c->GetUniqueID());
    EXPECT_EQ(parent.sent, (std::vector<SentMessage>{{tiles::kWmTileRemoving, 0x77, Ptr(a)},
                                                     {tiles::kWmTilesChanged, 0x77, 0},
                                                     {tiles::kWmTileRemoving, 0x77, Ptr(c)},
                                                     {tiles::kWmTilesChanged, 0x77, 0}}));
    EXPECT_EQ(countsAtRemoving, (std::vector<unsigned>{3, 2}));
    parent.sent.clear();
    // Here the text is matched against the id, not the name: "2" is the id of Beta.
    grid->RemoveTile(L"2");
    // The list is already empty at this point, and RemoveAllTiles still sends its change message,
    // without any removing message before it.
    grid->RemoveAllTiles();
    EXPECT_EQ(parent.sent, (std::vector<SentMessage>{{tiles::kWmTileRemoving, 0x77, Ptr(b)},
                                                     {tiles::kWmTilesChanged, 0x77, 0},
                                                     {tiles::kWmTilesChanged, 0x77, 0}}));
}

TEST_F(Grid, RemoveSelectedKeepsProtectedTilesSelectedAndNotifiesEvenForNothing)
{
    auto a = MakeTile(L"a"), b = MakeTile(L"b"), c = MakeTile(L"c");
    for (auto& t : {a, b, c}) {
        grid->AddTile(t, false);
        t->SetSelected(true);
    }
    b->SetProtectedForDelete(true);
    EXPECT_TRUE(grid->IsProtectedForDeletionSelected());
    // Each removed tile is announced on its own, in list order, but the change is sent once at the
    // end. The protected tile in the middle is passed over and does not stop the removal of the
    // one after it.
    grid->RemoveSelectedTiles();
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"b"}));
    EXPECT_TRUE(b->IsSelected());
    EXPECT_EQ(parent.sent, (std::vector<SentMessage>{{tiles::kWmTileRemoving, 0x77, Ptr(a)},
                                                     {tiles::kWmTileRemoving, 0x77, Ptr(c)},
                                                     {tiles::kWmTilesChanged, 0x77, 0}}));
    parent.sent.clear();
    b->SetSelected(false);
    grid->RemoveSelectedTiles();
    EXPECT_EQ(parent.sent, (std::vector<SentMessage>{{tiles::kWmTilesChanged, 0x77, 0}}));
}

TEST_F(Grid, FilterHidesAndDeselectsSilentlyAndIgnoresTheSameTextInOtherCase)
{
    auto xyz = MakeTile(L"Xyz"), lab = MakeTile(L"LAB 1");
    grid->AddTile(xyz, false);
    grid->AddTile(lab, false);
    xyz->SetSelected(true);
    // The text may stand anywhere in the name and case does not count: "ab" is found in "LAB 1"
    // and not in "Xyz".
    grid->SetTileNameFilter(L"ab");
    EXPECT_FALSE(xyz->IsVisible());
    EXPECT_FALSE(xyz->IsSelected());
    EXPECT_TRUE(xyz->GetRect().IsEmpty());
    EXPECT_TRUE(lab->IsVisible());
    EXPECT_EQ(lab->GetRect().left, 10);  // the hidden tile takes no place
    EXPECT_EQ(grid->GetVisibleTilesCount(), 1u);
    EXPECT_TRUE(parent.sent.empty());

    // A new tile meets the filter as it is added.
    auto other = MakeTile(L"other");
    grid->AddTile(other, false);
    EXPECT_FALSE(other->IsVisible());
    xyz->SetVisible(true);  // would be undone by a real filter change
    // "AB" equals the filter already set when case is ignored, so the tiles are not tested again.
    // That is why xyz stays visible although its name does not match.
    grid->SetTileNameFilter(L"AB");
    EXPECT_TRUE(xyz->IsVisible());
    grid->SetTileNameFilter(L"");
    EXPECT_TRUE(other->IsVisible());
}

TEST_F(Grid, SortIsStableWithoutCaseAndKeepsTheDefaultFirst)
{
    auto b1 = MakeTile(L"b"), a = MakeTile(L"A"), c = MakeTile(L"c"), b2 = MakeTile(L"B");
    grid->AddTile(MakeTile(L"z", true), false);
    for (auto& t : {b1, a, c, b2})
        grid->AddTile(t, false);
    grid->SortAlphabetically();
    // The tiles were added as z, b, A, c, B. The default z is not sorted in, and b and B compare
    // as equal, so they keep the order in which they were added.
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"z", L"A", L"b", L"B", L"c"}));
    auto list = grid->GetTilesList();
    EXPECT_EQ(*std::next(list.begin(), 2), b1);
    EXPECT_EQ(a->GetRect().left, 230);  // relaid out after the default tile
    EXPECT_TRUE(parent.sent.empty());
}

TEST_F(Grid, UnselectAllNotifiesEachSelectedTileInOrderAndSelectTileIsSilent)
{
    auto a = MakeTile(L"a"), b = MakeTile(L"b"), c = MakeTile(L"c");
    for (auto& t : {a, b, c})
        grid->AddTile(t, false);
    grid->EnableSelection(true);
    // The tiles are selected in the order c, a, while the messages expected below come as a, c.
    // Notification follows the list, not the order of selection.
    grid->SelectTile(c->GetUniqueID(), true);
    grid->SelectTile(a->GetUniqueID(), true);
    EXPECT_TRUE(parent.sent.empty());
    EXPECT_EQ(grid->GetSelectedTilesCount(), 2u);
    EXPECT_EQ(grid->GetFirstSelectedTileName(), L"a");
    // Turning selection off clears it through the notifying path, unlike SelectTile above, which
    // changed the same state without a message.
    grid->EnableSelection(false);
    EXPECT_EQ(parent.sent, (std::vector<SentMessage>{{tiles::kWmTileSelectionChanged, 0x77, Ptr(a)},
                                                     {tiles::kWmTileSelectionChanged, 0x77, Ptr(c)}}));
    EXPECT_EQ(grid->GetSelectedTilesCount(), 0u);
}

TEST_F(Grid, QueriesCompareNamesWithoutCaseAndIdsExactly)
{
    auto def = MakeTile(L"Default", true, L"D");
    auto pc = MakeTile(L"Lab-PC", false, L"P");
    pc->SetIPv4Address(0xC0000201);
    grid->AddTile(def, false);
    grid->AddTile(pc, false);
    EXPECT_TRUE(grid->TileExists(L"lab-pc", 0xC0000201));
    EXPECT_FALSE(grid->TileExists(L"lab-pc", 0xC0000202));
    EXPECT_TRUE(grid->TileWithNameExists(L"DEFAULT"));
    EXPECT_TRUE(grid->TileWithIPv4AddressExists(0xC0000201));
    std::shared_ptr<CTile> found;
    grid->GetTile(L"p", found);
    // An id that differs only in case leaves the output pointer null. Names given to the other
    // queries above match in any case.
    EXPECT_FALSE(found);
    grid->GetTile(L"P", found);
    EXPECT_EQ(found, pc);
    EXPECT_FALSE(grid->IsDefaultTileSelected());
    def->SetSelected(true);
    EXPECT_TRUE(grid->IsDefaultTileSelected());
}

TEST_F(Grid, RedrawOffDefersTheLayoutUntilTheNextRelayout)
{
    auto tile = MakeTile(L"t");
    grid->AddTile(tile, false);
    grid->SetRedraw(false);
    // The new size is taken, but while redraw is off the rectangles and the total size stay as
    // they were: 10 + 100 + 10 = 120 high.
    grid->SetTileSize(Size{50, 50});
    EXPECT_EQ(tile->GetRect(), (Rect{10, 10, 110, 110}));
    EXPECT_EQ(grid->GetTotalSize(), (Size{340, 120}));
    // Turning redraw back on does not lay out the tiles by itself. A caller that changed sizes in
    // between has to call RecalcLayout, which then gives 10 + 50 = 60.
    grid->SetRedraw(true);
    EXPECT_EQ(tile->GetRect(), (Rect{10, 10, 110, 110}));
    grid->RecalcLayout();
    EXPECT_EQ(tile->GetRect(), (Rect{10, 10, 60, 60}));
}

TEST_F(Grid, EnsureTileVisibleScrollsItsBottomAndGapIntoView)
{
    // Nine tiles need at least three rows, that is 3 x 110 + 10 = 340 pixels, so a client 200 high
    // has to scroll.
    grid->resize(340, 200);
    std::vector<std::shared_ptr<CTile>> tiles;
    for (int i = 0; i < 9; ++i) {
        tiles.push_back(MakeTile(L"t" + std::to_wstring(i)));
        grid->AddTile(tiles.back(), false);
    }
    grid->EnsureLastTileVisible();
    // Tile rectangles are in client coordinates and already include the scroll offset. The last
    // tile's bottom plus its gap of 10 must meet the lower edge of the client.
    EXPECT_EQ(tiles.back()->GetRect().bottom + 10, grid->ClientRect().height());
    // Scrolled up by as much as the top is above the client: the gap above stays out.
    const int before = grid->GetScrollPosition().y;
    grid->EnsureTileVisible(tiles.front());
    EXPECT_EQ(grid->GetScrollPosition().y, 10);
    EXPECT_EQ(tiles.front()->GetRect().top, 0);
    EXPECT_GT(before, 10);
    // A tile that is already in view must not move the position, so a second call changes nothing.
    grid->EnsureTileVisible(tiles.front());
    EXPECT_EQ(grid->GetScrollPosition().y, 10);
    m_log.Clear();
    grid->EnsureTileVisible(nullptr);
    EXPECT_LOGGED(3, "CTilesWnd::EnsureTileVisible - invalid spTile");
}
