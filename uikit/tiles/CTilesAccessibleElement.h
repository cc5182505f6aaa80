// The grid's providers as the UI layer's accessibility adapter reads them:
// the grid as a list, each tile as a list item.
#pragma once

#include <memory>

#include "platform/ui/AccessibleAdapter.h"

class CTilesWndProvider;
class CTileProvider;

class CTilesAccessibleElement : public orvel::ui::IAccessibleElement {
public:
    // Empty for no provider (the switch is off).
    static std::shared_ptr<orvel::ui::IAccessibleElement> ForGrid(std::shared_ptr<CTilesWndProvider> grid);
    static std::shared_ptr<orvel::ui::IAccessibleElement> ForTile(std::shared_ptr<CTileProvider> tile);

    bool IsAvailable() const override;
    orvel::ui::AccessibleRole Role() const override;
    std::wstring Name() const override;
    std::wstring AutomationId() const override;
    orvel::ui::Rect ScreenRect() const override;
    std::vector<std::shared_ptr<orvel::ui::IAccessibleElement>> Children() const override;
    std::shared_ptr<orvel::ui::IAccessibleElement> ElementFromPoint(orvel::ui::Point screen) const override;
    bool IsSelected() const override;
    bool Select() override;
    bool AddToSelection() override;
    bool RemoveFromSelection() override;
    const void* Identity() const override;

private:
    std::shared_ptr<CTilesWndProvider> m_spGrid;
    std::shared_ptr<CTileProvider> m_spTile;
};
