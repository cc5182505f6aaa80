/*
 * Gives a ribbon its colours and a callback for its large icons. When the ribbon paints such an
 * icon, the callback passes the command id and place to DrawControlToolBarParent, which draws
 * through the image manager and reports whether it did.
 */
#include "teacher/ui/CTeacherTheme.h"

#include <QtGui/QPainter>

#include "platform/log/OrvelLogger.h"
#include "teacher/ui/CTeacherImageManager.h"

namespace {

void LogError(const char* text)
{
    orvel::log::Write(orvel::log::Error, text);
}

}  // namespace

// The values are in Windows COLORREF order, blue first: 0x3FA984 is red 84, green A9, blue 3F in
// hex. Pasting a web colour unchanged would swap red and blue.
orvel::ui::RibbonColors CTeacherTheme::Colors()
{
    orvel::ui::RibbonColors colors;
    colors.back = orvel::ui::ColorFromRef(0xFFFFFF);
    colors.text = orvel::ui::ColorFromRef(0x444444);
    colors.disabledText = orvel::ui::ColorFromRef(0xA0A0A0);
    colors.line = orvel::ui::ColorFromRef(0xD4D4D4);
    colors.hot = orvel::ui::ColorFromRef(0xF7E8D5);
    colors.checked = orvel::ui::ColorFromRef(0xF1D3B1);
    colors.selectedTab = orvel::ui::ColorFromRef(0x3FA984);
    return colors;
}

bool CTeacherTheme::DrawControlToolBarParent(QPainter* painter, unsigned id, const QPoint& point)
{
    if (!painter) {
        LogError("CTeacherTheme::DrawControlToolBarParent - invalid pDC");
        return false;
    }
    // Zero is no command; kLargeIconCommands uses it for the cell that belongs to none.
    if (id == 0) {
        LogError("CTeacherTheme::DrawControlToolBarParent - invalid pButton");
        return false;
    }
    if (!m_pImageManager) {
        LogError("CTeacherTheme::DrawControlToolBarParent - invalid pImageManager");
        return false;
    }
    return m_pImageManager->DrawImage(*painter, id, point);
}

void CTeacherTheme::Apply(orvel::ui::Ribbon& ribbon)
{
    ribbon.SetColors(Colors());
    // Captures the theme's address and not a copy, so the image manager is looked up at each
    // painting.
    ribbon.SetLargeIconPainter([this](QPainter& painter, unsigned id, const QPoint& point) {
        return DrawControlToolBarParent(&painter, id, point);
    });
}
