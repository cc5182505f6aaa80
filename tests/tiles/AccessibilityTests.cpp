// The grid's accessibility: the providers tested directly (properties,
// navigation, selection, run-time ids, points), providers kept beyond their
// tile or grid, the switch, and the adapter assistive tools see.
#include <gtest/gtest.h>

#include <QtGui/QAccessible>

#include "tests/support/LogCapture.h"
#include "tests/tiles/TilesTestSupport.h"
#include "uikit/tiles/CComputerTile.h"
#include "uikit/tiles/CTileProvider.h"
#include "uikit/tiles/CTilesWndProvider.h"

using namespace orvel;
using namespace orvel::test;
using orvel::tiles::NavigateDirection;
using orvel::tiles::UiaResult;
using orvel::tiles::UiaValue;
using orvel::ui::Rect;
using orvel::ui::Size;

namespace {

// Three computer tiles in a grid whose parent stands away from the screen's origin. Tests reach
// the providers through the grid or the tiles, and the parent records the messages the grid sends
// it.
class Accessibility : public LoggedTest {
protected:
    void SetUp() override
    {
        // The offset of 100 and 50 makes screen and client coordinates differ, so a provider that
        // mixes them up gives a wrong rectangle: client point 10, 10 is 110, 60 on the screen.
        parent.setGeometry(100, 50, 800, 600);
        grid = new TestGrid();
        // 0x31 is the grid's control id, which comes back as wParam in the selection messages
        // checked below.
        ASSERT_TRUE(grid->Create(0, L"", 0, Rect{0, 0, 340, 300}, &parent, 0x31));
        ProcessPosted();
        // With gaps of 10 and tiles 100 wide, the first tile covers client x 10 to 110 and the
        // second starts at 120. The expected rectangles and points below rest on these numbers.
        grid->SetTileGaps(Size{10, 10});
        grid->EnableSelection(true);
        for (const wchar_t* name : {L"A 1", L"B 1", L"C 2"}) {
            auto tile = std::make_shared<CComputerTile>(grid, name);
            tile->SetID(std::wstring(L"id-") + name);
            grid->AddTile(tile, false);
            tiles.push_back(tile);
        }
        grid->EnableUIATesting(true);
    }
    // Null while the grid's accessibility switch is off, so SetUp turns it on before any test
    // asks.
    std::shared_ptr<CTilesWndProvider> Root() { return grid->GetUIAProvider(tiles::kUiaRootObjectId); }
    // Navigate fills one of two results, a tile or the grid. Only the tile is returned, and null
    // means there is no neighbour, which still counts as Ok.
    std::shared_ptr<CTileProvider> Next(const std::shared_ptr<CTileProvider>& p, NavigateDirection d)
    {
        std::shared_ptr<CTileProvider> tile;
        std::shared_ptr<CTilesWndProvider> root;
        EXPECT_EQ(p->Navigate(d, tile, root), UiaResult::Ok);
        return tile;
    }

    ScriptedDesktop desktop;
    RecordingParent parent;
    // A test that deletes the grid itself sets this to null.
    TestGrid* grid = nullptr;
    // A second owner beside the grid: removing a tile from the grid does not destroy it while it
    // is still held here.
    std::vector<std::shared_ptr<CTile>> tiles;
};

}  // namespace

