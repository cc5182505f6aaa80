// Shared pieces of the display-feature tests: screens, JPEG frames of one
// colour, records, a recording main window, waiting with the GUI loop running.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <turbojpeg.h>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include "common/image/OrvelMemoryBuffer.h"
#include "platform/ui/MainWindow.h"
#include "platform/ui/Screens.h"
#include "platform/ui/Window.h"
#include "uikit/display/LiveViewImageInfo.h"

namespace orvel::test {

const QColor kBackground(0x20, 0x2A, 0x35);

// Runs the GUI loop until `condition` holds or the time is up.
inline bool WaitGui(const std::function<bool()>& condition, int milliseconds = 5000)
{
    return QTest::qWaitFor(condition, milliseconds);
}

// Lets queued GUI work and deferred deletions run.
inline void Settle(int milliseconds = 50)
{
    QTest::qWait(milliseconds);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Monitors injected for the test's duration.
class ScopedScreens {
public:
    explicit ScopedScreens(std::vector<ui::MonitorInfo> monitors)
    {
        ui::SetScreenSource(std::make_shared<ui::ScriptedScreens>(std::move(monitors)));
    }
    ScopedScreens(int width, int height, float dpi = 96.0f)
    {
        ui::SetScreenSource(ui::ScriptedScreens::Single(width, height, dpi));
    }
    ~ScopedScreens() { ui::SetScreenSource(nullptr); }
};

inline ui::MonitorInfo Monitor(int left, int top, int width, int height, bool primary = false)
{
    ui::MonitorInfo m;
    m.bounds = {left, top, left + width, top + height};
    m.workArea = m.bounds;
    m.primary = primary;
    return m;
}

// A real JPEG of one colour (progressive with TJFLAG_PROGRESSIVE in `flags`).
inline std::string SolidJpeg(int width, int height, QColor color, int flags = 0)
{
    std::vector<unsigned char> pixels(std::size_t(width) * height * 3);
    for (std::size_t i = 0; i < pixels.size(); i += 3) {
        pixels[i] = std::uint8_t(color.red());
        pixels[i + 1] = std::uint8_t(color.green());
        pixels[i + 2] = std::uint8_t(color.blue());
    }
    tjhandle handle = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(handle, pixels.data(), width, 0, height, TJPF_RGB, &out, &size, TJSAMP_444, 95, TJFLAG_ACCURATEDCT | flags);
    std::string bytes(reinterpret_cast<const char*>(out), size);
    tjFree(out);
    tjDestroy(handle);
    return bytes;
}

inline std::shared_ptr<COrvelMemoryBuffer> BufferOf(const std::string& bytes)
{
    auto buffer = std::make_shared<COrvelMemoryBuffer>();
    if (!bytes.empty())
        buffer->Append(bytes.data(), std::uint32_t(bytes.size()));
    return buffer;
}

inline std::unique_ptr<LiveViewImageInfo> Record(const std::wstring& id, std::shared_ptr<COrvelMemoryBuffer> bytes,
                                                 int width, int height)
{
    auto record = std::make_unique<LiveViewImageInfo>();
    record->m_strStudentId = id;
    record->m_spImageBuffer = std::move(bytes);
    record->m_nWidth = width;
    record->m_nHeight = height;
    return record;
}

// Colours compared with a little room for JPEG rounding.
inline bool Near(QColor a, QColor b, int tolerance = 6)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

inline QImage Render(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_RGB32);
    image.fill(Qt::magenta);
    widget.render(&image);
    return image;
}

// The application's main window, recording what is posted to it.
class RecordingMainWindow : public ui::Window {
public:
    RecordingMainWindow() { ui::SetMainWindow(this); }
    ~RecordingMainWindow() override { ui::SetMainWindow(nullptr); }
    void OnPostedMessage(unsigned message, std::uintptr_t, std::unique_ptr<ui::IPayload>) override
    {
        std::lock_guard lock(m_mutex);
        m_messages.push_back(message);
    }
    int Count(unsigned message)
    {
        std::lock_guard lock(m_mutex);
        return int(std::count(m_messages.begin(), m_messages.end(), message));
    }

private:
    std::mutex m_mutex;
    std::vector<unsigned> m_messages;
};

// Saves a rendering for a person to look at.
inline void SavePicture(const QImage& image, const std::string& name)
{
    const char* dir = std::getenv("ORVEL_DISPLAY_PNG_DIR");
    image.save(QString::fromStdString(std::string(dir ? dir : "/tmp") + "/" + name + ".png"));
}

}  // namespace orvel::test
