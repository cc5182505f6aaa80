// One tile as assistive tools see it: a list item with the SelectionItem
// pattern. It holds its tile and grid by links that each cuts when it goes,
// so a provider kept by a client afterwards answers "element not available"
// and never touches what is gone.
#pragma once

#include <memory>
#include <vector>

#include "platform/base/OrvelExport.h"
#include "platform/ui/Rect.h"
#include "uikit/tiles/UiaTypes.h"

class CTile;
class CTilesWnd;
class CTilesWndProvider;

class ORVEL_EXPORT CTileProvider : public std::enable_shared_from_this<CTileProvider> {
public:
    CTileProvider(CTile* tile, CTilesWnd* grid);
    ~CTileProvider();

    bool IsAvailable() const { return Tile() && Grid(); }
    bool GetPatternProvider(int patternId) const;
    orvel::tiles::UiaResult GetPropertyValue(int propertyId, orvel::tiles::UiaValue& value) const;
    orvel::tiles::UiaResult Navigate(orvel::tiles::NavigateDirection direction,
                                     std::shared_ptr<CTileProvider>& tile,
                                     std::shared_ptr<CTilesWndProvider>& grid) const;
    orvel::tiles::UiaResult GetRuntimeId(std::vector<int>& id) const;
    orvel::tiles::UiaResult GetBoundingRectangle(orvel::ui::Rect& screen) const;
    orvel::tiles::UiaResult GetFragmentRoot(std::shared_ptr<CTilesWndProvider>& root) const;
    orvel::tiles::UiaResult SetFocus();
    orvel::tiles::UiaResult Select();
    orvel::tiles::UiaResult AddToSelection();
    orvel::tiles::UiaResult RemoveFromSelection();
    orvel::tiles::UiaResult IsSelected(bool& selected) const;
    orvel::tiles::UiaResult GetSelectionContainer(std::shared_ptr<CTilesWndProvider>& root) const;

    CTile* Tile() const;
    CTilesWnd* Grid() const;
    // The grid a tile made without an owner was found in.
    void AttachGrid(CTilesWnd* grid);

private:
    orvel::tiles::UiaResult Check() const;

    std::weak_ptr<CTile*> m_tile;
    std::weak_ptr<CTilesWnd*> m_grid;
    bool m_bMadeWithTile;
};
