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
    XSetErrorHandler(&IgnoreErrors);
}

XServerGrab::~XServerGrab()
{
    if (m_pDisplay)
        XCloseDisplay(static_cast<::Display*>(m_pDisplay));
}

QImage XServerGrab::Window(unsigned long window) const
{
    auto* display = static_cast<::Display*>(m_pDisplay);
    if (!display || !window)
        return {};
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return {};
    XImage* image = XGetImage(display, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes,
                              ZPixmap);
    if (!image)
        return {};
    const int red = ShiftOf(image->red_mask), green = ShiftOf(image->green_mask), blue = ShiftOf(image->blue_mask);
    QImage picture(attributes.width, attributes.height, QImage::Format_RGB32);
    for (int y = 0; y < attributes.height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < attributes.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            line[x] = qRgb(int((pixel & image->red_mask) >> red), int((pixel & image->green_mask) >> green),
                           int((pixel & image->blue_mask) >> blue));
        }
    }
    XDestroyImage(image);
    return picture;
}

}  // namespace orvel::test
