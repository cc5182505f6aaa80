// The base of the display features: an object with a worker thread of its
// own that shows one window per monitor (exclusive features) or one framed
// window over the middle of the first monitor, draws every window through one
// Draw operation, keeps the run state its owner sets and reads, and reports
// desktop switches. The worker keeps the state, its queue and its reactions;
// the windows are made, painted and destroyed on the GUI thread, which the
// worker asks for that work.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include <QtCore/QRectF>

#include "common/ThreadBase.h"
#include "platform/base/OrvelExport.h"
#include "platform/ui/Rect.h"

class QPainter;
class CDisplayFeatureWnd;

namespace orvel {

enum RunningState : std::int32_t {
    eRunning = 0,
    eStartRequested = 1,
    eStopped = 2,
    eStopRequested = 3,
};

}  // namespace orvel

class ORVEL_EXPORT CDisplayFeature : public CThreadBase, public std::enable_shared_from_this<CDisplayFeature> {
public:
    ~CDisplayFeature() override;

    // 2 becomes 1; returns the state found (0 stays 0).
    virtual orvel::RunningState StartDisplayFeature();
    // 0 becomes 3; returns the state found (2 stays 2).
    virtual orvel::RunningState StopDisplayFeature();

    void SetState(orvel::RunningState state);
    orvel::RunningState GetState() const;
    bool IsExclusive() const { return m_bExclusive; }
    std::wstring GetWndClassName() const { return m_strWndClassName; }

    // The largest rectangle of the source's aspect ratio centred in the destination.
    static orvel::ui::Rect FitRectangles(const orvel::ui::Rect& destination,
                                                      const orvel::ui::Rect& source);
    // A rectangle of the size's aspect ratio that covers `rect` and shares its
    // right and bottom edges.
    static QRectF CalcRightBottomCropRect(const orvel::ui::Rect& rect, const orvel::ui::Size& size);

    // The per-monitor windows made so far, in monitor order (for the owner's checks).
    std::list<std::shared_ptr<CDisplayFeatureWnd>> GetWindows() const;
    // False once the desktop-switch hook has been removed (or before it was set).
    bool IsHookInstalled() const { return m_bHook.load(); }

protected:
    CDisplayFeature(bool exclusive, const wchar_t* className, unsigned classStyle, unsigned iconId);

    bool PreMessageLoop() override;
    bool PostMessageLoop() override;
    std::shared_ptr<CThreadBase> GetThisShared() override;
    bool ProcessThreadMsg(UINT message, WPARAM wParam, LPARAM lParam) override;

    virtual bool OnBeforeStart();
    virtual bool OnAfterEnd();
    virtual void OnSwitchDesktop();
    virtual std::wstring GetName() const = 0;
    virtual void AdjustWindow(unsigned monitorIndex, orvel::ui::Rect& rect) const = 0;
    // Paints one window on the GUI thread, after the background.
    virtual bool Draw(QPainter& target, const orvel::ui::Rect& client, unsigned monitorIndex) = 0;
    virtual void InvalidateAll();
    virtual bool InitWindows();

    static bool RegisterWindowClass(const std::wstring& name, unsigned style, unsigned iconId);

    // Sets or clears the desktop-switch hook. Input desktops have no
    // counterpart on an X session: the hook watches nothing, and the switch
    // reaches OnSwitchDesktop only as the thread message.
    void InstallHook() { m_bHook.store(true); }
    void RemoveHook() { m_bHook.store(false); }

private:
    friend class CDisplayFeatureWnd;

    // Nothing to switch to on an X session.
    void SwitchToActiveDesktop() {}
    void CloseDesktopHandles() {}
    void OnMsgDesktopSwitch(UINT message, WPARAM wParam, LPARAM lParam);
    // Destroys the listed windows on the GUI thread and forgets them.
    void DestroyWindows();

    bool m_bExclusive;
    mutable std::mutex m_windowsMutex;  // guards the list; never held while waiting for the GUI thread
    std::list<std::shared_ptr<CDisplayFeatureWnd>> m_windows;
    std::atomic<std::int32_t> m_nState{orvel::eStopped};
    std::atomic<bool> m_bHook{false};
    std::wstring m_strWndClassName;
    unsigned m_nClassStyle;
    unsigned m_nIconId;
};
