/*
 * Answers accessibility queries about a tile grid: its control type, host window, bounds, child
 * tiles and selection. Queries about the live grid first resolve the weak link through Grid() and
 * return ElementNotAvailable once that yields null, so the provider may outlive its grid. Those
 * that lead to a tile pass through ProviderOf, which ties the tile's provider to this grid before
 * it is handed out.
 */
#include "uikit/tiles/CTilesWndProvider.h"

#include "platform/log/OrvelLogger.h"
#include "uikit/tiles/CTile.h"
#include "uikit/tiles/CTileProvider.h"
#include "uikit/tiles/CTilesWnd.h"

using orvel::tiles::NavigateDirection;
using orvel::tiles::UiaResult;
using orvel::tiles::UiaValue;

namespace {

// The tile's provider, knowing the grid it was found in.
std::shared_ptr<CTileProvider> ProviderOf(const std::shared_ptr<CTile>& tile, CTilesWnd* grid)
{
    auto provider = tile->GetUIAProvider();
    provider->AttachGrid(grid);
    return provider;
}

}  // namespace

CTilesWndProvider::CTilesWndProvider(CTilesWnd* grid)
{
    // A null grid leaves m_grid empty, so the object is still constructed but behaves as if its
    // grid had already gone.
    if (!grid) {
        orvel::log::Write(orvel::log::Error, "CTilesWndProvider::CTilesWndProvider - invalid pWndTiles");
        return;
    }
    m_grid = grid->GetLifeLink();
}

CTilesWndProvider::~CTilesWndProvider() = default;

CTilesWnd* CTilesWndProvider::Grid() const
{
    // Null comes from either an expired link or a link whose stored pointer is null. Locking keeps
    // only that pointer cell alive, not the window itself.
    const auto link = m_grid.lock();
    return link ? *link : nullptr;
}

bool CTilesWndProvider::GetPatternProvider(int patternId) const
{
    return patternId == orvel::tiles::kUiaSelectionPatternId;
}

UiaResult CTilesWndProvider::GetPropertyValue(int propertyId, UiaValue& value) const
{
    // Cleared first so that an unsupported property returns Ok with an empty value rather than the
    // caller's old one.
    value = std::monostate{};
    if (!Grid())
        return UiaResult::ElementNotAvailable;
    if (propertyId == orvel::tiles::kUiaControlTypePropertyId)
        value = orvel::tiles::kUiaCustomControlTypeId;
    else if (propertyId == orvel::tiles::kUiaIsKeyboardFocusablePropertyId)
        value = true;
    return UiaResult::Ok;
}

UiaResult CTilesWndProvider::GetHostRawElementProvider(std::uint32_t& window) const
{
    window = 0;
    const CTilesWnd* grid = Grid();
    // A grid object without a window counts as unavailable too, and the id stays 0.
    if (!grid || !grid->HasWindow())
        return UiaResult::ElementNotAvailable;
    window = grid->GetWindowId();
    return UiaResult::Ok;
}

UiaResult CTilesWndProvider::Navigate(NavigateDirection direction, std::shared_ptr<CTileProvider>& out) const
{
    out.reset();
    CTilesWnd* grid = Grid();
    if (!grid)
        return UiaResult::ElementNotAvailable;
    const auto& tiles = grid->m_tiles;
    // front() and back() need at least one tile. An empty grid is still Ok, with a null out.
    if (tiles.empty())
        return UiaResult::Ok;
    // With a single tile both directions reach it. Parent and sibling requests fall through to Ok
    // with a null out.
    if (direction == NavigateDirection::FirstChild)
        out = ProviderOf(tiles.front(), grid);
    else if (direction == NavigateDirection::LastChild)
        out = ProviderOf(tiles.back(), grid);
    return UiaResult::Ok;
}

UiaResult CTilesWndProvider::GetRuntimeId(std::vector<int>& id) const
{
    id.clear();
    return Grid() ? UiaResult::Ok : UiaResult::ElementNotAvailable;
}

UiaResult CTilesWndProvider::GetBoundingRectangle(orvel::ui::Rect& screen) const
{
    const CTilesWnd* grid = Grid();
    if (!grid)
        return UiaResult::ElementNotAvailable;
    // Written only on success; on ElementNotAvailable the caller's rectangle keeps its old
    // contents.
    screen = grid->ScreenFromClient(grid->ClientArea());
    return UiaResult::Ok;
}

UiaResult CTilesWndProvider::SetFocus() const
{
    return Grid() ? UiaResult::Ok : UiaResult::ElementNotAvailable;
}

UiaResult CTilesWndProvider::ElementProviderFromPoint(orvel::ui::Point screen,
                                                      std::shared_ptr<CTileProvider>& out) const
{
    out.reset();
    CTilesWnd* grid = Grid();
    if (!grid)
        return UiaResult::ElementNotAvailable;
    // HitTest works in client coordinates, hence the conversion. A point that hits no tile gives
    // Ok with a null out.
    if (const auto tile = grid->HitTest(grid->ClientFromScreen(screen)))
        out = ProviderOf(tile, grid);
    return UiaResult::Ok;
}

UiaResult CTilesWndProvider::GetSelection(std::vector<std::shared_ptr<CTileProvider>>& out) const
{
    out.clear();
    CTilesWnd* grid = Grid();
    if (!grid)
        return UiaResult::ElementNotAvailable;
    // The count only sizes the buffer; IsSelected() decides what goes in. With tiles A, B, C and
    // only A and C selected, out holds A's provider, then C's.
    out.reserve(grid->GetSelectedTilesCount());
    for (const auto& tile : grid->GetTilesList())
        if (tile->IsSelected())
            out.push_back(ProviderOf(tile, grid));
    return UiaResult::Ok;
}
