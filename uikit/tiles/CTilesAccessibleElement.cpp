/*
 * Presents the tile and grid providers through the one element interface that the accessibility
 * layer uses. An element made by ForGrid or ForTile holds exactly one of the two providers, and
 * the methods branch on whether the tile's is set. Provider result codes are not passed on: a tile
 * that is gone shows as empty text or a false answer.
 */
#include "uikit/tiles/CTilesAccessibleElement.h"

#include "uikit/tiles/CTileProvider.h"
#include "uikit/tiles/CTilesWndProvider.h"

using orvel::tiles::NavigateDirection;
using orvel::tiles::UiaResult;
using orvel::tiles::UiaValue;

namespace {

std::wstring Text(const UiaValue& value)
{
    // A value left empty or of another type gives an empty string, where std::get would throw.
    const auto* text = std::get_if<std::wstring>(&value);
    return text ? *text : std::wstring();
}

}  // namespace

std::shared_ptr<orvel::ui::IAccessibleElement> CTilesAccessibleElement::ForGrid(std::shared_ptr<CTilesWndProvider> grid)
{
    // Refusing null here is what lets the other methods use m_spGrid unchecked whenever m_spTile
    // is null.
    if (!grid)
        return nullptr;
    auto element = std::make_shared<CTilesAccessibleElement>();
    element->m_spGrid = std::move(grid);
    return element;
}

std::shared_ptr<orvel::ui::IAccessibleElement> CTilesAccessibleElement::ForTile(std::shared_ptr<CTileProvider> tile)
{
    if (!tile)
        return nullptr;
    auto element = std::make_shared<CTilesAccessibleElement>();
    element->m_spTile = std::move(tile);
    return element;
}

bool CTilesAccessibleElement::IsAvailable() const
{
    return m_spTile ? m_spTile->IsAvailable() : m_spGrid->IsAvailable();
}

orvel::ui::AccessibleRole CTilesAccessibleElement::Role() const
{
    return m_spTile ? orvel::ui::AccessibleRole::ListItem : orvel::ui::AccessibleRole::List;
}

std::wstring CTilesAccessibleElement::Name() const
{
    UiaValue value;
    // The grid has no name here: its value stays empty and Text returns an empty string.
    if (m_spTile)
        m_spTile->GetPropertyValue(orvel::tiles::kUiaNamePropertyId, value);
    return Text(value);
}

std::wstring CTilesAccessibleElement::AutomationId() const
{
    UiaValue value;
    if (m_spTile)
        m_spTile->GetPropertyValue(orvel::tiles::kUiaAutomationIdPropertyId, value);
    return Text(value);
}

orvel::ui::Rect CTilesAccessibleElement::ScreenRect() const
{
    orvel::ui::Rect rect;
    if (m_spTile)
        m_spTile->GetBoundingRectangle(rect);
    else
        m_spGrid->GetBoundingRectangle(rect);
    return rect;
}

std::vector<std::shared_ptr<orvel::ui::IAccessibleElement>> CTilesAccessibleElement::Children() const
{
    std::vector<std::shared_ptr<orvel::ui::IAccessibleElement>> out;
    if (m_spTile)
        return out;
    std::shared_ptr<CTileProvider> tile;
    // Each tile's provider leads to the next until Navigate leaves the output null. For A, B, C
    // that takes three NextSibling calls, the last finding nothing. A tile that goes during the
    // walk ends the list early.
    m_spGrid->Navigate(NavigateDirection::FirstChild, tile);
    while (tile) {
        out.push_back(ForTile(tile));
        std::shared_ptr<CTileProvider> next;
        std::shared_ptr<CTilesWndProvider> unused;
        tile->Navigate(NavigateDirection::NextSibling, next, unused);
        tile = std::move(next);
    }
    return out;
}

std::shared_ptr<orvel::ui::IAccessibleElement> CTilesAccessibleElement::ElementFromPoint(orvel::ui::Point screen) const
{
    if (m_spTile)
        return nullptr;
    std::shared_ptr<CTileProvider> tile;
    m_spGrid->ElementProviderFromPoint(screen, tile);
    // ForTile turns a null provider into a null element, so finding no tile needs no separate
    // case.
    return ForTile(tile);
}

bool CTilesAccessibleElement::IsSelected() const
{
    bool selected = false;
    // The order of the operands matters: selected is read only after the call has filled it. A
    // grid element is never selected.
    return m_spTile && m_spTile->IsSelected(selected) == UiaResult::Ok && selected;
}

bool CTilesAccessibleElement::Select()
{
    return m_spTile && m_spTile->Select() == UiaResult::Ok;
}

bool CTilesAccessibleElement::AddToSelection()
{
    return m_spTile && m_spTile->AddToSelection() == UiaResult::Ok;
}

bool CTilesAccessibleElement::RemoveFromSelection()
{
    return m_spTile && m_spTile->RemoveFromSelection() == UiaResult::Ok;
}

const void* CTilesAccessibleElement::Identity() const
{
    // Wrappers are made anew on request, so their own addresses cannot show that two of them mean
    // the same tile. The provider's address can, because a tile keeps one provider.
    return m_spTile ? static_cast<const void*>(m_spTile.get()) : static_cast<const void*>(m_spGrid.get());
}
