// Pictures of windows as the X server holds them (XGetImage on the window),
// not as a widget would render itself: what a user of that display sees.
#pragma once

#include <string>

#include <QtGui/QColor>
#include <QtGui/QImage>

namespace orvel::test {

class XServerGrab {
public:
    explicit XServerGrab(const std::string& display);
    ~XServerGrab();
    XServerGrab(const XServerGrab&) = delete;
    XServerGrab& operator=(const XServerGrab&) = delete;

    bool IsOpen() const { return m_pDisplay != nullptr; }
    // The window's whole contents as RGB32; a null image when the server
    // cannot give it (no such window, not mapped, partly off screen).
    QImage Window(unsigned long window) const;
    // One pixel of the window, at once; an invalid colour when the server
    // cannot give it.
    QColor Pixel(unsigned long window, QPoint at) const;

private:
    QImage Area(unsigned long window, const QRect& area) const;

    void* m_pDisplay = nullptr;
};

}  // namespace orvel::test
