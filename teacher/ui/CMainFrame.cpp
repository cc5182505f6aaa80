/*
 * Builds the main window around a document and connects ribbon, backstage, status bar, splitter
 * panes, dialogs and the discovery service. LoadFrame runs OnCreate for the frame's own parts,
 * then OnCreateClient for the two views, and a posted message finishes the layout later. Commands
 * go through m_router to the active view, the document and the frame; posted messages arrive in
 * OnPostedMessage. The document's m_nClassroomState decides whether a class is started or stopped.
 * An accepted close sets m_bDestroyed, which the closing and sizing code tests afterwards.
 */
#include "teacher/ui/CMainFrame.h"

#include <QtGui/QCloseEvent>
#include <QtGui/QIcon>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include "platform/log/OrvelLogger.h"
#include "platform/ui/AppBase.h"
#include "platform/ui/Dpi.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/ImageDecode.h"
#include "platform/ui/MainWindow.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/QtText.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Screens.h"
#include "system/settings/TeacherRegSettings.h"
#include "teacher/bridge/TeacherSettings.h"
#include "teacher/ui/CComputersFormView.h"
#include "teacher/ui/COrvelBackstageView.h"
#include "teacher/ui/CStudentThumbnailsView.h"
#include "teacher/ui/CTeacherRibbon.h"
#include "teacher/ui/TeacherApp.h"
#include "teacher/ui/TeacherRibbonIds.h"
#include "teacher/ui/TeacherUiResources.h"
#include "teacher/ui/UiText.h"

using namespace orvel::teacher::ribbon;

namespace {

// The pixel sizes below are unscaled and pass through Scale before use, except kFramePosition,
// which InitialGeometry takes as it stands.
constexpr int kFrameWidth = 1200;
constexpr int kFrameHeight = 800;
constexpr int kFramePosition = 104;
// How long after the first show the window manager may take to frame the window.
constexpr int kFitWindowWait = 2000;
constexpr int kMinTrackWidth = 667;
constexpr int kMinTrackHeight = 455;
constexpr int kZoomSliderWidth = 130;
constexpr int kTooltipMaxWidth = 180;
constexpr int kTooltipFontHeight = 12;
constexpr int kCommandBarsFontHeight = 15;
constexpr unsigned IDR_MAINFRAME_ICON = 110;

void LogError(const char* text)
{
    orvel::log::Write(orvel::log::Error, text);
}

}  // namespace

// m_theme is built from the raw pointer of m_spImageManager, so the manager must be declared
// before it in the class: members are initialised in the order of declaration, not of this list.
CMainFrame::CMainFrame()
    : m_dlgShowClassCode(this),
      m_dlgPushALink(this),
      m_fDpi(orvel::ui::GetPrimaryMonitorDpi()),
      m_spImageManager(std::make_unique<CTeacherImageManager>()),
      m_theme(m_spImageManager.get())
{
    orvel::teacher::EnsureTeacherUiResources();
    // A fallback until CreateBackstage replaces it with the minimum of the classroom page.
    m_szMinTrackSize = QSize(S(kMinTrackWidth), S(kMinTrackHeight));
    orvel::ui::SetWindowClass(this, kWindowClass);
    // Qt deletes the frame after an accepted close, so it must be made with new and not be used
    // after that.
    setAttribute(Qt::WA_DeleteOnClose);
}

CMainFrame::~CMainFrame()
{
    // The worker is asked to stop and its thread ended with a bounded wait;
    // no lock of ours is held meanwhile.
    if (m_spDiscoveryService) {
        // Stop and End have a try block each, so a Stop that throws does not keep End from running
        // or the service from being released.
        try {
            m_spDiscoveryService->Stop();
        }
        ORVEL_CATCH_ALL()
        try {
            m_spDiscoveryService->End(kDiscoveryEndWait);
        }
        ORVEL_CATCH_ALL()
        m_spDiscoveryService.reset();
    }
    // Cleared only while it still names this frame, so another window registered since then stays
    // registered.
    if (orvel::ui::GetMainWindow() == this)
        orvel::ui::SetMainWindow(nullptr);
    // The document outlives its window (and a window whose making failed):
    // nothing may reach this frame through it any more.
    if (m_pDocument && m_pDocument->GetFrame() == this)
        m_pDocument->SetFrame(nullptr);
}

int CMainFrame::S(int value) const
{
    return orvel::ui::Scale(value, m_fDpi);
}

