/*
 * Answers questions about monitors, work areas, the cursor and DPI, fits windows into an area, and
 * passes DPI changes on to window trees. Queries read a fresh monitor list through one replaceable
 * source shared by the process, then choose a monitor by plain rectangle arithmetic. A per-window
 * watch listens to Qt for the first show, a change of screen and a change of the screen's DPI, and
 * sends a DPI message to the window and its descendants each time.
 */
#include "platform/ui/Screens.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtWidgets/QWidget>

#include "platform/log/OrvelLogger.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"

namespace orvel::ui {
namespace detail {
float XServerDpi();
}
namespace {

std::mutex g_sourceMutex;
std::shared_ptr<IScreenSource> g_source;

// Right and bottom are exclusive here, while QRect::right() is left + width - 1: a screen at 0
// that is 1920 wide gives 1920, not 1919.
Rect ToRect(const QRect& r) { return Rect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

class QtScreens : public IScreenSource {
public:
    std::vector<MonitorInfo> Monitors() const override
    {
        std::vector<MonitorInfo> monitors;
        // Without a QGuiApplication there are no screens to ask; callers meet the empty list with
        // FallbackMonitor().
        if (!qGuiApp)
            return monitors;
        const QScreen* primary = QGuiApplication::primaryScreen();
        const float serverDpi = detail::XServerDpi();
        for (const QScreen* screen : QGuiApplication::screens()) {
            MonitorInfo info;
            info.bounds = ToRect(screen->geometry());
            info.workArea = ToRect(screen->availableGeometry());
            info.dpi = EffectiveScreenDpi(float(screen->logicalDotsPerInchY()), serverDpi,
                                          float(screen->physicalDotsPerInchY()));
            info.primary = screen == primary;
            monitors.push_back(info);
        }
        return monitors;
    }
    Point CursorPos() const override
    {
        const QPoint p = QCursor::pos();
        return Point{p.x(), p.y()};
    }
};

// Hands out a shared copy, so a source replaced by SetScreenSource lives on until calls already
// using it return, and the lock isn't held while the source works. Setting a null source brings
// the Qt one back on the next query.
std::shared_ptr<IScreenSource> Source()
{
    std::lock_guard lock(g_sourceMutex);
    if (!g_source)
        g_source = std::make_shared<QtScreens>();
    return g_source;
}

MonitorInfo FallbackMonitor()
{
    MonitorInfo info;
    info.bounds = Rect{0, 0, 1920, 1080};
    info.workArea = info.bounds;
    info.primary = true;
    return info;
}

// Zero when the rectangles are apart or only touch. The sides are held as long long so that the
// product is formed in 64 bits.
long long OverlapArea(const Rect& a, const Rect& b)
{
    const long long w = std::min(a.right, b.right) - std::max(a.left, b.left);
    const long long h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    return w > 0 && h > 0 ? w * h : 0;
}

// Adds the squared gaps of both axes; an axis on which the spans overlap counts 0. With a.right at
// 100, b.left at 130 and overlapping heights the result is 900.
long long DistanceSquared(const Rect& a, const Rect& b)
{
    const long long dx = std::max({0, b.left - a.right, a.left - b.right});
    const long long dy = std::max({0, b.top - a.bottom, a.top - b.bottom});
    return dx * dx + dy * dy;
}

}  // namespace

std::shared_ptr<ScriptedScreens> ScriptedScreens::Single(int width, int height, float dpi)
{
    MonitorInfo info;
    info.bounds = Rect{0, 0, width, height};
    info.workArea = info.bounds;
    info.dpi = dpi;
    info.primary = true;
    return std::make_shared<ScriptedScreens>(std::vector<MonitorInfo>{info});
}

void ScriptedScreens::SetMonitors(std::vector<MonitorInfo> monitors)
{
    std::lock_guard lock(m_mutex);
    m_monitors = std::move(monitors);
}

void ScriptedScreens::SetCursorPos(Point p)
{
    std::lock_guard lock(m_mutex);
    m_cursor = p;
}

// Returns a copy made under the lock, so a later SetMonitors doesn't disturb a caller walking the
// list.
std::vector<MonitorInfo> ScriptedScreens::Monitors() const
{
    std::lock_guard lock(m_mutex);
    return m_monitors;
}

Point ScriptedScreens::CursorPos() const
{
    std::lock_guard lock(m_mutex);
    return m_cursor;
}

void SetScreenSource(std::shared_ptr<IScreenSource> source)
{
    std::lock_guard lock(g_sourceMutex);
    g_source = std::move(source);
}

std::vector<MonitorInfo> GetMonitors() { return Source()->Monitors(); }

// When no monitor is marked primary, the first one stands in.
MonitorInfo GetPrimaryMonitor()
{
    const auto monitors = GetMonitors();
    for (const auto& m : monitors)
        if (m.primary)
            return m;
    return monitors.empty() ? FallbackMonitor() : monitors.front();
}

float GetPrimaryMonitorDpi() { return GetPrimaryMonitor().dpi; }

Rect GetPrimaryWorkArea() { return GetPrimaryMonitor().workArea; }

Rect GetVirtualScreenRect()
{
    const auto monitors = GetMonitors();
    if (monitors.empty())
        return FallbackMonitor().bounds;
    // Starts from a real monitor, not an empty rectangle, which would pull the origin into the
    // union even when no monitor covers it.
    Rect r = monitors.front().bounds;
    for (const auto& m : monitors) {
        r.left = std::min(r.left, m.bounds.left);
        r.top = std::min(r.top, m.bounds.top);
        r.right = std::max(r.right, m.bounds.right);
        r.bottom = std::max(r.bottom, m.bounds.bottom);
    }
    return r;
}

// Takes the monitor with the largest overlap, the first one on a tie. A rectangle that is empty or
// off every monitor overlaps none and goes to the nearest instead.
MonitorInfo MonitorFromRect(const Rect& rect)
{
    const auto monitors = GetMonitors();
    if (monitors.empty())
        return FallbackMonitor();
    const MonitorInfo* best = nullptr;
    long long bestOverlap = 0;
    for (const auto& m : monitors) {
        const auto overlap = OverlapArea(rect, m.bounds);
        if (overlap > bestOverlap) {
            bestOverlap = overlap;
            best = &m;
        }
    }
    if (best)
        return *best;
    long long bestDistance = LLONG_MAX;
    for (const auto& m : monitors) {
        const auto d = DistanceSquared(rect, m.bounds);
        if (d < bestDistance) {
            bestDistance = d;
            best = &m;
        }
    }
    // The list isn't empty here, so the distance loop has set `best`; the result is copied out
    // before the local list goes.
    return *best;
}

float GetWindowMonitorDpi(const QWidget* window)
{
    if (!window)
        return kDefaultDpi;
    const QWidget* top = window->window();
    const QPoint origin = top->mapToGlobal(QPoint(0, 0));
    // At least one pixel each way, so that a window without a size still overlaps the monitor
    // under its origin.
    const Rect r{origin.x(), origin.y(), origin.x() + std::max(1, top->width()),
                 origin.y() + std::max(1, top->height())};
    return MonitorFromRect(r).dpi;
}

Point GetCursorPos() { return Source()->CursorPos(); }

Rect WorkAreaOf(const QWidget* window)
{
    if (!window)
        return GetPrimaryWorkArea();
    return MonitorFromRect(ToRect(window->window()->frameGeometry())).workArea;
}

// The client size that fits once the frame's borders and title are taken off: an area of 1920x1040
// and a 1010x740 frame around a 1000x700 client leave 1910x1000. Never below 1x1.
Size ClientRoomIn(const QWidget* window, const Rect& area)
{
    Size room{area.Width(), area.Height()};
    if (window) {
        const QWidget* top = window->window();
        const QRect frame = top->frameGeometry();
        room.cx -= frame.width() - top->width();
        room.cy -= frame.height() - top->height();
    }
    return Size{std::max(1, room.cx), std::max(1, room.cy)};
}

// Shrinks the window if it is too large, never enlarges it, then shifts it inside the area.
// Maximized, full-screen and minimized windows keep their state and place.
void FitWindowInto(QWidget* window, const Rect& area)
{
    try {
        if (!window || !window->isWindow() || !IsGuiThread() || area.IsEmpty())
            return;
        if (window->isMaximized() || window->isFullScreen() || window->isMinimized())
            return;
        const Size room = ClientRoomIn(window, area);
        const QSize size(std::min(window->width(), room.cx), std::min(window->height(), room.cy));
        if (size != window->size())
            window->resize(size);
        // The frame's place: move() places a window by its frame.
        const QRect frame = window->frameGeometry();
        // A 400 wide frame at x 1700 in an area from 0 to 1920 moves to 1520. The inner max keeps
        // the upper bound from falling below the lower, which std::clamp requires; a frame still
        // wider than the area is put at its left edge.
        const int x = std::clamp(frame.x(), area.left, std::max(area.left, area.right - frame.width()));
        const int y = std::clamp(frame.y(), area.top, std::max(area.top, area.bottom - frame.height()));
        if (QPoint(x, y) != frame.topLeft())
            window->move(x, y);
    }
    ORVEL_CATCH_ALL()
}

// A desktop setting above the default wins unrounded. Otherwise the server's density, then the
// monitor's, is rounded to a multiple of 24 and taken if it exceeds the default: 141 / 24 is
// 5.875, rounds to 6 and gives 144. Values that aren't finite or lie outside 48 to 960 are passed
// over.
float EffectiveScreenDpi(float desktopDpi, float serverDpi, float monitorDpi)
{
    const auto sensible = [](float dpi) { return std::isfinite(dpi) && dpi >= 48 && dpi <= 960; };
    if (sensible(desktopDpi) && desktopDpi > kDefaultDpi)
        return desktopDpi;
    for (const float density : {serverDpi, monitorDpi}) {
        const float step = sensible(density) ? std::round(density / 24.0f) * 24.0f : 0;
        if (step > kDefaultDpi)
            return step;
    }
    return kDefaultDpi;
}

void SendDpiToWindowTree(QWidget* window)
{
    try {
        if (!window || !IsGuiThread())
            return;
        // Worked out once from `window`, so every descendant, nested dialogs included, gets the
        // same DPI.
        const auto wParam = DpiWParam(GetWindowMonitorDpi(window));
        // Ids first, parents before their children: a handler may destroy windows on the way.
        std::vector<WindowId> ids;
        if (const auto id = WindowIdOf(window))
            ids.push_back(id);
        for (auto* child : window->findChildren<QWidget*>())
            if (const auto id = WindowIdOf(child))
                ids.push_back(id);
        for (const auto id : ids)
            Send(id, kWmDpiChanged, wParam, 0);
    }
    ORVEL_CATCH_ALL()
}

namespace {

// Follows the screen of one top-level window; lives as its child.
class DpiWatch final : public QObject {
public:
    static constexpr const char* kName = "orvelDpiWatch";

