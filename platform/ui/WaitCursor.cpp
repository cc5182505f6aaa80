/*
 * Pushes a wait cursor on Qt's override-cursor stack and pops it on destruction.
 */
#include "platform/ui/WaitCursor.h"

#include <QtGui/QCursor>
#include <QtWidgets/QApplication>

namespace orvel::ui {

WaitCursor::WaitCursor()
{
    if (QApplication::instance()) {
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        m_bShown = true;
    }
}

WaitCursor::~WaitCursor()
{
    // Pops only what the constructor pushed, and only while the application object still exists.
    if (m_bShown && QApplication::instance())
        QApplication::restoreOverrideCursor();
}

bool IsWaitCursorShown()
{
    const auto* cursor = QApplication::instance() ? QApplication::overrideCursor() : nullptr;
    return cursor && cursor->shape() == Qt::WaitCursor;
}

}  // namespace orvel::ui