QRect CMainFrame::InitialGeometry()
{
    const float dpi = orvel::ui::GetPrimaryMonitorDpi();
    const int cx = orvel::ui::Scale(kFrameWidth, dpi);
    const int cy = orvel::ui::Scale(kFrameHeight, dpi);
    const auto work = orvel::ui::GetPrimaryWorkArea();
    // One dimension that does not fit is enough to take the whole work area. Unscaled, 1366 x 728
    // is too low for 1200 x 800, so the frame gets 1366 x 728 at 0, 0; with 1920 x 1040 it gets
    // 1200 x 800. OnCreateClient centres the result afterwards.
    if (work.Width() < cx || work.Height() < cy)
        return QRect(0, 0, work.Width(), work.Height());
    return QRect(kFramePosition, kFramePosition, cx, cy);
}

bool CMainFrame::LoadFrame(COrvelTeacherDoc* document)
{
    try {
        // Set first, because OnCreate reads the document when it builds the command chain.
        m_pDocument = document;
        orvel::ui::SetMainWindow(this);
        setGeometry(InitialGeometry());
        if (!OnCreate())
            return false;
        // The document learns of the frame only after OnCreate has succeeded, so it is never given
        // one without a ribbon or status bar.
        if (m_pDocument)
            m_pDocument->SetFrame(this);
        return OnCreateClient();
    }
    ORVEL_CATCH_ALL(false)
}

bool CMainFrame::OnCreate()
{
    // Must exist before the Create calls below, which fetch it through layout() and add their bars
    // to it.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The order matters: the backstage needs the ribbon's system button, and the status bar has to
    // come after the ribbon in the layout. The first failure skips the rest.
    if (!CreateRibbonBar() || !CreateBackstage() || !CreateStatusBar())
        return false;

    // The modeless dialogs, made hidden; their results are not checked.
    m_dlgPushALink.CreateModeless();
    m_dlgShowClassCode.CreateModeless();

    SetTooltipContext();
    SetOfficeStyle();
    UpdateDpiAwareResources();

    // Commands: the active view, its document and the frame, then the views
    // that are not active.
    std::vector<orvel::ui::ICommandTarget*> chain;
    // The views are made later, in OnCreateClient, so this entry asks for the active view at each
    // command instead of holding a pointer to it. The lambda for the other views does the same.
    chain.push_back(&m_activeViewTarget);
    if (m_pDocument) {
        chain.push_back(m_pDocument);
        chain.push_back(this);
        m_spOtherViews = std::make_unique<orvel::ui::OtherViewsCommandTarget>(*m_pDocument,
                                                                              [this] { return GetActiveView(); });
        chain.push_back(m_spOtherViews.get());
    } else {
        chain.push_back(this);
    }
    // The chain holds plain pointers to the frame, its members and the document, none of which it
    // owns; they must stay valid while commands are routed.
    m_router.SetTargets(chain);
    m_pRibbonBar->BindCommands(m_router);
    m_wndStatusBar.SetSliderNotify([this](unsigned paneId, int code, int position) {
        if (paneId == ID_ZOOM_SLIDER)
            OnZoomSliderChanged(code, position);
    });
    // Keys of the frame run nothing while the backstage covers it.
    m_spAccelerators = std::make_unique<orvel::ui::FrameAccelerators>(this, m_router);
    m_spAccelerators->SetGate([this] { return !IsBackstageOpen(); });
    // The help key, and the computers pane, which has no control of its own.
    m_spAccelerators->Add(kHelpKey, ID_HELP);
    m_spAccelerators->Add(kComputersPaneKey, ID_COMPUTERS_PANE);

    // The bridge posts its records onto this window from now on, each as an
    // owned payload of the layer, so it is freed exactly once on every road.
    m_spPoster = std::make_shared<CMainWindowPoster>(GetWindowId());
    const auto manager = orvel::teacher::GetTeacherClassroomManager();
    // The service and the manager share one poster, so the records of both arrive at this window.
    // The destructor answers Begin with Stop and End, while OnComputersPane starts and stops the
    // discovery in between.
    m_spDiscoveryService = std::make_shared<CTeacherDiscoveryService>(manager, m_spPoster);
    m_spDiscoveryService->Begin();
    if (manager)
        manager->SetHwnd(m_spPoster);
    return true;
}

bool CMainFrame::CreateRibbonBar()
{
    // The frame is the Qt parent and deletes the ribbon; m_pRibbonBar only points to it.
    m_pRibbonBar = new CTeacherRibbon(this);
    m_pRibbonBar->setWindowTitle(QStringLiteral("Orvel Teacher Ribbon"));
    static_cast<QVBoxLayout*>(layout())->addWidget(m_pRibbonBar);
    // Given before the layout is built, so the images are at hand when the controls are made.
    m_pRibbonBar->SetImageManager(m_spImageManager.get());
    m_pRibbonBar->CreateRibbonLayout();
    return true;
}

