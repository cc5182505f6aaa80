// The one top-level window of the teacher application: the ribbon with its
// system button that opens the backstage classroom page, the client area
// with the computers pane and the student thumbnails, and the status bar
// with the status text and the zoom slider. It owns the modeless push-a-link
// and class-code dialogs and the computer discovery worker, and gives the
// classroom manager a poster onto its window, through which every record of
// the bridge arrives as an owned payload. Made with new: closing the window
// frees it (its destructor ends the discovery worker's thread).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <QtCore/QSize>

#include "platform/log/LineLimiter.h"
#include "platform/ui/Accelerators.h"
#include "platform/ui/Commands.h"
#include "platform/ui/Document.h"
#include "platform/ui/Window.h"
#include "teacher/bridge/CMainWindowPoster.h"
#include "teacher/bridge/TeacherDiscoveryService.h"
#include "teacher/bridge/ThumbnailInfo.h"
#include "teacher/ui/CClassroomManagerDlg.h"
#include "teacher/ui/COrvelTeacherDoc.h"
#include "teacher/ui/CPushALinkDlg.h"
#include "teacher/ui/CShowClassCodeDlg.h"
#include "teacher/ui/CTeacherImageManager.h"
#include "teacher/ui/CTeacherSplitterWnd.h"
#include "teacher/ui/CTeacherStatusBar.h"
#include "teacher/ui/CTeacherTheme.h"
#include "teacher/ui/IChalkpaneEvents.h"

class CTeacherRibbon;
class COrvelBackstageView;
class CComputersFormView;
class CStudentThumbnailsView;

