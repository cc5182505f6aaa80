// Widgets that receive numbered messages. WindowOf<Base> is a Qt widget that
// is also a MessageTarget; the layer finds it by its id, its parent's id, its
// control id and, for top-level windows, its window class.
#pragma once

#include <cstdint>
#include <string>

#include <QtWidgets/QWidget>

#include "platform/base/OrvelExport.h"
#include "platform/ui/Messages.h"

namespace orvel::ui {

// Links a widget with its message target, so that SendToDescendants and the
// parent look-ups below find it. WindowOf does it for its own widget.
ORVEL_EXPORT void AttachWidget(MessageTarget& target, QWidget* widget);

// The id of the window a widget is; 0 for a widget that is no window.
ORVEL_EXPORT WindowId WindowIdOf(const QWidget* widget);
// The nearest ancestor that is a message target; 0 when none.
ORVEL_EXPORT WindowId ParentWindowId(const QWidget* widget);
// Sends to that ancestor; false when there is none.
ORVEL_EXPORT bool SendToParent(const QWidget* widget, UINT message, WPARAM wParam,
                               LPARAM lParam, std::intptr_t* result = nullptr);

// Numeric control ids on child widgets, by which parents find and name their controls.
ORVEL_EXPORT void SetControlId(QWidget* widget, int id);
ORVEL_EXPORT int GetControlId(const QWidget* widget);
ORVEL_EXPORT QWidget* FindControl(const QWidget* parent, int id);

// The window class of a top-level window, and the look-up by class.
ORVEL_EXPORT void SetWindowClass(QWidget* widget, const std::string& className);
ORVEL_EXPORT QWidget* FindTopLevelWindow(const std::string& className);

// Whether a window lives on the desktop: true once the widget has been shown
// and until it is destroyed. Callers that look windows up ignore the others.
ORVEL_EXPORT bool HasNativeWindow(const QWidget* widget);

template <class Base>
class WindowOf : public Base, public MessageTarget {
public:
    explicit WindowOf(QWidget* parent = nullptr) : Base(parent) { AttachWidget(*this, this); }
};

using Window = WindowOf<QWidget>;

}  // namespace orvel::ui
