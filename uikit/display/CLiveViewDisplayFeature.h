// The live view: one framed window per student, each showing the latest
// picture its student sent. The feature's thread receives the frame records
// and hands each to the window of its student; the windows live on the GUI
// thread, which fits, replaces, times out and paints what they show.
#pragma once

#include <chrono>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/base/OrvelExport.h"
#include "platform/log/LineLimiter.h"
#include "platform/ui/UiTypes.h"
#include "uikit/display/CDisplayFeature.h"
#include "uikit/display/LiveViewRecord.h"

class CLiveViewDisplayFeatureWnd;

class ORVEL_EXPORT CLiveViewDisplayFeature : public CDisplayFeature {
public:
    static constexpr const wchar_t* kWndClassName = L"[Orvel] LIVE VIEW FEATURE";
    // CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS
    static constexpr unsigned kClassStyle = 11;
    // How long a window keeps a picture without a newer one.
    static constexpr int kFrameTimeoutMs = 3300;
    // What a picture is fitted to when no screen is known: a common screen,
    // so that a frame is still decoded no larger than one.
    static constexpr orvel::ui::Size kUnknownScreenSides{1920, 1080};
    // A student's refused frames are logged in one line at most this often,
    // the next line counting those refused since.
    static constexpr std::chrono::minutes kRefusalLogInterval{1};
    using Clock = std::chrono::steady_clock;

    explicit CLiveViewDisplayFeature(unsigned iconId);
    ~CLiveViewDisplayFeature() override;

    // A window for the student; TRUE without a second window (and with the
    // title unchanged) when the student has one. Made on the GUI thread; from
    // another thread the caller waits for it and must hold no lock the GUI
    // thread takes.
    bool CreateFeatureWindow(const std::wstring& studentId, const std::wstring& title);
    // The student's window while it is open; empty otherwise. Any thread.
    std::shared_ptr<CLiveViewDisplayFeatureWnd> FindFeatureWindow(const std::wstring& studentId);
    // Restores the minimised windows; the others are left as they are.
    void RestoreAllFeatureWindows();
    // Closes the student's window as a user's close would. Any thread; an
    // unknown id does nothing.
    void CloseFeatureWindow(const std::wstring& studentId);
    unsigned GetFeatureWindowsCount();

    // Tests shorten the frame time-out; windows made afterwards use it.
    void SetFrameTimeoutForTests(int milliseconds) { m_nFrameTimeoutMs = milliseconds; }
    // Tests tell the time the refusal lines are spaced by; null: the steady clock.
    void SetClockForTests(std::function<Clock::time_point()> clock)
    {
        std::lock_guard lock(m_cs);
        m_clock = std::move(clock);
    }
    // Decoded pictures waiting for their windows (one per student at most).
    std::size_t GetWaitingPicturesCount() const { return m_spPictureSlots->Waiting(); }
    // The clock by which replaced pictures are reported once a minute.
    void SetStageClock(orvel::StageClock clock) { m_spPictureSlots->SetClock(std::move(clock)); }

protected:
    bool PreMessageLoop() override;
    bool PostMessageLoop() override;
    bool ProcessThreadMsg(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool OnBeforeStart() override;
    bool OnAfterEnd() override;
    void OnSwitchDesktop() override;
    std::wstring GetName() const override;
    void AdjustWindow(unsigned monitorIndex, orvel::ui::Rect& rect) const override;
    bool Draw(QPainter& target, const orvel::ui::Rect& client, unsigned monitorIndex) override;
    bool InitWindows() override;

private:
    friend class CLiveViewDisplayFeatureWnd;

    bool CreateFeatureWindowOnGuiThread(const std::wstring& studentId, const std::wstring& title);
    // On the GUI thread, from the window's own close handling.
    void EraseFeatureWindow(const std::wstring& studentId);
    void OnLiveViewFrameReceived(UINT message, WPARAM wParam, LPARAM lParam);
    // The level-2 line of a refused frame, once per kRefusalLogInterval for
    // the computer the frame came from (one computer can be many students).
    void LogRefusal(const std::wstring& studentId, std::uint32_t computer, const std::wstring& name,
                    const std::string& refusal);

    // A computer's refused frames since its last line.
    struct Refusals {
        Clock::time_point lastLine;
        unsigned long long unlogged = 0;
    };

    std::map<std::wstring, std::shared_ptr<CLiveViewDisplayFeatureWnd>> m_mapWindows;
    // Guards the map. Held only for look-ups and changes, never while
    // waiting for another thread.
    std::recursive_mutex m_cs;
    int m_nFrameTimeoutMs = kFrameTimeoutMs;
    // Under m_cs: the computers of the students whose window is open and had
    // a frame refused, and each such student's computer.
    std::map<std::uint32_t, Refusals> m_refusals;
    std::map<std::wstring, std::uint32_t> m_refusalComputers;
    // The damaged frames' line, once a minute per student.
    orvel::log::LineLimiter m_damageLines;
    std::function<Clock::time_point()> m_clock;
    // Each window is sent one decoded picture at a time, the newest: a
    // window that falls behind never has a backlog of pictures queued.
    std::shared_ptr<orvel::display::DecodedFrameSlots> m_spPictureSlots;
};
