/*
 * Copies a window's pixels from an X server into Qt images, over a display connection that the
 * object opens and closes itself. Window and Pixel both go through Area, which turns down a window
 * it cannot read before it asks for the image, then converts each pixel by the image's colour
 * masks. A request the server refuses comes back as a null image or an invalid colour, because the
 * constructor replaces Xlib's error handler.
 */
#include "tests/teacherapp-e2e/XServerGrab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace orvel::test {

namespace {

// A failed request (a window not mapped yet) is an answer, not the end of the test.
int IgnoreErrors(::Display*, XErrorEvent*)
{
    return 0;
}

// The shift that brings the mask's lowest bit to bit 0.
int ShiftOf(unsigned long mask)
{
    // Mask 0xFF0000 gives 16 and 0xFF gives 0; a zero mask has no lowest bit and gives 0 instead
    // of looping for ever.
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

}  // namespace

XServerGrab::XServerGrab(const std::string& display) : m_pDisplay(XOpenDisplay(display.c_str()))
{
    // Xlib keeps one error handler for the whole process, and its default one exits the program.
    XSetErrorHandler(&IgnoreErrors);
}

XServerGrab::~XServerGrab()
{
    if (m_pDisplay)
        XCloseDisplay(static_cast<::Display*>(m_pDisplay));
}

QImage XServerGrab::Window(unsigned long window) const
{
    return Area(window, QRect(0, 0, -1, -1));
}

QColor XServerGrab::Pixel(unsigned long window, QPoint at) const
{
    const QImage pixel = Area(window, QRect(at, QSize(1, 1)));
    return pixel.isNull() ? QColor() : pixel.pixelColor(0, 0);
}

// `area` within the window; an empty one is the whole window.
QImage XServerGrab::Area(unsigned long window, const QRect& area) const
{
    auto* display = static_cast<::Display*>(m_pDisplay);
    if (!display || !window)
        return {};
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return {};
    const QRect whole(0, 0, attributes.width, attributes.height);
    const QRect wanted = area.isEmpty() ? whole : area;
    if (!whole.contains(wanted))
        return {};
    XImage* image = XGetImage(display, window, wanted.x(), wanted.y(), unsigned(wanted.width()),
                              unsigned(wanted.height()), AllPlanes, ZPixmap);
    if (!image)
        return {};
    const int red = ShiftOf(image->red_mask), green = ShiftOf(image->green_mask), blue = ShiftOf(image->blue_mask);
    QImage picture(wanted.size(), QImage::Format_RGB32);
    for (int y = 0; y < wanted.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < wanted.width(); ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            // With red mask 0xFF0000 and shift 16, pixel 0x12AB34 gives red 0x12.
            line[x] = qRgb(int((pixel & image->red_mask) >> red), int((pixel & image->green_mask) >> green),
                           int((pixel & image->blue_mask) >> blue));
        }
    }
    XDestroyImage(image);
    return picture;
}

}  // namespace orvel::test
