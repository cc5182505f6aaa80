/*
 * Keeps one guarded pointer to a widget, which turns null by itself when Qt destroys that widget.
 */
#include "platform/ui/MainWindow.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

namespace orvel::ui {
namespace {

QPointer<QWidget>& MainWindowSlot()
{
    static QPointer<QWidget> window;
    return window;
}

}  // namespace

void SetMainWindow(QWidget* window)
{
    MainWindowSlot() = window;
}

QWidget* GetMainWindow()
{
    return MainWindowSlot().data();
}

}  // namespace orvel::ui
