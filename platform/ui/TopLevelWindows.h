// Top-level windows as the display features see them: window classes
// registered once by name, windows marked with named properties, found by
// class and property from any thread, and closed from any thread by a posted
// system close that runs the window's own close handling on the GUI thread.
#pragma once

#include <string>

#include "platform/base/OrvelExport.h"
#include "platform/ui/UiTypes.h"

class QWidget;

namespace orvel::ui {

// Registers a window class unless one of that name exists; true when it
// exists afterwards. `Registrations` counts the registrations actually made.
ORVEL_EXPORT bool RegisterWindowClass(const std::wstring& name, unsigned style, unsigned iconId);
ORVEL_EXPORT bool IsWindowClassRegistered(const std::wstring& name);
ORVEL_EXPORT int WindowClassRegistrations(const std::wstring& name);

// Lists a top-level window under its class (GUI thread); it leaves the list
// when the widget is destroyed.
ORVEL_EXPORT void AddTopLevelWindow(QWidget* widget, WindowId id, const std::wstring& className);
// Takes a window off the list before it is destroyed (a window on its way
// out is found no more). Any thread.
ORVEL_EXPORT void RemoveTopLevelWindow(WindowId id);
// Marks a listed window with a property of that name (GUI thread).
ORVEL_EXPORT void SetWindowProp(WindowId id, const std::wstring& name);

// The first listed window whose class equals `className` without regard to
// case and that has the property `propName`; 0 when none. Any thread.
ORVEL_EXPORT WindowId FindTopLevelWindow(const std::wstring& className, const std::wstring& propName);
// The first listed window of that class (without regard to case), whatever
// its properties; 0 when none. Any thread.
ORVEL_EXPORT WindowId FindTopLevelWindowOfClass(const std::wstring& className);

// Queues a system close for the window: on the GUI thread it is closed as a
// user's close would, through its own close handling. False when no
// application runs. Any thread.
ORVEL_EXPORT bool PostSystemClose(WindowId id);

}  // namespace orvel::ui
