/*
 * Paints each tile as a square in one shared colour, with a band over its lower third that darkens
 * toward the bottom edge. DrawTile ignores the tile it is given; what tells the computers apart is
 * the name, which DrawNameText writes.
 */
#include "uikit/tiles/CComputerTilesCtrl.h"

#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>

#include "platform/ui/QtText.h"

CComputerTilesCtrl::CComputerTilesCtrl(QWidget* parent)
    : CTilesWnd(parent), m_clrTileBack(orvel::ui::ColorFromRef(0xFF0000))
{
}

CComputerTilesCtrl::~CComputerTilesCtrl() = default;

bool CComputerTilesCtrl::DrawTile(QPainter* target, const std::shared_ptr<CTile>&, const orvel::ui::Rect& rect)
{
    if (!target)
        return true;
    target->fillRect(QRect(rect.left, rect.top, rect.Width(), rect.Height()), orvel::ui::ToQColor(m_clrTileBack));
    // The band's top in whole pixels (the thumbnail's band is computed in floating point).
    const int bandTop = rect.bottom - (rect.bottom - rect.top) / 3;
    // The gradient spans only the band: with top 0 and bottom 100 it runs from 67, fully clear, to
    // 100, nine tenths black.
    QLinearGradient gradient(QPointF(0, bandTop), QPointF(0, rect.bottom));
    gradient.setColorAt(0.0, QColor(0, 0, 0, 0));
    gradient.setColorAt(1.0, QColor::fromRgbF(0, 0, 0, 0.9f));
    target->fillRect(QRect(rect.left, bandTop, rect.Width(), rect.bottom - bandTop), gradient);
    return true;
}

void CComputerTilesCtrl::DrawNameText(QPainter* target, const std::wstring& name, const orvel::ui::Rect& rect)
{
    if (!target)
        return;
    DrawTrimmedText(target, name, rect);
}
