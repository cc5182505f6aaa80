// The DPI the X server gives its screen (its size in millimetres, set by
// `-dpi` or the server's configuration). Apart from the other sources, since
// Xlib's macros must not meet the rest of the layer.
#include <QtGui/QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <X11/Xlib.h>

namespace orvel::ui::detail {

float XServerDpi()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display)
        return 0;
    const int screen = DefaultScreen(display);
    const int millimetres = DisplayHeightMM(display, screen);
    return millimetres > 0 ? float(DisplayHeight(display, screen)) * 25.4f / float(millimetres) : 0;
}

}  // namespace orvel::ui::detail
