/*
 * Answers UI Automation's questions about one tile and carries out its focus and selection
 * actions. Calls that read or change the tile first resolve the weak links, and report
 * ElementNotAvailable once a link they need is gone. Navigation goes up to the grid's provider or
 * sideways through the grid's own tile list, handing out the provider each neighbour keeps.
 * Actions set flags on the tile and then have the grid redraw.
 */
#include "uikit/tiles/CTileProvider.h"

#include <algorithm>

#include "platform/log/OrvelLogger.h"
#include "uikit/tiles/CTile.h"
#include "uikit/tiles/CTilesWnd.h"
#include "uikit/tiles/CTilesWndProvider.h"

using orvel::tiles::NavigateDirection;
using orvel::tiles::UiaResult;
using orvel::tiles::UiaValue;

// Whether a tile was given is remembered, so that GetPropertyValue can tell a provider made
// without one (Fail) from one whose tile has since gone (ElementNotAvailable).
CTileProvider::CTileProvider(CTile* tile, CTilesWnd* grid) : m_bMadeWithTile(tile != nullptr)
{
    if (tile)
        m_tile = tile->GetLifeLink();
    if (grid)
        m_grid = grid->GetLifeLink();
}

CTileProvider::~CTileProvider() = default;

CTile* CTileProvider::Tile() const
{
    // The link can be gone in two ways, expired or still held elsewhere but set to null by the
    // tile's destructor; both give null. The lock does not keep the tile itself alive, so the
    // pointer must not be stored.
    const auto link = m_tile.lock();
    return link ? *link : nullptr;
}

CTilesWnd* CTileProvider::Grid() const
{
    const auto link = m_grid.lock();
    return link ? *link : nullptr;
}

void CTileProvider::AttachGrid(CTilesWnd* grid)
{
    // Only a provider with no live grid link takes the new grid; an existing link is not replaced.
    if (grid && m_grid.expired())
        m_grid = grid->GetLifeLink();
}

UiaResult CTileProvider::Check() const
{
    return Tile() && Grid() ? UiaResult::Ok : UiaResult::ElementNotAvailable;
}

bool CTileProvider::GetPatternProvider(int patternId) const
{
    return patternId == orvel::tiles::kUiaSelectionItemPatternId;
}

UiaResult CTileProvider::GetPropertyValue(int propertyId, UiaValue& value) const
{
    // A property the switch does not handle leaves this empty value and still returns Ok, so
    // callers must look at the value as well as the result.
    value = std::monostate{};
    const CTile* tile = Tile();
    if (!tile) {
        if (!m_bMadeWithTile) {
            orvel::log::Write(orvel::log::Error, "CTileProvider::GetPropertyValue - invalid m_pTile");
            return UiaResult::Fail;
        }
        return UiaResult::ElementNotAvailable;
    }
    switch (propertyId) {
    case orvel::tiles::kUiaControlTypePropertyId:
        value = orvel::tiles::kUiaListItemControlTypeId;
        break;
    case orvel::tiles::kUiaNamePropertyId:
        value = tile->GetName();
        break;
    case orvel::tiles::kUiaAutomationIdPropertyId:
        value = tile->GetID();
        break;
    case orvel::tiles::kUiaIsKeyboardFocusablePropertyId:
    case orvel::tiles::kUiaIsControlElementPropertyId:
    case orvel::tiles::kUiaIsContentElementPropertyId:
        value = true;
        break;
    default:
        break;
    }
    return UiaResult::Ok;
}