class CMainFrame : public orvel::ui::Window,
                   public orvel::ui::IDocumentFrame,
                   public orvel::ui::ICommandTarget,
                   public IChalkpaneEvents {
public:
    static constexpr const char* kWindowClass = "[Orvel] TEACHER MAIN WINDOW";
    // WM_APP+5: the layout finished after the window was made, posted to itself.
    static constexpr unsigned WM_DEFERRED_LAYOUT = orvel::ui::kWmApp + 5;
    // The computers pane's width as the client is made, before it is hidden.
    static constexpr int kComputersPaneWidth = 308;
    // Status bar: the text pane's id and the zoom slider's.
    static constexpr unsigned ID_INDICATOR_STATUS = 152;
    static constexpr unsigned ID_ZOOM_SLIDER = 666;
    static constexpr int kZoomSliderPane = 2;
    // Texts of the status bar.
    static constexpr unsigned IDS_STATUS_READY = 152;
    static constexpr unsigned IDS_STATUS_CONNECTED = 129;
    static constexpr unsigned IDS_STATUS_SELECTED = 149;
    static constexpr unsigned IDS_STATUS_STUDENT = 150;
    static constexpr unsigned IDS_STATUS_STUDENTS = 151;
    static constexpr unsigned IDS_ZOOM_TOOLTIP = 154;
    static constexpr unsigned IDS_ZOOM_CAPTION = 159;
    // The tooltips' wait before showing, in milliseconds.
    static constexpr int kTooltipInitialDelay = 900;
    // How long the destructor waits for the discovery worker's thread.
    static constexpr unsigned kDiscoveryEndWait = 5000;

    CMainFrame();
    ~CMainFrame() override;

    // Makes the window in its order: size and place, ribbon, backstage with
    // the classroom page, status bar, dialogs, tooltips, theme, DPI
    // resources, the discovery worker's thread, the poster to the bridge,
    // then the client area. False when the ribbon, the backstage or the
    // status bar cannot be made; the window is then not usable.
    bool LoadFrame(COrvelTeacherDoc* document);

    // The place and size the window starts with, before it is centred.
    static QRect InitialGeometry();
    // The smallest size the user can give the window.
    QSize GetMinTrackSize() const;

    // The status text from the started classroom's connected and selected students.
    void UpdateStatusBarText();
    // An information box with text `messageId` (its %1 replaced by `insert`
    // when there is one), then the backstage opened.
    void ShowClassroomManager(unsigned messageId, const std::wstring& insert = {});

    // Font, icons, tooltips and frame icon for the window's DPI.
    void UpdateDpiAwareResources();
    void SetDpiAwareFonts();
    void SetDpiAwareFrameIcon();
    void SetDpiAwareToolTip();

    // The id of the classroom open in the document; empty when none is.
    std::wstring GetOpenClassroomId() const;
    // Starts the open classroom's class when it is stopped, stops it when it runs.
    void ToggleClassroom();
    // Starts the open classroom's class (message 141 and the classroom page
    // without one); stops the running class, silently when a restart is pending.
    void StartClassroom();
    void StopClassroom();
    // Starts the demo in `mode` (0 full screen, 1 windowed) unless it runs in
    // that mode already, which stops it.
    void StartStopDemo(int mode);
    // IChalkpaneEvents: 3 turns attention on or off as its ribbon button does.
    void OnChalkpaneCommand(unsigned command) override;
    // The zoom slider's scroll notification: its scroll code and, for the
    // thumb, where it was let go.
    void OnZoomSliderChanged(int code, int position);
    // Disables a ribbon control until the next idle pass decides it again.
    void EnableRibbonControl(unsigned groupId, unsigned controlId);
    // The framework's help command (the help key) and the keys of the frame.
    static constexpr unsigned ID_HELP = 57670;
    static constexpr const char* kHelpKey = "F1";
    static constexpr const char* kComputersPaneKey = "Ctrl+Shift+C";
    // Whether the computers pane is shown.
    bool IsComputersPaneVisible() const { return m_wndSplitter.IsLeftPaneVisible(); }
    // The broker's close request as this window receives it (0: none).
    void SetCloseMessage(unsigned message) { m_nCloseMessage = message; }
    // The program is asked from outside to end (the broker, a signal): the
    // window closes as when the user closes it, after a dialog or message
    // box over it. Nothing once the window has closed.
    void CloseOnRequest();

    // The caption of a ribbon control, and its tooltip and description.
    void SetRibbonControlCaption(unsigned groupId, unsigned controlId, const std::wstring& caption,
                                 const std::wstring& tooltip);

    // IDocumentFrame: the document's title in the caption; a start-up message
    // the document left pending is shown once, and the backstage opened.
    void OnUpdateFrameTitle(bool addToTitle) override;

    // ICommandTarget: the frame's commands (the ribbon's, the help menu's, the
    // computers pane's key) and whether each is enabled and checked now.
    bool OnCommand(unsigned id) override;
    bool OnUpdateCommand(unsigned id, orvel::ui::CommandState& state) override;

    std::intptr_t OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
    void OnPostedMessage(unsigned message, std::uintptr_t wParam,
                         std::unique_ptr<orvel::ui::IPayload> payload) override;

    // What the application, the tests and the other parts of the frame reach.
    CTeacherRibbon* GetRibbonBar() const { return m_pRibbonBar; }
    COrvelBackstageView* GetBackstageView() const { return m_pBackstageView; }
    CClassroomManagerDlg& ClassroomManager() { return m_dlgClassroomManager; }
    CTeacherStatusBar& StatusBar() { return m_wndStatusBar; }
    CTeacherSplitterWnd& Splitter() { return m_wndSplitter; }
    CComputersFormView* ComputersView() const { return m_pComputersView; }
    CStudentThumbnailsView* ThumbnailsView() const { return m_pThumbnailsView; }
    CShowClassCodeDlg& ShowClassCodeDlg() { return m_dlgShowClassCode; }
    CPushALinkDlg& PushALinkDlg() { return m_dlgPushALink; }
    orvel::ui::CommandRouter& Router() { return m_router; }
    orvel::ui::FrameAccelerators* Accelerators() { return m_spAccelerators.get(); }
    const std::shared_ptr<CTeacherDiscoveryService>& DiscoveryService() const { return m_spDiscoveryService; }
    const std::shared_ptr<CMainWindowPoster>& Poster() const { return m_spPoster; }
    CTeacherImageManager* ImageManager() const { return m_spImageManager.get(); }
    COrvelTeacherDoc* GetActiveDocument() const { return m_pDocument; }
    orvel::ui::View* GetActiveView() const;
    int GetFrameIconSize() const { return m_nFrameIconSize; }
    float GetDpi() const { return m_fDpi; }
    bool HasConnectedStudents() const { return m_bHasConnectedStudents != 0; }
    bool HasSelectedStudents() const { return m_bHasSelectedStudents != 0; }
    bool IsBackstageOpen() const;

protected:
    // The steps of LoadFrame, each false on failure (made virtual so that a
    // test can have one fail).
    virtual bool CreateRibbonBar();
    virtual bool CreateBackstage();
    virtual bool CreateStatusBar();
    virtual bool OnCreateClient();

    // The window's own ending: the dialogs' windows go with it.
    virtual void OnDestroy();
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool OnCreate();
    void AddZoomSlider();
    void SetTooltipContext();
    void SetOfficeStyle();
    void OnDeferredLayout();
    void ApplyMinTrackSize();
    void FitToWorkArea();
    int S(int value) const;

    // The ribbon's commands and the zoom slider (CMainFrameCommands.cpp).
    bool OnRibbonCommand(unsigned id);
    bool OnUpdateRibbonCommand(unsigned id, orvel::ui::CommandState& state);
    void OnPresentationDemo();
    void OnPresentationView();
    void OnControlAttention();
    void OnControlLockWeb();
    void OnControlPushALink();
    void OnStopAll();
    void OnDismissStudents();
    void OnShowClassCode();
    void OnHelpAbout();

    CClassroomManagerDlg m_dlgClassroomManager;
    QSize m_szMinTrackSize;
    CTeacherSplitterWnd m_wndSplitter;
    CTeacherStatusBar m_wndStatusBar;
    std::shared_ptr<CTeacherDiscoveryService> m_spDiscoveryService;
    CShowClassCodeDlg m_dlgShowClassCode;
    CPushALinkDlg m_dlgPushALink;
    int m_bHasConnectedStudents = 0;
    int m_bHasSelectedStudents = 0;
    int m_bRestartPending = 0;
    std::uint32_t m_dwClassStartTick = 0;
    int m_nJoinedStudents = 0;
    // The join lines, once a minute per computer: a computer may join and
    // leave again and again, each time on a new session.
    orvel::log::LineLimiter m_joinLines;

    float m_fDpi;
    COrvelTeacherDoc* m_pDocument = nullptr;
    CComputersFormView* m_pComputersView = nullptr;         // a child of the splitter
    CStudentThumbnailsView* m_pThumbnailsView = nullptr;    // a child of the splitter
    std::unique_ptr<CTeacherImageManager> m_spImageManager;
    CTeacherTheme m_theme;
    CTeacherRibbon* m_pRibbonBar = nullptr;          // a child of the frame
    COrvelBackstageView* m_pBackstageView = nullptr;  // a child of the frame
    bool m_bPageCreated = false;
    // From the first show until the desktop has told the frame's size (or a
    // moment has passed): the window is kept inside its work area.
    enum class Fit { NotShown, Pending, Done } m_fit = Fit::NotShown;
    bool m_bFitting = false;
    bool m_bDestroyed = false;
    int m_nFrameIconSize = 0;
    // The active view's part of the command chain.
    class ActiveViewTarget : public orvel::ui::ICommandTarget {
    public:
        explicit ActiveViewTarget(const CMainFrame& frame) : m_frame(frame) {}
        bool OnCommand(unsigned id) override;
        bool OnUpdateCommand(unsigned id, orvel::ui::CommandState& state) override;

    private:
        const CMainFrame& m_frame;
    };
    ActiveViewTarget m_activeViewTarget{*this};
    orvel::ui::CommandRouter m_router;
    std::unique_ptr<orvel::ui::OtherViewsCommandTarget> m_spOtherViews;
    std::unique_ptr<orvel::ui::FrameAccelerators> m_spAccelerators;
    std::shared_ptr<CMainWindowPoster> m_spPoster;
    unsigned m_nCloseMessage = 0;

    void OnComputersPane();
    void OnUpdateComputersPane(orvel::ui::CommandState& state) const;

    // What happens outside the user interface, as messages to this window
    // (CMainFrameMessages.cpp). The first two are true when they handled the
    // message; each record is freed by its handler, on every road.
    bool OnFrameMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, std::intptr_t& result);
    bool OnBridgeMessage(unsigned message, std::uintptr_t wParam, std::unique_ptr<orvel::ui::IPayload>& payload);
    std::intptr_t OnClassroomTileClicked(std::uintptr_t wParam, std::intptr_t lParam);
    void OnClassroomStateChanged(std::uintptr_t state);
    void OnComputerDiscovered(std::unique_ptr<CComputerInfo> computer);
    void OnThumbnailReceived(std::unique_ptr<ThumbnailInfo> thumbnail);
    void OnLiveViewClosed();
    // A join, leave or new name of a student, as the record or the message says.
    void OnStudentChanged(unsigned message, std::unique_ptr<StudentInfo> student);
    void OnStudentJoined(std::unique_ptr<StudentInfo> student);
    void OnStudentDisconnected(std::unique_ptr<StudentInfo> student);
    void OnNicknameUpdated(std::unique_ptr<StudentInfo> student);
};
