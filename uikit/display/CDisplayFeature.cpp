/*
 * Runs a display feature from its worker thread and passes the widget work to the GUI thread.
 * PreMessageLoop calls OnBeforeStart, then InitWindows, which computes the rectangles, has the
 * windows built and marks the feature running; PostMessageLoop hands the windows over for
 * destruction before OnAfterEnd marks it stopped. StartDisplayFeature and StopDisplayFeature only
 * record a request in the atomic state. The window list is shared between threads, so it is copied
 * or swapped out under m_windowsMutex, and the lock is released before GUI work is requested.
 */
#include "uikit/display/CDisplayFeature.h"

#include <cmath>
#include <vector>

#include "platform/log/OrvelLogger.h"
#include "platform/thread/OrvelThreadQueue.h"
#include "platform/ui/GuiWork.h"
#include "platform/ui/Screens.h"
#include "platform/ui/TopLevelWindows.h"
#include "uikit/display/CDisplayFeatureWnd.h"
#include "uikit/display/DisplayMessages.h"

using orvel::RunningState;
using orvel::ui::Rect;

// A null class name becomes an empty string, because a std::wstring must not be built from a null
// pointer.
CDisplayFeature::CDisplayFeature(bool exclusive, const wchar_t* className, unsigned classStyle, unsigned iconId)
    : m_bExclusive(exclusive), m_strWndClassName(className ? className : L""), m_nClassStyle(classStyle),
      m_nIconId(iconId)
{
    RegisterWindowClass(m_strWndClassName, m_nClassStyle, m_nIconId);
}

CDisplayFeature::~CDisplayFeature()
{
    CloseDesktopHandles();
    {
        std::lock_guard lock(m_windowsMutex);
        m_windows.clear();
    }
    End(kInfinite);
}

RunningState CDisplayFeature::StartDisplayFeature()
{
    // A failed exchange writes the state it found into expected, and a successful one leaves
    // expected alone, so either way the caller gets the state from before the call. A result of
    // eStopped therefore means this call made the request.
    std::int32_t expected = orvel::eStopped;
    m_nState.compare_exchange_strong(expected, orvel::eStartRequested);
    return RunningState(expected);
}

RunningState CDisplayFeature::StopDisplayFeature()
{
    std::int32_t expected = orvel::eRunning;
    m_nState.compare_exchange_strong(expected, orvel::eStopRequested);
    return RunningState(expected);
}

// Overwrites whatever state is there, unlike the conditional steps of StartDisplayFeature and
// StopDisplayFeature.
void CDisplayFeature::SetState(RunningState state)
{
    m_nState.exchange(state);
}

RunningState CDisplayFeature::GetState() const
{
    return RunningState(m_nState.load());
}

std::list<std::shared_ptr<CDisplayFeatureWnd>> CDisplayFeature::GetWindows() const
{
    // The copy holds its own references, so a caller can walk it without the lock while
    // DestroyWindows empties the member list.
    std::lock_guard lock(m_windowsMutex);
    return m_windows;
}

// Keeps the destination's full height when it is wider in shape than the source, otherwise its
// full width, and splits the spare space evenly. A 400x400 source in a 1000x500 destination at the
// origin gives ratios 1 and 2, so the width is 500, left is 250 and right is 750. A zero side on
// either rectangle gives an empty result and avoids dividing by zero.
Rect CDisplayFeature::FitRectangles(const Rect& destination, const Rect& source)
{
    const int dw = destination.Width(), dh = destination.Height();
    const int sw = source.Width(), sh = source.Height();
    if (dw == 0 || dh == 0 || sw == 0 || sh == 0)
        return Rect{};
    const float sr = float(sw) / float(sh);
    const float dr = float(dw) / float(dh);
    Rect result = destination;
    if (dr > sr) {
        const float w = float(dh) * sr;
        result.left = destination.left + int(std::trunc(float(dw) - w)) / 2;
        result.right = int(std::trunc(float(result.left) + w));
    } else {
        const float h = float(dw) / sr;
        result.top = destination.top + int(std::trunc(float(dh) - h)) / 2;
        result.bottom = int(std::trunc(float(result.top) + h));
    }
    return result;
}

// Grows the rectangle left or up, never both, until it has the ratio of the size. For a 100x100
// rectangle at the origin and a size of 200x100, the needed width is 200, so left moves to -100.
// The result can thus reach outside the given rectangle.
QRectF CDisplayFeature::CalcRightBottomCropRect(const Rect& rect, const orvel::ui::Size& size)
{
    const float w = float(rect.Width()), h = float(rect.Height());
    if (w == 0 || h == 0 || size.cx == 0 || size.cy == 0)
        return QRectF(0, 0, 0, 0);
    const float right = float(rect.right), bottom = float(rect.bottom);
    float left = float(rect.left), top = float(rect.top);
    if (float(size.cx) / float(size.cy) > w / h)
        left = float(rect.left) - (h / float(size.cy) * float(size.cx) - w);
    else
        top = float(rect.top) - (w / float(size.cx) * float(size.cy) - h);
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

bool CDisplayFeature::RegisterWindowClass(const std::wstring& name, unsigned style, unsigned iconId)
{
    return orvel::ui::RegisterWindowClass(name, style, iconId);
}

bool CDisplayFeature::PreMessageLoop()
{
    try {
        // The windows are made on the GUI thread while this thread waits; a
        // stop asked for meanwhile (End from the GUI thread) must find a
        // queue to post its quit to, or the feature would run on.
        orvel::platform::CreateThreadQueue();
        SwitchToActiveDesktop();
        if (OnBeforeStart()) {
            if (InitWindows())
                return true;
            // A window that could not be made: nothing the start made stays
            // behind, and the feature reads as stopped again.
            DestroyWindows();
            RemoveHook();
            SetState(orvel::eStopped);
        }
    } catch (...) {
        orvel::log::LogExceptionCaught(__FILE__, __LINE__);
    }
    CloseDesktopHandles();
    return false;
}

bool CDisplayFeature::PostMessageLoop()
{
    try {
        // The windows are handed over before OnAfterEnd sets eStopped, so an owner that reads
        // stopped after a normal end finds the list already empty.
        DestroyWindows();
        CloseDesktopHandles();
        return OnAfterEnd();
    }
    ORVEL_CATCH_ALL(false)
}

std::shared_ptr<CThreadBase> CDisplayFeature::GetThisShared()
{
    return shared_from_this();
}

bool CDisplayFeature::ProcessThreadMsg(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != orvel::display::kMsgDesktopSwitch)
        return false;
    OnMsgDesktopSwitch(message, wParam, lParam);
    return true;
}

