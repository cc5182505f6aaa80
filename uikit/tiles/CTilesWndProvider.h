// The grid as assistive tools see it: the root of its tiles, with the
// Selection pattern. It holds the grid by a link the grid cuts when it goes,
// so a provider kept by a client afterwards answers "element not available".
#pragma once

#include <memory>
#include <vector>

#include "platform/base/OrvelExport.h"
#include "platform/ui/Rect.h"
#include "uikit/tiles/UiaTypes.h"

class CTilesWnd;
class CTileProvider;

class ORVEL_EXPORT CTilesWndProvider : public std::enable_shared_from_this<CTilesWndProvider> {
public:
    explicit CTilesWndProvider(CTilesWnd* grid);
    ~CTilesWndProvider();

    bool IsAvailable() const { return Grid() != nullptr; }
    // The pattern's provider is this object: true for Selection only.
    bool GetPatternProvider(int patternId) const;
    orvel::tiles::UiaResult GetPropertyValue(int propertyId, orvel::tiles::UiaValue& value) const;
    // The host window's id in `window`.
    orvel::tiles::UiaResult GetHostRawElementProvider(std::uint32_t& window) const;
    orvel::tiles::UiaResult Navigate(orvel::tiles::NavigateDirection direction,
                                     std::shared_ptr<CTileProvider>& out) const;
    // None: the host window supplies it.
    orvel::tiles::UiaResult GetRuntimeId(std::vector<int>& id) const;
    orvel::tiles::UiaResult GetBoundingRectangle(orvel::ui::Rect& screen) const;
    orvel::tiles::UiaResult SetFocus() const;
    orvel::tiles::UiaResult ElementProviderFromPoint(orvel::ui::Point screen, std::shared_ptr<CTileProvider>& out) const;
    orvel::tiles::UiaResult GetSelection(std::vector<std::shared_ptr<CTileProvider>>& out) const;
    bool CanSelectMultiple() const { return true; }
    bool IsSelectionRequired() const { return true; }

    // The grid's own: the grid is going or disconnects its providers.
    void Disconnect() { m_grid.reset(); }
    CTilesWnd* Grid() const;

private:
    std::weak_ptr<CTilesWnd*> m_grid;
};