bool CMainFrame::CreateBackstage()
{
    if (!m_pRibbonBar) {
        LogError("CMainFrame::CreateBackstage - invalid m_pRibbonBar");
        return false;
    }
    // Nothing here uses the button further. It is required now because ShowClassroomManager clicks
    // it later.
    auto* systemButton = m_pRibbonBar->GetSystemButton();
    if (!systemButton) {
        LogError("CMainFrame::CreateBackstage - invalid pSystemButton");
        return false;
    }
    auto* view = COrvelBackstageView::CreateBackstageView(this);
    if (!view) {
        LogError("CMainFrame::CreateBackstage - invalid pBackstageView");
        return false;
    }
    m_pBackstageView = view;
    // The page is a member and outlives a single view, so its window is created once, even if this
    // method runs again.
    if (!m_bPageCreated) {
        if (!m_dlgClassroomManager.Create(view))
            return false;
        m_bPageCreated = true;
    }
    // The page sends its notices to this window.
    m_dlgClassroomManager.m_hNotifyWnd = GetWindowId();
    view->SetPage(&m_dlgClassroomManager);
    // SetPage is checked by reading the page back.
    if (view->GetPage() != &m_dlgClassroomManager) {
        LogError("CMainFrame::CreateBackstage - invalid pBackstageTab");
        return false;
    }
    orvel::ui::SetControlId(&m_dlgClassroomManager, int(ID_BACKSTAGE_PAGE));
    m_szMinTrackSize = m_dlgClassroomManager.GetMinTrackingSize();
    m_pRibbonBar->SetBackstage(view);
    return true;
}

bool CMainFrame::CreateStatusBar()
{
    m_wndStatusBar.setParent(this);
    orvel::ui::SetControlId(&m_wndStatusBar, 59393);
    static_cast<QVBoxLayout*>(layout())->addWidget(&m_wndStatusBar);
    // Pane 0 is the status text, pane 1 the separator.
    m_wndStatusBar.AddTextPane(0, 0);
    // Inserting at 0 moves the pane added just before to 1, which gives the order named above.
    m_wndStatusBar.InsertTextPane(0, ID_INDICATOR_STATUS, -1);
    m_wndStatusBar.SetPaneText(0, orvel::ui::LoadResString(IDS_STATUS_READY));
    AddZoomSlider();

    // Comes after AddZoomSlider, which sets the middle position, so that the saved one wins. The
    // settings object is only tested for presence; the value is read through CTeacherRegSettings.
    // Without it the slider stays in the middle.
    if (const auto settings = orvel::teacher::GetTeacherSettings())
        m_wndStatusBar.SetSliderPos(kZoomSliderPane, int(CTeacherRegSettings(false).GetZoomSliderPosition()));
    else
        LogError("CMainFrame::CreateStatusBar - invalid teacher settings object");
    m_wndStatusBar.show();
    return true;
}

void CMainFrame::AddZoomSlider()
{
    const int index = m_wndStatusBar.AddSliderPane(ID_ZOOM_SLIDER, S(kZoomSliderWidth));
    if (index < 0) {
        LogError("CMainFrame::AddZoomSlider - invalid pZoomPane");
        return;
    }
    // Three positions, 0 to 2, starting in the middle.
    m_wndStatusBar.SetSliderRange(index, 0, 2);
    m_wndStatusBar.SetSliderPos(index, 1);
    m_wndStatusBar.SetPaneCaption(index, orvel::ui::LoadResString(IDS_ZOOM_CAPTION));
    m_wndStatusBar.SetPaneTooltip(index, orvel::ui::LoadResString(IDS_ZOOM_TOOLTIP));
}

void CMainFrame::SetTooltipContext()
{
    if (!m_pRibbonBar) {
        LogError("CMainFrame::SetTooltipContext - invalid pCommandBars");
        return;
    }
    // The options are read, changed and written back, because SetDpiAwareToolTip keeps its width
    // and font height in the same record.
    auto options = m_pRibbonBar->GetTooltipOptions();
    options.initialDelay = kTooltipInitialDelay;
    m_pRibbonBar->SetTooltipOptions(options);
}

void CMainFrame::SetOfficeStyle()
{
    if (!m_pRibbonBar) {
        LogError("CMainFrame::SetCommandBarsTheme - invalid m_pRibbonBar");
        return;
    }
    m_theme.Apply(*m_pRibbonBar);
}

