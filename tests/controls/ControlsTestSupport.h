// What the control tests share: a parent that records the notifications sent
// to it, the monitor DPI set by the test, the program's PNG images and
// strings as a real resource file, and rendering into an image.
#pragma once

#include <cstdint>
#include <memory>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <QtCore/QResource>
#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>

#include "platform/ui/Window.h"
#include "tests/ui/SentMessage.h"
#include "tests/support/TempDir.h"
#include "tests/ui/ResourceFiles.h"
#include "platform/ui/Screens.h"

namespace orvel::test {

class RecordingParent : public ui::Window {
public:
    std::intptr_t OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override
    {
        sent.push_back({message, wParam, lParam});
        return 0;
    }
    std::vector<SentMessage> sent;
};

// One monitor of that DPI, which every window is on, for the life of the object.
class ScopedMonitorDpi {
public:
    explicit ScopedMonitorDpi(float dpi) { ui::SetScreenSource(ui::ScriptedScreens::Single(1920, 1080, dpi)); }
    ~ScopedMonitorDpi() { ui::SetScreenSource(nullptr); }
};

// Registers `entries` ("PNG/<id>", "STRING/<id>") as the program's own resources while it lives.
class ProgramResources {
public:
    explicit ProgramResources(const ResourceEntries& entries)
    {
        MakeResourceFile(m_file, entries);
        m_bRegistered = QResource::registerResource(QString::fromStdString(m_file.string()), "/orvel/exe");
        EXPECT_TRUE(m_bRegistered);
    }
    ~ProgramResources()
    {
        if (m_bRegistered)
            QResource::unregisterResource(QString::fromStdString(m_file.string()), "/orvel/exe");
    }

private:
    TempDir m_dir;
    std::filesystem::path m_file = m_dir / "program.rcc";
    bool m_bRegistered = false;
};

inline QImage Render(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_RGB32);
    image.fill(Qt::magenta);
    widget.render(&image);
    return image;
}

// Mouse input as the window system delivers it, with the buttons held and the screen position.
inline void SendMouse(QWidget& widget, QEvent::Type type, QPoint pos, Qt::MouseButton button,
                      Qt::MouseButtons buttons, QPoint global = QPoint(-1, -1))
{
    if (global == QPoint(-1, -1))
        global = widget.mapToGlobal(pos);
    QMouseEvent event(type, QPointF(pos), QPointF(pos), QPointF(global), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

}  // namespace orvel::test
