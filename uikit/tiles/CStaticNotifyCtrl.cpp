/*
 * Turns a left click on an undrawn child widget into a command for its parent. Create sets the
 * parent, id and place, and mouseReleaseEvent reads the id back to build the message.
 */
#include "uikit/tiles/CStaticNotifyCtrl.h"

#include <QtGui/QMouseEvent>

#include "platform/log/OrvelLogger.h"
#include "platform/ui/MouseCapture.h"
#include "uikit/tiles/TilesMessages.h"

CStaticNotifyCtrl::CStaticNotifyCtrl(QWidget* parent) : orvel::ui::Window(parent)
{
    // Transparent: the picture under it belongs to the parent.
    setAttribute(Qt::WA_NoSystemBackground);
    orvel::ui::SetHandCursor(this);
}

CStaticNotifyCtrl::~CStaticNotifyCtrl() = default;

bool CStaticNotifyCtrl::Create(const std::wstring& text, unsigned style, const orvel::ui::Rect& rect, QWidget* parent,
                               unsigned id)
{
    try {
        if (!parent)
            return false;
        setParent(parent);
        m_strText = text;
        orvel::ui::SetControlId(this, int(id));
        setGeometry(rect.left, rect.top, rect.Width(), rect.Height());
        // Comes after setParent, because Qt hides a widget when its parent changes.
        setVisible((style & kWsVisible) != 0);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

void CStaticNotifyCtrl::enterEvent(QEnterEvent*)
{
    orvel::ui::SetHandCursor(this);
}

void CStaticNotifyCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    try {
        // Qt sends the release to the widget that took the press, so it can lie outside the
        // rectangle; such a release is not a click.
        if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
            return;
        // Only the low 16 bits fit beside the notification code.
        const auto id = std::uint16_t(orvel::ui::GetControlId(this));
        orvel::ui::SendToParent(this, orvel::tiles::kWmCommand, orvel::ui::MakeWord32(id, orvel::tiles::kStnClicked),
                                std::intptr_t(GetWindowId()));
    }
    ORVEL_CATCH_ALL()
}
