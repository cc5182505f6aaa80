// Exposes a window's own accessibility model to assistive tools through Qt's
// accessibility: the model's root as a list, its children as list items with
// their names, automation ids (as the description), rectangles and selected
// states; an item's press action selects it alone, its toggle action adds it
// to the selection or takes it out. The model stays plain C++
// and is tested directly; this adapter only translates. An element that is
// no longer available makes its adapter invalid; nothing is touched then.
// GUI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/OrvelExport.h"
#include "platform/ui/Rect.h"

class QWidget;

namespace orvel::ui {

enum class AccessibleRole { List, ListItem };

class ORVEL_EXPORT IAccessibleElement {
public:
    virtual ~IAccessibleElement() = default;
    // False once what the element stands for is gone.
    virtual bool IsAvailable() const = 0;
    virtual AccessibleRole Role() const = 0;
    virtual std::wstring Name() const = 0;
    virtual std::wstring AutomationId() const = 0;
    virtual Rect ScreenRect() const = 0;
    virtual std::vector<std::shared_ptr<IAccessibleElement>> Children() const = 0;
    virtual std::shared_ptr<IAccessibleElement> ElementFromPoint(Point screen) const = 0;
    virtual bool IsSelected() const = 0;
    virtual bool Select() = 0;
    virtual bool AddToSelection() = 0;
    virtual bool RemoveFromSelection() = 0;
    // Equal for two elements that stand for the same thing.
    virtual const void* Identity() const = 0;
};

// When an assistive tool asks for `widget`, `makeRoot` is asked for the
// model's root; an empty answer leaves the widget to Qt's own handling. An
// empty function removes the registration.
ORVEL_EXPORT void SetAccessibleRoot(QWidget* widget, std::function<std::shared_ptr<IAccessibleElement>()> makeRoot);

}  // namespace orvel::ui
