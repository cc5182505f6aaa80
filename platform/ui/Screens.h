// The monitors of the desktop as every window sees them: their rectangles,
// work areas and DPI, the virtual screen and the cursor. The real source reads
// Qt's screens (GUI thread); tests install a scripted source, which any thread
// may read.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/OrvelExport.h"
#include "platform/ui/Dpi.h"
#include "platform/ui/Rect.h"

class QWidget;

namespace orvel::ui {

struct MonitorInfo {
    Rect bounds;
    Rect workArea;
    float dpi = kDefaultDpi;
    bool primary = false;
    friend bool operator==(const MonitorInfo&, const MonitorInfo&) = default;
};

class ORVEL_EXPORT IScreenSource {
public:
    virtual ~IScreenSource() = default;
    // In the desktop's order; one of them is marked primary.
    virtual std::vector<MonitorInfo> Monitors() const = 0;
    virtual Point CursorPos() const = 0;
};

// Monitors and cursor set by a test.
class ORVEL_EXPORT ScriptedScreens : public IScreenSource {
public:
    ScriptedScreens() = default;
    explicit ScriptedScreens(std::vector<MonitorInfo> monitors) : m_monitors(std::move(monitors)) {}
    // One primary monitor at (0, 0) whose work area is the whole monitor.
    static std::shared_ptr<ScriptedScreens> Single(int width, int height, float dpi = kDefaultDpi);

    void SetMonitors(std::vector<MonitorInfo> monitors);
    void SetCursorPos(Point p);
    std::vector<MonitorInfo> Monitors() const override;
    Point CursorPos() const override;

private:
    mutable std::mutex m_mutex;
    std::vector<MonitorInfo> m_monitors;
    Point m_cursor;
};

// Replaces the source every function below reads; nullptr goes back to Qt's screens.
ORVEL_EXPORT void SetScreenSource(std::shared_ptr<IScreenSource> source);

ORVEL_EXPORT std::vector<MonitorInfo> GetMonitors();
// The primary monitor; a 1920×1080 monitor at 96 DPI when none is known.
ORVEL_EXPORT MonitorInfo GetPrimaryMonitor();
ORVEL_EXPORT float GetPrimaryMonitorDpi();
ORVEL_EXPORT Rect GetPrimaryWorkArea();
// The bounding rectangle of every monitor.
ORVEL_EXPORT Rect GetVirtualScreenRect();
// The monitor a rectangle overlaps most, else the one nearest to it.
ORVEL_EXPORT MonitorInfo MonitorFromRect(const Rect& rect);
// The DPI of the monitor nearest a window (its rectangle on the desktop); 96
// for no window.
ORVEL_EXPORT float GetWindowMonitorDpi(const QWidget* window);
ORVEL_EXPORT Point GetCursorPos();

// The work area of the monitor a top-level window, frame included, is on.
ORVEL_EXPORT Rect WorkAreaOf(const QWidget* window);
// The largest size a top-level window can have so that it fits in `area`
// with its frame: the title bar and borders as far as the desktop has told
// them (a window manager frames a window only once it is shown).
ORVEL_EXPORT Size ClientRoomIn(const QWidget* window, const Rect& area);
// Makes a top-level window, frame included, fit in `area`: no larger than
// the room there and moved inside it. A maximised, full-screen or minimised
// window is left alone. GUI thread.
ORVEL_EXPORT void FitWindowInto(QWidget* window, const Rect& area);

// Tells `window` and every window below it the DPI of the monitor it is on,
// with WM_APP + 35 (kWmDpiChanged). GUI thread.
ORVEL_EXPORT void SendDpiToWindowTree(QWidget* window);
// From now on, sends the tree of the top-level `window` its DPI when the
// window is first shown, and again whenever it moves to another monitor or
// its monitor's DPI changes. GUI thread.
ORVEL_EXPORT void WatchWindowDpi(QWidget* window);

// A monitor's DPI as the desktop means it, from the first source that says
// more than 96: the text DPI the desktop sets (`desktopDpi`, taken as it is),
// the DPI the X server gives its screen (`serverDpi`), the monitor's own
// pixel density (`monitorDpi`); the last two rounded to the nearest quarter
// step of 96 (96, 120, 144, 168, ...). 96 when none says more, and for
// values that make no sense.
ORVEL_EXPORT float EffectiveScreenDpi(float desktopDpi, float serverDpi, float monitorDpi);

}  // namespace orvel::ui
