#include "uikit/controls/GetWindowMonitorDpi.h"

#include <QtGui/QScreen>
#include <QtWidgets/QWidget>

#include "platform/ui/Dpi.h"

namespace orvel::controls {
namespace {

std::function<float(const QWidget*)>& DpiSource()
{
    static std::function<float(const QWidget*)> source;
    return source;
}

}  // namespace

float GetWindowMonitorDpi(const QWidget* window)
{
    if (const auto& source = DpiSource())
        return source(window);
    // Qt's own scaling is off, so the screen's logical DPI is the effective DPI.
    const auto* screen = window ? window->screen() : nullptr;
    if (!screen)
        return ui::kDefaultDpi;
    const auto dpi = float(screen->logicalDotsPerInchY());
    return dpi > 0 ? dpi : ui::kDefaultDpi;
}

void SetMonitorDpiSourceForTests(std::function<float(const QWidget*)> source)
{
    DpiSource() = std::move(source);
}

}  // namespace orvel::controls