    // The window owns the watch as its parent. Connect() is tried at once in case the native
    // window already exists.
    explicit DpiWatch(QWidget* window) : QObject(window), m_pWindow(window)
    {
        setObjectName(QString::fromLatin1(kName));
        window->installEventFilter(this);
        Connect();
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        // The native window exists from the first show on; the tree learns its DPI then.
        if (event->type() == QEvent::Show) {
            // Tried on each show, as the window may have got a native handle, or a different one,
            // since the last.
            Connect();
            if (!m_bTold) {
                // Set before sending, so a handler that shows the window again doesn't start a
                // second round.
                m_bTold = true;
                SendDpiToWindowTree(m_pWindow);
            }
        }
        // The watch only looks on; returning true would keep the event from the window.
        return false;
    }

private:
    void Connect()
    {
        auto* handle = m_pWindow->windowHandle();
        // The same handle is connected only once; otherwise each show would add another message
        // per screen change.
        if (!handle || handle == m_pHandle)
            return;
        m_pHandle = handle;
        QObject::connect(handle, &QWindow::screenChanged, this, [this](QScreen* screen) {
            // Moves to the new screen before sending, because a handler may destroy the window and
            // this watch with it.
            FollowScreen(screen);
            SendDpiToWindowTree(m_pWindow);
        });
        FollowScreen(handle->screen());
    }
    void FollowScreen(QScreen* screen)
    {
        // Drops the screen left behind, whose DPI changes no longer concern this window. A null
        // screen leaves nothing connected until the next change.
        QObject::disconnect(m_screenConnection);
        if (screen)
            m_screenConnection = QObject::connect(screen, &QScreen::logicalDotsPerInchChanged, this,
                                                  [this] { SendDpiToWindowTree(m_pWindow); });
    }

    QWidget* m_pWindow;
    QWindow* m_pHandle = nullptr;
    QMetaObject::Connection m_screenConnection;
    bool m_bTold = false;
};

}  // namespace

void WatchWindowDpi(QWidget* window)
{
    if (!window)
        return;
    auto* top = window->window();
    // Calling again for the same top-level window adds no second watch. Only direct children are
    // searched, since a dialog deeper in the tree may have a watch of its own under the same name.
    if (!top->findChild<QObject*>(QString::fromLatin1(DpiWatch::kName), Qt::FindDirectChildrenOnly))
        new DpiWatch(top);
}

}  // namespace orvel::ui