// The grid offers the selection pattern and its tiles the selection item pattern, never the other
// way round.
TEST_F(Accessibility, PropertiesPatternsAndRunTimeIds)
{
    const auto root = Root();
    ASSERT_TRUE(root);
    EXPECT_EQ(Root(), root);  // made once
    EXPECT_TRUE(root->GetPatternProvider(tiles::kUiaSelectionPatternId));
    EXPECT_FALSE(root->GetPatternProvider(tiles::kUiaSelectionItemPatternId));
    const auto a = tiles[0]->GetUIAProvider();
    EXPECT_TRUE(a->GetPatternProvider(tiles::kUiaSelectionItemPatternId));
    EXPECT_FALSE(a->GetPatternProvider(tiles::kUiaSelectionPatternId));

    struct Case {
        // Chooses which provider is asked, the first tile's or the grid's.
        bool onTile;
        int property;
        UiaValue expected;
    };
    // An expected monostate means the provider has no value for that property; the call must still
    // return Ok.
    const std::vector<Case> cases = {
        {false, tiles::kUiaControlTypePropertyId, 50025},
        {false, tiles::kUiaIsKeyboardFocusablePropertyId, true},
        {false, tiles::kUiaNamePropertyId, std::monostate{}},
        {true, tiles::kUiaControlTypePropertyId, 50007},
        {true, tiles::kUiaNamePropertyId, std::wstring(L"A 1")},
        {true, tiles::kUiaAutomationIdPropertyId, std::wstring(L"id-A 1")},
        {true, tiles::kUiaIsKeyboardFocusablePropertyId, true},
        {true, tiles::kUiaIsControlElementPropertyId, true},
        {true, tiles::kUiaIsContentElementPropertyId, true},
        {true, 30001, std::monostate{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.property);
        // Starts with a value no case expects, so a provider that returns Ok without writing its
        // answer fails, even where the answer is empty.
        UiaValue value = 1234;
        EXPECT_EQ(c.onTile ? a->GetPropertyValue(c.property, value) : root->GetPropertyValue(c.property, value),
                  UiaResult::Ok);
        EXPECT_EQ(value, c.expected);
    }
    std::vector<int> id;
    EXPECT_EQ(a->GetRuntimeId(id), UiaResult::Ok);
    // The tile's unique id is the part that tells one tile from another. The grid's call then has
    // to empty the same vector, which still holds the tile's two numbers.
    EXPECT_EQ(id, (std::vector<int>{3, tiles[0]->GetUniqueID()}));
    EXPECT_EQ(root->GetRuntimeId(id), UiaResult::Ok);
    EXPECT_TRUE(id.empty());
    std::uint32_t host = 0;
    EXPECT_EQ(root->GetHostRawElementProvider(host), UiaResult::Ok);
    EXPECT_EQ(host, grid->GetWindowId());

    // Rectangles on the screen: the grid's client area, the tile's rectangle.
    Rect r;
    EXPECT_EQ(root->GetBoundingRectangle(r), UiaResult::Ok);
    // The grid sits at the parent's top left corner, so its screen rectangle is its client size
    // moved by the parent's 100 and 50.
    EXPECT_EQ(r, (Rect{100, 50, 100 + grid->ClientRect().width(), 50 + grid->ClientRect().height()}));
    EXPECT_EQ(a->GetBoundingRectangle(r), UiaResult::Ok);
    // Left is 100 for the parent plus a gap of 10, top is 50 plus 10, and the tile is 100 wide and
    // high.
    EXPECT_EQ(r, (Rect{110, 60, 210, 160}));

    // A provider made without a tile.
    CTileProvider orphan(nullptr, grid);
    UiaValue value;
    // Having had no tile from the start is a failure and is logged; a tile that has since gone
    // gives ElementNotAvailable instead, as a later test shows.
    EXPECT_EQ(orphan.GetPropertyValue(tiles::kUiaNamePropertyId, value), UiaResult::Fail);
    EXPECT_LOGGED(3, "CTileProvider::GetPropertyValue - invalid m_pTile");
}

TEST_F(Accessibility, NavigationRunsInListOrderHiddenTilesIncluded)
{
    // The filter matches part of the name: "A 1" and "B 1" contain the 1, "C 2" does not.
    grid->SetTileNameFilter(L"1");  // C is filtered out
    ASSERT_FALSE(tiles[2]->IsVisible());
    const auto root = Root();
    std::shared_ptr<CTileProvider> first, last;
    root->Navigate(NavigateDirection::FirstChild, first);
    root->Navigate(NavigateDirection::LastChild, last);
    // Comparing pointers works because a tile hands out the same provider each time it is asked.
    EXPECT_EQ(first, tiles[0]->GetUIAProvider());
    EXPECT_EQ(last, tiles[2]->GetUIAProvider());
    const auto b = Next(first, NavigateDirection::NextSibling);
    EXPECT_EQ(b, tiles[1]->GetUIAProvider());
    const auto c = Next(b, NavigateDirection::NextSibling);
    EXPECT_EQ(c, tiles[2]->GetUIAProvider());
    // The list does not wrap round: past either end there is no sibling.
    EXPECT_EQ(Next(c, NavigateDirection::NextSibling), nullptr);
    EXPECT_EQ(Next(first, NavigateDirection::PreviousSibling), nullptr);
    EXPECT_EQ(Next(c, NavigateDirection::PreviousSibling), b);
    // A tile has no children of its own.
    EXPECT_EQ(Next(b, NavigateDirection::FirstChild), nullptr);
    std::shared_ptr<CTileProvider> none;
    std::shared_ptr<CTilesWndProvider> parentProvider;
    // For the parent the second result is filled, with the grid's own provider.
    EXPECT_EQ(b->Navigate(NavigateDirection::Parent, none, parentProvider), UiaResult::Ok);
    EXPECT_EQ(parentProvider, root);
    // The grid: no siblings, no parent.
    root->Navigate(NavigateDirection::NextSibling, none);
    EXPECT_EQ(none, nullptr);
}

TEST_F(Accessibility, SelectionPointsAndWhoIsTold)
{
    const auto root = Root();
    // C is selected before A, yet the selection below must come back in list order, A first.
    tiles[2]->SetSelected(true);
    tiles[0]->SetSelected(true);
    std::vector<std::shared_ptr<CTileProvider>> selection;
    EXPECT_EQ(root->GetSelection(selection), UiaResult::Ok);
    EXPECT_EQ(selection, (std::vector<std::shared_ptr<CTileProvider>>{tiles[0]->GetUIAProvider(),
                                                                       tiles[2]->GetUIAProvider()}));
    EXPECT_TRUE(root->CanSelectMultiple());
    EXPECT_TRUE(root->IsSelectionRequired());

    // Select on B with A and C selected: one WM_APP+12 for each of them, none for B.
    const auto b = tiles[1]->GetUIAProvider();
    EXPECT_EQ(b->Select(), UiaResult::Ok);
    // B's selection clears the other two, and the parent hears of each in list order, with the
    // grid's id as wParam and the tile as lParam.
    EXPECT_EQ(parent.Of(tiles::kWmTileSelectionChanged),
              (std::vector<SentMessage>{{tiles::kWmTileSelectionChanged, 0x31, Ptr(tiles[0])},
                                        {tiles::kWmTileSelectionChanged, 0x31, Ptr(tiles[2])}}));
    bool selected = false;
    EXPECT_EQ(b->IsSelected(selected), UiaResult::Ok);
    EXPECT_TRUE(selected);
    // Adding and removing tell nobody, with selection off too.
    parent.sent.clear();
    grid->EnableSelection(false);
    // Cleared again after the switch, so the empty check at the end covers only the calls made
    // through the provider.
    parent.sent.clear();
    const auto c = tiles[2]->GetUIAProvider();
    EXPECT_EQ(c->AddToSelection(), UiaResult::Ok);
    EXPECT_TRUE(tiles[2]->IsSelected());
    EXPECT_EQ(c->RemoveFromSelection(), UiaResult::Ok);
    EXPECT_FALSE(tiles[2]->IsSelected());
    EXPECT_EQ(c->SetFocus(), UiaResult::Ok);
    EXPECT_TRUE(tiles[2]->IsFocused());
    EXPECT_TRUE(parent.sent.empty());

    // Points on the screen: a tile, the gap between two tiles, nothing.
    std::shared_ptr<CTileProvider> at;
    // Client point 130, 20 lies in B, which starts at x 120 and y 10.
    EXPECT_EQ(root->ElementProviderFromPoint(ui::Point{100 + 130, 50 + 20}, at), UiaResult::Ok);
    EXPECT_EQ(at, b);
    // Client x 115 lies between A's right edge at 110 and B's left edge at 120. The result still
    // holds B from the call before, so it must be reset to null, and the call is Ok all the same.
    EXPECT_EQ(root->ElementProviderFromPoint(ui::Point{100 + 115, 50 + 20}, at), UiaResult::Ok);
    EXPECT_EQ(at, nullptr);
}

// A provider does not keep its tile or grid alive. Assistive tools may hold one for longer, so
// each call has to notice that its target has gone.
TEST_F(Accessibility, ProvidersKeptBeyondTheirTileOrGridAnswerNotAvailable)
{
    const auto root = Root();
    auto kept = tiles[1]->GetUIAProvider();
    const int unique = tiles[1]->GetUniqueID();
    grid->RemoveTile(unique);
    // The grid gave up its share in RemoveTile, so this erase destroys the tile while its provider
    // is still held.
    tiles.erase(tiles.begin() + 1);  // the last owner lets the tile go
    UiaValue value;
    std::vector<int> id;
    Rect r;
    bool selected = true;
    EXPECT_EQ(kept->GetPropertyValue(tiles::kUiaNamePropertyId, value), UiaResult::ElementNotAvailable);
    EXPECT_EQ(kept->GetRuntimeId(id), UiaResult::ElementNotAvailable);
    EXPECT_EQ(kept->GetBoundingRectangle(r), UiaResult::ElementNotAvailable);
    EXPECT_EQ(kept->Select(), UiaResult::ElementNotAvailable);
    EXPECT_EQ(kept->IsSelected(selected), UiaResult::ElementNotAvailable);
    // After the erase tiles[1] is C, so A's next sibling is now C, with B gone from the chain.
    EXPECT_EQ(Next(tiles[0]->GetUIAProvider(), NavigateDirection::NextSibling), tiles[1]->GetUIAProvider());

    // The grid goes; its tiles are still held here.
    auto tileOfGone = tiles[0]->GetUIAProvider();
    delete grid;
    grid = nullptr;
    std::shared_ptr<CTileProvider> child;
    EXPECT_EQ(root->Navigate(NavigateDirection::FirstChild, child), UiaResult::ElementNotAvailable);
    EXPECT_EQ(root->GetPropertyValue(tiles::kUiaControlTypePropertyId, value), UiaResult::ElementNotAvailable);
    // This point lay inside A while the grid existed, so the answer comes from the missing grid
    // and not from an empty spot.
    EXPECT_EQ(root->ElementProviderFromPoint(ui::Point{120, 70}, child), UiaResult::ElementNotAvailable);
    // The tile itself is still alive, but without its grid its provider can't answer either.
    EXPECT_EQ(tileOfGone->GetBoundingRectangle(r), UiaResult::ElementNotAvailable);
    EXPECT_EQ(tileOfGone->AddToSelection(), UiaResult::ElementNotAvailable);
}

TEST_F(Accessibility, WithTheSwitchOffNoProviderExistsAndTheAdapterShowsAListOfItems)
{
    grid->EnableUIATesting(false);
    EXPECT_EQ(grid->GetUIAProvider(tiles::kUiaRootObjectId), nullptr);
    // Qt keeps the interface it makes for an object and returns it on later queries, so this grid
    // stays with the plain one. The list is therefore tested on a second grid.
    QAccessibleInterface* plain = QAccessible::queryAccessibleInterface(grid);
    ASSERT_NE(plain, nullptr);
    EXPECT_NE(plain->role(), QAccessible::List);
    // Asking for the interface must not have made a provider while the switch is off.
    EXPECT_FALSE(grid->HasUIAProvider());

    // Another grid with the switch on, asked the way assistive tools ask.
    auto* other = new TestGrid();
    ASSERT_TRUE(other->Create(0, L"", 0, Rect{400, 0, 740, 300}, &parent, 0x32));
    ProcessPosted();
    other->SetTileGaps(Size{10, 10});
    // On before the first query, which decides what kind of interface Qt gets for this grid.
    other->EnableUIATesting(true);
    std::vector<std::shared_ptr<CTile>> own;
    for (const wchar_t* name : {L"Lab 1", L"Lab 2"}) {
        own.push_back(std::make_shared<CComputerTile>(other, name));
        own.back()->SetID(std::wstring(L"ID ") + name);
        other->AddTile(own.back(), false);
    }
    own[1]->SetSelected(true);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(other);
    ASSERT_NE(list, nullptr);
    // The query alone made the provider; nothing here asked for it directly.
    EXPECT_TRUE(other->HasUIAProvider());
    EXPECT_EQ(list->role(), QAccessible::List);
    ASSERT_EQ(list->childCount(), 2);
    QAccessibleInterface* second = list->child(1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->role(), QAccessible::ListItem);
    EXPECT_EQ(second->text(QAccessible::Name), QStringLiteral("Lab 2"));
    // The name comes from the tile's name and the description from its id.
    EXPECT_EQ(second->text(QAccessible::Description), QStringLiteral("ID Lab 2"));
    EXPECT_TRUE(second->state().selected);
    // Left is 100 for the parent, 400 for the grid, then a gap, a tile and a gap: 500 + 10 + 100 +
    // 10 = 620. QRect takes width and height, unlike Rect above, which takes right and bottom.
    EXPECT_EQ(second->rect(), QRect(620, 60, 100, 100));
    EXPECT_EQ(list->indexOfChild(second), 1);
    // Screen coordinates again: 630, 70 is 10 inside the second item on both axes.
    EXPECT_EQ(list->childAt(630, 70), second);
    // The item's press selects it alone.
    QAccessibleInterface* first = list->child(0);
    first->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(own[0]->IsSelected());
    // The second tile was selected before the press, so this shows that the press clears the
    // others.
    EXPECT_FALSE(own[1]->IsSelected());

    // A tile that goes makes its item invalid.
    other->RemoveTile(own[1]->GetUniqueID());
    // Drops the last owner, so the tile is destroyed while its item is still pointed to. The item
    // must then answer with empty text and not reach for the tile.
    own.pop_back();
    EXPECT_FALSE(second->isValid());
    EXPECT_EQ(second->text(QAccessible::Name), QString());
    EXPECT_EQ(list->childCount(), 1);
    delete other;
}
