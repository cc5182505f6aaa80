/*
 * Stores a window's id, control id and class name as dynamic properties on the widget, so that any
 * QWidget can be asked for them without knowing its C++ type. AttachWidget writes the id and also
 * records the widget in the registry; the parent and descendant sends read ids off the widget tree
 * and deliver through Send. A widget without the id property counts as no window and is passed
 * over.
 */
#include "platform/ui/Window.h"

#include <QtCore/QVariant>
#include <QtWidgets/QApplication>

#include "platform/log/OrvelLogger.h"
#include "platform/ui/WindowRegistry.h"

namespace orvel::ui {
namespace {

constexpr const char* kIdProperty = "orvelWindowId";
constexpr const char* kControlIdProperty = "orvelControlId";
constexpr const char* kClassProperty = "orvelWindowClass";

WindowId IdOf(const QWidget* widget)
{
    const auto value = widget->property(kIdProperty);
    return value.isValid() ? WindowId(value.toUInt()) : 0;
}

}  // namespace

WindowId WindowIdOf(const QWidget* widget)
{
    return widget ? IdOf(widget) : 0;
}

void AttachWidget(MessageTarget& target, QWidget* widget)
{
    widget->setProperty(kIdProperty, QVariant::fromValue(uint(target.GetWindowId())));
    detail::SetWidget(target.GetWindowId(), widget);
}

WindowId ParentWindowId(const QWidget* widget)
{
    // The search starts at the parent, never the widget itself, and climbs past plain containers:
    // a button in a bare QWidget inside a Window yields the Window's id.
    for (auto* p = widget ? widget->parentWidget() : nullptr; p; p = p->parentWidget()) {
        if (const auto id = IdOf(p))
            return id;
    }
    return 0;
}

bool SendToParent(const QWidget* widget, UINT message, WPARAM wParam, LPARAM lParam,
                  std::intptr_t* result)
{
    const auto parent = ParentWindowId(widget);
    return parent && Send(parent, message, wParam, lParam, result);
}

void SendToDescendants(WindowId window, UINT message, WPARAM wParam, LPARAM lParam)
{
    try {
        if (!IsGuiThread())
            return;
        detail::WindowEntry entry;
        if (!detail::LookUp(window, entry) || !entry.widget)
            return;
        // Ids first: a handler may destroy other windows on the way.
        std::vector<WindowId> ids;
        for (auto* child : entry.widget->findChildren<QWidget*>()) {
            if (const auto id = IdOf(child))
                ids.push_back(id);
        }
        // Each id is resolved afresh by Send, and ids are not reused, so a window destroyed by an
        // earlier handler cannot be confused with another.
        for (const auto id : ids)
            Send(id, message, wParam, lParam);
    }
    ORVEL_CATCH_ALL()
}

void SetControlId(QWidget* widget, int id)
{
    widget->setProperty(kControlIdProperty, id);
}

int GetControlId(const QWidget* widget)
{
    const auto value = widget ? widget->property(kControlIdProperty) : QVariant();
    // 0 stands for a null widget as well as for one without a control id, so FindControl with 0
    // returns the first child that was given none.
    return value.isValid() ? value.toInt() : 0;
}

QWidget* FindControl(const QWidget* parent, int id)
{
    // Direct children only: a control nested in a container is found by searching that container.
    for (auto* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (GetControlId(child) == id)
            return child;
    }
    return nullptr;
}

void SetWindowClass(QWidget* widget, const std::string& className)
{
    widget->setProperty(kClassProperty, QString::fromStdString(className));
}

// Reads the class set by SetWindowClass and matches its case exactly.
QWidget* FindTopLevelWindow(const std::string& className)
{
    const auto wanted = QString::fromStdString(className);
    for (auto* widget : QApplication::topLevelWidgets()) {
        // Only a window that exists on the desktop counts: one not yet shown, or
        // already destroyed, cannot take a message.
        if (HasNativeWindow(widget) && widget->property(kClassProperty).toString() == wanted)
            return widget;
    }
    return nullptr;
}

bool HasNativeWindow(const QWidget* widget)
{
    // Qt keeps this attribute while a window is merely hidden, so a hidden window still counts.
    return widget && widget->testAttribute(Qt::WA_WState_Created);
}

}  // namespace orvel::ui