void CDisplayFeature::OnMsgDesktopSwitch(UINT, WPARAM, LPARAM)
{
    try {
        // Overrides run here on the worker; an exception from one is logged and goes no further,
        // so the message still counts as handled.
        OnSwitchDesktop();
    } catch (...) {
        orvel::log::LogExceptionCaught(__FILE__, __LINE__);
    }
}

bool CDisplayFeature::OnBeforeStart()
{
    InstallHook();
    return true;
}

bool CDisplayFeature::OnAfterEnd()
{
    RemoveHook();
    SetState(orvel::eStopped);
    return true;
}

void CDisplayFeature::OnSwitchDesktop() {}

void CDisplayFeature::InvalidateAll()
{
    // Before InitWindows finishes and once a stop is requested, repaint requests are dropped.
    if (GetState() != orvel::eRunning)
        return;
    // The copied references travel with the queued work and keep the windows alive until their
    // update calls have run, even if the feature lets go of them meanwhile.
    auto windows = GetWindows();
    orvel::ui::RequestWindowWork([windows = std::move(windows)] {
        for (const auto& window : windows) {
            if (window)
                window->update();
        }
    });
}

bool CDisplayFeature::InitWindows()
{
    std::vector<Rect> rectangles;
    for (const auto& monitor : orvel::ui::GetMonitors())
        rectangles.push_back(monitor.bounds);
    if (rectangles.empty()) {
        orvel::log::Write(3, "CDisplayFeature::InitWindows - Error enumerating monitors");
        return false;
    }
    // A framed window takes the first monitor less a tenth on each side: 1920x1080 at the origin
    // gives margins of 192 and 108, so a 1536x864 window at (192, 108). The other monitors are
    // dropped.
    if (!m_bExclusive) {
        Rect first = rectangles.front();
        const int dx = first.Width() * 10 / 100;
        const int dy = first.Height() * 10 / 100;
        first.left += dx;
        first.right -= dx;
        first.top += dy;
        first.bottom -= dy;
        rectangles.assign(1, first);
    }
    for (unsigned i = 0; i < rectangles.size(); ++i)
        AdjustWindow(i, rectangles[i]);

    // The windows refer back weakly, since the feature owns them and strong references both ways
    // would keep both alive for good. The feature must itself be held by a shared_ptr for this to
    // yield an owner.
    const std::weak_ptr<CDisplayFeature> self = weak_from_this();
    std::list<std::shared_ptr<CDisplayFeatureWnd>> made;
    bool result = true;
    const auto title = QString::fromStdWString(GetName());
    const bool exclusive = m_bExclusive;
    const auto className = m_strWndClassName;
    // The windows are made on the GUI thread; the worker waits for them
    // holding no lock.
    const bool ran = orvel::ui::RunWindowWorkAndWait([&] {
        for (unsigned i = 0; i < rectangles.size(); ++i) {
            auto window = MakeFeatureWindow();
            window->SetOwner(self);
            window->SetMonitorIndex(i);
            const Rect& r = rectangles[i];
            if (r.IsEmpty()) {
                // Nothing on the desktop can show an empty window.
                result = false;
                made.push_back(window);
                continue;
            }
            Qt::WindowFlags flags = Qt::Window | Qt::WindowStaysOnTopHint;
            if (exclusive)
                flags |= Qt::FramelessWindowHint;
            window->setWindowFlags(flags);
            window->setWindowTitle(title);
            window->setGeometry(r.left, r.top, r.Width(), r.Height());
            window->show();
            orvel::ui::AddTopLevelWindow(window.get(), window->GetWindowId(), className);
            made.push_back(window);
        }
    });
    {
        std::lock_guard lock(m_windowsMutex);
        m_windows = std::move(made);
    }
    // Set after the list is stored, so an InvalidateAll that sees running also finds the windows.
    // It is set after a failure too; PreMessageLoop then puts the state back to stopped.
    SetState(orvel::eRunning);
    return ran && result;
}

void CDisplayFeature::DestroyWindows()
{
    std::list<std::shared_ptr<CDisplayFeatureWnd>> windows;
    {
        std::lock_guard lock(m_windowsMutex);
        // Taking the whole list under the lock makes a second call find it empty and return, so
        // the same windows are not handed over twice.
        windows.swap(m_windows);
    }
    if (windows.empty())
        return;
    // Handed over without waiting: the GUI thread may itself be waiting in
    // End for this thread. Without a GUI loop the windows still go through
    // their deleter.
    orvel::ui::RequestWindowWork([windows = std::move(windows)]() mutable {
        for (const auto& window : windows) {
            // Hidden at once, because the deleter only schedules the deletion and a copy from
            // GetWindows may keep the window alive longer.
            if (window)
                window->hide();
        }
        windows.clear();
    });
}