void CMainFrame::UpdateDpiAwareResources()
{
    if (!m_pRibbonBar) {
        LogError("CMainFrame::UpdateDpiAwareResources - invalid m_pRibbonBar");
        return;
    }
    m_pRibbonBar->UpdateDpiAwareResources();
    SetDpiAwareFrameIcon();
    SetDpiAwareToolTip();
    SetDpiAwareFonts();
}

void CMainFrame::SetDpiAwareFrameIcon()
{
    // Picks one of three sizes by upper bounds: 96 gives 16, 120 and 144 give 24, and 192 gives
    // 32.
    const int side = m_fDpi <= 96.0f ? 16 : m_fDpi <= 144.0f ? 24 : 32;
    std::vector<std::uint8_t> bytes;
    QImage image;
    // FindResource reports success as 0. If the icon is missing or cannot be decoded, the window
    // keeps the icon and the recorded size it had.
    if (orvel::ui::FindResource(orvel::ui::ExecutableModule(), L"ICON", std::to_wstring(IDR_MAINFRAME_ICON), bytes) !=
            0 ||
        !orvel::ui::DecodeImage(bytes.data(), bytes.size(), image)) {
        LogError("CMainFrame::SetDpiAwareFrameIcon - invalid pFramePaintManager");
        return;
    }
    m_nFrameIconSize = side;
    setWindowIcon(QIcon(QPixmap::fromImage(
        image.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation))));
}

void CMainFrame::SetDpiAwareToolTip()
{
    if (!m_pRibbonBar) {
        LogError("CMainFrame::SetDpiAwareToolTip - invalid pToolTipContext");
        return;
    }
    auto options = m_pRibbonBar->GetTooltipOptions();
    options.maxWidth = S(kTooltipMaxWidth);
    options.fontHeight = S(kTooltipFontHeight);
    m_pRibbonBar->SetTooltipOptions(options);
}

void CMainFrame::SetDpiAwareFonts()
{
    // Set on the frame because Qt passes a widget's font on to children that have none of their
    // own.
    setFont(orvel::ui::MakeFont(L"MS Shell Dlg 2", S(kCommandBarsFontHeight)));
}

bool CMainFrame::OnCreateClient()
{
    // The splitter with the computers pane on the left and the thumbnails on
    // the right; the results of its calls are not checked.
    m_wndSplitter.setParent(this);
    orvel::ui::SetControlId(&m_wndSplitter, orvel::ui::Splitter::kFirstPaneId);
    // Index 1 puts the splitter between the ribbon and the status bar, and the stretch of 1 gives
    // it the height they leave over.
    static_cast<QVBoxLayout*>(layout())->insertWidget(1, &m_wndSplitter, 1);
    // The splitter must be the direct parent: the computers view casts its parent to reach it when
    // its tiles change.
    m_pComputersView = new CComputersFormView(&m_wndSplitter);
    m_pThumbnailsView = new CStudentThumbnailsView(&m_wndSplitter);
    m_pThumbnailsView->OnCreate();
    m_wndSplitter.SetPanes(m_pComputersView, m_pThumbnailsView, kComputersPaneWidth);
    m_wndSplitter.show();
    if (m_pDocument) {
        m_pDocument->AddView(m_pComputersView);
        m_pDocument->AddView(m_pThumbnailsView);
    }
    // Posted and not called, so that it runs from the event loop after the creation has finished.
    orvel::ui::Post(GetWindowId(), WM_DEFERRED_LAYOUT, 0);
    // Centred on the primary monitor's work area.
    const auto work = orvel::ui::GetPrimaryWorkArea();
    // Half of the spare room goes on each side: a 1200 x 800 frame in a work area of 1920 x 1040
    // moves 360 in and 120 down.
    move(work.left + (work.Width() - width()) / 2, work.top + (work.Height() - height()) / 2);
    ApplyMinTrackSize();
    // Every later change of the monitor's DPI reaches the windows too.
    orvel::ui::WatchWindowDpi(this);
    return true;
}

QSize CMainFrame::GetMinTrackSize() const
{
    // The page is asked anew each time, as its minimum may change, but not once the frame is
    // closing. A size with a zero or negative side counts as no answer and leaves the stored
    // minimum.
    if (m_bPageCreated && !m_bDestroyed) {
        const QSize page = m_dlgClassroomManager.GetMinTrackingSize();
        if (!page.isEmpty())
            return page;
    }
    return m_szMinTrackSize;
}

// Never more than the work area holds: a minimum beyond it would push the
// status bar and the page's buttons off the monitor.
void CMainFrame::ApplyMinTrackSize()
{
    const QSize wanted = GetMinTrackSize();
    const auto room = orvel::ui::ClientRoomIn(this, orvel::ui::WorkAreaOf(this));
    // Each side is limited on its own: 667 x 455 wanted with room for 600 x 700 becomes 600 x 455.
    setMinimumSize(std::min(wanted.width(), room.cx), std::min(wanted.height(), room.cy));
}

