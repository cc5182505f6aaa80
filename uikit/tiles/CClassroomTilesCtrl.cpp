/*
 * Paints a grid of coloured squares, each with the first characters of its tile's name centred on
 * it, and sets which tiles are protected. DrawTile fills the square, cuts the name down to the
 * symbol and hands it to DrawClassSymbolText, which scales the font for the DPI. The setters and
 * UpdateTileState store their change first and then call for a redraw.
 */
#include "uikit/tiles/CClassroomTilesCtrl.h"

#include <algorithm>
#include <cmath>

#include <QtGui/QPainter>

#include "platform/log/OrvelLogger.h"
#include "platform/ui/Painting.h"
#include "platform/ui/QtText.h"
#include "uikit/tiles/CClassroomTile.h"

CClassroomTilesCtrl::CClassroomTilesCtrl(QWidget* parent) : CTilesWnd(parent) {}

CClassroomTilesCtrl::~CClassroomTilesCtrl() = default;

void CClassroomTilesCtrl::SetClassSymbolFontSize(float size)
{
    m_fClassSymbolFontSize = size;
    RedrawControl();
}

void CClassroomTilesCtrl::SetClassSymbolTextLength(int length)
{
    m_nClassSymbolTextLength = length;
    RedrawControl();
}

// With isOpen false no tile can match, so the call lifts the edit protection from the whole grid,
// whatever the id.
void CClassroomTilesCtrl::UpdateTileState(const std::wstring& classroomId, bool isOpen)
{
    try {
        for (const auto& tile : m_tiles) {
            if (isOpen && tile->GetID() == classroomId) {
                tile->SetProtectedForEdit(true);
                tile->SetProtectedForDelete(true);
                continue;
            }
            tile->SetProtectedForEdit(false);
            // The default classroom keeps the delete protection it has.
            if (!tile->IsDefault())
                tile->SetProtectedForDelete(false);
        }
        RedrawControl();
    }
    ORVEL_CATCH_ALL()
}

bool CClassroomTilesCtrl::DrawTile(QPainter* target, const std::shared_ptr<CTile>& tile, const orvel::ui::Rect& rect)
{
    if (!target || !tile)
        return true;
    // Every tile of this grid is a classroom tile; another kind gets the grid's background.
    const auto classroom = std::dynamic_pointer_cast<CClassroomTile>(tile);
    const auto back = classroom ? classroom->GetBackColor() : GetBackColor();
    target->fillRect(QRect(rect.left, rect.top, rect.Width(), rect.Height()), orvel::ui::ToQColor(back));
    // The symbol counts UTF-16 units, as the name's characters were counted where it was written.
    const QString name = orvel::ui::ToQString(tile->GetName());
    // QString::left returns the whole name for a negative length, so the length is raised to 0,
    // which gives an empty symbol and a plain square.
    const int length = std::max(0, m_nClassSymbolTextLength);
    DrawClassSymbolText(target, orvel::ui::FromQString(name.left(length)), rect);
    return true;
}

void CClassroomTilesCtrl::DrawClassSymbolText(QPainter* target, const std::wstring& symbol, const orvel::ui::Rect& rect)
{
    if (symbol.empty())
        return;
    // The size is meant for 96 DPI; adding 0.5 before the floor rounds it to a whole pixel: 30 at
    // 120 DPI gives 37.5, then 38.
    const float size = std::floor(m_fClassSymbolFontSize * m_fDpi / 96.0f + 0.5f);
    auto format = orvel::ui::TextFormat::Create(GetFontFamilyName(), size);
    if (!format)
        return;
    format->SetTextAlignment(orvel::ui::TextAlignment::Center);
    format->SetParagraphAlignment(orvel::ui::ParagraphAlignment::Center);
    target->save();
    target->setRenderHint(QPainter::TextAntialiasing, true);
    orvel::ui::DrawTextInBox(*target, symbol, QRectF(rect.left, rect.top, rect.Width(), rect.Height()), *format,
                             orvel::ui::ToQColor(GetTextColor()));
    target->restore();
}