UiaResult CTileProvider::Navigate(NavigateDirection direction, std::shared_ptr<CTileProvider>& tileOut,
                                  std::shared_ptr<CTilesWndProvider>& gridOut) const
{
    tileOut.reset();
    gridOut.reset();
    if (Check() != UiaResult::Ok)
        return UiaResult::ElementNotAvailable;
    CTilesWnd* grid = Grid();
    const CTile* tile = Tile();
    if (direction == NavigateDirection::Parent) {
        // When the grid hands back no provider of its own, a new one is made so that Parent still
        // has an answer.
        gridOut = grid->GetUIAProvider(orvel::tiles::kUiaRootObjectId);
        if (!gridOut)
            gridOut = std::make_shared<CTilesWndProvider>(grid);
        return UiaResult::Ok;
    }
    // A tile has no children, so other directions succeed with both outputs empty.
    if (direction != NavigateDirection::NextSibling && direction != NavigateDirection::PreviousSibling)
        return UiaResult::Ok;
    // Neighbours in list order, tiles hidden by the filter included.
    const auto& tiles = grid->m_tiles;
    // With tiles A, B, C, NextSibling from B gives C, while NextSibling from C or PreviousSibling
    // from A gives Ok and no tile.
    const auto at = std::find_if(tiles.begin(), tiles.end(), [&](const auto& t) { return t.get() == tile; });
    if (at == tiles.end())
        return UiaResult::Ok;
    std::shared_ptr<CTile> neighbour;
    if (direction == NavigateDirection::NextSibling && std::next(at) != tiles.end())
        neighbour = *std::next(at);
    else if (direction == NavigateDirection::PreviousSibling && at != tiles.begin())
        neighbour = *std::prev(at);
    if (neighbour) {
        tileOut = neighbour->GetUIAProvider();
        // A neighbour made without an owner has a provider with no grid. Without this link its own
        // Navigate would answer ElementNotAvailable, and a walk along the siblings would stop
        // there.
        tileOut->AttachGrid(grid);
    }
    return UiaResult::Ok;
}

UiaResult CTileProvider::GetRuntimeId(std::vector<int>& id) const
{
    id.clear();
    const CTile* tile = Tile();
    if (!tile)
        return UiaResult::ElementNotAvailable;
    // The leading constant tells UI Automation to put the host window's part in front; the unique
    // id then tells the tiles apart.
    id = {orvel::tiles::kUiaAppendRuntimeId, tile->GetUniqueID()};
    return UiaResult::Ok;
}

UiaResult CTileProvider::GetBoundingRectangle(orvel::ui::Rect& screen) const
{
    if (Check() != UiaResult::Ok)
        return UiaResult::ElementNotAvailable;
    const CTilesWnd* grid = Grid();
    screen = grid->ScreenFromClient(Tile()->GetRect());
    return UiaResult::Ok;
}

UiaResult CTileProvider::GetFragmentRoot(std::shared_ptr<CTilesWndProvider>& root) const
{
    std::shared_ptr<CTileProvider> unused;
    return Navigate(NavigateDirection::Parent, unused, root);
}

UiaResult CTileProvider::GetSelectionContainer(std::shared_ptr<CTilesWndProvider>& root) const
{
    return GetFragmentRoot(root);
}

UiaResult CTileProvider::SetFocus()
{
    if (Check() != UiaResult::Ok)
        return UiaResult::ElementNotAvailable;
    Tile()->SetFocused(true);
    Grid()->RedrawControl();
    return UiaResult::Ok;
}

UiaResult CTileProvider::Select()
{
    if (Check() != UiaResult::Ok)
        return UiaResult::ElementNotAvailable;
    // The parent hears of the tiles this takes the selection from, not of this one.
    Grid()->UnselectAll();
    // Both links are resolved again because UnselectAll notifies the parent, whose handler may
    // remove this tile or the grid. If the tile went, nothing is selected and the result is still
    // Ok.
    if (CTile* tile = Tile()) {
        tile->SetSelected(true);
        if (CTilesWnd* grid = Grid())
            grid->RedrawControl();
    }
    return UiaResult::Ok;
}

UiaResult CTileProvider::AddToSelection()
{
    if (Check() != UiaResult::Ok)
        return UiaResult::ElementNotAvailable;
    // Unlike Select, this leaves the selection of the other tiles alone.
    Tile()->SetSelected(true);
    Grid()->RedrawControl();
    return UiaResult::Ok;
}

UiaResult CTileProvider::RemoveFromSelection()
{
    if (Check() != UiaResult::Ok)
        return UiaResult::ElementNotAvailable;
    Tile()->SetSelected(false);
    Grid()->RedrawControl();
    return UiaResult::Ok;
}

UiaResult CTileProvider::IsSelected(bool& selected) const
{
    // Set first, so the output is defined even when the tile is gone. The grid is not needed for
    // this answer.
    selected = false;
    const CTile* tile = Tile();
    if (!tile)
        return UiaResult::ElementNotAvailable;
    selected = tile->IsSelected();
    return UiaResult::Ok;
}