// The size rules hold within the work area, title bar and borders included.
// A window manager frames the window only after it is shown: the fit is made
// again as the frame's size becomes known.
void CMainFrame::FitToWorkArea()
{
    // The fit applies only between the first show and the moment the frame's size is known, so
    // later moves by the user are left alone. m_bFitting stops the recursion: fitting moves or
    // resizes the window, and both events call this method again.
    if (m_fit != Fit::Pending || m_bFitting)
        return;
    m_bFitting = true;
    ApplyMinTrackSize();
    orvel::ui::FitWindowInto(this, orvel::ui::WorkAreaOf(this));
    // Until the window is framed, both sizes are equal. A difference means the title bar and
    // borders are known and the fit just made has counted them.
    if (frameGeometry().size() != size())
        m_fit = Fit::Done;
    m_bFitting = false;
}

void CMainFrame::showEvent(QShowEvent* event)
{
    orvel::ui::Window::showEvent(event);
    // Show events also come when a window is restored, and only the first may start the fitting.
    if (m_fit != Fit::NotShown)
        return;
    m_fit = Fit::Pending;
    FitToWorkArea();
    // Ends the waiting for a window that never gets a frame, which would otherwise be fitted again
    // at each move.
    if (m_fit == Fit::Pending)
        QTimer::singleShot(kFitWindowWait, this, [this] { m_fit = Fit::Done; });
}

void CMainFrame::moveEvent(QMoveEvent* event)
{
    orvel::ui::Window::moveEvent(event);
    FitToWorkArea();
}

void CMainFrame::resizeEvent(QResizeEvent* event)
{
    orvel::ui::Window::resizeEvent(event);
    FitToWorkArea();
}

bool CMainFrame::IsBackstageOpen() const
{
    return m_pBackstageView && m_pBackstageView->IsOpen();
}

orvel::ui::View* CMainFrame::GetActiveView() const
{
    // The thumbnails count as the active view whichever pane has the focus. The pointer is null
    // until OnCreateClient, and callers test it.
    return m_pThumbnailsView;
}

bool CMainFrame::ActiveViewTarget::OnCommand(unsigned id)
{
    auto* view = m_frame.GetActiveView();
    // Without a view, or with one that does not know the command, the answer is false and the
    // command remains unhandled here.
    return view && view->OnCommand(id);
}

bool CMainFrame::ActiveViewTarget::OnUpdateCommand(unsigned id, orvel::ui::CommandState& state)
{
    auto* view = m_frame.GetActiveView();
    return view && view->OnUpdateCommand(id, state);
}

void CMainFrame::OnDeferredLayout()
{
    // The client has its size before the pane goes, so that the pane keeps
    // the width it was made with for when it comes back.
    if (layout())
        layout()->activate();
    m_wndSplitter.RecalcLayout();
    m_wndSplitter.HideLeftPane();
    // The monitor that holds the frame tells every window below it its DPI.
    float dpi = orvel::ui::GetWindowMonitorDpi(this);
    // An unknown monitor must not pass on a DPI of zero, from which every window would compute its
    // sizes.
    if (dpi <= 0)
        dpi = orvel::ui::kDefaultDpi;
    // The frame handles the message itself first, as the next call reaches only the windows below
    // it.
    OnMessage(orvel::ui::kWmDpiChanged, orvel::ui::DpiWParam(dpi), 0);
    orvel::ui::SendToDescendants(GetWindowId(), orvel::ui::kWmDpiChanged, orvel::ui::DpiWParam(dpi), 0);
    // Needed even though OnMessage does it too, since that ignores a DPI equal to the present one.
    ApplyMinTrackSize();
}

void CMainFrame::UpdateStatusBarText()
{
    std::wstring text = orvel::ui::LoadResString(IDS_STATUS_READY);
    // Both flags are cleared first, so without a manager, a started class or a connected student
    // they stay 0 and the text stays the ready text.
    m_bHasConnectedStudents = 0;
    m_bHasSelectedStudents = 0;
    if (const auto manager = orvel::teacher::GetTeacherClassroomManager()) {
        int connected = 0, selected = 0;
        if (manager->GetStartedClassroomInfo(connected, selected) && connected > 0) {
            m_bHasConnectedStudents = 1;
            // A selection takes precedence: 3 selected of 12 connected shows the selected text
            // with 3 and 12. With none selected, 1 connected takes the singular noun and 12 the
            // plural.
            if (selected > 0) {
                m_bHasSelectedStudents = 1;
                text = orvel::teacher::FormatInserts(orvel::ui::LoadResString(IDS_STATUS_SELECTED),
                                                     {std::to_wstring(selected), std::to_wstring(connected)});
            } else {
                const unsigned noun = connected == 1 ? IDS_STATUS_STUDENT : IDS_STATUS_STUDENTS;
                text = orvel::teacher::FormatInserts(orvel::ui::LoadResString(IDS_STATUS_CONNECTED),
                                                     {std::to_wstring(connected), orvel::ui::LoadResString(noun)});
            }
        }
    }
    m_wndStatusBar.SetPaneText(0, text);
}

void CMainFrame::ShowClassroomManager(unsigned messageId, const std::wstring& insert)
{
    // Only a message with an insert needs its text put together here; the other is shown by its
    // id.
    if (insert.empty()) {
        orvel::ui::ShowMessageBox(messageId, orvel::ui::kMbOk | orvel::ui::kMbIconInformation);
    } else {
        orvel::ui::MessageBoxRequest box;
        box.owner = GetWindowId();
        box.text = orvel::teacher::FormatInserts(orvel::ui::LoadResString(messageId), {insert});
        box.caption = orvel::ui::FromQString(QApplication::applicationDisplayName());
        box.flags = orvel::ui::kMbOk | orvel::ui::kMbIconInformation;
        orvel::ui::ShowMessageBox(box);
    }
    auto* systemButton = m_pRibbonBar ? m_pRibbonBar->GetSystemButton() : nullptr;
    if (!systemButton) {
        LogError("CMainFrame::ShowClassroomManager - invalid pSystemButton");
        return;
    }
    // Clicked after the message has been shown, so the teacher reads the reason first.
    systemButton->Click();
}

void CMainFrame::OnUpdateFrameTitle(bool addToTitle)
{
    // Leaves a waiting startup message in the document, to be shown by the next update that does
    // set the title.
    if (!addToTitle || !m_pDocument)
        return;
    setWindowTitle(QString::fromStdWString(m_pDocument->GetTitle()));
    // Read once and cleared: the next update shows nothing.
    const int pending = m_pDocument->m_nStartupMessageId;
    const std::wstring insert = m_pDocument->m_strStartupMessageInsert;
    // Cleared before the message is shown: the box runs an event loop, and a title update arriving
    // in it would otherwise show the same message again.
    m_pDocument->m_nStartupMessageId = 0;
    m_pDocument->m_strStartupMessageInsert.clear();
    if (pending != 0)
        ShowClassroomManager(unsigned(pending), insert);
}

std::wstring CMainFrame::GetOpenClassroomId() const
{
    return m_pDocument ? m_pDocument->GetClassroomId() : std::wstring();
}

void CMainFrame::EnableRibbonControl(unsigned groupId, unsigned controlId)
{
    // Every call disables; the next idle pass decides the control again.
    if (!m_pRibbonBar) {
        LogError("CMainFrame::EnableRibbonControl - invalid m_pRibbonBar");
        return;
    }
    // Group and control are looked up separately, so the log tells which of them is missing.
    if (!m_pRibbonBar->FindGroup(groupId)) {
        LogError("CMainFrame::EnableRibbonControl - invalid pRibbonGroup");
        return;
    }
    if (!m_pRibbonBar->DisableControl(groupId, controlId))
        LogError("CMainFrame::EnableRibbonControl - invalid pRibbonControl");
}

void CMainFrame::ToggleClassroom()
{
    // Only a classroom that is open (its title named it) is started.
    if (!m_pDocument || !m_pDocument->IsClassroomOpen())
        return;
    // Switched off before the state changes, so a second click cannot get in ahead of the next
    // idle pass.
    EnableRibbonControl(ID_GROUP_CLASS, ID_CLASS_START_STOP);
    EnableRibbonControl(ID_GROUP_PRESENTATION, ID_PRESENTATION_DEMO);
    EnableRibbonControl(ID_GROUP_PRESENTATION, ID_PRESENTATION_VIEW);
    EnableRibbonControl(ID_GROUP_CONTROL, ID_CONTROL_ATTENTION);
    EnableRibbonControl(ID_GROUP_CONTROL, ID_CONTROL_LOCK_WEB);
    EnableRibbonControl(ID_GROUP_STOP, ID_STOP_ALL);
    EnableRibbonControl(ID_GROUP_STUDENTS, ID_SHOW_CLASS_CODE);
    // In a state between the two, such as eStarting, neither branch runs and the click has no
    // effect.
    if (m_pDocument->m_nClassroomState == eStarted)
        StopClassroom();
    else if (m_pDocument->m_nClassroomState == eStopped)
        StartClassroom();
}

void CMainFrame::StartClassroom()
{
    const std::wstring id = GetOpenClassroomId();
    // Without an id there is nothing to start, so the teacher is sent to the classroom manager to
    // choose.
    if (id.empty()) {
        ShowClassroomManager(COrvelTeacherDoc::kNoDefaultClassroomMessage);
        return;
    }
    const auto manager = orvel::teacher::GetTeacherClassroomManager();
    if (!manager) {
        LogError("CMainFrame::StartClassroom - invalid spClassroomManager");
        return;
    }
    // Starting from now on, not from the bridge's message: a classroom tile
    // clicked before that message arrives must not open another classroom
    // under the class that starts.
    const int before = m_pDocument ? m_pDocument->m_nClassroomState : eStopped;
    if (m_pDocument)
        m_pDocument->m_nClassroomState = eStarting;
    if (!manager->StartClassroom(id)) {
        LogError("CMainFrame::StartClassroom - error starting classroom");
        // Put back only while it is still eStarting, so a state set by someone else during the
        // call is not overwritten.
        if (m_pDocument && m_pDocument->m_nClassroomState == eStarting)
            m_pDocument->m_nClassroomState = before;
        return;
    }
    std::list<std::shared_ptr<IOrvelEntityUser>> students;
    // The count is only for the usage record: a list that cannot be read counts as 0 and does not
    // affect the class.
    const int listed = manager->GetStudents(id, students) ? int(students.size()) : 0;
    manager->RecordHitEvent(L"MainToolbar", L"StartClass", L"", listed);
}

void CMainFrame::StopClassroom()
{
    const auto manager = orvel::teacher::GetTeacherClassroomManager();
    if (!manager) {
        LogError("CMainFrame::StopClassroom - invalid spClassroomManager");
        return;
    }
    // A pending restart stops silently: the students hear of the next class.
    if (!manager->StopClassroom(m_bRestartPending != 0)) {
        LogError("CMainFrame::StopClassroom - error stoping classroom");
        return;
    }
    // Reached only after the class has stopped. A failed stop returns above and leaves the live
    // view, the status text and both dialogs as they were.
    manager->StopLiveView();
    UpdateStatusBarText();
    m_dlgShowClassCode.hide();
    m_dlgPushALink.hide();
    manager->RecordHitEvent(L"MainToolbar", L"StopClass", L"", 0);
}

bool CMainFrame::OnCommand(unsigned id)
{
    try {
        switch (id) {
        case ID_HELP:
            // The command counts as handled even if the application offers no help.
            if (auto* app = dynamic_cast<ITeacherApp*>(orvel::ui::GetApp()))
                app->DisplayHelp(true);
            return true;
        case ID_HELP_PAGE:
            orvel::log::Write(orvel::log::Info, "CMainFrame::OnHelpMenuItem");
            if (auto* app = dynamic_cast<ITeacherApp*>(orvel::ui::GetApp()))
                app->DisplayHelp(false);
            return true;
        case ID_HELP_POPUP:
            orvel::log::Write(orvel::log::Info, "CMainFrame::OnHelp");
            return true;
        case ID_COMPUTERS_PANE:
            OnComputersPane();
            return true;
        case ID_CLASS_START_STOP:
            ToggleClassroom();
            return true;
        default:
            return OnRibbonCommand(id);
        }
    }
    ORVEL_CATCH_ALL(true)
}

bool CMainFrame::OnUpdateCommand(unsigned id, orvel::ui::CommandState& state)
{
    switch (id) {
    case ID_HELP:
    case ID_HELP_PAGE:
    case ID_HELP_POPUP:
        state.enabled = true;
        return true;
    case ID_COMPUTERS_PANE:
        OnUpdateComputersPane(state);
        return true;
    case ID_CLASS_START_STOP: {
        const int classState = m_pDocument ? m_pDocument->m_nClassroomState : eStopped;
        // The button is greyed while the class is between states, and pressed only once it has
        // started: eStarting gives disabled and not pressed.
        state.enabled = classState == eStarted || classState == eStopped;
        state.checked = classState == eStarted;
        return true;
    }
    default:
        return OnUpdateRibbonCommand(id, state);
    }
}

void CMainFrame::OnComputersPane()
{
    // No ribbon group holds a control for 32779: this only logs, and the next
    // idle pass decides the command again.
    EnableRibbonControl(ID_GROUP_STUDENTS, ID_COMPUTERS_PANE);
    if (!m_spDiscoveryService)
        return;
    // The discovery stops before the pane goes, so a Stop that throws leaves the pane visible.
    if (m_wndSplitter.IsLeftPaneVisible()) {
        try {
            m_spDiscoveryService->Stop();
        } catch (...) {
            orvel::log::LogExceptionCaught(__FILE__, __LINE__);
            return;
        }
        // The computers view, taken before the pane goes.
        auto* pane = dynamic_cast<orvel::ui::MessageTarget*>(m_wndSplitter.GetPane(0));
        m_wndSplitter.HideLeftPane();
        // The pane hears of its hiding by a posted message, and then ends its link timer.
        if (pane)
            orvel::ui::Post(pane->GetWindowId(), orvel::teacher::kWmPaneVisibility, 0);
        return;
    }
    int state = 0;
    try {
        state = m_spDiscoveryService->Start();
    } catch (...) {
        orvel::log::LogExceptionCaught(__FILE__, __LINE__);
        return;
    }
    // The pane appears only if the service took the request, so an unwilling service leaves it
    // hidden.
    if (state != orvel::eStartRequested)
        return;
    m_wndSplitter.ShowLeftPane();
    if (auto* pane = dynamic_cast<orvel::ui::MessageTarget*>(m_wndSplitter.GetPane(0)))
        orvel::ui::Post(pane->GetWindowId(), orvel::teacher::kWmPaneVisibility, 1);
}

void CMainFrame::OnUpdateComputersPane(orvel::ui::CommandState& state) const
{
    // A missing service counts as stopping, which greys the command and leaves it unchecked. While
    // a start is only requested the command is checked but greyed, so it cannot be toggled again
    // before the service has settled.
    const int run = m_spDiscoveryService ? m_spDiscoveryService->GetRunState() : orvel::eStopRequested;
    state.enabled = run == orvel::eRunning || run == orvel::eStopped;
    state.checked = run == orvel::eRunning || run == orvel::eStartRequested;
}

std::intptr_t CMainFrame::OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    if (message == orvel::ui::kWmDpiChanged) {
        const float dpi = orvel::ui::DpiFromWParam(wParam);
        // A repeated DPI is ignored, which saves loading the icon again. The new value is stored
        // before the calls below, as they all scale by it.
        if (dpi > 0 && dpi != m_fDpi) {
            m_fDpi = dpi;
            SetDpiAwareFrameIcon();
            SetDpiAwareToolTip();
            SetDpiAwareFonts();
            ApplyMinTrackSize();
        }
        return 0;
    }
    // OnFrameMessage tells by its return value whether it took the message; the answer for the
    // sender comes back in result.
    if (std::intptr_t result = 0; OnFrameMessage(message, wParam, lParam, result))
        return result;
    return orvel::ui::Window::OnMessage(message, wParam, lParam);
}

void CMainFrame::OnPostedMessage(unsigned message, std::uintptr_t wParam, std::unique_ptr<orvel::ui::IPayload> payload)
{
    try {
        if (message == WM_DEFERRED_LAYOUT) {
            OnDeferredLayout();
            return;
        }
        // The session broker asks the program to end.
        if (m_nCloseMessage != 0 && message == m_nCloseMessage) {
            CloseOnRequest();
            return;
        }
        if (OnBridgeMessage(message, wParam, payload))
            return;
        // The payload is given away only here. OnBridgeMessage gets it without a move, so a
        // message it declines still has its payload.
        orvel::ui::Window::OnPostedMessage(message, wParam, std::move(payload));
    }
    ORVEL_CATCH_ALL()
}

void CMainFrame::CloseOnRequest()
{
    // A request that comes again while the window ends (a signal sent along
    // with the first, the broker after a signal) finds nothing left to close.
    if (m_bDestroyed)
        return;
    // A message box over the window ends first, then the window, once the
    // code that opened the box has returned.
    if (auto* modal = QApplication::activeModalWidget(); modal && modal != this) {
        modal->close();
        // The delay of 0 lets the box's own event loop end first. The flag is tested again because
        // the window may have closed in between, and with the frame as context the call is dropped
        // if the frame is gone.
        QTimer::singleShot(0, this, [this] {
            if (!m_bDestroyed)
                close();
        });
        return;
    }
    close();
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    orvel::ui::Window::closeEvent(event);
    // The base class may refuse the close; then nothing is torn down and the frame goes on
    // working.
    if (event->isAccepted())
        OnDestroy();
}

void CMainFrame::OnDestroy()
{
    if (m_bDestroyed)
        return;
    // Set before the dialogs close, so a close request or size query that arrives meanwhile
    // already finds the frame ending.
    m_bDestroyed = true;
    // The dialogs are members: their windows close here and are freed with the frame.
    m_dlgShowClassCode.close();
    m_dlgPushALink.close();
}
